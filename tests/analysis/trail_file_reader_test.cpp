/*
 * Feeds small handwritten trails to read_trail_file with its default options and checks which rows
 * count, which targets are listed and which errors come out. The fixture writes the text to a file
 * in its temporary directory and reads it back with the given selection. The expected errors are
 * the reported position minus the simulated one, taken on the straight line between the simulated
 * rows before and after it. Listing and pairing are checked apart, since a target can be listed
 * without having any pairs.
 */
#include "analysis/trail_file_reader.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

using testing::TempDir;

constexpr const char* HEADER = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";

class TrailFileReaderTest : public ::testing::Test {
protected:
    // Writes to the same file name at each call, so a test can read several texts in turn, each
    // replacing the one before. The outcome is returned unchecked, which lets the tests for
    // failures use it too.
    AnalysisOutcome<TrailContents> read(const std::string& text,
                                        const TrailSelection& selection = TrailSelection::all_targets()) {
        testing::write_file(dir / "run.trail.csv", text);
        return read_trail_file(dir / "run.trail.csv", selection);
    }

    TempDir dir;
};

// Rows the reader must step over, each next to rows of the same target that count.
const std::string MESSY_TRAIL = std::string(HEADER) +
                                "0.0,simulated,4,0.0,0.0,0.0\r\n"
                                "# a comment between rows\r\n"
                                "\r\n"
                                "1.0,simulated,4,10.0,0.0,0.0\r\n"
                                "0.5,real,4,6.0,0.0,0.0\r\n"
                                "0.6,real,4,abc,0.0,0.0\r\n"    // x is not a number
                                "0.7,radar,4,1.0,0.0,0.0\r\n"   // neither simulated nor real
                                "0.8,real,4\r\n"                // too short to hold the position
                                "0.9,real,4.0,1.0,0.0,0.0\r\n"  // target id not whole
                                "0.9,real,x,1.0,0.0,0.0\r\n"
                                "0.9,real\r\n"                     // too short for the id
                                " 0.75 ,real, 4 ,8.0,0.0,0.0\r\n"  // blanks around numbers
                                "2.0,simulated,12,0.0,0.0,0.0\r\n"
                                "2.0,simulated,-1,0.0,0.0,0.0\r\n"
                                "\"#0.9\",real,7,1.0,0.0,0.0\r\n"  // quoted '#': names no target
                                "3.0,real,12,0.0,0.0,0.0";         // no line end at the end

TEST_F(TrailFileReaderTest, SkipsCommentsEmptyAndUnreadableRows) {
    const auto read_back = read(MESSY_TRAIL);
    ASSERT_TRUE(read_back.ok()) << read_back.error();
    const auto& contents = read_back.value();
    // The ids come back in ascending order, though the file names them as 4, 12, -1. Rows whose id
    // is 4.0 or x add nothing to the list.
    EXPECT_EQ(contents.target_ids, (std::vector<std::int64_t>{-1, 4, 12}));

    const auto& four = contents.targets.at(4);
    EXPECT_EQ(four.simulated_rows, 2u);
    // The rows at 0.5 and 0.75 s. A row dropped for its x, its source, its length or its id is not
    // counted either, so the counts speak of usable rows and not of lines.
    EXPECT_EQ(four.real_rows, 2u);
    ASSERT_EQ(four.paired.size(), 2u);
    EXPECT_DOUBLE_EQ(four.paired[0].x_ft, 1.0);  // 6 - 5
    EXPECT_DOUBLE_EQ(four.paired[1].x_ft, 0.5);  // 8 - 7.5

    EXPECT_EQ(contents.targets.at(12).simulated_rows, 1u);
    EXPECT_EQ(contents.targets.at(12).real_rows, 1u);
    // Its simulated row is at 2.0 s and its report at 3.0 s. With no simulated row at or after the
    // report there is nothing to interpolate towards, so both rows are counted but no pair is
    // made.
    EXPECT_TRUE(contents.targets.at(12).paired.empty());
}

TEST_F(TrailFileReaderTest, PairsOnlyTheSelectedTargetsButListsThemAll) {
    const auto one = read(MESSY_TRAIL, TrailSelection::target(12));
    ASSERT_TRUE(one.ok());
    // The selection narrows the pairing and not the list, so a caller can read one target and
    // still offer the others.
    EXPECT_EQ(one.value().target_ids, (std::vector<std::int64_t>{-1, 4, 12}));
    ASSERT_EQ(one.value().targets.size(), 1u);
    EXPECT_EQ(one.value().targets.begin()->first, 12);

    const auto ids = read(MESSY_TRAIL, TrailSelection::ids_only());
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(ids.value().target_ids.size(), 3u);
    EXPECT_TRUE(ids.value().targets.empty());
}

TEST_F(TrailFileReaderTest, ColumnsAreFoundByNameInAnyOrder) {
    const auto read_back = read(
        "z_ft,target_id,x_ft,extra,y_ft,source,timestamp\n"
        "0.0,2,0.0,a,0.0,simulated,10.0\n"
        "0.0,2,100.0,b,50.0,simulated,11.0\n"
        "1.0,2,40.0,c,20.0,real,10.5\n");
    ASSERT_TRUE(read_back.ok());
    const auto& paired = read_back.value().targets.at(2).paired;
    ASSERT_EQ(paired.size(), 1u);
    // The report at 10.5 s lies halfway between the simulated rows, at x 50, y 25 and z 0. That
    // gives 40 - 50, 20 - 25 and 1 - 0. Different values on each axis would show up a mix-up of
    // columns.
    EXPECT_DOUBLE_EQ(paired[0].x_ft, -10.0);
    EXPECT_DOUBLE_EQ(paired[0].y_ft, -5.0);
    EXPECT_DOUBLE_EQ(paired[0].z_ft, 1.0);
}

// Without z_ft no row holds a full position, so even a selection of all targets yields ids alone.
// This counts as success, unlike a missing target_id column.
TEST_F(TrailFileReaderTest, AHeaderWithoutAPositionColumnStillListsTheTargets) {
    const auto read_back = read("timestamp,source,target_id,x_ft,y_ft\r\n1.0,simulated,3,0,0\r\n2.0,real,5,0,0\r\n");
    ASSERT_TRUE(read_back.ok());
    EXPECT_EQ(read_back.value().target_ids, (std::vector<std::int64_t>{3, 5}));
    EXPECT_TRUE(read_back.value().targets.empty());
}

TEST_F(TrailFileReaderTest, FailsWithoutATargetIdColumnInTheFirstLine) {
    // The first line is taken as the header whatever it holds: a comment or a blank line there is
    // not stepped over, even when a proper header follows. An empty file ends in the same message.
    const char* headers[] = {
        "timestamp,source,id,x_ft,y_ft,z_ft\r\n1.0,real,1,0,0,0\r\n",
        "# written by hand\r\ntimestamp,source,target_id,x_ft,y_ft,z_ft\r\n",
        "",
        "\r\ntimestamp,source,target_id,x_ft,y_ft,z_ft\r\n",
    };
    for (const char* text : headers) {
        const auto read_back = read(text);
        ASSERT_FALSE(read_back.ok()) << text;
        EXPECT_EQ(read_back.error(), "Trail file missing 'target_id' column.");
    }
}

TEST_F(TrailFileReaderTest, AnUnreadableFileFailsWithTheSystemsReason) {
    // A directory stands in for a file that cannot be read. The number 21 is EISDIR as Linux
    // counts its errors, and the message must carry the path in single quotes.
    const auto read_back = read_trail_file(dir.path(), TrailSelection::all_targets());
    ASSERT_FALSE(read_back.ok());
    EXPECT_EQ(read_back.error(), "[Errno 21] Is a directory: '" + dir.path().string() + "'");
}

}  // namespace
}  // namespace rts
