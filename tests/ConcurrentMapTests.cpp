/*
 * Exercises concurrentMap, which applies a function to a list on a limited number of threads, and
 * startOrRunLater, which yields a future. The map tests cover result order, the limit on parallel
 * calls, absent results and exceptions. Where calls may overlap, the lambdas share only atomics or
 * data under a mutex; plain variables appear only where at most one call can run at a time.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Concurrency.h"

using namespace quillmar;

namespace {

// Counts how many transformations run at once.
struct InFlight {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter() {
        // Raises the peak without a lock. If another thread changed most in between, the exchange
        // fails and loads the new value into seen: with value 3 and a peak that has just become 4,
        // the loop ends and 4 stays.
        const int value = ++now;
        int seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {}
    }
    void leave() { --now; }
};

std::vector<int> range(int count) {
    std::vector<int> items;
    for (int i = 0; i < count; ++i) items.push_back(i);
    return items;
}

}  // namespace

TEST(ConcurrentMap, EmptyListStartsNothing) {
    int calls = 0;
    const auto results = concurrentMap(std::vector<int>{}, 4, [&](int) { return ++calls; });
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(calls, 0);
}

TEST(ConcurrentMap, EveryWidthMapsEveryItemInInputOrder) {
    const auto items = range(37);
    // Zero and negative widths must behave like 1, and 100 is wider than the list of 37 items.
    for (const int64_t width : {-3, 0, 1, 2, 5, 37, 100}) {
        InFlight flight;
        const auto results = concurrentMap(items, width, [&](int item) {
            flight.enter();
            // Yielding between enter and leave gives other workers a chance to overlap, so that a
            // broken limit can show.
            std::this_thread::yield();
            flight.leave();
            return std::to_string(item * 2);
        });
        ASSERT_EQ(results.size(), items.size()) << "width " << width;
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(results[i], std::to_string(items[i] * 2));
        // Only an upper bound is checked, since the scheduler need not ever run the full width at
        // once.
        EXPECT_LE(flight.most.load(), std::max<int64_t>(1, width)) << "width " << width;
    }
}

TEST(ConcurrentMap, WidthOneRunsItemsOneAfterAnotherInOrder) {
    // A plain vector without a lock is enough here only because width one never runs two calls
    // together.
    std::vector<int> order;
    InFlight flight;
    concurrentMap(range(10), 1, [&](int item) {
        flight.enter();
        order.push_back(item);
        flight.leave();
        return item;
    });
    EXPECT_EQ(order, range(10));
    EXPECT_EQ(flight.most.load(), 1);
}

TEST(ConcurrentMap, ItemsFinishingInReverseComeBackInInputOrder) {
    // Item i may finish only after item i+1 did: all must be in flight at once (shorter list than
    // the width), and they finish last to first.
    const int count = 6;
    std::mutex lock;
    std::condition_variable changed;
    // Starts at 6, so only item 5 may go first (5 + 1 = 6). It sets 5, which lets item 4 go, and
    // so on down to item 0.
    int finishedDownTo = count;
    std::atomic<bool> stuck{false};
    const auto results = concurrentMap(range(count), 8, [&](int item) {
        std::unique_lock guard(lock);
        // The time limit turns a map that runs too few items at once into a failed test instead of
        // a hang.
        if (!changed.wait_for(guard, std::chrono::seconds(20), [&] { return finishedDownTo == item + 1; }))
            stuck = true;
        finishedDownTo = item;
        changed.notify_all();
        return item * 10;
    });
    EXPECT_FALSE(stuck.load());
    EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40, 50}));
}

TEST(ConcurrentMap, AbsentResultsKeepTheirPositions) {
    // The return type is spelled out because the two return statements have different types, from
    // which none could be deduced.
    const auto results = concurrentMap(range(5), 3, [](int item) -> std::optional<int> {
        if (item % 2 == 1) return std::nullopt;
        return item;
    });
    EXPECT_EQ(results, (std::vector<std::optional<int>>{0, std::nullopt, 2, std::nullopt, 4}));
}

// A transform that throws reaches the caller as an exception on its own thread, at every width,
// after every worker has stopped; the process goes on.
TEST(ConcurrentMap, AThrowingTransformIsRethrownOnTheCallersThread) {
    for (const int64_t width : {1, 2, 8}) {
        std::atomic<int> started{0};
        const auto call = [&] {
            concurrentMap(range(200), width, [&](int item) {
                ++started;
                if (item == 7) throw std::runtime_error("item seven");
                return item;
            });
        };
        EXPECT_THROW(call(), std::runtime_error) << width;
        // Items 0 to 7 make eight starts. Wider maps may have begun further items before the
        // failure, so the count is exact only at width one.
        if (width == 1) EXPECT_EQ(started.load(), 8) << "no item is taken after a failure";
    }
}

TEST(StartOrRunLater, GivesTheResultWhetherOrNotAThreadRanIt) {
    auto future = startOrRunLater([] { return std::this_thread::get_id(); });
    // A default-constructed id stands for no thread, so the id of whichever thread ran the
    // function differs from it.
    EXPECT_NE(future.get(), std::thread::id());
}
