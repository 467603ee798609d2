/*
 * Exercises the library of target types that a manager keeps in memory and mirrors to
 * target_types.json in a given folder. Constructing a manager loads that file, or writes the
 * default library when there is none; saves and deletes then rewrite it. The tests therefore look
 * from two sides: through the manager's getters, and through the file, read directly or by a
 * second manager on the same folder. The last group checks the free functions that read single
 * fields out of a record and fall back to zero or empty text.
 */
#include "utils/target_type_manager.hpp"

#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::read_file;
using testing::StdoutCapture;
using testing::TempDir;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder. The
// file does not exist until a manager is constructed or the test writes one, and that order
// decides between defaults and existing content.
class TargetTypeManagerTest : public ::testing::Test {
protected:
    fs::path file() const { return dir_ / "target_types.json"; }
    Json file_json() const { return Json::parse(read_file(file())); }

    TempDir dir_;
};

TEST_F(TargetTypeManagerTest, FirstStartWritesDefaultLibrary) {
    TargetTypeManager manager(dir_.path());

    EXPECT_EQ(manager.path(), file());
    ASSERT_TRUE(fs::exists(file()));
    const Json expected = {
        {"F-16", {{"rcs", 5.0}, {"amplitude", 100.0}, {"notes", "Fighter jet"}}},
        {"B-747", {{"rcs", 100.0}, {"amplitude", 500.0}, {"notes", "Commercial airliner"}}},
        {"Generic Missile", {{"rcs", 0.5}, {"amplitude", 50.0}, {"notes", "Small, fast target"}}},
    };
    EXPECT_EQ(file_json(), expected);
    EXPECT_EQ(manager.get_all_target_types(), expected);
    // The names come back sorted, although the file and the full library keep F-16 first.
    EXPECT_EQ(manager.get_target_type_names(), (std::vector<std::string>{"B-747", "F-16", "Generic Missile"}));
    // Four-space indentation, keys in library order.
    const std::string head = "{\n    \"F-16\": {\n        \"rcs\": 5.0,\n";
    // Parsing ignores whitespace, so the layout has to be checked on the raw text.
    EXPECT_EQ(read_file(file()).substr(0, head.size()), head);
}

TEST_F(TargetTypeManagerTest, EachFolderKeepsItsOwnLibrary) {
    TempDir other;
    // Written before the manager is constructed; otherwise this folder would receive the default
    // library.
    write_file(other / "target_types.json", R"({"Drone": {"rcs": 0.1}})");
    TargetTypeManager here(dir_.path());
    TargetTypeManager there(other.path());

    here.save_target_type("Glider", {{"rcs", 2.0}});

    EXPECT_EQ(there.get_target_type_names(), (std::vector<std::string>{"Drone"}));
    EXPECT_EQ(Json::parse(read_file(other / "target_types.json")), (Json{{"Drone", {{"rcs", 0.1}}}}));
    EXPECT_TRUE(file_json().contains("Glider"));
}

TEST_F(TargetTypeManagerTest, ExistingFileIsTakenUnchanged) {
    write_file(file(), R"({"Zeta": {"rcs": 1, "extra": [1]}, "alpha": {}, "Beta": {"notes": "n"}})");
    TargetTypeManager manager(dir_.path());

    // Uppercase letters have lower byte values than lowercase ones, so "alpha" follows "Zeta".
    EXPECT_EQ(manager.get_target_type_names(), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
    EXPECT_EQ(manager.get_target_type("Zeta"), (Json{{"rcs", 1}, {"extra", {1}}}));
    EXPECT_EQ(manager.get_target_type("missing"), std::nullopt);
}

TEST_F(TargetTypeManagerTest, NamesSortByBytes) {
    write_file(file(), R"({"b": {}, "\u00c4": {}, "B": {}, "a": {}, "Z": {}, "10": {}, "9": {}})");
    TargetTypeManager manager(dir_.path());
    // Comparison goes byte by byte: "10" precedes "9" because '1' is below '9', and the escaped
    // U+00C4 is the UTF-8 pair C3 84, which sorts after all ASCII.
    EXPECT_EQ(manager.get_target_type_names(), (std::vector<std::string>{"10", "9", "B", "Z", "a", "b", "\xc3\x84"}));
}

struct UnusableFileCase {
    // Becomes part of the generated test name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* label;
    std::string content;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const UnusableFileCase& c, std::ostream* os) { *os << c.label; }

class TargetTypeUnusableFileTest : public TargetTypeManagerTest,
                                   public ::testing::WithParamInterface<UnusableFileCase> {};

TEST_P(TargetTypeUnusableFileTest, GivesEmptyLibraryAndLeavesFileUntilNextSave) {
    write_file(file(), GetParam().content);
    TargetTypeManager manager(dir_.path());

    EXPECT_TRUE(manager.get_all_target_types().empty());
    EXPECT_TRUE(manager.get_target_type_names().empty());
    // Loading must not overwrite content it could not use, so the user's bytes survive until an
    // explicit save replaces them.
    EXPECT_EQ(read_file(file()), GetParam().content);

    manager.save_target_type("Drone", {{"rcs", 0.1}, {"amplitude", 10.0}, {"notes", ""}});
    EXPECT_EQ(file_json(), (Json{{"Drone", {{"rcs", 0.1}, {"amplitude", 10.0}, {"notes", ""}}}}));
}

// The array and the number are valid JSON whose top level is not an object. The last case is well
// formed too, but its 100000 nested arrays must also end in an empty library instead of exhausting
// the stack.
INSTANTIATE_TEST_SUITE_P(
    Files, TargetTypeUnusableFileTest,
    ::testing::Values(UnusableFileCase{"array", R"([{"F-16": {}}])"}, UnusableFileCase{"number", "12"},
                      UnusableFileCase{"broken_json", R"({"F-16": {"rcs": )"}, UnusableFileCase{"empty_file", ""},
                      UnusableFileCase{"invalid_utf8", "{\"F\xff\": {}}"},
                      UnusableFileCase{"nested_deeper_than_any", R"({"F-16": {"notes": )" + std::string(100000, '[') +
                                                                     std::string(100000, ']') + "}}"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(TargetTypeManagerTest, SaveReplacesInPlaceAndAppendsNewNames) {
    TargetTypeManager manager(dir_.path());
    manager.save_target_type("F-16", {{"rcs", 7.5}, {"amplitude", 120.0}, {"notes", "Upgraded"}});
    manager.save_target_type("Drone", {{"rcs", 0.01}});

    const Json stored = file_json();
    std::vector<std::string> order;
    for (const auto& [name, record] : stored.items()) order.push_back(name);
    // F-16 keeps its first place when its record is replaced, while Drone, a new name, goes to the
    // end.
    EXPECT_EQ(order, (std::vector<std::string>{"F-16", "B-747", "Generic Missile", "Drone"}));
    EXPECT_EQ(stored["F-16"], (Json{{"rcs", 7.5}, {"amplitude", 120.0}, {"notes", "Upgraded"}}));
    // Records are kept exactly as given: nothing validated, nothing filled in.
    EXPECT_EQ(stored["Drone"], (Json{{"rcs", 0.01}}));

    // A second manager knows only what is on disk, so equality here shows that both saves were
    // written.
    TargetTypeManager reread(dir_.path());
    EXPECT_EQ(reread.get_all_target_types(), stored);
}

TEST_F(TargetTypeManagerTest, EmptyNameIsRefusedAndNothingChanges) {
    TargetTypeManager manager(dir_.path());
    const std::string before = read_file(file());
    try {
        manager.save_target_type("", {{"rcs", 1.0}});
        FAIL() << "empty name accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Target type name cannot be empty.");
    }
    // A refused name must leave both copies alone: the file text is identical and the three
    // default records are still in memory.
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(manager.get_all_target_types().size(), 3u);
}

TEST_F(TargetTypeManagerTest, DeleteRemovesFromFile) {
    TargetTypeManager manager(dir_.path());
    manager.delete_target_type("B-747");
    EXPECT_EQ(manager.get_target_type_names(), (std::vector<std::string>{"F-16", "Generic Missile"}));
    EXPECT_FALSE(file_json().contains("B-747"));
}

TEST_F(TargetTypeManagerTest, DeletingAbsentNameDoesNotTouchFile) {
    TargetTypeManager manager(dir_.path());
    // Moving the timestamp back an hour makes a rewrite visible even on a file system with coarse
    // times. Comparing content alone would miss a rewrite with identical text.
    const auto old_time = fs::last_write_time(file()) - std::chrono::hours(1);
    fs::last_write_time(file(), old_time);
    const std::string before = read_file(file());

    manager.delete_target_type("No Such Type");

    EXPECT_EQ(fs::last_write_time(file()), old_time);
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(TargetTypeManagerTest, NonAsciiNameIsEscapedAndReadBack) {
    const std::string name = "Mirage \xc3\x89lite \xe2\x9c\x88";  // "Mirage Élite ✈"
    {
        TargetTypeManager manager(dir_.path());
        manager.save_target_type(name, {{"rcs", 3.0}, {"amplitude", 80.0}, {"notes", "d\xc3\xa9j\xc3\xa0"}});
    }
    const std::string text = read_file(file());
    EXPECT_NE(text.find(R"("Mirage \u00c9lite \u2708")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("d\u00e9j\u00e0")"), std::string::npos) << text;
    // The bytes are read as unsigned char because a signed char above 0x7F would be negative and
    // pass the comparison.
    for (const unsigned char c : text) EXPECT_LT(c, 0x80);

    TargetTypeManager reread(dir_.path());
    ASSERT_TRUE(reread.get_target_type(name).has_value());
    EXPECT_EQ(target_type_notes(*reread.get_target_type(name)), "d\xc3\xa9j\xc3\xa0");
}

TEST_F(TargetTypeManagerTest, FailedWriteIsReportedOnStdoutAndKeptInMemory) {
    TargetTypeManager manager(dir_.path());
    // Swap the file for a non-empty folder: the rename-over fails even for root.
    fs::remove(file());
    fs::create_directory(file());
    write_file(file() / "occupied", "x");

    // Capturing starts after the constructor and the folder swap, so the output holds just what
    // the failed save prints.
    StdoutCapture capture;
    manager.save_target_type("Drone", {{"rcs", 0.1}});
    const std::string out = capture.finish();

    // Only the prefix is compared, since the reason after it comes from the system.
    EXPECT_EQ(out.rfind("Error saving target types to " + file().string() + ": ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_TRUE(manager.get_target_type("Drone").has_value());
    // The failed save must also clean up its temporary file beside the target.
    EXPECT_FALSE(fs::exists(dir_ / ".target_types.json.tmp"));
}

struct RecordCase {
    const char* label;
    Json record;
    double rcs;
    double amplitude;
    std::string notes;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

class TargetTypeRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TargetTypeRecordTest, ReadersFallBackForMissingOrWrongFields) {
    const auto& param = GetParam();
    EXPECT_DOUBLE_EQ(target_type_rcs(param.record), param.rcs);
    EXPECT_DOUBLE_EQ(target_type_amplitude(param.record), param.amplitude);
    EXPECT_EQ(target_type_notes(param.record), param.notes);
}

// An integer is accepted where a number is expected, so amplitude 40 reads as 40.0, but the text
// "5" is not converted and gives 0.0. A record that is not even an object yields the same defaults
// as an empty one.
INSTANTIATE_TEST_SUITE_P(
    Records, TargetTypeRecordTest,
    ::testing::Values(RecordCase{"complete", {{"rcs", 2.5}, {"amplitude", 40}, {"notes", "n"}}, 2.5, 40.0, "n"},
                      RecordCase{"empty", Json::object(), 0.0, 0.0, ""},
                      RecordCase{"wrong_types", {{"rcs", "5"}, {"amplitude", nullptr}, {"notes", 3}}, 0.0, 0.0, ""},
                      RecordCase{"not_an_object", Json::array({1, 2}), 0.0, 0.0, ""}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

}  // namespace
}  // namespace rts
