/*
 * Pins down the one-line text shown for a link's JSON section and the text shown for its type. The
 * summary tests keep a table of sections with expected strings, run each through
 * format_connection_summary and compare exactly, so spacing and fallback marks are part of the
 * contract. One helper builds a full link block so that choosing the right sub-block can be tested
 * against populated neighbours. The type text is read one level higher, from a document that holds
 * the link under "target".
 */
#include "utils/connection_summary.hpp"

#include <gtest/gtest.h>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// A missing value shows as "?", while a section whose type is absent or unknown, or that is no
// object, collapses to "-". The local part appears only when local_port is set, and 0 counts as
// set.
TEST(ConnectionSummary, FormatsEachKindOfLink) {
    struct Case {
        const char* name;
        Json section;
        const char* expected;
    };
    // Ports in a list are cut to whole numbers, so 60004.7 gives 60004. One bad list entry, a word
    // or 1e30, turns the whole summary into "-", yet a single port given as text, such as "auto",
    // is shown as it stands.
    const Case cases[] = {
        {"sfp with local port",
         {{"type", "sfp"}, {"sfp", {{"ip", "192.168.1.10"}, {"port", 60003}, {"local_port", 60002}}}},
         "192.168.1.10 (remote:60003 local:60002)"},
        {"empty ip falls back to host, port list",
         {{"type", "sfp"}, {"sfp", {{"ip", ""}, {"host", "radar"}, {"port", {60003, 60004.7}}}}},
         "radar (remote:60003,60004)"},
        {"remote_port and local port 0",
         {{"type", "sfp"}, {"sfp", {{"remote_port", "60010"}, {"local_port", 0}}}},
         "? (remote:60010 local:0)"},
        {"port that is not a number", {{"type", "sfp"}, {"sfp", {{"ip", "h"}, {"port", "auto"}}}}, "h (remote:auto)"},
        {"nothing set", {{"type", "sfp"}}, "? (remote:?)"},
        {"port list with a word", {{"type", "sfp"}, {"sfp", {{"ip", "h"}, {"port", {1, "x"}}}}}, "-"},
        {"port list with a number beyond any port", {{"type", "sfp"}, {"sfp", {{"ip", "h"}, {"port", {1, 1e30}}}}}, "-"},
        {"serial device and baud",
         {{"type", "serial"}, {"serial", {{"device", "/dev/ttyUSB0"}, {"baud", 9600}}}},
         "/dev/ttyUSB0 @9600"},
        {"serial port wins",
         {{"type", "serial"}, {"serial", {{"port", "COM3"}, {"device", "x"}, {"baudrate", 115200}}}},
         "COM3 @115200"},
        {"serial empty", {{"type", "serial"}}, "? @?"},
        {"tftp server", {{"type", "tftp"}, {"tftp", {{"server", "10.0.0.5"}}}}, "10.0.0.5"},
        {"tftp host first", {{"type", "tftp"}, {"tftp", {{"host", "a"}, {"server", "b"}}}}, "a"},
        {"unknown type", {{"type", "pigeon"}}, "-"},
        {"no type", Json::object(), "-"},
        {"empty type", {{"type", ""}}, "-"},
        {"not an object", Json::array(), "-"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing row, and the streamed name
    // tells which.
    for (const auto& c : cases) EXPECT_EQ(format_connection_summary(c.section), c.expected) << c.name;
}

// A link block as the connection dialog writes it: every sub-block present, whichever type is chosen.
Json dialog_block(const char* type, const char* tftp_ip) {
    return Json{{"type", type},
                {"tftp", {{"ip", tftp_ip}, {"port", 69}}},
                {"serial", {{"port", "COM1"}, {"baudrate", 9600}}},
                {"sfp",
                 {{"ip", "127.0.0.1"},
                  {"port", 60003},
                  {"local_port", 60002},
                  {"use_json_protocol", false},
                  {"prediction_offset_ms", 0.0}}}};
}

TEST(ConnectionSummary, TftpShowsTheServerAddressOfTheStoredBlock) {
    struct Case {
        const char* name;
        Json section;
        const char* expected;
    };
    // The address is taken from ip, then host, then server, and an empty or null ip counts as
    // absent. The port never appears, so a block with only a port gives "?".
    const Case cases[] = {
        {"block as the dialog writes it", dialog_block("tftp", "192.168.2.7"), "192.168.2.7"},
        {"the other sub-blocks are not read", dialog_block("tftp", ""), "?"},
        {"sfp of the same block reads its own address", dialog_block("sfp", "192.168.2.7"),
         "127.0.0.1 (remote:60003 local:60002)"},
        {"ip and port only", {{"type", "tftp"}, {"tftp", {{"ip", "10.1.1.1"}, {"port", "69"}}}}, "10.1.1.1"},
        {"ip wins over the older keys",
         {{"type", "tftp"}, {"tftp", {{"ip", "10.1.1.1"}, {"host", "a"}, {"server", "b"}}}},
         "10.1.1.1"},
        {"empty ip falls back to host",
         {{"type", "tftp"}, {"tftp", {{"ip", ""}, {"host", "radar-tftp"}}}},
         "radar-tftp"},
        {"null ip falls back to server",
         {{"type", "tftp"}, {"tftp", {{"ip", nullptr}, {"server", "10.0.0.5"}}}},
         "10.0.0.5"},
        {"port alone", {{"type", "tftp"}, {"tftp", {{"port", 69}}}}, "?"},
        {"no tftp sub-block", {{"type", "tftp"}, {"sfp", {{"ip", "10.9.9.9"}}}}, "?"},
        {"tftp sub-block not an object", {{"type", "tftp"}, {"tftp", "10.1.1.1"}}, "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_connection_summary(c.section), c.expected) << c.name;
}

TEST(ConnectionSummary, TypeTextIsTheTargetTypeAsWritten) {
    EXPECT_EQ(connection_type_text(Json{{"target", {{"type", "pigeon"}}}}), "pigeon");
    EXPECT_EQ(connection_type_text(Json{{"target", {{"type", "sfp"}}}, {"lru", {{"type", "serial"}}}}), "sfp");
    // A type under another key is no substitute for a missing target.
    EXPECT_EQ(connection_type_text(Json{{"lru", {{"type", "serial"}}}}), "-");
    EXPECT_EQ(connection_type_text(nullptr), "-");
}

}  // namespace
}  // namespace rts
