#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rts::cli {

// Options of one subcommand: "--name VALUE", "--name=VALUE" or a bare "--flag", and up to
// `max_positionals` arguments that are not options (file names), anywhere among them. Anything
// else, an unknown option, a repeated one or a missing value is a CliError.
class CliArgs {
public:
    CliArgs(const std::vector<std::string>& args, const std::set<std::string>& value_options,
            const std::set<std::string>& flag_options, std::size_t max_positionals = 0);

    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string required(const std::string& name) const;

    std::optional<long long> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;
    // The option's value, which must be one of `allowed`; `fallback` when the option is absent.
    std::string choice(const std::string& name, const std::vector<std::string>& allowed,
                       const std::string& fallback) const;

    const std::vector<std::string>& positionals() const { return positionals_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positionals_;
};

}  // namespace rts::cli
