#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Performance/SharedSampling.h"
#include "TestSupport.h"

using namespace quillmar;

TEST(SharedSampling, TheFirstClientCreatesTheSamplersAndTheLastDropsThem) {
    SharedSampling shared;
    EXPECT_EQ(shared.clients(), 0);
    EXPECT_FALSE(shared.sample(false).has_value());

    shared.join(false);  // the popover: no per-app figures
    EXPECT_EQ(shared.clients(), 1);
    EXPECT_TRUE(shared.hasStatsSampler());
    EXPECT_FALSE(shared.hasProcessSampler());
    const auto first = shared.sample(false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->apps.has_value());
    EXPECT_GT(first->snapshot.memoryTotal, 0u);

    shared.join(true);  // the Performance screen joins while the popover samples
    EXPECT_EQ(shared.clients(), 2);
    EXPECT_TRUE(shared.hasProcessSampler());
    const auto withApps = shared.sample(true);
    ASSERT_TRUE(withApps);
    ASSERT_TRUE(withApps->apps.has_value());
    EXPECT_FALSE(withApps->apps->empty());

    shared.leave();
    EXPECT_EQ(shared.clients(), 1);
    EXPECT_TRUE(shared.hasStatsSampler());
    EXPECT_TRUE(shared.hasProcessSampler());
    shared.leave();
    EXPECT_EQ(shared.clients(), 0);
    EXPECT_FALSE(shared.hasStatsSampler());
    EXPECT_FALSE(shared.hasProcessSampler());
    EXPECT_FALSE(shared.sample(true).has_value());
    shared.leave();  // one leave too many never goes below 0
    EXPECT_EQ(shared.clients(), 0);
}

TEST(SharedSampling, SamplesFromSeveralThreadsAndALeaveDuringASampleAreSafe) {
    SharedSampling shared;
    shared.join(true);
    shared.join(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 5; ++i) shared.sample(t % 2 == 0);
        });
    shared.leave();
    shared.leave();  // the samplers go while samples may still run on their own copies
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.clients(), 0);
    EXPECT_FALSE(shared.hasStatsSampler());
}

namespace {

// /proc/stat's first line with these busy and idle tick counts.
void writeTicks(const std::string& root, uint64_t busy, uint64_t idle) {
    quillmar::testing::writeFile(root + "/proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) +
                                                          " 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\n");
}

}  // namespace

// Regression: the tray popover showed "CPU 0%" on a busy machine. Its first figure was the
// difference of two readings a moment apart, and while the Performance screen sampled on its own
// timer the two clients' samples came milliseconds apart. Every figure now spans the window.
TEST(SharedSampling, EveryProcessorFigureSpansTheWindowWhateverTheClients) {
    quillmar::testing::TempDir root;
    quillmar::testing::writeFile(root / "proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
    writeTicks(root.path(), 1000, 9000);
    SharedSampling shared(root.path(), std::chrono::milliseconds(200));
    shared.join(false);  // the popover opens: the first reading
    writeTicks(root.path(), 1300, 9700);  // 300 busy of 1000 ticks since: 30%
    const auto start = std::chrono::steady_clock::now();
    const auto first = shared.sample(false);
    ASSERT_TRUE(first);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "waits out the window";
    EXPECT_DOUBLE_EQ(first->snapshot.cpu, 0.3);

    // The Performance screen joins and samples at once: the same figure, not a difference of
    // two readings a moment apart (which would be 0%).
    writeTicks(root.path(), 1300, 9710);
    shared.join(true);
    const auto second = shared.sample(true);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->snapshot.cpu, 0.3);
    ASSERT_TRUE(second->apps.has_value());

    // Once the window has passed, a sample is a new reading over the time since the last one.
    writeTicks(root.path(), 1800, 10210);  // from (1300, 9700): 500 busy of 1010
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto third = shared.sample(false);
    ASSERT_TRUE(third);
    EXPECT_NEAR(third->snapshot.cpu, 500.0 / 1010.0, 1e-9);
    shared.leave();
    shared.leave();

    // A later first client starts afresh, again with a figure over the whole window.
    shared.join(false);
    writeTicks(root.path(), 2800, 10210);  // all busy since the join
    const auto afresh = shared.sample(false);
    ASSERT_TRUE(afresh);
    EXPECT_DOUBLE_EQ(afresh->snapshot.cpu, 1.0);
    shared.leave();
}
