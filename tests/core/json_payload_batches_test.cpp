/*
 * Cuts JSON target updates at a limit of 1020 bytes and checks that the pieces are complete
 * documents which together hold what the input held. The inputs come from compact_update or are
 * written by hand where the shape matters. Larger updates are split, parsed again and joined to be
 * compared with the original, while text that offers no place to cut must come back as it was.
 */
#include "core/commands/json_payload_batches.hpp"

#include "core/commands/command_builder.hpp"
#include "core/model/target.hpp"
#include "core/model/target_record.hpp"
#include "support/waypoints.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// Gives each target one waypoint whose first two coordinates depend on the id, for example
// 14.345678 and -66.6666 for id 2. Entries therefore differ, and a lost, repeated or swapped one
// shows. The closing newline counts towards the size.
std::string compact_update(int targets, const std::optional<std::string>& global_cmd = std::nullopt) {
    std::vector<TargetRecord> records;
    for (int id = 0; id < targets; ++id) {
        records.emplace_back(Target(id, {testing::fly_to(12.345678 + id, -33.3333 * id, 12345.678)}));
    }
    return dump_compact(json_update_document(records, global_cmd)) + "\n";
}

TEST(SplitJsonTargetUpdate, ADocumentThatFitsIsLeftAlone) {
    const std::string text = compact_update(2);
    // Guards the premise: if two targets outgrew the limit, the test would no longer cover the
    // case that fits.
    ASSERT_LE(text.size(), 1020U);
    EXPECT_EQ(split_json_target_update(text, 1020), std::vector<std::string>{text});
}

TEST(SplitJsonTargetUpdate, LargeUpdatesAreSpreadInOrderWithTheGlobalCommandFirst) {
    for (const int targets : {8, 12, 32}) {
        const std::string text = compact_update(targets, "reset");
        ASSERT_GT(text.size(), 1020U);
        const auto documents = split_json_target_update(text, 1020);
        ASSERT_GT(documents.size(), 1U) << targets;

        Json joined = Json::array();
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const auto& document = documents[i];
            EXPECT_LE(document.size(), 1020U);
            EXPECT_EQ(document.back(), '\n');
            const Json parsed = Json::parse(document);
            // Parsing and dumping again must give the same bytes. An ordered_json keeps the order
            // of members, so a difference points to the spacing or the number format.
            EXPECT_EQ(dump_compact(parsed) + "\n", document) << "compact form";
            EXPECT_EQ(parsed.contains("CMD"), i == 0);
            for (const auto& entry : parsed["TGTS"]) joined.push_back(entry);
        }
        EXPECT_EQ(joined, Json::parse(text)["TGTS"]) << "every entry once, in order";
        // Each document is as full as it can be: the next entry would not have fitted.
        for (std::size_t i = 0; i + 1 < documents.size(); ++i) {
            // Moves the first entry of the next document into this one and expects at least 1021
            // bytes, the newline included. The last document has no successor and may be short, so
            // the loop stops before it.
            Json grown = Json::parse(documents[i]);
            grown["TGTS"].push_back(Json::parse(documents[i + 1])["TGTS"][0]);
            EXPECT_GT(dump_compact(grown).size() + 1, 1020U);
        }
    }
}

TEST(SplitJsonTargetUpdate, WhatCannotBeSplitComesBackUnchanged) {
    // Three reasons for not splitting: the text is not JSON, its only entry is too large, or it
    // has no TGTS. The filler of 1100 characters alone exceeds the limit.
    const std::string long_text = std::string(1100, 'x') + "\n";
    const std::string one_entry = "{\"TGTS\":[{\"note\":\"" + std::string(1100, 'y') + "\"}]}\n";
    const std::string no_targets = "{\"other\":\"" + std::string(1100, 'z') + "\"}\n";
    for (const auto& text : {long_text, one_entry, no_targets}) {
        EXPECT_EQ(split_json_target_update(text, 1020), std::vector<std::string>{text});
    }
    // An oversized entry travels alone; its neighbours still go together.
    const std::string mixed =
        "{\"TGTS\":[{\"ID\":0},{\"ID\":1,\"note\":\"" + std::string(1100, 'w') + "\"},{\"ID\":2},{\"ID\":3}]}\n";
    // ID 0 is closed off because ID 1 would not fit beside it, and ID 2 starts afresh and takes ID
    // 3 along. The middle document stays above the limit, so a caller can't rely on every piece
    // being within it.
    const auto documents = split_json_target_update(mixed, 1020);
    ASSERT_EQ(documents.size(), 3U);
    EXPECT_EQ(documents[0], "{\"TGTS\":[{\"ID\":0}]}\n");
    EXPECT_GT(documents[1].size(), 1020U);
    EXPECT_EQ(documents[2], "{\"TGTS\":[{\"ID\":2},{\"ID\":3}]}\n");
}

}  // namespace
}  // namespace rts
