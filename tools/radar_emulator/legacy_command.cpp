/*
 * Parses one line of the legacy text commands into a LegacyCommand or an error. The line is split
 * into words, the first word picks the command in any letter case, and parse_target_state handles
 * the two commands that take values and qualifiers. The helpers fill the command in place and
 * return a problem text, an empty optional meaning success; that text is then wrapped as
 * MALFORMED. UNKNOWN is kept for a first word that matches no command.
 */
#include "radar_emulator/legacy_command.hpp"

#include "radar_emulator/target_table.hpp"
#include "radar_emulator/text_numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace rts::emulator {

namespace {

// The words are views into `line`, so they are valid only as long as its text is.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && std::isspace(static_cast<unsigned char>(line[position]))) ++position;
        const std::size_t start = position;
        while (position < line.size() && !std::isspace(static_cast<unsigned char>(line[position]))) ++position;
        // Trailing white space brings `position` to the end with no word read; without this test
        // it would add an empty one.
        if (position > start) words.push_back(line.substr(start, position - start));
    }
    return words;
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

LegacyParseError malformed(std::string reason) {
    return {LegacyParseError::Kind::MALFORMED, std::move(reason)};
}

bool is_qualifier(std::string_view word) {
    return word.starts_with("/");
}

// Sets one qualifier; a contradiction with an earlier one is an error.
std::optional<std::string> apply_qualifier(LegacyCommand& command, std::string_view word) {
    // Repeating a qualifier is fine, as in "/s /s"; only the opposite value fails, as in "/s /-s".
    auto set = [&](std::optional<bool>& field, bool value) -> std::optional<std::string> {
        if (field && *field != value) return fmt::format("contradicting qualifier '{}'", word);
        field = value;
        return std::nullopt;
    };
    const std::string text = lower(word);
    if (text == "/s") return set(command.active, true);
    if (text == "/-s") return set(command.active, false);
    if (text == "/t") return set(command.traceable, true);
    if (text == "/-t") return set(command.traceable, false);
    if (text == "/r") {
        command.restart = true;
        return std::nullopt;
    }
    return fmt::format("unknown qualifier '{}'", word);
}

// Everything from `first` on must be a qualifier, so "tgtset 3 /t 100" fails at 100. The command
// may be partly filled by then; the caller drops it on a problem.
std::optional<std::string> read_qualifiers(LegacyCommand& command, const std::vector<std::string_view>& words,
                                           std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
        if (!is_qualifier(words[i])) return fmt::format("unexpected field '{}' after the qualifiers", words[i]);
        if (auto problem = apply_qualifier(command, words[i])) return problem;
    }
    return std::nullopt;
}

// With `allow_all`, -1 skips the range check and is stored as it is; only tgtreset asks for that.
std::optional<std::string> read_target_id(LegacyCommand& command, std::string_view word, bool allow_all) {
    const auto id = parse_integer(word);
    if (!id) return fmt::format("bad target id '{}'", word);
    const bool all = allow_all && *id == -1;
    if (!all && (*id < MIN_COMMAND_TARGET_ID || *id > MAX_COMMAND_TARGET_ID))
        return fmt::format("target id {} outside {}..{}", *id, MIN_COMMAND_TARGET_ID, MAX_COMMAND_TARGET_ID);
    command.target_id = static_cast<int>(*id);
    return std::nullopt;
}

// The five values after the id; "*" only where `allow_absent`.
std::optional<std::string> read_values(LegacyCommand& command, const std::vector<std::string_view>& words,
                                       bool allow_absent) {
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        // Words 0 and 1 are the name and the id. The caller must have counted the values first, as
        // nothing here checks the length of `words`.
        const std::string_view word = words[2 + i];
        if (allow_absent && word == "*") continue;
        const auto value = parse_real(word);
        if (!value) return fmt::format("bad value '{}'", word);
        command.values[i] = *value;
    }
    return std::nullopt;
}

// Shared by tgtinit and tgtset. For tgtinit the caller must make sure that there are at least two
// words; tgtset may come alone, since the branch without an id returns before words[1] is read as
// one.
LegacyParseResult parse_target_state(LegacyCommandKind kind, const std::vector<std::string_view>& words) {
    LegacyCommand command;
    command.kind = kind;
    const std::string_view name = words[0];
    if (kind == LegacyCommandKind::TGTSET && (words.size() == 1 || is_qualifier(words[1]))) {
        command.kind = LegacyCommandKind::TGTSET_ALL;
        if (auto problem = read_qualifiers(command, words, 1)) return malformed(*problem);
        // A lone /r is not enough here: a command without an id has to set at least one of the two
        // flags.
        if (!command.active && !command.traceable)
            return malformed("tgtset without a target id needs /s, /-s, /t or /-t");
        return command;
    }
    if (auto problem = read_target_id(command, words[1], false)) return malformed(*problem);

    // Counts the words between the id and the first qualifier. "tgtset 3 1 2 * 4 5 /t" gives 5, so
    // the qualifiers start at word 7; a negative number starts with '-' and still counts as a
    // value.
    std::size_t values_given = 0;
    while (2 + values_given < words.size() && !is_qualifier(words[2 + values_given])) ++values_given;
    // tgtset may leave out all the values, even with no qualifier after the id; tgtinit needs the
    // full set.
    const bool only_qualifiers = kind == LegacyCommandKind::TGTSET && values_given == 0;
    if (!only_qualifiers) {
        if (values_given != VALUE_COUNT)
            return malformed(
                fmt::format("{} needs {} values after the id, got {}", name, std::size_t{VALUE_COUNT}, values_given));
        if (auto problem = read_values(command, words, kind == LegacyCommandKind::TGTSET)) return malformed(*problem);
    }
    if (auto problem = read_qualifiers(command, words, 2 + values_given)) return malformed(*problem);
    return command;
}

}  // namespace

LegacyParseResult parse_legacy_command(std::string_view line) {
    const auto words = split_words(line);
    if (words.empty()) return malformed("empty command");
    const std::string name = lower(words[0]);

    struct Simple {
        std::string_view name;
        LegacyCommandKind kind;
    };
    static constexpr Simple SIMPLE_COMMANDS[] = {
        {"pause", LegacyCommandKind::PAUSE},     {"continue", LegacyCommandKind::CONTINUE},
        {"aclatch", LegacyCommandKind::ACLATCH}, {"acunlatch", LegacyCommandKind::ACUNLATCH},
        {"reset", LegacyCommandKind::RESET},
    };
    for (const auto& simple : SIMPLE_COMMANDS) {
        if (name != simple.name) continue;
        // A known name with extra words is malformed, not unknown.
        if (words.size() != 1) return malformed(fmt::format("{} takes no arguments", simple.name));
        LegacyCommand command;
        command.kind = simple.kind;
        return command;
    }

    if (name == "tgtinit") {
        if (words.size() < 2) return malformed("tgtinit needs a target id");
        return parse_target_state(LegacyCommandKind::TGTINIT, words);
    }
    if (name == "tgtset") return parse_target_state(LegacyCommandKind::TGTSET, words);
    if (name == "tgtreset") {
        if (words.size() != 2) return malformed("tgtreset needs exactly one target id");
        LegacyCommand command;
        command.kind = LegacyCommandKind::TGTRESET;
        if (auto problem = read_target_id(command, words[1], true)) return malformed(*problem);
        return command;
    }
    const auto equals = words[0].find('=');
    // Only the single-word form counts: "a=1" matches, while "a = 1" is three words and "=1" has
    // nothing before the sign, so both end as unknown. The result carries only the kind, not the
    // text on either side.
    if (words.size() == 1 && equals != std::string_view::npos && equals > 0) {
        LegacyCommand command;
        command.kind = LegacyCommandKind::SETTING;
        return command;
    }
    return LegacyParseError{LegacyParseError::Kind::UNKNOWN, fmt::format("unknown command '{}'", words[0])};
}

}  // namespace rts::emulator
