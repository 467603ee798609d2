#include "analysis/trail_file_reader.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace rts {

namespace {

constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

struct TrailColumns {
    std::size_t timestamp = NO_COLUMN;
    std::size_t source = NO_COLUMN;
    std::size_t target_id = NO_COLUMN;
    std::size_t x = NO_COLUMN;
    std::size_t y = NO_COLUMN;
    std::size_t z = NO_COLUMN;

    // A header naming a column twice is read as rows keyed by name are: the last one wins.
    explicit TrailColumns(const std::vector<std::string_view>& header) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            const std::string_view name = header[i];
            if (name == "timestamp") timestamp = i;
            if (name == "source") source = i;
            if (name == "target_id") target_id = i;
            if (name == "x_ft") x = i;
            if (name == "y_ft") y = i;
            if (name == "z_ft") z = i;
        }
    }

    bool all_present() const {
        return timestamp != NO_COLUMN && source != NO_COLUMN && x != NO_COLUMN && y != NO_COLUMN && z != NO_COLUMN;
    }
};

struct TargetSlot {
    bool seen = false;
    bool selected = false;
    std::unique_ptr<TrailPairer> pairer;
};

// Target ids 0..32 are the ones a run has; they get a slot in a plain array, anything else a map.
class TargetSlots {
public:
    static constexpr std::int64_t DIRECT_IDS = 64;

    TargetSlot& slot(std::int64_t id) {
        if (id >= 0 && id < DIRECT_IDS) return _direct[static_cast<std::size_t>(id)];
        return _others[id];
    }

    template <typename Visit>
    void for_each(Visit visit) {
        for (std::int64_t id = 0; id < DIRECT_IDS; ++id) visit(id, _direct[static_cast<std::size_t>(id)]);
        for (auto& [id, slot] : _others) visit(id, slot);
    }

private:
    std::array<TargetSlot, DIRECT_IDS> _direct{};
    std::unordered_map<std::int64_t, TargetSlot> _others;
};

}  // namespace

AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               ReadProgress* progress) {
    CsvFileStream stream(path);
    stream.set_progress(progress);
    CsvRecord record;
    // The header is the first line, whatever it begins with.
    stream.set_comment_lines(false);
    const bool has_header = stream.next(record);
    if (stream.failed()) return AnalysisOutcome<TrailContents>::failure(stream.error());
    const TrailColumns columns(has_header ? record.fields : std::vector<std::string_view>{});
    if (columns.target_id == NO_COLUMN) return AnalysisOutcome<TrailContents>::failure(TRAIL_MISSING_TARGET_ID);
    const bool pairable = columns.all_present();
    const std::size_t pairing_width =
        pairable ? std::max({columns.timestamp, columns.source, columns.x, columns.y, columns.z}) + 1 : 0;

    TargetSlots slots;
    stream.set_comment_lines(true);
    while (stream.next(record)) {
        if (record.comment) continue;
        const auto& fields = record.fields;
        if (fields.size() <= columns.target_id) continue;
        const auto id = read_analysis_integer(fields[columns.target_id]);
        if (!id) continue;
        TargetSlot& slot = slots.slot(*id);
        // A row whose first field begins with '#' (a quoted one: unquoted, the whole line was a
        // comment) names no target but may still be a usable position.
        if (!fields.front().starts_with('#')) slot.seen = true;
        if (!pairable || fields.size() < pairing_width || !selection.includes(*id)) continue;

        const std::string_view source = fields[columns.source];
        const bool simulated = source == "simulated";
        if (!simulated && source != "real") continue;
        const auto timestamp = read_analysis_real(fields[columns.timestamp]);
        const auto x = read_analysis_real(fields[columns.x]);
        const auto y = read_analysis_real(fields[columns.y]);
        const auto z = read_analysis_real(fields[columns.z]);
        if (!timestamp || !x || !y || !z) continue;

        if (!slot.pairer) {
            slot.selected = true;
            slot.pairer = std::make_unique<TrailPairer>();
        }
        const TrailPoint point{*timestamp, *x, *y, *z};
        if (simulated) {
            slot.pairer->add_simulated(point);
        } else {
            slot.pairer->add_real(point);
        }
    }
    if (stream.failed()) return AnalysisOutcome<TrailContents>::failure(stream.error());

    TrailContents contents;
    slots.for_each([&](std::int64_t id, TargetSlot& slot) {
        if (slot.seen) contents.target_ids.push_back(id);
        if (!slot.pairer) return;
        slot.pairer->finish();
        TargetTrail trail;
        trail.simulated_rows = slot.pairer->simulated_count();
        trail.real_rows = slot.pairer->real_count();
        trail.paired = slot.pairer->take_paired();
        contents.targets.emplace(id, std::move(trail));
    });
    std::sort(contents.target_ids.begin(), contents.target_ids.end());
    return AnalysisOutcome<TrailContents>::success(std::move(contents));
}

}  // namespace rts
