#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Performance/SharedSampling.h"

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
