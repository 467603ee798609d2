/*
 * Splits the arguments of a subcommand into positionals and named values in a single pass, then
 * answers typed queries about them. The constructor checks the shape of the command line, while
 * the number and choice checks wait until a command calls integer, real or choice. A bad value is
 * therefore reported when it is asked for, and these methods return nothing or the fallback for an
 * absent option.
 */
#include "app/rtsim/cli_args.hpp"

#include "app/rtsim/cli_error.hpp"

#include <charconv>
#include <cmath>

namespace rts::cli {

CliArgs::CliArgs(const std::vector<std::string>& args, const std::set<std::string>& value_options,
                 const std::set<std::string>& flag_options, std::size_t max_positionals) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 && positionals_.size() < max_positionals) {
            positionals_.push_back(arg);
            continue;
        }
        // Reached by a positional beyond the limit and by a bare "--", which is not treated as an
        // end-of-options mark.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw CliError("unexpected argument '" + arg + "'");
        const auto equals = arg.find('=');
        // "--format=json" splits into "--format" and "json". Without an equals sign find returns
        // npos, and substr then takes the whole argument.
        const std::string name = arg.substr(0, equals);
        if (values_.count(name) > 0) throw CliError(name + " given twice");

        if (flag_options.count(name) > 0) {
            if (equals != std::string::npos) throw CliError(name + " takes no value");
            // A flag is stored with an empty value; its presence in the map is what has() tests.
            values_[name] = "";
        } else if (value_options.count(name) > 0) {
            if (equals != std::string::npos) {
                values_[name] = arg.substr(equals + 1);
            } else {
                if (i + 1 >= args.size()) throw CliError(name + " needs a value");
                // The next argument is taken as it stands, even with leading dashes, so "--target
                // -5" gives -5. Advancing i keeps the loop from reading it again.
                values_[name] = args[++i];
            }
        } else {
            throw CliError("unknown option '" + name + "'");
        }
    }
}

std::optional<std::string> CliArgs::value(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string CliArgs::required(const std::string& name) const {
    const auto found = value(name);
    if (!found) throw CliError(name + " is required");
    return *found;
}

std::optional<long long> CliArgs::integer(const std::string& name) const {
    const auto text = value(name);
    if (!text) return std::nullopt;
    long long number = 0;
    const auto* end = text->data() + text->size();
    const auto result = std::from_chars(text->data(), end, number);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 with ptr short
    // of the end and is refused here. A number too large for long long is caught through ec.
    if (text->empty() || result.ec != std::errc() || result.ptr != end) {
        throw CliError(name + " must be a whole number, not '" + *text + "'");
    }
    return number;
}

std::optional<double> CliArgs::real(const std::string& name) const {
    const auto text = value(name);
    if (!text) return std::nullopt;
    double number = 0.0;
    const auto* end = text->data() + text->size();
    const auto result = std::from_chars(text->data(), end, number);
    // from_chars also accepts "inf" and "nan", which the isfinite test turns away.
    if (text->empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(number)) {
        throw CliError(name + " must be a number, not '" + *text + "'");
    }
    return number;
}

std::string CliArgs::choice(const std::string& name, const std::vector<std::string>& allowed,
                            const std::string& fallback) const {
    const auto text = value(name);
    if (!text) return fallback;
    for (const auto& option : allowed) {
        if (*text == option) return option;
    }
    std::string list;
    for (const auto& option : allowed) list += (list.empty() ? "" : " or ") + option;
    throw CliError(name + " must be " + list + ", not '" + *text + "'");
}

}  // namespace rts::cli
