#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rts::cli {

// Options of one subcommand: "--name VALUE", "--name=VALUE" or a bare "--flag". Anything else,
// an unknown option, a repeated one or a missing value is a CliError.
class CliArgs {
public:
    CliArgs(const std::vector<std::string>& args, const std::set<std::string>& value_options,
            const std::set<std::string>& flag_options);

    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string required(const std::string& name) const;

    std::optional<long long> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace rts::cli
