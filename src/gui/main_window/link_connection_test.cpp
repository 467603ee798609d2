/*
 * Picks a link's connection test by the exact spelling of the shown type ("Serial", not "serial")
 * and hands it a small JSON object of just the fields that test takes.
 */
#include "gui/main_window/link_connection_test.hpp"

#include "core/links/serial_communicator.hpp"
#include "core/links/tftp_communicator.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "utils/number_text.hpp"

#include <stdexcept>

namespace rts {

bool test_link_connection(const LinkFormValues& values) {
    using Json = nlohmann::ordered_json;
    if (values.shown_type == "TFTP") {
        return TFTPCommunicator::test_connection(Json{{"ip", values.tftp_ip}, {"port", values.tftp_port}});
    }
    if (values.shown_type == "Serial") {
        int baudrate = 0;
        // Parsed in this branch alone, so an unreadable baud rate does not stop a TFTP or SFP
        // test.
        if (!parse_whole_number(values.serial_baudrate, baudrate)) {
            throw std::invalid_argument("Baud Rate must be a whole number, not '" + values.serial_baudrate + "'.");
        }
        return SerialCommunicator::test_connection(Json{{"port", values.serial_port}, {"baudrate", baudrate}});
    }
    if (values.shown_type == "SFP") {
        return SFPCommunicator::test_connection(Json{{"local_port", values.sfp_local_port}});
    }
    return false;
}

}  // namespace rts
