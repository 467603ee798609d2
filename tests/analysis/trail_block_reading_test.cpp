// The block reading of trail files against the general CSV reader taking the records one by one:
// on generated trails full of awkward text, for any cut into blocks and any number of threads, the
// two give the same ids, counts and pairs, to the last bit, and the same failures.
#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/trail_file_reader.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::TempDir;

constexpr const char* STANDARD_HEADER = "timestamp,source,target_id,x_ft,y_ft,z_ft";

// Numbers as people and other tools write them, and text that is no number at all.
const char* const AWKWARD_NUMBERS[] = {
    "-0.0", "0", "-0", "1e3", "1.5E-3", "2e+16", "1e-05", "12345.678901234567890123", "0.1000000000000000055511151231257827",
    "007.25", "+3.5", " 4.5", "4.5 ", ".5", "5.", "inf", "-inf", "nan", "1e999", "-1e-999", "0x1p3", "", "abc",
    "--1", "1e", "-", "1.2.3", "9007199254740993", "4.9e-324", "1.7976931348623157e308", "123456789012345678901234567890",
};
const char* const AWKWARD_IDS[] = {"7.0", "+2", " 5 ", "", "x", "99999999999999999999", "-0", "-3", "100000", "007", "-"};
const char* const AWKWARD_SOURCES[] = {"radar", "", "Simulated", " real", "real ", "simulated2"};
const char* const LINE_ENDS[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};

// A trail file as a careless writer might leave it: mostly sound rows in time order, with comment
// and blank lines, rows too short or too long, awkward numbers, ids and sources, mixed line ends,
// and, when asked, quoted fields (with a line break inside, or a '#' in front).
class MessyTrail {
public:
    MessyTrail(std::uint64_t seed, std::vector<std::string> header, bool quotes)
        : _random(seed), _header(std::move(header)), _quotes(quotes) {}

    std::string text(int rows) {
        std::string out = join(_header) + line_end();
        double t = 1000.0 + unit() * 1000.0;
        for (int i = 0; i < rows; ++i) {
            if (chance(0.6)) t += 0.02;  // the rows of one tick share their timestamp
            out += row(t);
        }
        // The last row may end without a line end, or in a lone CR.
        if (chance(0.3)) {
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        } else if (chance(0.2)) {
            out += '\r';
        }
        return out;
    }

private:
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(_random); }
    bool chance(double p) { return unit() < p; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(_random)];
    }
    std::string line_end() { return pick(LINE_ENDS); }

    static std::string join(const std::vector<std::string>& fields) {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? "," : "") + fields[i];
        return text;
    }

    std::string number(double value) {
        char buffer[64];
        if (chance(0.05)) return pick(AWKWARD_NUMBERS);
        if (chance(0.1)) {
            const auto written =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, static_cast<int>(unit() * 17));
            return std::string(buffer, written.ptr);
        }
        if (chance(0.1)) {
            const auto written =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, static_cast<int>(unit() * 9));
            return std::string(buffer, written.ptr);
        }
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, written.ptr);
    }

    std::string quoted_field() {
        switch (static_cast<int>(unit() * 4)) {
            case 0:
                return "\"two\r\nlines\"";
            case 1:
                return "\"a, \"\"quoted\"\" text\"";
            case 2:
                return "\"#1.5\"";
            default:
                return "\"3\"";
        }
    }

    std::string row(double t) {
        if (chance(0.02)) return line_end();
        if (chance(0.02)) return std::string("# a note, \"with quotes\"") + line_end();

        const int id = chance(0.9) ? static_cast<int>(unit() * 6) : static_cast<int>(unit() * 70);
        const bool simulated = chance(0.6);
        const double offset = simulated ? 0.0 : 3.0 + unit();
        std::map<std::string, std::string> values;
        values["timestamp"] = number(simulated ? t : t + 0.0173);
        values["source"] = chance(0.03) ? pick(AWKWARD_SOURCES) : (simulated ? "simulated" : "real");
        values["target_id"] = chance(0.03) ? pick(AWKWARD_IDS) : std::to_string(id);
        values["x_ft"] = number(1000.0 + 251.37 * t + id + offset);
        values["y_ft"] = number(-3000.25 + 17.1 * id * t - offset);
        values["z_ft"] = number(1000.0 * (id + 1) + offset);

        std::vector<std::string> fields;
        for (const auto& name : _header) {
            const auto found = values.find(name);
            fields.push_back(found != values.end() ? found->second : "x" + std::to_string(fields.size()));
        }
        if (_quotes && chance(0.02)) fields[static_cast<std::size_t>(unit() * static_cast<double>(fields.size()))] = quoted_field();
        if (chance(0.03)) fields.resize(static_cast<std::size_t>(unit() * static_cast<double>(fields.size())));
        if (chance(0.03)) fields.push_back("extra");
        if (chance(0.01)) fields.push_back("");  // a trailing comma
        if (chance(0.01)) fields.insert(fields.begin(), "");
        return join(fields) + line_end();
    }

    std::mt19937_64 _random;
    std::vector<std::string> _header;
    bool _quotes;
};

std::vector<std::string> split_header(const std::string& header) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = header.find(',', start);
        names.push_back(header.substr(start, comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same_reading(const AnalysisOutcome<TrailContents>& expected, const AnalysisOutcome<TrailContents>& actual,
                         const std::string& context) {
    ASSERT_EQ(actual.ok(), expected.ok()) << context << ": " << actual.error() << " / " << expected.error();
    if (!expected.ok()) {
        EXPECT_EQ(actual.error(), expected.error()) << context;
        return;
    }
    const TrailContents& want = expected.value();
    const TrailContents& got = actual.value();
    EXPECT_EQ(got.target_ids, want.target_ids) << context;
    ASSERT_EQ(got.targets.size(), want.targets.size()) << context;
    for (const auto& [id, trail] : want.targets) {
        const auto found = got.targets.find(id);
        ASSERT_NE(found, got.targets.end()) << context << ", target " << id;
        const TargetTrail& other = found->second;
        EXPECT_EQ(other.simulated_rows, trail.simulated_rows) << context << ", target " << id;
        EXPECT_EQ(other.real_rows, trail.real_rows) << context << ", target " << id;
        ASSERT_EQ(other.paired.size(), trail.paired.size()) << context << ", target " << id;
        for (std::size_t i = 0; i < trail.paired.size(); ++i) {
            const PairedSample& a = trail.paired[i];
            const PairedSample& b = other.paired[i];
            ASSERT_TRUE(same_bits(a.timestamp, b.timestamp) && same_bits(a.x_ft, b.x_ft) && same_bits(a.y_ft, b.y_ft) &&
                        same_bits(a.z_ft, b.z_ft))
                << context << ", target " << id << ", pair " << i;
        }
    }
    ASSERT_EQ(got.points.size(), want.points.size()) << context;
    for (const auto& [id, points] : want.points) {
        const auto found = got.points.find(id);
        ASSERT_NE(found, got.points.end()) << context << ", points of target " << id;
        // The positions kept are the ones that were paired.
        EXPECT_EQ(points.simulated.size(), want.targets.at(id).simulated_rows) << context << ", target " << id;
        EXPECT_EQ(points.real.size(), want.targets.at(id).real_rows) << context << ", target " << id;
        const auto same_points = [&](const std::vector<TrailPoint>& a, const std::vector<TrailPoint>& b,
                                     const char* kind) {
            ASSERT_EQ(a.size(), b.size()) << context << ", " << kind << " points of target " << id;
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_TRUE(same_bits(a[i].timestamp, b[i].timestamp) && same_bits(a[i].x_ft, b[i].x_ft) &&
                            same_bits(a[i].y_ft, b[i].y_ft) && same_bits(a[i].z_ft, b[i].z_ft))
                    << context << ", " << kind << " point " << i << " of target " << id;
            }
        };
        same_points(points.simulated, found->second.simulated, "simulated");
        same_points(points.real, found->second.real, "real");
    }
}

// Both readings keep the positions too, so that those are compared as well as the pairs.
TrailReadOptions record_by_record() {
    TrailReadOptions options;
    options.record_by_record = true;
    options.keep_points = true;
    return options;
}

TrailReadOptions blocks(std::size_t block_bytes, unsigned threads) {
    TrailReadOptions options;
    options.block_bytes = block_bytes;
    options.threads = threads;
    options.keep_points = true;
    return options;
}

class TrailBlockReadingTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        const auto path = dir / ("trail" + std::to_string(++files_) + ".csv");
        testing::write_file(path, text);
        return path;
    }

    // Every cut and thread count against the record-by-record reading of the same file. Without a
    // quoted field the blocks are read to the end: the general reader never takes over.
    void expect_every_cut_alike(const std::filesystem::path& path, const TrailSelection& selection,
                                const std::string& context, bool quoted = false) {
        const auto expected = read_trail_file(path, selection, record_by_record());
        struct Cut {
            std::size_t block_bytes;
            unsigned threads;
        };
        const Cut cuts[] = {{3, 1}, {3, 4}, {64, 2}, {997, 1}, {997, 4}, {65536, 2}, {DEFAULT_TRAIL_BLOCK_BYTES, 0}};
        for (const Cut& cut : cuts) {
            const std::string where = context + ", blocks of " + std::to_string(cut.block_bytes) + " on " +
                                      std::to_string(cut.threads) + " threads";
            const auto read = read_trail_file(path, selection, blocks(cut.block_bytes, cut.threads));
            expect_same_reading(expected, read, where);
            if (read.ok() && !quoted) {
                EXPECT_FALSE(read.value().general_reader_from.has_value()) << where;
            }
        }
    }

    TempDir dir;

private:
    int files_ = 0;
};

TEST_F(TrailBlockReadingTest, BlocksGiveTheRecordByRecordResultsOnMessyTrails) {
    const std::string headers[] = {
        STANDARD_HEADER,
        "z_ft,target_id,x_ft,extra,y_ft,source,timestamp",
        "timestamp,source,target_id,x_ft,y_ft,z_ft,x_ft",  // the last x_ft counts
        "timestamp,source,target_id,x_ft,y_ft",            // no positions: ids only
    };
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::string& header = headers[seed % std::size(headers)];
        MessyTrail trail(seed, split_header(header), false);
        const auto path = write(trail.text(1500));
        const std::string context = "seed " + std::to_string(seed) + " (" + header + ")";
        expect_every_cut_alike(path, TrailSelection::all_targets(), context);
        expect_every_cut_alike(path, TrailSelection::ids_only(), context + ", ids only");
        expect_every_cut_alike(path, TrailSelection::target(static_cast<std::int64_t>(seed % 6)), context + ", one target");
    }
}

TEST_F(TrailBlockReadingTest, QuotedFieldsHandTheRestToTheGeneralReader) {
    for (std::uint64_t seed = 101; seed <= 108; ++seed) {
        MessyTrail trail(seed, split_header(STANDARD_HEADER), true);
        const auto path = write(trail.text(1500));
        expect_every_cut_alike(path, TrailSelection::all_targets(), "quoted, seed " + std::to_string(seed), true);
        const auto read = read_trail_file(path, TrailSelection::all_targets(), blocks(997, 2));
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(read.value().general_reader_from.has_value()) << "seed " << seed;
    }

    // A quoted field that holds a line end: the line after it is not a record of its own.
    const auto path = write(std::string(STANDARD_HEADER) +
                            "\r\n0.0,simulated,1,0,0,0\r\n"
                            "1.0,simulated,1,\"10\r\n0.5,real,1,6,0,0\",0,0\r\n"
                            "2.0,simulated,1,20,0,0\r\n"
                            "1.5,real,1,18,0,0\r\n");
    const auto read = read_trail_file(path, TrailSelection::all_targets(), blocks(5, 2));
    ASSERT_TRUE(read.ok()) << read.error();
    const TargetTrail& one = read.value().targets.at(1);
    EXPECT_EQ(one.simulated_rows, 2u);  // the quoted x is no number
    EXPECT_EQ(one.real_rows, 1u);
    // The general reader takes over at the record that holds the quote.
    EXPECT_EQ(read.value().general_reader_from, std::string(STANDARD_HEADER).size() + 2 + 23);
    expect_every_cut_alike(path, TrailSelection::all_targets(), "a line end in quotes", true);
}

TEST_F(TrailBlockReadingTest, AwkwardNumbersAreReadExactly) {
    // Simulated x at 0 s and 2 s, reported x at 1 s, each as text and as the value the compiler
    // reads from the same digits: the error must be computed from exactly those values.
    struct Case {
        const char* before_text;
        double before;
        const char* after_text;
        double after;
        const char* real_text;
        double real;
    };
    const Case cases[] = {
        {"0", 0.0, "0", 0.0, "-0.0", -0.0},
        {"1e3", 1e3, "3E+3", 3e3, "2000.5", 2000.5},
        {"-1.5e-3", -1.5e-3, "-0.0015", -0.0015, "0.5e-3", 0.5e-3},
        {"12345.678901234567890123", 12345.678901234567890123, "12345.6789", 12345.6789, "12345.678901234567",
         12345.678901234567},
        {"9007199254740993", 9007199254740993.0, "9007199254740995", 9007199254740995.0, "9007199254740994.5",
         9007199254740994.5},
        {"007.25", 7.25, "-7.25", -7.25, "4.9e-324", 4.9e-324},
        {"0.1000000000000000055511151231257827", 0.1000000000000000055511151231257827, "1.7976931348623157e308",
         1.7976931348623157e308, "-1e-5", -1e-5},
    };
    for (const Case& c : cases) {
        const auto path = write(std::string(STANDARD_HEADER) + "\n0,simulated,1," + c.before_text +
                                ",0,0\n2,simulated,1," + c.after_text + ",0,0\n1,real,1," + c.real_text + ",0,0\n");
        const auto read = read_trail_file(path, TrailSelection::all_targets());
        ASSERT_TRUE(read.ok()) << read.error();
        const auto& paired = read.value().targets.at(1).paired;
        ASSERT_EQ(paired.size(), 1u) << c.real_text;
        const double error = c.real - (c.before + (c.after - c.before) * 0.5);
        EXPECT_TRUE(same_bits(paired[0].x_ft, error)) << c.real_text << ": " << paired[0].x_ft << " vs " << error;
        expect_every_cut_alike(path, TrailSelection::all_targets(), c.real_text);
    }
}

TEST_F(TrailBlockReadingTest, EdgesOfTheFileReadAlike) {
    const std::string files[] = {
        STANDARD_HEADER,                                  // a header without a line end
        std::string(STANDARD_HEADER) + "\r\n",            // a header and nothing else
        std::string(STANDARD_HEADER) + "\r",              // a lone CR at the very end
        std::string(STANDARD_HEADER) + "\r\n\r\n\r\n",    // blank lines only
        std::string(STANDARD_HEADER) + "\r\n1,simulated,2,0,0,0",   // a last row without a line end
        std::string(STANDARD_HEADER) + "\r\n1,simulated,2,0,0,0,",  // ... ending in a separator
        std::string(STANDARD_HEADER) + "\r\n1,simulated,2,0,0,0\r", // ... ending in a lone CR
        std::string(STANDARD_HEADER) + "\n\r\n\r1,real,3,1,1,1\n\r2,real,3,1,1,1",
        "\"timestamp\",\"source\",\"target_id\",x_ft,y_ft,z_ft\r\n1,real,4,0,0,0\r\n",  // a quoted header
        "# timestamp,source,target_id,x_ft,y_ft,z_ft\r\n1,real,4,0,0,0\r\n",           // a header comment
        "timestamp,source,id\r\n1,real,4\r\n",                                            // no target id column
        "",
    };
    for (const std::string& text : files) {
        expect_every_cut_alike(write(text), TrailSelection::all_targets(), "file '" + text + "'");
    }
}

TEST_F(TrailBlockReadingTest, AnOverlongRecordFailsAlike) {
    // A sparse file: a row that never ends, holding zero bytes past the longest record allowed.
    const auto path = write(std::string(STANDARD_HEADER) + "\r\n1,simulated,2,0,0,0\r\n1,real,");
    std::filesystem::resize_file(path, CsvFileStream::MAX_RECORD_BYTES + 100);
    const auto expected = read_trail_file(path, TrailSelection::all_targets(), record_by_record());
    ASSERT_FALSE(expected.ok());
    EXPECT_NE(expected.error().find("has a record longer than 64.0 MiB"), std::string::npos) << expected.error();
    expect_same_reading(expected, read_trail_file(path, TrailSelection::all_targets(), blocks(1 << 20, 2)), "overlong");

    // One byte short of the limit, with the file's end deciding the record, it is read.
    const auto fits = write(std::string(STANDARD_HEADER) + "\r\n1,real,");
    const auto data_begin = std::string(STANDARD_HEADER).size() + 2;
    std::filesystem::resize_file(fits, data_begin + CsvFileStream::MAX_RECORD_BYTES - 1);
    const auto read = read_trail_file(fits, TrailSelection::all_targets(), blocks(1 << 20, 2));
    ASSERT_TRUE(read.ok()) << read.error();
    expect_same_reading(read_trail_file(fits, TrailSelection::all_targets(), record_by_record()), read, "just fits");
}

}  // namespace
}  // namespace rts
