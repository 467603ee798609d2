#include "utils/chunked_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using SmallQueue = ChunkedQueue<std::string, 3>;

std::vector<std::string> contents(const SmallQueue& queue) {
    std::vector<std::string> values;
    queue.for_each([&](const std::string& value) { values.push_back(value); });
    return values;
}

SmallQueue filled(int from, int count) {
    SmallQueue queue;
    for (int i = from; i < from + count; ++i) queue.push_back(std::to_string(i));
    return queue;
}

std::vector<std::string> numbers(int from, int count) {
    std::vector<std::string> values;
    for (int i = from; i < from + count; ++i) values.push_back(std::to_string(i));
    return values;
}

// Sizes around the chunk boundaries, where an off-by-one would lose or repeat an element.
TEST(ChunkedQueue, KeepsOrderAndSizeAcrossChunkBoundaries) {
    for (const int count : {0, 1, 2, 3, 4, 6, 7, 10}) {
        const SmallQueue queue = filled(0, count);
        EXPECT_EQ(queue.size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(queue.empty(), count == 0) << count;
        EXPECT_EQ(contents(queue), numbers(0, count)) << count;
        if (count > 0) {
            EXPECT_EQ(queue.front(), "0");
        }
        for (int index = 0; index < count; ++index) {
            EXPECT_EQ(queue[static_cast<std::size_t>(index)], std::to_string(index)) << count << " at " << index;
        }
    }
}

// After a clear the chunks are reused: indexing must count from the new front, not the old one.
TEST(ChunkedQueue, IndexingCountsFromTheFrontAfterAClear) {
    SmallQueue queue = filled(0, 7);
    queue.clear();
    for (int i = 10; i < 15; ++i) queue.push_back(std::to_string(i));
    ASSERT_EQ(queue.size(), 5U);
    for (std::size_t index = 0; index < queue.size(); ++index) EXPECT_EQ(queue[index], std::to_string(10 + index));
}

TEST(ChunkedQueue, ClearKeepsTheStorageForTheNextRoundUpToItsLimit) {
    SmallQueue queue = filled(0, 7);
    EXPECT_EQ(queue.capacity(), 9u);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.capacity(), 9u);
    for (int i = 0; i < 5; ++i) queue.push_back(std::to_string(i));
    EXPECT_EQ(contents(queue), numbers(0, 5));
    EXPECT_EQ(queue.capacity(), 9u);

    const std::size_t limit = SmallQueue::KEPT_CHUNKS * 3;
    SmallQueue burst = filled(0, static_cast<int>(limit) + 10);
    burst.clear();
    EXPECT_EQ(burst.capacity(), limit);
}

// What a flush that could not write does: the rows it took go back in front of those queued since.
TEST(ChunkedQueue, AppendMovedFromPutsTheOtherQueueBehindAndEmptiesIt) {
    SmallQueue taken = filled(0, 4);
    SmallQueue arrived = filled(4, 5);
    taken.append_moved_from(arrived);
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(contents(taken), numbers(0, 9));
    arrived.push_back("next");
    EXPECT_EQ(contents(arrived), std::vector<std::string>{"next"});
}

TEST(ChunkedQueue, SwapAndMoveHandOverTheElements) {
    SmallQueue a = filled(0, 4);
    SmallQueue b = filled(10, 2);
    a.swap(b);
    EXPECT_EQ(contents(a), numbers(10, 2));
    EXPECT_EQ(contents(b), numbers(0, 4));

    SmallQueue moved(std::move(b));
    EXPECT_EQ(contents(moved), numbers(0, 4));
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from queue is empty and usable
    b.push_back("again");
    EXPECT_EQ(contents(b), std::vector<std::string>{"again"});

    a = std::move(moved);
    EXPECT_EQ(contents(a), numbers(0, 4));
}

// Appends past the first chunk never move the elements already queued.
TEST(ChunkedQueue, GrowingNeverMovesQueuedElements) {
    ChunkedQueue<std::unique_ptr<int>, 2> queue;
    queue.push_back(std::make_unique<int>(1));
    const int* first = nullptr;
    queue.for_each([&](const std::unique_ptr<int>& value) { first = value.get(); });
    const std::unique_ptr<int>* slot = &queue.front();
    for (int i = 2; i < 50; ++i) queue.push_back(std::make_unique<int>(i));
    EXPECT_EQ(&queue.front(), slot);
    EXPECT_EQ(queue.front().get(), first);
}

}  // namespace
}  // namespace rts
