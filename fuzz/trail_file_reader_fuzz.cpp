// Feeds arbitrary bytes as a run's trail file to the block reading and to the general CSV reader
// taking the records one by one, and stops at the first difference between the two: ids, counts,
// pairs (bit for bit) or the failure's text. Input: one byte choosing the targets paired, the
// number of threads and the size of the blocks, then the file's bytes.

#include "analysis/trail_file_reader.hpp"
#include "scratch_folder.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// The trail file, written afresh for each input into a folder kept for the whole run.
fs::path write_trail(const ScratchFolder& folder, std::string_view bytes) {
    const fs::path path = folder.path() / "run.trail.csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same(const rts::AnalysisOutcome<rts::TrailContents>& a, const rts::AnalysisOutcome<rts::TrailContents>& b) {
    if (a.ok() != b.ok()) return false;
    if (!a.ok()) return a.error() == b.error();
    const auto& x = a.value();
    const auto& y = b.value();
    if (x.target_ids != y.target_ids || x.targets.size() != y.targets.size()) return false;
    for (const auto& [id, trail] : x.targets) {
        const auto found = y.targets.find(id);
        if (found == y.targets.end()) return false;
        const auto& other = found->second;
        if (trail.simulated_rows != other.simulated_rows || trail.real_rows != other.real_rows ||
            trail.paired.size() != other.paired.size()) {
            return false;
        }
        for (std::size_t i = 0; i < trail.paired.size(); ++i) {
            const auto& p = trail.paired[i];
            const auto& q = other.paired[i];
            if (!same_bits(p.timestamp, q.timestamp) || !same_bits(p.x_ft, q.x_ft) || !same_bits(p.y_ft, q.y_ft) ||
                !same_bits(p.z_ft, q.z_ft)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const ScratchFolder scratch("rts-trail-fuzz");
    const fs::path path = write_trail(scratch, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    rts::TrailReadOptions general;
    general.record_by_record = true;
    rts::TrailReadOptions blocks;
    blocks.block_bytes = 1 + (data[0] & 0x1F);
    blocks.threads = 1 + ((data[0] >> 5) & 1);
    const int choice = data[0] >> 6;
    const auto selection = choice == 0   ? rts::TrailSelection::ids_only()
                           : choice == 1 ? rts::TrailSelection::target(2)
                                         : rts::TrailSelection::all_targets();
    if (!same(rts::read_trail_file(path, selection, general), rts::read_trail_file(path, selection, blocks))) std::abort();
    return 0;
}
