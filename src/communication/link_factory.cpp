/*
 * Maps a link type name to a new link object for CommunicatorManager, whose default factory this
 * is.
 */
#include "communication/communicator_manager.hpp"
#include "core/links/serial_communicator.hpp"
#include "core/links/tftp_communicator.hpp"
#include "core/sfp/sfp_communicator.hpp"

namespace rts {

std::shared_ptr<CommunicatorInterface> make_link(const std::string& type) {
    if (type == "sfp") return std::make_shared<SFPCommunicator>();
    if (type == "serial") return std::make_shared<SerialCommunicator>();
    if (type == "tftp") return std::make_shared<TFTPCommunicator>();
    // The manager treats null as a failed setup.
    return nullptr;
}

}  // namespace rts
