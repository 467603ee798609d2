/*
 * Plays a communicator in memory: open_ decides whether sends succeed, and connect() and
 * disconnect() merely switch it. mutex_ guards open_ and both records, so one thread can send
 * while a test reads.
 */
#pragma once

#include "core/links/communicator_interface.hpp"
#include "core/model/scenario.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace rts::testing {

// A link that keeps what it was asked to send, for checking what the engine or controller sends.
class RecordingLink final : public CommunicatorInterface {
public:
    // Open from the start by default, so a test can send without calling connect().
    explicit RecordingLink(bool json = false, bool open = true) : json_(json), open_(open) {}

    bool connect(const nlohmann::ordered_json& /*config*/) override {
        std::lock_guard lock(mutex_);
        open_ = true;
        return true;
    }
    void disconnect() override {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool is_open() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }
    bool send_scenario(const Scenario& scenario) override {
        std::lock_guard lock(mutex_);
        // The name is recorded even on a closed link, where the call returns false;
        // send_commands() records nothing then.
        scenarios_sent_.push_back(scenario.name);
        return open_;
    }
    bool send_commands(const std::vector<std::string>& commands) override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        // One entry per call: sending two commands and then one gives entries of sizes 2 and 1.
        sends_.push_back(commands);
        return true;
    }
    // Needs no lock, as json_ is const.
    bool _use_json_protocol() const override { return json_; }

    std::vector<std::vector<std::string>> sends() const {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::vector<std::string> scenarios_sent() const {
        std::lock_guard lock(mutex_);
        return scenarios_sent_;
    }

private:
    const bool json_;
    mutable std::mutex mutex_;
    bool open_;
    std::vector<std::vector<std::string>> sends_;
    std::vector<std::string> scenarios_sent_;
};

}  // namespace rts::testing
