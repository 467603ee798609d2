/*
 * Exercises CommunicatorManager, which turns a JSON configuration into a target link and an LRU
 * link and tells registered callbacks when the target link opens or closes. The fixture passes in
 * a factory, so serial links are in-memory fakes, while SFP links are real and point at a local
 * UDP peer. Each manager gets its configuration before links are made from it. An SFP target can
 * be created closed and opened later in place, whereas a serial target is opened on creation and
 * replaced by a later connect.
 */
#include "communication/communicator_manager.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/links/serial_communicator.hpp"
#include "core/links/tftp_communicator.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "support/output_capture.hpp"
#include "support/udp_peer.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::LogCapture;

// A serial-like link: connects when its block names a port that "exists".
class FakeLink final : public CommunicatorInterface {
public:
    bool connect(const Json& config) override {
        ++connects;
        // The port is read at the top level because the manager hands over the inner "serial"
        // block, not the whole configuration. A block without a port falls back to an empty name
        // and stays closed, just as "/dev/missing" does.
        open = config.value("port", std::string()) == "/dev/ok";
        return open;
    }
    void disconnect() override {
        ++disconnects;
        open = false;
    }
    bool is_open() const override { return open; }
    bool send_scenario(const Scenario&) override { return open; }

    bool open = false;
    int connects = 0;
    int disconnects = 0;
};

class CommunicatorManagerTest : public ::testing::Test {
protected:
    // Every link made, by kind; real SFP links, fake serial ones.
    std::vector<std::shared_ptr<FakeLink>> fakes_;
    // The lambda captures the fixture, which outlives the managers because they are locals of the
    // test bodies. An unknown kind gives a null pointer, which the manager has to take as "no
    // link".
    LinkFactory factory_ =
        [this](const std::string& type) -> std::shared_ptr<CommunicatorInterface> {
        if (type == "sfp") return std::make_shared<SFPCommunicator>();
        // emplace_back returns a reference to the stored pointer, so the fixture shares ownership
        // of the fake with whoever receives it.
        if (type == "serial") return fakes_.emplace_back(std::make_shared<FakeLink>());
        return nullptr;
    };
    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    std::shared_ptr<DebugPayloadRouter> router_ = std::make_shared<DebugPayloadRouter>(hub_);
    logging::Logger& logger_ = logging::get_logger("target_simulator.test.manager");
    testing::UdpPeer radar_;

    Json sfp_target() const {
        // In nlohmann's brace syntax a list of pairs that each start with a string becomes an
        // object, so the doubled braces matter: {{"port", 1}} is an object, {"port", 1} an array
        // of two elements.
        return Json{{"target",
                     {{"type", "sfp"},
                      {"sfp",
                       {{"ip", "127.0.0.1"},
                        {"port", radar_.endpoint().port},
                        {"local_port", testing::free_udp_port()},
                        {"use_json_protocol", false}}}}}};
    }
    // Only the target's port varies. The LRU names the port that opens, so a failing target can be
    // told apart from a working LRU.
    static Json serial_target(const std::string& port) {
        return Json{{"target", {{"type", "serial"}, {"serial", {{"port", port}}}}},
                    {"lru", {{"type", "serial"}, {"serial", {{"port", "/dev/ok"}}}}}};
    }
};

TEST_F(CommunicatorManagerTest, WithoutATargetBlockThereIsNoTargetLink) {
    // With the third argument true, an SFP link is created but left closed until connect_target;
    // with false, initialize_communicators opens it.
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(Json{{"lru", {{"type", "none"}}}});
    LogCapture logs;
    const auto links = manager.initialize_communicators();
    EXPECT_FALSE(links.target);
    EXPECT_FALSE(links.target_connected);
    EXPECT_FALSE(links.lru);
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Failed to initialize or connect Target communicator."));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Failed to initialize or connect LRU communicator."));
    EXPECT_FALSE(manager.connect_target());
    // A null configuration is accepted. empty() is true for JSON null as well as for an object
    // without members, so the check holds for either representation.
    manager.set_config(nullptr);
    EXPECT_TRUE(manager.config().empty());
}

TEST_F(CommunicatorManagerTest, DeferredSfpLinkOpensOnConnectAndTellsTheCallbacks) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(sfp_target());
    std::vector<bool> told;
    manager.add_connection_state_callback([&](bool connected) { told.push_back(connected); });
    // A throwing callback must not spoil the connect: connect_target still returns true, the
    // exception ends up in the log, and the other callback gets its value.
    manager.add_connection_state_callback([](bool) { throw std::runtime_error("callback fails"); });

    const auto links = manager.initialize_communicators();
    ASSERT_TRUE(links.target);
    EXPECT_FALSE(links.target_connected);
    EXPECT_FALSE(links.target->is_open());
    LogCapture logs;
    EXPECT_TRUE(manager.connect_target());
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Connection state callback failed"));
    EXPECT_EQ(manager.target_communicator(), links.target);
    // Connecting an open link succeeds again, keeps the same object and sends no second notice, so
    // told gains one true from two calls.
    EXPECT_TRUE(manager.connect_target());
    EXPECT_EQ(manager.target_communicator(), links.target);

    manager.disconnect_target();
    EXPECT_FALSE(links.target->is_open());
    // A second disconnect changes nothing and is not announced, which leaves a single false in
    // told.
    manager.disconnect_target();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // The closed link is kept until the links are made anew.
    EXPECT_EQ(manager.target_communicator(), links.target);
}

TEST_F(CommunicatorManagerTest, ARemovedCallbackIsNotToldAnyMore) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(sfp_target());
    int calls = 0;
    const auto id = manager.add_connection_state_callback([&](bool) { ++calls; });
    // initialize_communicators was not called here: connect_target makes the missing SFP link
    // itself.
    ASSERT_TRUE(manager.connect_target());
    manager.remove_connection_state_callback(id);
    // Removing an id that is already gone has no effect. The one counted call comes from
    // connect_target; shutdown closes the link after the removal.
    manager.remove_connection_state_callback(id);
    manager.shutdown();
    EXPECT_EQ(calls, 1);
}

TEST_F(CommunicatorManagerTest, TheSameCallbackRegisteredTwiceIsToldOncePerChange) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(sfp_target());
    std::vector<bool> told;
    int other_calls = 0;
    std::vector<CommunicatorManager::CallbackId> ids;
    // As a window that registers its handler again whenever it takes the links anew.
    for (int i = 0; i < 2; ++i) ids.push_back(manager.add_connection_state_callback([&told](bool connected) {
        told.push_back(connected);
    }));
    manager.add_connection_state_callback([&other_calls](bool) { ++other_calls; });
    // One lambda expression has one closure type, and both copies refer to the same vector, so the
    // second registration is recognised and yields the first id. The counting lambda has a type of
    // its own and is registered separately.
    EXPECT_EQ(ids[0], ids[1]);

    ASSERT_TRUE(manager.connect_target());
    manager.disconnect_target();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(other_calls, 2);

    // One removal takes it away for good.
    manager.remove_connection_state_callback(ids[0]);
    ASSERT_TRUE(manager.connect_target());
    EXPECT_EQ(told.size(), 2U);
    EXPECT_EQ(other_calls, 3);
    // Locals are destroyed in reverse order, so other_calls goes before the manager whose callback
    // refers to it. The link is closed while the counter still exists.
    manager.shutdown();
}

// What the radar sends comes back on the target link only; an SFP LRU link carries commands.
TEST_F(CommunicatorManagerTest, TheSfpTargetLinkDeliversToTheRadarReceiverAndTheLruLinkToNothing) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    Json config = sfp_target();
    config["lru"] = config["target"];
    // The assignment above copied the whole block, local port included, so the LRU needs a port of
    // its own.
    config["lru"]["sfp"]["local_port"] = testing::free_udp_port();
    manager.set_config(config);
    const auto links = manager.initialize_communicators();
    const auto target = std::dynamic_pointer_cast<SFPCommunicator>(links.target);
    const auto lru = std::dynamic_pointer_cast<SFPCommunicator>(links.lru);
    ASSERT_TRUE(target);
    ASSERT_TRUE(lru);
    EXPECT_EQ(target->datagram_sink(), router_);
    EXPECT_EQ(lru->datagram_sink(), nullptr);
    manager.shutdown();
}

TEST_F(CommunicatorManagerTest, ASerialLinkThatCannotOpenIsNotKept) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(serial_target("/dev/missing"));
    const auto links = manager.initialize_communicators();
    EXPECT_FALSE(links.target);
    EXPECT_FALSE(manager.target_communicator());
    // The target's failure does not stop the LRU from being set up.
    ASSERT_TRUE(links.lru);
    EXPECT_TRUE(links.lru_connected);
}

TEST_F(CommunicatorManagerTest, ConnectingANonSfpTargetRecreatesBothLinks) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_config(serial_target("/dev/ok"));
    const auto first = manager.initialize_communicators();
    ASSERT_TRUE(first.target_connected);
    EXPECT_TRUE(manager.connect_target());
    // The variable first still owns the old links, so their addresses cannot be reused and a
    // different pointer proves a new object.
    EXPECT_NE(manager.target_communicator(), first.target);
    EXPECT_NE(manager.lru_communicator(), first.lru);
    // The old links were closed before the new ones were made.
    EXPECT_FALSE(first.target->is_open());
    EXPECT_FALSE(first.lru->is_open());

    LogCapture logs;
    manager.shutdown();
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Shutting down all communicators."));
    EXPECT_FALSE(manager.target_communicator()->is_open());
    EXPECT_FALSE(manager.lru_communicator()->is_open());
}

TEST_F(CommunicatorManagerTest, UnknownTypesAndEmptyBlocksGiveNoLink) {
    CommunicatorManager manager(router_, &logger_, false, factory_);
    // Three ways to get no link: an unknown type, a serial type without its block, and an SFP type
    // whose block is empty. Each set_config replaces the previous configuration, so one manager
    // serves all three.
    for (const Json& config : {Json{{"target", {{"type", "carrier-pigeon"}}}}, Json{{"target", {{"type", "serial"}}}},
                               Json{{"target", {{"type", "sfp"}, {"sfp", Json::object()}}}}}) {
        manager.set_config(config);
        const auto links = manager.initialize_communicators();
        EXPECT_FALSE(links.target) << config.dump();
        EXPECT_FALSE(links.target_connected) << config.dump();
    }
}

TEST_F(CommunicatorManagerTest, AnOptionalLruIsSetUpOnlyWhenTheSettingsNameOne) {
    CommunicatorManager manager(router_, &logger_, true, factory_);
    manager.set_lru_optional(true);
    const Json target_only{{"target", {{"type", "serial"}, {"serial", {{"port", "/dev/ok"}}}}}};
    // A null entry stands for leaving the key out. An empty block, and a block that has a usable
    // port but no type, also count as naming no LRU.
    for (const Json& lru : {Json(nullptr), Json::object(), Json{{"serial", {{"port", "/dev/ok"}}}}}) {
        Json config = target_only;
        if (!lru.is_null()) config["lru"] = lru;
        manager.set_config(config);
        LogCapture logs;
        const auto links = manager.initialize_communicators();
        EXPECT_TRUE(links.target_connected) << config.dump();
        EXPECT_FALSE(links.lru) << config.dump();
        for (const auto& record : logs.records())
            EXPECT_EQ(record.message.find("LRU"), std::string::npos) << record.message;
        // Connecting a serial target makes the links anew: still no LRU and no word of one.
        EXPECT_TRUE(manager.connect_target());
        EXPECT_FALSE(manager.lru_communicator());
        // The same capture is still running, so this pass covers the records of both
        // initialize_communicators and connect_target.
        for (const auto& record : logs.records())
            EXPECT_EQ(record.message.find("LRU"), std::string::npos) << record.message;
    }

    // Named, it is made as always, and a type nobody knows is still warned about.
    manager.set_config(serial_target("/dev/ok"));
    EXPECT_TRUE(manager.initialize_communicators().lru_connected);
    // The LRU is still optional here; naming a type is what brings the warning back.
    manager.set_config(Json{{"target", target_only["target"]}, {"lru", {{"type", "carrier-pigeon"}}}});
    LogCapture logs;
    EXPECT_FALSE(manager.initialize_communicators().lru);
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Failed to initialize or connect LRU communicator."));
}

TEST_F(CommunicatorManagerTest, WithoutDeferralAnSfpLinkConnectsAtOnce) {
    // A null logger is accepted.
    CommunicatorManager manager(router_, nullptr, false, factory_);
    manager.set_config(sfp_target());
    const auto links = manager.initialize_communicators();
    ASSERT_TRUE(links.target);
    EXPECT_TRUE(links.target_connected);
    manager.shutdown();
    EXPECT_FALSE(links.target->is_open());
}

// Checks the real factory that factory_ replaces in the fixture. The cast gives an empty pointer
// unless the object is of the named class, so the concrete type is checked, not merely that
// something was made.
TEST(MakeLink, KnowsEveryLinkOfTheProgram) {
    EXPECT_TRUE(std::dynamic_pointer_cast<SFPCommunicator>(make_link("sfp")));
    EXPECT_TRUE(std::dynamic_pointer_cast<SerialCommunicator>(make_link("serial")));
    EXPECT_TRUE(std::dynamic_pointer_cast<TFTPCommunicator>(make_link("tftp")));
    EXPECT_FALSE(make_link("carrier-pigeon"));
}

}  // namespace
}  // namespace rts
