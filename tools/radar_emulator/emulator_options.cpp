/*
 * Turns command-line arguments into EmulatorOptions by way of one table of rules, each tying an
 * option name to a function that checks the text and stores the value. The parser looks up each
 * name and calls its setter; the first problem ends the parsing and no options are returned.
 * Options not given keep the defaults of EmulatorOptions, and one given twice takes its last
 * value. The help text is written by hand beside the table, so a change to an option has to be
 * made in both.
 */
#include "radar_emulator/emulator_options.hpp"

#include "radar_emulator/text_numbers.hpp"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <string_view>

namespace rts::emulator {

namespace {

// Empty when the value was taken, else what is wrong with it.
using Setter = std::function<std::string(EmulatorOptions&, const std::string&)>;

// The name is a view, so it must point at text that lives as long as the table, as the literals
// below do.
struct OptionRule {
    std::string_view name;
    // Flags take no value.
    bool takes_value;
    // Gets an empty text for a flag. The answer is the middle of a sentence the parser completes:
    // "expects a port from 0 to 65535" becomes "option --port expects a port from 0 to 65535, got
    // '70000'".
    Setter set;
};

// Both bounds are allowed values. The range appears twice, as numbers for the check and as words
// for the message, and the two must be kept in step. The lambda copies its captures because it
// outlives this call, but range_text is copied only as a view, so pass a literal.
Setter real_in(double EmulatorOptions::*field, double low, double high, std::string_view range_text) {
    return [=](EmulatorOptions& options, const std::string& text) -> std::string {
        const auto value = parse_real(text);
        if (!value || *value < low || *value > high) return fmt::format("expects a number {}", range_text);
        // Written only after the check, so a refused value leaves the field as it was.
        options.*field = *value;
        return {};
    };
}

// Apart from real_in because its bound is excluded: 0 is refused while 0.001 is taken.
Setter positive_real(double EmulatorOptions::*field) {
    return [=](EmulatorOptions& options, const std::string& text) -> std::string {
        const auto value = parse_real(text);
        if (!value || *value <= 0.0) return "expects a number above 0";
        options.*field = *value;
        return {};
    };
}

// The largest double stands in for "no upper limit"; an infinite value would still be refused.
Setter non_negative_real(double EmulatorOptions::*field) {
    return real_in(field, 0.0, std::numeric_limits<double>::max(), "of 0 or more");
}

Setter probability(double EmulatorOptions::*field) {
    return real_in(field, 0.0, 1.0, "from 0 to 1");
}

// Can only switch on, so a flag once given cannot be taken back later on the command line.
Setter flag(bool EmulatorOptions::*field) {
    return [=](EmulatorOptions& options, const std::string&) -> std::string {
        options.*field = true;
        return {};
    };
}

// Splits at the last colon, so "localhost:5000" gives the host "localhost" and port 5000, while
// ":5000" is refused for its empty host. The host is not resolved here; the --peer rule does that.
std::optional<UdpEndpoint> parse_endpoint(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const auto port = parse_unsigned(std::string_view(text).substr(colon + 1));
    // Port 0 is refused because it is no destination, unlike --port, where 0 asks for a free one.
    // The upper limit makes the cast to 16 bits below lossless.
    if (!port || *port == 0 || *port > 65535) return std::nullopt;
    return UdpEndpoint{text.substr(0, colon), static_cast<std::uint16_t>(*port)};
}

// Built at the first call and kept until the program ends, so references and pointers into it stay
// valid. Names must be unique, since find_rule stops at the first match and a second rule of the
// same name would never be reached.
const std::vector<OptionRule>& option_rules() {
    static const std::vector<OptionRule> rules = {
        {"--bind", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             // Used only as a check: the text is stored as typed, whereas --peer stores the
             // resolved address.
             if (!resolve_ipv4(text)) return "expects an IPv4 address";
             options.bind_host = text;
             return {};
         }},
        {"--port", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             const auto port = parse_unsigned(text);
             // Checked in the wider type before the cast, so 65536 is refused instead of becoming
             // 0.
             if (!port || *port > 65535) return "expects a port from 0 to 65535";
             options.port = static_cast<std::uint16_t>(*port);
             return {};
         }},
        {"--peer", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             auto endpoint = parse_endpoint(text);
             if (!endpoint) return "expects HOST:PORT with a port from 1 to 65535";
             const auto address = resolve_ipv4(endpoint->host);
             if (!address) return fmt::format("cannot resolve the host '{}'", endpoint->host);
             // The address replaces the name because EmulatorCore::accepts compares hosts as they
             // are written; a name such as "localhost" kept here would not equal a numeric sender
             // address.
             endpoint->host = *address;
             options.peer = *endpoint;
             return {};
         }},
        {"--accept-any-sender", false, flag(&EmulatorOptions::accept_any_sender)},
        {"--rate-hz", true, real_in(&EmulatorOptions::rate_hz, 0.01, 1000.0, "from 0.01 to 1000")},
        {"--timetag-hz", true, positive_real(&EmulatorOptions::timetag_hz)},
        {"--timetag-start", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             const auto value = parse_unsigned(text);
             // The time tag is 32 bits wide; 4294967296 is refused instead of starting again at 0.
             if (!value || *value > std::numeric_limits<std::uint32_t>::max())
                 return "expects an integer from 0 to 4294967295";
             options.timetag_start = static_cast<std::uint32_t>(*value);
             return {};
         }},
        {"--lat", true, real_in(&EmulatorOptions::latitude_deg, -90.0, 90.0, "from -90 to 90")},
        {"--lon", true, real_in(&EmulatorOptions::longitude_deg, -180.0, 180.0, "from -180 to 180")},
        {"--ownship-altitude-m", true,
         real_in(&EmulatorOptions::ownship_altitude_m, -1000.0, 100000.0, "from -1000 to 100000")},
        {"--ownship-heading-deg", true,
         real_in(&EmulatorOptions::ownship_heading_deg, -360.0, 360.0, "from -360 to 360")},
        {"--ownship-speed-mps", true, real_in(&EmulatorOptions::ownship_speed_mps, 0.0, 10000.0, "from 0 to 10000")},
        {"--scan-sector-deg", true, real_in(&EmulatorOptions::scan_sector_deg, 0.0, 360.0, "from 0 to 360")},
        {"--sweep-dps", true, non_negative_real(&EmulatorOptions::sweep_dps)},
        {"--ack-every", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             const auto value = parse_unsigned(text);
             // 0 is a valid value and means that no acknowledgement is ever requested.
             if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return "expects an integer of 0 or more";
             options.ack_every = static_cast<std::uint32_t>(*value);
             return {};
         }},
        {"--seed", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             const auto value = parse_unsigned(text);
             if (!value) return "expects an unsigned integer";
             // Stored at full width, with no limit beyond what parse_unsigned takes.
             options.seed = *value;
             return {};
         }},
        {"--delay-ms", true, non_negative_real(&EmulatorOptions::delay_ms)},
        {"--jitter-ms", true, non_negative_real(&EmulatorOptions::jitter_ms)},
        {"--command-delay-ms", true, non_negative_real(&EmulatorOptions::command_delay_ms)},
        {"--command-jitter-ms", true, non_negative_real(&EmulatorOptions::command_jitter_ms)},
        {"--loss", true, probability(&EmulatorOptions::loss)},
        {"--duplicate", true, probability(&EmulatorOptions::duplicate)},
        {"--reorder", true, probability(&EmulatorOptions::reorder)},
        {"--noise-m", true, non_negative_real(&EmulatorOptions::noise_m)},
        {"--acquisition-delay-s", true, non_negative_real(&EmulatorOptions::acquisition_delay_s)},
        {"--hide-targets", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             // A second --hide-targets replaces the first list instead of adding to it. If an
             // entry turns out to be bad, the ids already inserted do not matter, since the parser
             // then returns an error and no options.
             options.hidden_target_ids.clear();
             std::string_view rest = text;
             while (true) {
                 const auto comma = rest.find(',');
                 // At the last entry find gives npos, and substr then takes all that is left. For
                 // "3,7" the first pass reads "3" and leaves "7"; the second finds no comma, reads
                 // "7" and returns.
                 const auto value = parse_unsigned(rest.substr(0, comma));
                 // The upper limit also keeps the cast to int below in range.
                 if (!value || *value > 1000000) return "expects target ids separated by commas";
                 options.hidden_target_ids.insert(static_cast<int>(*value));
                 if (comma == std::string_view::npos) return {};
                 rest.remove_prefix(comma + 1);
             }
         }},
        {"--ignore-json-reset", false, flag(&EmulatorOptions::ignore_json_reset)},
        {"--never-clear", false, flag(&EmulatorOptions::never_clear)},
        {"--image-every-s", true, non_negative_real(&EmulatorOptions::image_every_s)},
        {"--json-status-hz", true, real_in(&EmulatorOptions::json_status_hz, 0.0, 1000.0, "from 0 to 1000")},
        {"--binary-every-s", true, non_negative_real(&EmulatorOptions::binary_every_s)},
        {"--command-log", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             // Only an empty name is refused, as in "--command-log="; whether the file can be
             // opened is not tested here.
             if (text.empty()) return "expects a file name";
             options.command_log_path = text;
             return {};
         }},
        {"--applied-log", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             // Same rule as for --command-log: the name is stored and nothing is opened yet.
             if (text.empty()) return "expects a file name";
             options.applied_log_path = text;
             return {};
         }},
        {"--duration", true, non_negative_real(&EmulatorOptions::duration_s)},
        {"--log-level", true,
         [](EmulatorOptions& options, const std::string& text) -> std::string {
             const auto level = logging::level_from_name(text);
             // NOTSET is refused even where the name lookup knows it, as it is not among the
             // levels offered to the user.
             if (!level || *level == logging::Level::NOTSET) return "expects DEBUG, INFO, WARNING, ERROR or CRITICAL";
             options.log_level = *level;
             return {};
         }},
    };
    return rules;
}

// Matches the whole name, so abbreviations are unknown options. The pointer leads into the static
// table and stays valid; null means there is no such option.
const OptionRule* find_rule(std::string_view name) {
    for (const auto& rule : option_rules()) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

}  // namespace

// Goes from left to right and stops at the first help request or error, so "--help --bogus" gives
// the help and "--bogus --help" the error. Values are accepted both as "--port=5000" and as
// "--port 5000".
OptionsResult parse_emulator_options(const std::vector<std::string>& arguments) {
    EmulatorOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Tested only where an option name is expected: in "--command-log --help" the second word
        // is taken as the file name.
        if (argument == "--help" || argument == "-h") return HelpRequested{};

        std::string name = argument;
        std::optional<std::string> value;
        // Splits at the first '=', so "--command-log=a=b.txt" gives the value "a=b.txt". Without
        // an '=' the value stays absent, which is not the same as empty.
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionRule* rule = find_rule(name);
        if (rule == nullptr) return OptionsError{fmt::format("unknown option '{}' (see --help)", argument)};
        // An empty value counts as a value here, so "--never-clear=" is refused too.
        if (!rule->takes_value && value) return OptionsError{fmt::format("option {} takes no value", name)};
        if (rule->takes_value && !value) {
            if (i + 1 >= arguments.size()) return OptionsError{fmt::format("option {} needs a value", name)};
            // Takes the next argument whatever it looks like, which is what lets
            // "--ownship-altitude-m -50" pass a negative number. The increment keeps the loop from
            // reading the value again as an option.
            value = arguments[++i];
        }
        // The empty fallback is reached by flags only; for other options a value is certain by
        // now.
        const std::string problem = rule->set(options, value.value_or(""));
        // Reading *value relies on flags never reporting a problem, as they have none. A flag
        // whose setter could fail would need its own message here.
        if (!problem.empty()) return OptionsError{fmt::format("option {} {}, got '{}'", name, problem, *value)};
    }
    return options;
}

// The whole text is a format string: DEFAULT_PORT fills the single pair of braces, and braces
// meant to be printed must be doubled. The other defaults are typed in as plain words, so they do
// not follow a change in EmulatorOptions by themselves.
std::string emulator_help_text() {
    return fmt::format(
        R"(Usage: radar-emulator [options]

A radar peer on the SFP link over UDP. It carries out the tool's commands (legacy text commands and
JSON documents in command scripts on flow 'R'), answers SYNC requests, and reports its ownship and
its targets in RIS status payloads. Frame of every position and angle: x North, y West, z up;
azimuths and headings measured from North, positive toward West.

On start it prints "radar-emulator listening on HOST:PORT" (the real port). It stops on SIGINT or
SIGTERM or after --duration, prints a summary on standard output and exits with 0. A bad option
exits with 2, a socket or file that cannot be opened with 1.

Link:
  --bind HOST               local IPv4 address to bind (default 0.0.0.0)
  --port N                  local UDP port, 0 picks a free one (default {})
  --peer HOST:PORT          where to send; without it the source of the first command or SYNC
                            datagram is used, and nothing is sent before that
  --accept-any-sender       take datagrams from any host; by default, once the peer is known,
                            datagrams from other hosts are dropped and counted
  --ack-every N             set ACQ_REQ on every N-th datagram sent and count the
                            acknowledgements received (default 0: never)

Reports:
  --rate-hz F               RIS status payloads per second (default 20)
  --timetag-hz F            ticks per second of the 32-bit time tag (default 1000)
  --timetag-start N         first time tag value, to provoke a wrap past 2^32 (default 0)
  --lat DEG, --lon DEG      ownship start latitude and longitude (default 45.0, 9.0)
  --ownship-altitude-m M    baro altitude (default 1000)
  --ownship-heading-deg D   true heading, positive toward West (default 0)
  --ownship-speed-mps V     ground speed; above 0 the ownship moves along its heading on the
                            WGS84 ellipsoid (default 0: fixed)
  --scan-sector-deg W       width of the antenna sweep centred on 0 (default 120)
  --sweep-dps R             antenna sweep rate in degrees per second (default 60)
  --acquisition-delay-s S   a target is reported only S seconds after it became active
  --hide-targets ID[,ID...] never report these targets (a radar that loses them)
  --noise-m SIGMA           Gaussian noise (standard deviation in metres) on each reported
                            target coordinate

Commands:
  --ignore-json-reset       ignore the JSON global {{"CMD":"reset"}} (per-ID entries still work)
  --never-clear             ignore every reset and deactivation: reset, tgtreset, tgtset /-s,
                            the JSON global reset and JSON entries that stop a target
  --command-log FILE        write every command carried out as one JSON object per line:
                            {{"t": reception seconds since start, "kind": "legacy"|"json"|"sync",
                            "text": ...}}; a command held by a slow link or a latch also
                            has "executed_t", when it took effect
  --applied-log FILE        write a CSV row for every target state a command sets (legacy
                            tgtinit/tgtset or a JSON entry with a position): timestamp, target_id,
                            x_ft, y_ft, z_ft; the time is the host's monotonic clock in seconds
                            when the state took effect (the clock of the tool's trail files), the
                            position the one received, in feet, x North, y West, z up

Impairments on what is received (a link slow toward the radar), reproducible with --seed:
  --command-delay-ms MS     every datagram received (commands, SYNC requests, acknowledgements)
                            is taken in MS after it arrived; reception goes on meanwhile
  --command-jitter-ms MS    the delay varies uniformly by up to +/-MS for each datagram, never below
                            0; the order of arrival is kept, so a datagram may wait for an earlier
                            one

Impairments on what is sent (acknowledgements excepted), reproducible with --seed:
  --seed N                  seed of the random choices (default 1)
  --delay-ms MS             fixed delay
  --jitter-ms MS            extra delay drawn uniformly from 0..MS for each datagram
  --loss P                  probability that a datagram is dropped
  --duplicate P             probability that a datagram is sent twice
  --reorder P               probability that a datagram is held back and sent after the next one

Extra flows (0: off):
  --image-every-s S         a fragmented test image every S seconds, alternately on 'M' and 'S'
  --json-status-hz F        a small JSON status on 'J' F times per second
  --binary-every-s S        an opaque binary payload on 'B' every S seconds

Run:
  --duration S              stop after S seconds (default 0: run until a signal)
  --log-level LEVEL         DEBUG, INFO, WARNING, ERROR or CRITICAL on standard error (default INFO)
  -h, --help                this text
)",
        DEFAULT_PORT);
}

}  // namespace rts::emulator
