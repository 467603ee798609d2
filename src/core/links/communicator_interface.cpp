/*
 * Gives links without live updates a default send that throws when called.
 */
#include "core/links/communicator_interface.hpp"

namespace rts {

bool CommunicatorInterface::send_commands(const std::vector<std::string>& /*commands*/) {
    throw NotImplementedError("send_commands is not implemented by this link");
}

}  // namespace rts
