/*
 * Checks a callback type that can tell whether two callbacks are the same one, and the list built
 * on it. Adding a callback that is already registered returns its existing id, so it is called
 * once; a callable without a recognisable identity is added anew each time. Callers go through a
 * snapshot to invoke the callbacks and use the id to remove one.
 */
#include "utils/callback_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using BoolCallback = Callback<void(bool)>;

// A plain function cannot capture anything, so note_state finds its record through this pointer;
// while it is null, calls leave no trace.
std::vector<bool>* g_told = nullptr;
void note_state(bool open) {
    if (g_told) g_told->push_back(open);
}
void other_free_function(bool) {}

struct Window {
    std::vector<bool> states;
    void on_state(bool open) { states.push_back(open); }
    // What a window does when it registers its handler: one lambda expression, its own `this`.
    BoolCallback handler() {
        // The closure holds just the address of this window, which must stay in place as long as
        // the callback is in use. Both calls run the same expression and so give the same closure
        // type with equal content.
        return [this](bool open) { on_state(open); };
    }
};

TEST(Callback, IsTheSameOnlyWhenMadeFromTheSameFunctionOrEqualClosures) {
    Window first;
    Window second;
    int counter = 0;
    const auto by_reference = [&counter](bool) { ++counter; };
    const auto shared = std::make_shared<int>(0);
    const auto owning = [shared](bool) { ++*shared; };
    struct Case {
        const char* name;
        BoolCallback a;
        BoolCallback b;
        bool same;
    };
    // Sameness needs the same closure type and the same captured address. Two lambdas with equal
    // text still have different types. A shared_ptr inside a closure, or a std::function wrapped
    // around one, leaves nothing to compare, so such a callback is not even the same as its own
    // copy.
    const Case cases[] = {
        {"a plain function and itself", note_state, &note_state, true},
        {"two plain functions", note_state, other_free_function, false},
        {"one window's handler made twice", first.handler(), first.handler(), true},
        {"the handlers of two windows", first.handler(), second.handler(), false},
        {"one closure copied", by_reference, by_reference, true},
        {"two lambda expressions alike in text", [&counter](bool) { ++counter; }, [&counter](bool) { ++counter; },
         false},
        {"a closure owning state has no identity", owning, owning, false},
        {"a std::function around a plain function", std::function<void(bool)>(note_state), note_state, true},
        {"a std::function around a closure has no identity", std::function<void(bool)>(by_reference),
         std::function<void(bool)>(by_reference), false},
        {"an empty callback is no one", BoolCallback(), BoolCallback(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.is_same_as(c.b), c.same) << c.name;
        // Asked the other way round too, since the answer must not depend on which of the two is
        // asked.
        EXPECT_EQ(c.b.is_same_as(c.a), c.same) << c.name;
    }
}

TEST(CallbackList, KeepsEachCallbackOnceInRegistrationOrderAndRemovesById) {
    Window window;
    std::vector<bool> told;
    g_told = &told;
    CallbackList<void(bool)> list;
    const auto first = list.add(note_state);
    const auto second = list.add(window.handler());
    // The name of a function and its address are the same callback, so the earlier id comes back
    // and the list does not grow.
    EXPECT_EQ(list.add(&note_state), first);
    EXPECT_EQ(list.add(window.handler()), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(list.size(), 2U);

    for (const auto& callback : list.snapshot()) callback(true);
    // One entry each, although both were added twice.
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(window.states, std::vector<bool>{true});

    EXPECT_TRUE(list.remove(first));
    EXPECT_FALSE(list.remove(first));
    // Registered again after its removal it is a new registration with a new id.
    const auto again = list.add(note_state);
    EXPECT_NE(again, first);
    EXPECT_NE(again, second);
    ASSERT_EQ(list.entries().size(), 2U);
    // The window's callback has moved to the front, and the one registered again is last: its old
    // place is not kept.
    EXPECT_EQ(list.entries()[0].first, second);
    EXPECT_EQ(list.entries()[1].first, again);
    // The record is a local variable, so the global pointer would dangle once the test returns.
    g_told = nullptr;
}

TEST(CallbackList, CallablesWithoutIdentityAreRegisteredEveryTime) {
    CallbackList<void(bool)> list;
    const auto shared = std::make_shared<int>(0);
    const auto owning = [shared](bool) { ++*shared; };
    const auto first = list.add(owning);
    const auto second = list.add(owning);
    EXPECT_NE(first, second);
    for (const auto& callback : list.snapshot()) callback(true);
    // Both entries run, and their closures share one counter through the shared_ptr, so a single
    // round makes it 2.
    EXPECT_EQ(*shared, 2);
}

}  // namespace
}  // namespace rts
