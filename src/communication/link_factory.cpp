#include "communication/communicator_manager.hpp"
#include "core/sfp_communicator.hpp"

namespace rts {

std::shared_ptr<CommunicatorInterface> make_link(const std::string& type,
                                                 const std::shared_ptr<SimulationStateHub>& hub) {
    if (type == "sfp") return std::make_shared<SFPCommunicator>(hub);
    return nullptr;
}

}  // namespace rts
