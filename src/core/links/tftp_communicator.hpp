#pragma once

// The TFTP link to the radar: commands go as a script, one command per line, uploaded to the
// radar's TFTP server under a fixed name that the radar then carries out. "Open" only means
// configured; every send is one transfer on a socket of its own.

#include "core/links/communicator_interface.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rts {

inline constexpr const char* REMOTE_FILENAME = "MON:script.txt";
constexpr double TFTP_SCENARIO_TIMEOUT_S = 5.0;
constexpr double TFTP_COMMANDS_TIMEOUT_S = 2.0;
constexpr double TFTP_TEST_TIMEOUT_S = 3.0;

class TFTPCommunicator : public CommunicatorInterface {
public:
    // Debug copies of the scripts go to the temp folder ("temp_folder_name") below `base_folder`;
    // empty means the working folder.
    explicit TFTPCommunicator(std::filesystem::path base_folder = {});

    // `config` is the "tftp" block: "ip" and "port", both required. No network traffic.
    bool connect(const nlohmann::ordered_json& config) override;
    void disconnect() override;
    bool is_open() const override;
    bool send_scenario(const Scenario& scenario) override;
    bool send_commands(const std::vector<std::string>& commands) override;
    bool send_single_command(const std::string& command);

    // True when the server answers a read request for a random name at all, an ERROR included.
    // Throws std::invalid_argument for a port that is not a number.
    static bool test_connection(const nlohmann::ordered_json& config);
    static bool test_connection_within(const nlohmann::ordered_json& config, double timeout_s);
    static std::vector<std::string> list_available_ports() { return {}; }

    // The settings of the last successful connect, "port" as an integer; absent when not configured.
    std::optional<nlohmann::ordered_json> config() const;
    std::filesystem::path temp_folder() const { return temp_folder_; }
    void set_timeouts_for_testing(double scenario_s, double commands_s);

private:
    bool upload_script(const nlohmann::ordered_json& settings, const std::string& script, double timeout_s);
    void save_script(const std::string& script, const char* prefix) const;

    std::filesystem::path temp_folder_;
    double scenario_timeout_s_ = TFTP_SCENARIO_TIMEOUT_S;
    double commands_timeout_s_ = TFTP_COMMANDS_TIMEOUT_S;

    mutable std::mutex mutex_;
    std::optional<nlohmann::ordered_json> config_;
};

}  // namespace rts
