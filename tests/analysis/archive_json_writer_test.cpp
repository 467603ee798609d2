/*
 * Checks that JSON streamed piece by piece into a file is, byte for byte, the text dump_indented
 * gives for the same document. A recursive helper replays a document as writer calls, the fixture
 * runs that inside write_file_streamed and reads the file back, and the tests compare the two
 * texts. The last test covers failed writes: the error text, the older file and leftovers in the
 * folder.
 */
#include "analysis/archive_json_writer.hpp"

#include "support/temp_dir.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rts::testing::read_file;
using rts::testing::TempDir;

// Streams `value` through the writer the way the archive does: containers opened and closed piece
// by piece, leaves as whole values, arrays of reals through the fast path.
void stream(IndentedJsonWriter& json, const Json& value) {
    if (value.is_object()) {
        json.begin_object();
        for (const auto& item : value.items()) {
            json.key(item.key());
            stream(json, item.value());
        }
        json.end_object();
    } else if (value.is_array()) {
        // An empty array satisfies all_of, so it is excluded here and goes through begin_array and
        // end_array. One integer among the reals also sends the array down the element-by-element
        // path.
        const bool reals = !value.empty() && std::all_of(value.begin(), value.end(),
                                                         [](const Json& item) { return item.is_number_float(); });
        if (reals) {
            std::vector<double> numbers;
            for (const auto& item : value) numbers.push_back(item.get<double>());
            json.number_array(numbers.data(), numbers.size());
            return;
        }
        json.begin_array();
        for (const auto& item : value) stream(json, item);
        json.end_array();
    } else if (value.is_number_float()) {
        json.number(value.get<double>());
    } else {
        json.value(value);
    }
}

class IndentedJsonWriterTest : public ::testing::Test {
protected:
    // With whole_values set, each top-level member is handed over in a single value() call, which
    // covers nested containers written as one piece. A document that is not an object has no
    // members to hand over and is streamed as usual.
    std::string streamed(const Json& document, bool whole_values = false) {
        const auto path = temp_ / "out.json";
        std::string error;
        EXPECT_TRUE(write_file_streamed(
            path,
            [&](BlockFileWriter& out) {
                IndentedJsonWriter json(out);
                if (whole_values && document.is_object()) {
                    json.begin_object();
                    for (const auto& item : document.items()) {
                        json.key(item.key());
                        json.value(item.value());
                    }
                    json.end_object();
                } else {
                    stream(json, document);
                }
            },
            error))
            << error;
        return read_file(path);
    }

    TempDir temp_;
};

TEST_F(IndentedJsonWriterTest, SameTextAsDumpingTheWholeDocument) {
    // Arrays are spelled Json::array because a bare braced list of pairs that start with a string
    // would become an object.
    const std::vector<Json> documents{
        Json::object(),
        Json::array(),
        Json{{"a", Json::object()}, {"b", Json::array()}, {"c", nullptr}},
        Json{{"metadata", {{"scenario_name", "Ünïcødé \"q\" \\ / \n tab\t"}, {"duration_seconds", 0.1}}},
             {"list", Json::array({Json::array({1.0, -0.0, 1e-05, 1e+16}), Json::array(), Json::object()})},
             {"1",
              {{"simulated", Json::array({Json::array({0.5, 1e15, 123456.789, -2.5e-300})})}, {"real", Json::array()}}},
             {"nested", {{"deep", {{"deeper", Json::array({true, false, 3, -4, "x"})}}}}},
             {"目标", "雷达"},
             {"emoji", "\xF0\x9F\x9A\x80"}},
        Json::array({Json::array({1.5}), Json::array({Json::array({2.5, 3.5})})}),
    };
    for (const auto& document : documents) {
        EXPECT_EQ(streamed(document), dump_indented(document));
        EXPECT_EQ(streamed(document, true), dump_indented(document));
    }
}

TEST_F(IndentedJsonWriterTest, RealsMatchTheLibraryBitForBit) {
    // The fixed seed gives the same 2000 bit patterns on every run, so a mismatch can be
    // reproduced.
    std::mt19937_64 random(7);
    Json values = Json::array();
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);  // any bit pattern: subnormals, huge, NaN, infinities
    }
    // Includes neighbours on both sides of 1e-4 and of 1e16, and the extremes of double. NaN and
    // the infinities still count as is_number_float, so the whole array stays on the number_array
    // path.
    for (const double value : {0.1, 1.0 / 3.0, 5.0, 1e-4, 9.999999999999999e-5, 1e16, 9999999999999998.0,
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        values.push_back(value);
    }
    const Json document{{"values", values}};
    EXPECT_EQ(streamed(document), dump_indented(document));
}

TEST_F(IndentedJsonWriterTest, BlocksLargerThanTheBufferArriveWhole) {
    Json big = Json::array();
    // Each row holds four reals and takes the fast path, while the outer array is opened and
    // closed piece by piece.
    for (int i = 0; i < 60000; ++i) big.push_back(Json::array({i + 0.5, -i * 0.25, 1e-7 * i, 3.0}));
    const Json document{{"states", big}};
    const std::string text = streamed(document);
    // Makes sure the text really spans more than three blocks; a shorter one would pass the
    // comparison without testing the block boundaries.
    EXPECT_GT(text.size(), BlockFileWriter::BLOCK_SIZE * 3);
    EXPECT_EQ(text, dump_indented(document));
}

TEST_F(IndentedJsonWriterTest, FailureLeavesNeitherTargetNorTemporary) {
    std::string error;
    // The parent folder does not exist, so the file cannot be created there, and the error has to
    // name the path.
    const auto missing = temp_ / "no-such-folder" / "out.json";
    EXPECT_FALSE(write_file_streamed(
        missing, [](BlockFileWriter& out) { out.write("{}"); }, error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;

    // A failure while the content is produced keeps an older file untouched.
    const auto target = temp_ / "kept.json";
    rts::testing::write_file(target, "old");
    error.clear();
    // The exception does not reach the caller: it comes back as false, with its what() text as the
    // error.
    EXPECT_FALSE(write_file_streamed(
        target,
        [](BlockFileWriter& out) {
            out.write("partial");
            throw std::runtime_error("ran out");
        },
        error));
    EXPECT_EQ(error, "ran out");
    EXPECT_EQ(read_file(target), "old");
    // The one entry left is kept.json, so neither a temporary file nor the missing folder was
    // created.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace rts
