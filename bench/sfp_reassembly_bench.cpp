// What reassembly costs per datagram: a radar's fragmented image, and the crafted first fragments
// of a hostile sender that announce the largest payload allowed and carry a few bytes each.

#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_reassembler.hpp"
#include "utils/logger.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

rts::SFPHeader fragment_header(std::uint8_t flow, std::uint8_t tid, std::uint16_t frag, std::uint16_t total_frags,
                               std::uint32_t total_size, std::uint32_t offset, std::uint16_t size) {
    rts::SFPHeader header;
    header.SFP_FLOW = flow;
    header.SFP_TID = tid;
    header.SFP_FRAG = frag;
    header.SFP_TOTFRGAS = total_frags;
    header.SFP_TOTSIZE = total_size;
    header.SFP_PLOFFSET = offset;
    header.SFP_PLSIZE = size;
    return header;
}

// A 1 MB image in 1 kB fragments, in order.
void BM_ImageReassembly(benchmark::State& state) {
    constexpr std::uint32_t TOTAL = 1024U * 1024U;
    constexpr std::uint16_t CHUNK = 1024;
    constexpr std::uint16_t COUNT = TOTAL / CHUNK;
    const std::vector<std::uint8_t> bytes(CHUNK, 0x42);
    rts::SfpReassembler reassembler;
    std::uint8_t tid = 0;
    for (auto _ : state) {
        ++tid;
        for (std::uint16_t frag = 0; frag < COUNT; ++frag) {
            const auto header = fragment_header('M', tid, frag, COUNT, TOTAL, std::uint32_t{frag} * CHUNK, CHUNK);
            benchmark::DoNotOptimize(reassembler.add_fragment(header, bytes));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TOTAL);
}
BENCHMARK(BM_ImageReassembly)->Unit(benchmark::kMillisecond);

// First fragments announcing 16 MiB with 1 byte each, the flow and transaction changing every time.
void BM_CraftedHugeFirstFragments(benchmark::State& state) {
    rts::logging::get_logger("target_simulator").set_level(rts::logging::Level::CRITICAL);
    const std::vector<std::uint8_t> byte(1, 0x42);
    rts::SfpReassembler reassembler;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        const auto header = fragment_header(static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8),
                                            0, 2, static_cast<std::uint32_t>(rts::SFP_MAX_TRANSACTION_BYTES), 0, 1);
        benchmark::DoNotOptimize(reassembler.add_fragment(header, byte));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CraftedHugeFirstFragments)->Unit(benchmark::kMicrosecond);

}  // namespace
