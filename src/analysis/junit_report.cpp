/*
 * Writes a verdict as XML text in one pass, appending to a single string. Text that comes from the
 * caller or from the checks goes through xml_escaped before it is placed in an element. That
 * function walks its input one UTF-8 sequence at a time, relying on utf8_sequence_length to tell
 * whole characters from broken bytes.
 */
#include "analysis/junit_report.hpp"

#include <fmt/format.h>

namespace rts {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    // Bytes are read as unsigned because plain char may be signed, and the range checks below
    // would then fail for 0x80 and up. The text must not be empty, since byte 0 is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    // Leads 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong
    // forms, so none of them starts a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // A sequence cut off by the end of the text is refused here, before the loop reads its later
    // bytes.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    // ED A0 would begin U+D800, the first surrogate.
    if (lead == 0xED && byte(1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    // F4 90 would begin U+110000, one past the last code point.
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;
    // U+FFFE and U+FFFF are not XML characters either.
    if (lead == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 0;
    return length;
}

}  // namespace

std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            out += REPLACEMENT;
            // Only one byte is dropped, so a valid character right after a broken sequence
            // survives: the bytes E2 82 41 become two replacement characters and then "A".
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                // These three are the control characters below 0x20 that XML 1.0 allows, so they
                // must be matched before the default case replaces the rest.
                case '\t': case '\n': case '\r': out += c; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        out += REPLACEMENT;
                    } else {
                        out += c;
                    }
            }
        } else {
            // A longer sequence has passed every check and is copied whole.
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string junit_report(const Verdict& verdict, std::string_view suite_name) {
    std::size_t skipped = 0;
    // The verdict is asked for its failures, but the skipped checks are counted here.
    for (const auto& check : verdict.checks) skipped += check.outcome == CheckOutcome::Skipped ? 1 : 0;
    const std::string suite = xml_escaped(suite_name);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += fmt::format("<testsuites name=\"{}\" tests=\"{}\" failures=\"{}\" skipped=\"{}\">\n", suite,
                       verdict.checks.size(), verdict.failures(), skipped);
    // There is a single suite, so it repeats the totals of the enclosing element.
    xml += fmt::format("  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"0\" skipped=\"{}\">\n", suite,
                       verdict.checks.size(), verdict.failures(), skipped);
    for (const auto& check : verdict.checks) {
        const std::string subject = check.target_id ? fmt::format("target {}", *check.target_id) : std::string("run");
        xml += fmt::format("    <testcase classname=\"{}\" name=\"{}\"", xml_escaped(subject), xml_escaped(check.criterion));
        if (check.outcome == CheckOutcome::Passed) {
            // A passed check closes its own element, and the continue keeps it from reaching the
            // closing tag at the end of the loop.
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        // The same escaped text serves as attribute value and as element content, which works
        // because quotes are escaped along with the angle brackets.
        const std::string message = xml_escaped(check_line(check));
        if (check.outcome == CheckOutcome::Failed) {
            xml += fmt::format("      <failure message=\"{}\" type=\"{}\">{}</failure>\n", message,
                               xml_escaped(check.criterion), message);
        } else {
            xml += fmt::format("      <skipped message=\"{}\"/>\n", message);
        }
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace rts
