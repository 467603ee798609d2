#include "core/sfp/clock_synchronizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace rts {
namespace {

constexpr std::int64_t TWO_POW_32 = std::int64_t{1} << 32;
constexpr int HISTORY = 16;
constexpr int MIN_SAMPLES = 8;
constexpr int INTERVAL = 8;
constexpr int SAMPLES = 20'000;
constexpr std::int64_t START_TAG = TWO_POW_32 - 3'000'000'000;
constexpr std::int64_t TAG_STEP = 1'000'000;  // one second of microsecond ticks: about five wraps in all
constexpr double TICK_S = 1e-6;
constexpr double START_S = 1.0e5;
constexpr double BASE_LATENCY_S = 0.010;
constexpr double JITTER_S = 0.004;

// Every fitted block starts at a multiple of four samples and its late arrivals follow the pattern
// 0, J, J, 0, which is orthogonal to the centred tags: each fit is the radar line shifted by
// L + J/2 and every non-negative residual is exactly J/2. A reader can therefore tell a torn or
// half-updated state from a whole one, whichever fit it lands on.
bool is_late(int i) {
    return i % 4 == 1 || i % 4 == 2;
}
double generated_s(int i) {
    return START_S + TICK_S * static_cast<double>(TAG_STEP) * i;
}

bool near(double value, double expected) {
    return std::abs(value - expected) < 1e-6;
}

TEST(ClockSynchronizerConcurrencyTest, ReadersSeeWholeFitsWhileTheWorkerAddsSamples) {
    ClockSynchronizer sync(HISTORY, MIN_SAMPLES, INTERVAL);
    std::atomic<bool> done{false};

    // The router's worker: add each payload's sample, then look up its generation time.
    int worker_mismatches = 0;
    std::thread worker([&] {
        for (int i = 0; i < SAMPLES; ++i) {
            const auto raw = static_cast<std::uint32_t>((START_TAG + TAG_STEP * i) % TWO_POW_32);
            sync.add_sample(raw, generated_s(i) + BASE_LATENCY_S + (is_late(i) ? JITTER_S : 0.0));
            const double estimate_s = sync.to_client_time(raw);
            const bool fitted = i + 1 >= MIN_SAMPLES;
            const double expected_s = fitted ? generated_s(i) + BASE_LATENCY_S + JITTER_S / 2 : 0.0;
            if (!near(estimate_s, expected_s)) ++worker_mismatches;
        }
        done.store(true);
    });

    // GUI-side readers: the average and the history must each come from one whole fit.
    struct ReaderResult {
        int bad_averages = 0;
        int bad_histories = 0;
    };
    std::vector<ReaderResult> results(2);
    std::vector<std::thread> readers;
    for (auto& result : results) {
        readers.emplace_back([&sync, &done, &result] {
            while (!done.load()) {
                const double average_s = sync.get_average_latency_s();
                if (average_s != 0.0 && !near(average_s, JITTER_S / 2)) ++result.bad_averages;

                const auto history = sync.get_latency_history();
                if (history.empty()) continue;
                bool whole = history.size() == MIN_SAMPLES / 2 || history.size() == HISTORY / 2;
                for (std::size_t k = 0; k < history.size(); ++k) {
                    whole = whole && near(history[k].second, JITTER_S / 2);
                    if (k > 0) whole = whole && history[k].first > history[k - 1].first;
                }
                if (!whole) ++result.bad_histories;
            }
        });
    }

    worker.join();
    for (auto& reader : readers) reader.join();

    EXPECT_EQ(worker_mismatches, 0);
    for (const auto& result : results) {
        EXPECT_EQ(result.bad_averages, 0);
        EXPECT_EQ(result.bad_histories, 0);
    }
    // The final state is the last block's fit, however the threads interleaved.
    EXPECT_NEAR(sync.get_average_latency_s(), JITTER_S / 2, 1e-6);
    EXPECT_EQ(sync.get_latency_history().size(), static_cast<std::size_t>(HISTORY / 2));
}

}  // namespace
}  // namespace rts
