/*
 * Sorts a trail's rows into one slot per target and turns the slots into the final contents. A row
 * with a position goes straight to its target's pairer, made on first need, and its point is also
 * stored when points are kept. Rows must arrive in file order, because the pairer only moves
 * forward. finish moves the results out of the slots, so it comes last.
 */
#include "analysis/trail_collector.hpp"

#include "analysis/large_page_reserve.hpp"

#include <algorithm>

namespace rts {

void TrailCollector::add(const TrailRow& row) {
    TargetSlot& slot = _slot(row.target_id);
    if (row.names_target) slot.seen = true;
    // Such a row can still list the id, but it makes no pairer, so by itself it gives the target
    // no trail.
    if (row.kind == TrailRow::Kind::NO_POSITION) return;
    if (!slot.pairer) slot.pairer = std::make_unique<TrailPairer>();
    if (row.kind == TrailRow::Kind::SIMULATED) {
        slot.pairer->add_simulated(row.point);
    } else {
        slot.pairer->add_real(row.point);
    }
    if (_keep_points) {
        if (!slot.points) slot.points = std::make_unique<TargetPoints>();
        (row.kind == TrailRow::Kind::SIMULATED ? slot.points->simulated : slot.points->real).push_back(row.point);
    }
}

void TrailCollector::expect_rest(std::uint64_t bytes_read, std::uint64_t file_bytes) {
    if (bytes_read == 0 || bytes_read >= file_bytes) return;
    // With 10 MB of 40 MB read the scale is 1.25 * 4 = 5, applied to the counts held now.
    const double scale = 1.25 * static_cast<double>(file_bytes) / static_cast<double>(bytes_read);
    const auto size = [&](TargetSlot& slot) {
        if (slot.pairer) slot.pairer->expect_more(scale);
        // Grown step by step, an hour's positions would for a moment be held one and a half times.
        if (slot.points) {
            for (std::vector<TrailPoint>* points : {&slot.points->simulated, &slot.points->real}) {
                reserve_on_large_pages(*points, static_cast<std::size_t>(static_cast<double>(points->size()) * scale));
            }
        }
    };
    for (auto& slot : _direct) size(slot);
    for (auto& [id, slot] : _others) size(slot);
}

TrailContents TrailCollector::finish() {
    TrailContents contents;
    const auto gather = [&](std::int64_t id, TargetSlot& slot) {
        if (slot.seen) contents.target_ids.push_back(id);
        if (!slot.pairer) return;
        slot.pairer->finish();
        TargetTrail trail;
        trail.simulated_rows = slot.pairer->simulated_count();
        trail.real_rows = slot.pairer->real_count();
        trail.paired = slot.pairer->take_paired();
        slot.pairer.reset();
        contents.targets.emplace(id, std::move(trail));
        if (slot.points) {
            contents.points.emplace(id, std::move(*slot.points));
            slot.points.reset();
        }
    };
    for (std::int64_t id = 0; id < DIRECT_IDS; ++id) gather(id, _direct[static_cast<std::size_t>(id)]);
    for (auto& [id, slot] : _others) gather(id, slot);
    // The map yields its ids in no set order, and negative ones come after the direct slots.
    std::sort(contents.target_ids.begin(), contents.target_ids.end());
    return contents;
}

}  // namespace rts
