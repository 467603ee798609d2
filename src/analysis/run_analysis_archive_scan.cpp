/*
 * Checks a file as one JSON document in a single pass and keeps just one string from it, so memory
 * use follows the longest token rather than the file size. The read loop fills a buffer and hands
 * it to a state machine, which takes whole tokens off the front and reports how many bytes it
 * used; the unused tail moves to the front and is scanned again once more text has arrived. Small
 * scanners find the end of each string, number or literal, while the state machine decides which
 * token may come next. State, open containers and current keys persist between blocks, so blocks
 * must be fed in file order. Findings are written to the result as they occur, so the verdict must
 * be checked before the other fields are relied on.
 */
#include "analysis/run_analysis_archive_scan.hpp"

#include "analysis/run_analysis_file_error.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace rts {

namespace {

// INCOMPLETE means the bytes seen so far are a valid start but the token reaches the end of the
// block. The scanners return it only while more text may follow; at the end of the file the same
// situation is BAD.
enum class Scan { OK, INCOMPLETE, BAD };

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits after "\u" at `p`; -1 when they are not hex.
long code_unit(const unsigned char* p) {
    // Reads exactly four bytes, so the caller must have checked that they are there. For "00e9"
    // the value grows 0, 0, 14, 233.
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Bytes of the UTF-8 sequence starting with `lead` and the allowed range of its second byte (the
// ranges that exclude overlong forms, surrogates and code points above U+10FFFF); 0 when `lead`
// cannot start a sequence.
int utf8_length(unsigned char lead, unsigned char& low, unsigned char& high) {
    // The usual range of a continuation byte; only the leads E0, ED, F0 and F4 narrow it below.
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead == 0xE0) {
        low = 0xA0;
        return 3;
    }
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return 3;
    if (lead == 0xED) {
        high = 0x9F;
        return 3;
    }
    if (lead == 0xF0) {
        low = 0x90;
        return 4;
    }
    if (lead >= 0xF1 && lead <= 0xF3) return 4;
    if (lead == 0xF4) {
        high = 0x8F;
        return 4;
    }
    return 0;
}

// A string token starting at the opening quote; `length` is set to its size with both quotes.
Scan scan_string(const unsigned char* p, const unsigned char* end, bool at_end, std::size_t& length) {
    const unsigned char* q = p + 1;
    // What to answer wherever the text stops before the closing quote. `length` is left untouched
    // in that case, so callers must look at the result first.
    const Scan short_text = at_end ? Scan::BAD : Scan::INCOMPLETE;
    while (true) {
        while (q < end && *q >= 0x20 && *q < 0x80 && *q != '"' && *q != '\\') ++q;
        if (q >= end) return short_text;
        const unsigned char c = *q;
        if (c == '"') {
            length = static_cast<std::size_t>(q + 1 - p);
            return Scan::OK;
        }
        // Control characters must be escaped in JSON, so a raw line break or tab inside a string
        // is an error.
        if (c < 0x20) return Scan::BAD;
        if (c == '\\') {
            if (q + 1 >= end) return short_text;
            const unsigned char e = q[1];
            if (e != 'u') {
                // strchr also finds the terminating zero of its list, so a zero byte after the
                // backslash needs its own test.
                if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return Scan::BAD;
                q += 2;
                continue;
            }
            // Six bytes make up the escape: the backslash, the 'u' and four digits.
            if (q + 6 > end) return short_text;
            const long unit = code_unit(q + 2);
            // A low surrogate is valid only as the second half of a pair, which is consumed
            // together with its high half below; met here it stands alone.
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return Scan::BAD;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate must be followed by an escaped low one.
                if (q + 12 > end) return short_text;
                if (q[6] != '\\' || q[7] != 'u') return Scan::BAD;
                const long low = code_unit(q + 8);
                if (low < 0xDC00 || low > 0xDFFF) return Scan::BAD;
                q += 12;
            } else {
                q += 6;
            }
            continue;
        }
        unsigned char low = 0;
        unsigned char high = 0;
        const int bytes = utf8_length(c, low, high);
        if (bytes == 0) return Scan::BAD;
        if (q + bytes > end) return short_text;
        // Only the second byte has a range that depends on the lead: E0 80 80 fails because E0
        // requires at least A0 here, which keeps out an overlong form.
        if (q[1] < low || q[1] > high) return Scan::BAD;
        for (int i = 2; i < bytes; ++i) {
            if (q[i] < 0x80 || q[i] > 0xBF) return Scan::BAD;
        }
        q += bytes;
    }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and nothing of a number right after it.
Scan scan_number(const unsigned char* p, const unsigned char* end, bool at_end, std::size_t& length) {
    // The caller has already seen a '-' or a digit at `p`, so reading the first byte is within
    // bounds.
    const unsigned char* q = p;
    // Whether the number may go on past the end of the text.
    const auto ran_out = [&] { return at_end ? Scan::BAD : Scan::INCOMPLETE; };
    if (*q == '-') ++q;
    if (q >= end) return ran_out();
    // A leading zero is the whole integer part, so the digit loop is skipped and the test at the
    // end catches "01".
    if (*q == '0') {
        ++q;
    } else if (is_digit(*q)) {
        while (q < end && is_digit(*q)) ++q;
    } else {
        return Scan::BAD;
    }
    if (q < end && *q == '.') {
        ++q;
        if (q >= end) return ran_out();
        if (!is_digit(*q)) return Scan::BAD;
        while (q < end && is_digit(*q)) ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q >= end) return ran_out();
        if (!is_digit(*q)) return Scan::BAD;
        while (q < end && is_digit(*q)) ++q;
    }
    // A number has no closing mark. If a block ends after "12", the next may begin with "5", so
    // the token is held back until a following byte or the end of the file settles it.
    if (q >= end && !at_end) return Scan::INCOMPLETE;
    // "01" or "1.5.2" are not one number followed by another.
    if (q < end && (is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-')) return Scan::BAD;
    length = static_cast<std::size_t>(q - p);
    return Scan::OK;
}

// Compares as much of `word` as the block holds: "tr" at the end of a block is INCOMPLETE, "tx" is
// BAD at once. What follows the word is not examined here; in "truex" the state machine rejects
// the 'x', since no state after a value accepts it.
Scan scan_literal(const unsigned char* p, const unsigned char* end, bool at_end, std::string_view word,
                  std::size_t& length) {
    const auto available = static_cast<std::size_t>(end - p);
    const std::size_t compared = available < word.size() ? available : word.size();
    if (std::memcmp(p, word.data(), compared) != 0) return Scan::BAD;
    if (compared < word.size()) return at_end ? Scan::BAD : Scan::INCOMPLETE;
    length = word.size();
    return Scan::OK;
}

// The grammar as a state machine over tokens, with the open containers on a stack.
class ArchiveScanner {
public:
    // Keeps a reference and writes into it during the scan, so the result must outlive the
    // scanner.
    explicit ArchiveScanner(ArchiveScan& result) : _result(result) {}

    // Consumes as many whole tokens of `text` as it can; false on a syntax error.
    bool feed(std::string_view text, bool at_end, std::size_t& consumed);
    bool complete() const { return _state == State::DONE; }

private:
    // Each state names what the next token may be. The FIRST_ states differ from KEY and VALUE in
    // also accepting the closing bracket, which is how "[]" passes while "[1,]" does not.
    enum class State {
        VALUE,
        FIRST_KEY_OR_END,
        KEY,
        COLON,
        COMMA_OR_END_OBJECT,
        FIRST_VALUE_OR_END,
        COMMA_OR_END_ARRAY,
        DONE
    };

    bool _value_token(const unsigned char* p, std::size_t length);
    bool _open(char container);
    bool _close(char container);
    void _after_value();

    ArchiveScan& _result;
    State _state = State::VALUE;
    // Holds '{' or '[' for each container still open, innermost last; its size is the current
    // depth.
    std::vector<char> _open_containers;
    std::string _top_key;  // the key of the member of the top-level object being read
    // The latest key read at depth 2, in whichever object that was, so it counts only together
    // with `_metadata_open`.
    std::string _metadata_key;
    bool _metadata_open = false;  // the open object at depth 2 is the top level's "metadata"
};

bool ArchiveScanner::_open(char container) {
    const std::size_t depth = _open_containers.size();
    // Deeper than any archive goes: the full parser gives the reason.
    if (depth >= MAX_JSON_DEPTH) return false;
    if (depth == 0 && container == '{') _result.top_level_object = true;
    _open_containers.push_back(container);
    // `depth` was taken before the push, so 1 means that this container is the direct value of a
    // top-level member.
    if (depth == 1 && _top_key == "metadata") {
        // A repeated "metadata" member replaces the earlier one, name and all.
        _metadata_open = container == '{';
        _result.scenario_name_literal.reset();
    }
    _state = container == '{' ? State::FIRST_KEY_OR_END : State::FIRST_VALUE_OR_END;
    return true;
}

// Fails when the bracket does not match the innermost container. A closed container is itself a
// finished value, so the parent's state is then set as after any other value.
bool ArchiveScanner::_close(char container) {
    if (_open_containers.empty() || _open_containers.back() != container) return false;
    if (_open_containers.size() == 2) _metadata_open = false;
    _open_containers.pop_back();
    _after_value();
    return true;
}

// With no container left the document's one value is complete, and only blanks may follow.
void ArchiveScanner::_after_value() {
    if (_open_containers.empty()) {
        _state = State::DONE;
    } else {
        _state = _open_containers.back() == '{' ? State::COMMA_OR_END_OBJECT : State::COMMA_OR_END_ARRAY;
    }
}

bool ArchiveScanner::_value_token(const unsigned char* p, std::size_t length) {
    if (*p == '"' && _metadata_open && _open_containers.size() == 2 && _metadata_key == "scenario_name") {
        _result.scenario_name_literal = std::string(reinterpret_cast<const char*>(p), length);
    }
    // A later "metadata" that is a plain value also discards the name:
    // {"metadata":{"scenario_name":"A"},"metadata":null} ends with none.
    if (_open_containers.size() == 1 && _top_key == "metadata") _result.scenario_name_literal.reset();
    _after_value();
    return true;
}

bool ArchiveScanner::feed(std::string_view text, bool at_end, std::size_t& consumed) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    consumed = 0;
    while (true) {
        while (p < end && is_blank(*p)) ++p;
        // Updated only here, between tokens. A return for an incomplete token therefore leaves
        // `consumed` at that token's start, and the state unchanged, so the next call can scan it
        // again from its first byte.
        consumed = static_cast<std::size_t>(p - begin);
        // Running out of text is fine between blocks; at the end of the file the document must be
        // finished, so an empty or blank file fails here.
        if (p >= end) return !at_end || _state == State::DONE;
        if (_state == State::DONE) return false;

        const unsigned char c = *p;
        std::size_t length = 0;
        Scan scan = Scan::OK;
        switch (_state) {
            case State::FIRST_KEY_OR_END:
            case State::KEY:
                if (c == '}' && _state == State::FIRST_KEY_OR_END) {
                    if (!_close('{')) return false;
                    ++p;
                    continue;
                }
                if (c != '"') return false;
                scan = scan_string(p, end, at_end, length);
                if (scan != Scan::OK) return scan == Scan::INCOMPLETE;
                {
                    // Keys with escapes are compared as written: the names looked for have none.
                    const std::string_view key(reinterpret_cast<const char*>(p) + 1, length - 2);
                    // Copied rather than viewed, because the caller moves and refills its buffer
                    // between calls while the key is still needed.
                    if (_open_containers.size() == 1) _top_key.assign(key);
                    if (_open_containers.size() == 2) _metadata_key.assign(key);
                }
                p += length;
                _state = State::COLON;
                continue;
            case State::COLON:
                if (c != ':') return false;
                ++p;
                _state = State::VALUE;
                continue;
            case State::COMMA_OR_END_OBJECT:
                if (c == ',') {
                    ++p;
                    _state = State::KEY;
                    continue;
                }
                if (c != '}' || !_close('{')) return false;
                ++p;
                continue;
            case State::COMMA_OR_END_ARRAY:
                if (c == ',') {
                    ++p;
                    _state = State::VALUE;
                    continue;
                }
                if (c != ']' || !_close('[')) return false;
                ++p;
                continue;
            case State::FIRST_VALUE_OR_END:
                if (c == ']') {
                    if (!_close('[')) return false;
                    ++p;
                    continue;
                }
                [[fallthrough]];
            case State::VALUE:
                // Only the bracket itself is consumed, so a container of any size passes through
                // without having to fit in the buffer.
                if (c == '{' || c == '[') {
                    if (!_open(static_cast<char>(c))) return false;
                    ++p;
                    continue;
                }
                if (c == '"') {
                    scan = scan_string(p, end, at_end, length);
                } else if (c == '-' || is_digit(c)) {
                    scan = scan_number(p, end, at_end, length);
                } else if (c == 't') {
                    scan = scan_literal(p, end, at_end, "true", length);
                } else if (c == 'f') {
                    scan = scan_literal(p, end, at_end, "false", length);
                } else if (c == 'n') {
                    scan = scan_literal(p, end, at_end, "null", length);
                } else {
                    return false;
                }
                if (scan != Scan::OK) return scan == Scan::INCOMPLETE;
                _value_token(p, length);
                p += length;
                continue;
            case State::DONE:
                return false;
        }
    }
}

}  // namespace

ArchiveScan scan_archive_file(const std::filesystem::path& path, ReadProgress* progress) {
    ArchiveScan result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.verdict = ArchiveScan::Verdict::READ_FAILED;
        result.error = analysis_file_error(errno, path);
        return result;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    ArchiveScanner scanner(result);
    std::string buffer(std::size_t{4} << 20, '\0');
    std::size_t filled = 0;
    bool at_end = false;
    // Stands unless the loop ends otherwise: a syntax error just breaks out and leaves this
    // verdict.
    result.verdict = ArchiveScan::Verdict::INVALID;
    while (true) {
        if (!at_end) {
            // The unconsumed tail is moved to the front after each pass, so a buffer that is full
            // before reading means nothing in it could be consumed. It doubles from 4 MiB up to
            // the 64 MiB limit.
            if (filled == buffer.size()) {
                // What is left unconsumed is one token that does not end.
                if (buffer.size() >= MAX_ARCHIVE_TOKEN_BYTES) {
                    result.verdict = ArchiveScan::Verdict::READ_FAILED;
                    result.error = fmt::format("'{}' holds a value longer than {}; it is not an archive of a run",
                                               path.string(), byte_size_text(MAX_ARCHIVE_TOKEN_BYTES));
                    break;
                }
                buffer.resize(buffer.size() * 2);
            }
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got < 0) {
                // A signal interrupted the read before any data came; nothing is lost by trying
                // again.
                if (errno == EINTR) continue;
                result.verdict = ArchiveScan::Verdict::READ_FAILED;
                result.error = analysis_file_error(errno, path);
                break;
            }
            // The scanner still runs once more on the leftover bytes, now with `at_end` set. A
            // file holding just "12" is accepted only in that last pass.
            if (got == 0) at_end = true;
            filled += static_cast<std::size_t>(got);
            if (got > 0 && !report_bytes_read(progress, static_cast<std::uint64_t>(got))) {
                result.verdict = ArchiveScan::Verdict::READ_FAILED;
                result.error = READ_CANCELLED;
                break;
            }
        }
        std::size_t consumed = 0;
        if (!scanner.feed(std::string_view(buffer.data(), filled), at_end, consumed)) break;
        if (at_end) {
            if (scanner.complete()) result.verdict = ArchiveScan::Verdict::VALID;
            break;
        }
        // Keep the token that runs past the end of what was read.
        std::memmove(buffer.data(), buffer.data() + consumed, filled - consumed);
        // If 10 bytes of a token were left over, the next read appends at offset 10 and the scan
        // starts again at the token's first byte.
        filled -= consumed;
    }
    ::close(fd);
    return result;
}

}  // namespace rts
