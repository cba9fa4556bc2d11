// Where a walk's threads run: the processors a disk interrupts, read from a kernel device tree laid
// out under a test root, the rule for keeping off them, and the scope that applies both to a
// thread and gives the thread back as it was.
#include <pthread.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/SystemRoot.h"
#include "Platform/ThreadPlacement.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
namespace ThreadPlacement = quillmar::Platform::ThreadPlacement;
namespace fs = std::filesystem;

namespace {

struct DiskInterrupts : ::testing::Test {
    TempDir root;

    void SetUp() override { SystemRoot::setRootForTesting(root.path()); }
    void TearDown() override { SystemRoot::setRootForTesting(""); }

    void blockDevice(const std::string& number, const std::string& deviceFolder) {
        makeDirs(root / ("sys/" + deviceFolder));
        makeDirs(root / "sys/dev/block");
        fs::create_symlink("../../" + deviceFolder, root / ("sys/dev/block/" + number));
    }
    void interrupt(unsigned irq, const std::string& perProcessorCounts, const std::string& routing,
                   const std::string& routingFile = "effective_affinity_list") {
        writeFile(root / ("sys/kernel/irq/" + std::to_string(irq) + "/per_cpu_count"), perProcessorCounts + "\n");
        writeFile(root / ("proc/irq/" + std::to_string(irq) + "/" + routingFile), routing + "\n");
    }
};

TEST_F(DiskInterrupts, AreTakenWhereTheDisksFiredInterruptsAreRoutedNow) {
    // A paravirtual disk with a configuration interrupt that never fired and one request queue.
    const std::string virtio = "devices/pci0000:00/0000:00:02.0";
    blockDevice("253:0", virtio + "/virtio1/block/vda");
    blockDevice("253:1", virtio + "/virtio1/block/vda/vda1");
    writeFile(root / ("sys/" + virtio + "/msi_irqs/35"), "msi\n");
    writeFile(root / ("sys/" + virtio + "/msi_irqs/36"), "msi\n");
    interrupt(35, "0,0,0,0", "1");
    interrupt(36, "0,0,0,26206221", "3");
    // A controller on a wired interrupt, routed to two processors, without an effective routing.
    const std::string sata = "devices/pci0000:00/0000:00:1f.2";
    blockDevice("8:0", sata + "/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    writeFile(root / ("sys/" + sata + "/irq"), "19\n");
    interrupt(19, "5,7", "0-1", "smp_affinity_list");
    // A mapped device with no hardware of its own, and a link that leads out of the device tree to
    // a folder that looks like a device's.
    blockDevice("254:0", "devices/virtual/block/dm-0");
    writeFile(root / "elsewhere/msi_irqs/36", "msi\n");
    fs::create_symlink("../../../elsewhere", root / "sys/dev/block/9:0");

    struct Case {
        unsigned major, minor;
        std::set<unsigned> processors;
    } cases[] = {
        {253, 0, {3}},
        {253, 1, {3}},  // a partition: its disk's interrupts
        {8, 0, {0, 1}},
        {254, 0, {}},
        {9, 0, {}},
        {7, 3, {}},  // no such device
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPlacement::interruptProcessorsOf(makedev(c.major, c.minor)), c.processors)
            << c.major << ":" << c.minor;
    }

    // Routing that cannot be read as a processor list counts for nothing.
    interrupt(36, "0,0,0,1", "3-x");
    EXPECT_TRUE(ThreadPlacement::interruptProcessorsOf(makedev(253, 0)).empty());
}

TEST(ThreadPlacement, WalkersKeepOffInterruptedProcessorsOnlyWhenMostOfTheMachineIsLeft) {
    const std::set<unsigned> eight{0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::set<unsigned> allowed, interrupted;
        std::optional<std::set<unsigned>> kept;
    } cases[] = {
        {eight, {7}, std::set<unsigned>{0, 1, 2, 3, 4, 5, 6}},
        {eight, {6, 7}, std::set<unsigned>{0, 1, 2, 3, 4, 5}},
        {eight, {5, 6, 7}, std::nullopt},           // more than a quarter of the machine
        {eight, eight, std::nullopt},               // a disk with a queue on every processor
        {eight, {}, std::nullopt},
        {eight, {9}, std::nullopt},                 // not a processor this process may use
        {{0, 1, 2, 3}, {3}, std::set<unsigned>{0, 1, 2}},
        {{0, 1}, {1}, std::nullopt},                // one processor would be left
        {{2, 3, 4, 5}, {0, 3}, std::set<unsigned>{2, 4, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPlacement::processorsAvoiding(c.allowed, c.interrupted), c.kept)
            << c.allowed.size() << " allowed, " << c.interrupted.size() << " interrupted";
    }
}

std::set<unsigned> processorsOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<unsigned> processors;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return processors;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) processors.insert(cpu);
    }
    return processors;
}

int policyOfThisThread() {
    int policy = -1;
    sched_param parameter{};
    pthread_getschedparam(pthread_self(), &policy, &parameter);
    return policy;
}

TEST(ThreadPlacement, AScopeRunsItsThreadAsBatchWorkWhereToldAndGivesItBack) {
    std::thread([] {
        const std::set<unsigned> before = processorsOfThisThread();
        ASSERT_FALSE(before.empty());
        if (policyOfThisThread() != SCHED_OTHER) GTEST_SKIP() << "the tests run under another scheduling policy";
        ThreadPlacement::Placement one;
        one.processors.emplace();
        CPU_ZERO(&*one.processors);
        CPU_SET(*before.begin(), &*one.processors);
        {
            ThreadPlacement::WalkerScope scope;
            EXPECT_EQ(policyOfThisThread(), SCHED_BATCH);
            EXPECT_EQ(processorsOfThisThread(), before) << "kept to no processors before it is told";
            scope.keepTo(ThreadPlacement::Placement{});
            EXPECT_EQ(processorsOfThisThread(), before) << "a placement without processors changes nothing";
            scope.keepTo(one);
            EXPECT_EQ(processorsOfThisThread(), std::set<unsigned>{*before.begin()});
        }
        EXPECT_EQ(policyOfThisThread(), SCHED_OTHER);
        EXPECT_EQ(processorsOfThisThread(), before);
    }).join();
}

}  // namespace
