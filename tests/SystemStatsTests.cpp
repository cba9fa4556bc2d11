// System load from the kernel's files: readers over a fake /proc and /sys under a temporary root,
// the sampler's rates and caching, and two real samples through the probe.
#include <map>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Performance/SystemStats.h"
#include "Platform/KernelStats.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using namespace quillmar::testing;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A fake "/" with the kernel files a test writes into it.
class FakeRoot final {
public:
    // Every reader and the sampler take this folder where the real program would use "/". The
    // reference points into dir_, so it is good only while the FakeRoot lives.
    const std::string& path() const { return dir_.path(); }
    // Writing the same path a second time replaces the text, which is how a test moves the
    // kernel's counters on between two samples.
    void write(const std::string& relative, const std::string& text) const { writeFile(dir_ / relative, text); }

    // Arguments follow the column order of the kernel's cpu line. The two 7s after them fill the
    // guest columns, which Linux already includes in user and nice, so a reader that added them
    // would be 14 too high. The cpu0 line carries other figures, to show that only the summary
    // line is read.
    void stat(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle, uint64_t iowait, uint64_t irq,
              uint64_t softirq, uint64_t steal) const {
        write("proc/stat", "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) +
                               " " + std::to_string(idle) + " " + std::to_string(iowait) + " " + std::to_string(irq) +
                               " " + std::to_string(softirq) + " " + std::to_string(steal) +
                               " 7 7\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 12345\n");
    }

    // Only eth0 varies. Received bytes are the first column after the colon and sent bytes the
    // ninth, so the packet counts 1542 and 1039 must not be picked up instead.
    void netDev(uint64_t received, uint64_t sent) const {
        write("proc/net/dev",
              "Inter-|   Receive                                                |  Transmit\n"
              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
              "carrier compressed\n"
              "    lo: 900000 30 0 0 0 0 0 0 900000 30 0 0 0 0 0 0\n"
              "  eth0: " + std::to_string(received) + " 1542 0 0 0 0 0 0 " + std::to_string(sent) +
                  " 1039 0 0 0 0 0 0\n"
                  "docker0: 5000 10 0 0 0 0 0 0 6000 10 0 0 0 0 0 0\n");
    }

    // Like sysfs, this keeps one small file per attribute. Attributes left out of a later call
    // keep their earlier text, so passing only {"online", "0"} unplugs a supply whose type is
    // still Mains.
    void battery(const std::string& name, const std::map<std::string, std::string>& attributes) const {
        for (const auto& [key, value] : attributes) write("sys/class/power_supply/" + name + "/" + key, value + "\n");
    }

private:
    TempDir dir_;
};

// With these figures busy is 100 + 20 + 30 + 6 + 7 + 8 = 171, and total is 171 + 400 + 50 = 621.
// Waiting for a disk counts as idle time, not as load.
TEST(SystemStatsReaders, ProcessorTicksCountBusyAndIdleTimeOfTheSummaryLine) {
    FakeRoot root;
    root.stat(100, 20, 30, 400, 50, 6, 7, 8);
    const auto ticks = SystemStats::cpuTicks(root.path());
    EXPECT_EQ(ticks.busy, 100u + 20 + 30 + 6 + 7 + 8);
    EXPECT_EQ(ticks.total, ticks.busy + 400 + 50);

    // An empty file, a file without any cpu line, and one with only a single processor's line. The
    // last shows that "cpu0" must not pass for the summary just because it starts with "cpu".
    for (const std::string text : {"", "intr 1 2 3\n", "cpu0 1 2 3 4\n"}) {
        root.write("proc/stat", text);
        EXPECT_EQ(SystemStats::cpuTicks(root.path()), SystemStats::CPUTicks{}) << text;
    }
    EXPECT_EQ(SystemStats::cpuTicks(root.path() + "/missing"), SystemStats::CPUTicks{});
}

// Used memory is the total less what is available, not less what is free: 24682116 - 22135776 =
// 2546340 kB. Taking MemFree instead would give 8814004 kB, because it leaves out memory the
// kernel can reclaim.
TEST(SystemStatsReaders, MemoryAndSwapComeFromMeminfoInBytes) {
    FakeRoot root;
    root.write("proc/meminfo",
               "MemTotal:       24682116 kB\nMemFree:        15868112 kB\nMemAvailable:   22135776 kB\n"
               "Buffers:          229212 kB\nSwapCached:            0 kB\nSwapTotal:       2097148 kB\n"
               "SwapFree:        1048576 kB\nHugePages_Total:       0\n");
    EXPECT_EQ(SystemStats::physicalMemory(root.path()), 24682116ull * 1024);
    EXPECT_EQ(SystemStats::memoryUsed(root.path()), (24682116ull - 22135776ull) * 1024);
    EXPECT_EQ(SystemStats::swapUsed(root.path()), (2097148ull - 1048576ull) * 1024);

    // Without MemAvailable nothing says what is in use; a free figure above the total is nonsense.
    root.write("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 500 kB\nSwapTotal: 10 kB\nSwapFree: 20 kB\n");
    EXPECT_EQ(SystemStats::physicalMemory(root.path()), 1024000u);
    EXPECT_EQ(SystemStats::memoryUsed(root.path()), 0u);
    // 10 - 20 in unsigned arithmetic would wrap to an enormous figure, so the reader has to
    // compare before it subtracts.
    EXPECT_EQ(SystemStats::swapUsed(root.path()), 0u);

    // A root that doesn't exist is no error to these readers: the caller gets 0, the same as for a
    // figure that can't be worked out.
    const std::string nothing = root.path() + "/missing";
    EXPECT_EQ(SystemStats::physicalMemory(nothing), 0u);
    EXPECT_EQ(SystemStats::memoryUsed(nothing), 0u);
    EXPECT_EQ(SystemStats::swapUsed(nothing), 0u);
}

// Only avg10 of the "some" line decides. Below 10 is normal, from 10 up to just under 40 is a
// warning, and 40 or more is critical.
TEST(SystemStatsReaders, PressureFollowsTheShortStallAverage) {
    struct Case {
        std::string file;
        MemoryPressure expected;
    };
    // The rows sit on both sides of each limit: 9.99 and 10.00, then 39.99 and 40.00. High avg60
    // and avg300 figures change nothing, a "full" line alone is not taken for "some", and a figure
    // that is not a number reads as normal.
    const std::vector<Case> cases = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressure::normal},
        {"some avg10=9.99 avg60=50.00 avg300=50.00 total=1\n", MemoryPressure::normal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::warning},
        {"some avg10=39.99 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::warning},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::critical},
        {"some avg10=97.12 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::critical},
        {"full avg10=80.00 avg60=0.00 avg300=0.00 total=1\n", MemoryPressure::normal},
        {"some avg10=high\n", MemoryPressure::normal},
        {"", MemoryPressure::normal},
    };
    FakeRoot root;
    for (const auto& c : cases) {
        root.write("proc/pressure/memory", c.file);
        EXPECT_EQ(SystemStats::pressure(root.path()), c.expected) << c.file;
    }
    EXPECT_EQ(SystemStats::pressure(root.path() + "/missing"), MemoryPressure::normal);
}

// The raw values are 1, 2 and 4, so 3 is a gap and not a mix of the first two. Any number outside
// the three must give an empty optional, not the nearest level.
TEST(SystemStatsReaders, MemoryPressureValuesAndLabels) {
    EXPECT_EQ(MemoryPressureInfo::fromRaw(1), MemoryPressure::normal);
    EXPECT_EQ(MemoryPressureInfo::fromRaw(2), MemoryPressure::warning);
    EXPECT_EQ(MemoryPressureInfo::fromRaw(4), MemoryPressure::critical);
    for (const int64_t raw : {0, 3, 5, -1}) EXPECT_FALSE(MemoryPressureInfo::fromRaw(raw).has_value()) << raw;
    EXPECT_EQ(MemoryPressureInfo::label(MemoryPressure::normal), "Normal");
    EXPECT_EQ(MemoryPressureInfo::label(MemoryPressure::warning), "Elevated");
    EXPECT_EQ(MemoryPressureInfo::label(MemoryPressure::critical), "Critical");
}

// The second figure in the file is the idle time added up over the processors, so it can exceed
// the uptime and must not be read in its place. Text that is not a number gives 0, as a missing
// file does.
TEST(SystemStatsReaders, UptimeIsTheFirstFigure) {
    FakeRoot root;
    root.write("proc/uptime", "12345.67 9876.54\n");
    EXPECT_DOUBLE_EQ(SystemStats::uptime(root.path()), 12345.67);
    root.write("proc/uptime", "soon\n");
    EXPECT_EQ(SystemStats::uptime(root.path()), 0);
    EXPECT_EQ(SystemStats::uptime(root.path() + "/missing"), 0);
}

TEST(SystemStatsReaders, NetworkCountsOnlyWiredWirelessAndMobileInterfaces) {
    // The counted names begin with eth, en, wl or ww. Tunnel and bridge traffic that leaves the
    // machine also crosses a physical interface, so counting both would report the same bytes
    // twice, while loopback traffic never leaves at all.
    const std::vector<std::pair<std::string, bool>> names = {
        {"eth0", true},     {"enp3s0", true},   {"eno1", true},    {"ens33", true},      {"enx00e04c680001", true},
        {"wlan0", true},    {"wlp2s0", true},   {"wwan0", true},   {"wwp0s20f0u6", true}, {"lo", false},
        {"docker0", false}, {"br-1a2b3c", false}, {"veth12ab", false}, {"virbr0", false},  {"tun0", false},
        {"wg0", false},     {"tailscale0", false}, {"ifb0", false},
    };
    for (const auto& [name, counted] : names) EXPECT_EQ(Platform::Kernel::isCountedInterface(name), counted) << name;

    FakeRoot root;
    // The wlp2s0 row has no space after its colon, as happens when a figure fills its column, so
    // the name must be split off at the colon. The sums are 48269895 + 1000 = 48270895 received
    // and 93443 + 2000 = 95443 sent; the 7 of wwan0 stays out although its name is one that
    // counts.
    root.write("proc/net/dev",
               "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
               "colls carrier compressed\n"
               "    lo:    3319      30    0    0    0     0          0         0     3319      30    0    0    0     0"
               "       0          0\n"
               "  eth0: 48269895    1542    0    0    0     0          0         0    93443    1039    0    0    0     0"
               "       0          0\n"
               "wlp2s0:1000 1 0 0 0 0 0 0 2000 1 0 0 0 0 0 0\n"
               "docker0: 5000 10 0 0 0 0 0 0 6000 10 0 0 0 0 0 0\n"
               "  wwan0: 7 1 0 0\n");  // cut short: not counted
    EXPECT_EQ(SystemStats::networkBytes(root.path()), std::make_pair(uint64_t{48269895 + 1000}, uint64_t{93443 + 2000}));
    EXPECT_EQ(SystemStats::networkBytes(root.path() + "/missing"), std::make_pair(uint64_t{0}, uint64_t{0}));
}

// The percentage comes from charge or energy when both the current and the full figure are usable,
// and from the capacity attribute otherwise. Only the ratio matters, so the unit drops out: 4000
// of 5000 is 80.
TEST(SystemStatsReaders, BatteryFromThePowerSupplyClass) {
    struct Case {
        std::string what;
        std::map<std::string, std::string> attributes;
        int percent;
        bool charging;
    };
    // In the fifth row 5100 of 5000 would be 102 percent and is held at 100. In the fourth the
    // full charge is 0, which can't be divided by, so the capacity of 42 is used. A missing status
    // reads as not charging.
    const std::vector<Case> cases = {
        {"charge in µAh", {{"type", "Battery"}, {"status", "Charging"}, {"charge_now", "4000"}, {"charge_full", "5000"}},
         80, true},
        {"energy in µWh", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "57"}, {"energy_full", "100"}},
         57, false},
        {"only a capacity", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "57"}}, 57, false},
        {"a full charge of 0 falls back to the capacity",
         {{"type", "Battery"}, {"charge_now", "10"}, {"charge_full", "0"}, {"capacity", "42"}}, 42, false},
        {"charge above full reads as full", {{"type", "Battery"}, {"charge_now", "5100"}, {"charge_full", "5000"}}, 100,
         false},
        {"nothing to go by", {{"type", "Battery"}, {"status", "Unknown"}}, 0, false},
    };
    for (const auto& c : cases) {
        // A new root for each case, because attribute files from the case before would stay in
        // place and could supply the very figure that is meant to be missing.
        FakeRoot root;
        root.battery("BAT0", c.attributes);
        const auto battery = SystemStats::battery(root.path());
        ASSERT_TRUE(battery.has_value()) << c.what;
        EXPECT_EQ(battery->percent, c.percent) << c.what;
        EXPECT_EQ(battery->charging, c.charging) << c.what;
        // None of the cases writes cycle_count, and its absence must show as no value and not as 0
        // cycles.
        EXPECT_FALSE(battery->cycleCount.has_value()) << c.what;
    }
}

// Charging and being on outside power are separate answers: a battery can be plugged in and still
// not charge, as here with "Not charging" beside a mains supply that is online.
TEST(SystemStatsReaders, BatteryPowerSourceCycleCountAndHealth) {
    FakeRoot root;
    root.battery("AC", {{"type", "Mains"}, {"online", "1"}});
    root.battery("BAT0", {{"type", "Battery"},
                          {"status", "Not charging"},
                          {"capacity", "95"},
                          {"cycle_count", "312"},
                          {"health", "Good"}});
    auto battery = SystemStats::battery(root.path());
    ASSERT_TRUE(battery.has_value());
    EXPECT_EQ(*battery, (Battery{95, false, true, 312, "Good"}));

    // Unplugged: the mains supply decides, whatever the battery's status says.
    root.battery("AC", {{"online", "0"}});
    // Full is a status that would count as outside power if no mains supply were listed, as the
    // bare root below shows, so this proves that the mains supply has the last word.
    root.battery("BAT0", {{"status", "Full"}});
    EXPECT_FALSE(SystemStats::battery(root.path())->onAC);

    // With no mains supply listed, a battery that is not discharging is on outside power.
    FakeRoot bare;
    bare.battery("BAT1", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}});
    EXPECT_TRUE(SystemStats::battery(bare.path())->onAC);
    // Only the status file is rewritten. The type and capacity from the call above still make BAT1
    // a battery.
    bare.battery("BAT1", {{"status", "Discharging"}});
    EXPECT_FALSE(SystemStats::battery(bare.path())->onAC);
}

// Being listed is not enough. Each entry here fails for a reason of its own: a mains type, a scope
// of Device for the battery inside a peripheral, a bay with present at 0, and a USB type.
TEST(SystemStatsReaders, NoBatteryWhereOnlyDevicesEmptyBaysOrMainsAreListed) {
    FakeRoot root;
    // At this point the power supply folder does not exist at all, as on a machine without such
    // hardware.
    EXPECT_FALSE(SystemStats::battery(root.path()).has_value());
    root.battery("AC", {{"type", "Mains"}, {"online", "1"}});
    root.battery("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "30"}});
    root.battery("BAT1", {{"type", "Battery"}, {"present", "0"}});
    root.battery("ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "0"}});
    EXPECT_FALSE(SystemStats::battery(root.path()).has_value());

    // The first battery by name is the one shown.
    root.battery("BAT0", {{"type", "Battery"}, {"capacity", "64"}});
    // The empty BAT1 bay is still there between the two. The answer is BAT0's own 64, not an
    // average with BAT2 and not the lowest charge.
    root.battery("BAT2", {{"type", "Battery"}, {"capacity", "12"}});
    EXPECT_EQ(SystemStats::battery(root.path())->percent, 64);
}

// Load is the growth in busy ticks divided by the growth in total ticks since the sample before,
// so each call to sample also sets the base for the next one. The times passed in are made up,
// which spares the test any waiting.
TEST(StatsSampler, ProcessorLoadIsARateBetweenSamples) {
    FakeRoot root;
    root.stat(100, 0, 0, 900, 0, 0, 0, 0);
    StatsSampler sampler(root.path());
    const auto start = Clock::now();
    EXPECT_EQ(sampler.sample(start).cpu, 0);  // nothing to compare with yet

    // Busy goes from 100 to 140 and total from 1000 to 1100, hence 40 / 100 = 0.4.
    root.stat(130, 0, 10, 960, 0, 0, 0, 0);  // 40 busy of 100
    EXPECT_DOUBLE_EQ(sampler.sample(start + seconds(2)).cpu, 0.4);

    // No time passed, or counters that went backwards: 0, never a division by zero or a negative load.
    EXPECT_EQ(sampler.sample(start + seconds(4)).cpu, 0);
    // Busy falls from 140 to 100 while total grows from 1100 to 2100, so a plain division would
    // give a negative load.
    root.stat(100, 0, 0, 2000, 0, 0, 0, 0);
    EXPECT_EQ(sampler.sample(start + seconds(6)).cpu, 0);
    // The sample that gave 0 still became the new base: busy and total both grow by 100 from it,
    // which is a load of 1. Measured from the older reading the result would be far lower.
    root.stat(200, 0, 0, 2000, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(sampler.sample(start + seconds(8)).cpu, 1.0);
}

// A rate is the growth in bytes divided by the seconds between the two times passed in: (5000 -
// 1000) / 2 = 2000 in and (2500 - 500) / 2 = 1000 out.
TEST(StatsSampler, NetworkRatesPerSecondAndZeroWhenACounterDrops) {
    FakeRoot root;
    root.netDev(1000, 500);
    StatsSampler sampler(root.path());
    const auto start = Clock::now();
    auto snapshot = sampler.sample(start);
    EXPECT_EQ(snapshot.netIn, 0);
    EXPECT_EQ(snapshot.netOut, 0);

    root.netDev(5000, 2500);
    snapshot = sampler.sample(start + seconds(2));
    EXPECT_DOUBLE_EQ(snapshot.netIn, 2000);
    EXPECT_DOUBLE_EQ(snapshot.netOut, 1000);

    // Each direction is judged by itself. Receiving fell from 5000 to 100 and gives 0, while
    // sending still rose by 2000 in two seconds and keeps its rate.
    root.netDev(100, 4500);  // the receive counter restarted
    snapshot = sampler.sample(start + seconds(4));
    EXPECT_EQ(snapshot.netIn, 0);
    EXPECT_DOUBLE_EQ(snapshot.netOut, 1000);

    // The interface list vanishing gives zeros, then the next reading starts over from 0.
    removeAll(root.path() + "/proc/net");
    // With the file gone both totals read as 0, which is below the 100 and 4500 of the sample
    // before, so this counts as a drop in both directions.
    snapshot = sampler.sample(start + seconds(6));
    EXPECT_EQ(snapshot.netIn, 0);
    EXPECT_EQ(snapshot.netOut, 0);
}

// The capacity falls by one before each sample, so the value returned tells which sample it was
// read on. A sampler that read every time would give 80, 79, 78 and so on.
TEST(StatsSampler, DiskAndBatteryAreReadOnTheFirstAndEveryTenthSample) {
    FakeRoot root;
    root.battery("BAT0", {{"type", "Battery"}, {"capacity", "80"}});
    StatsSampler sampler(root.path());
    const auto start = Clock::now();
    std::vector<int> percents;
    for (int index = 0; index < 22; ++index) {
        // Only the capacity changes; the type written before the loop keeps BAT0 a battery.
        root.battery("BAT0", {{"capacity", std::to_string(80 - index)}});
        const auto snapshot = sampler.sample(start + seconds(2 * index));
        ASSERT_TRUE(snapshot.battery.has_value());
        percents.push_back(snapshot.battery->percent);
        // The fake root describes no disk, so the size is that of a real filesystem and the test
        // can ask only that it is above zero. This must hold for the samples that reuse the cached
        // value too.
        EXPECT_GT(snapshot.disk.total, 0u);
    }
    // Snapshots 1, 11 and 21 read the battery; the ones between repeat the cached value.
    const std::vector<int> expected = {80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 70, 70, 70,
                                       70, 70, 70, 70, 70, 70, 70, 60, 60};
    EXPECT_EQ(percents, expected);
}

// Three samples are taken because the first gives zero rates in any case. The later ones do have a
// base to compare with, and there zero growth in ticks must not turn into a division by zero.
TEST(StatsSampler, AnEmptyRootGivesZerosAndNoBattery) {
    FakeRoot root;
    StatsSampler sampler(root.path());
    const auto start = Clock::now();
    for (int index = 0; index < 3; ++index) {
        const auto snapshot = sampler.sample(start + seconds(index));
        EXPECT_EQ(snapshot.cpu, 0);
        EXPECT_EQ(snapshot.memoryUsed, 0u);
        EXPECT_EQ(snapshot.memoryTotal, 0u);
        EXPECT_EQ(snapshot.pressure, MemoryPressure::normal);
        EXPECT_EQ(snapshot.swapUsed, 0u);
        EXPECT_FALSE(snapshot.battery.has_value());
        EXPECT_EQ(snapshot.netIn, 0);
        EXPECT_EQ(snapshot.netOut, 0);
        EXPECT_EQ(snapshot.uptime, 0);
    }
}

// Runs the probe and parses each line it prints as one JSON value. A failed exit status is only
// noted, since a function that returns a value can't use ASSERT, so callers check the number of
// lines before they index into it.
nlohmann::json probeSamples(const std::vector<std::string>& args) {
    const auto result = runProgram(probeBinary(), args);
    EXPECT_EQ(result.status, 0) << result.err;
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : linesOf(result.out)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Real figures can't be known beforehand, so the test checks the zeros of a first sample, the
// memory total against the kernel's own file, and ranges for the rest.
TEST(StatsSamplerProbe, TwoRealSamplesOneSecondApart) {
    const auto lines = probeSamples({"sample", "2", "--interval", "1"});
    ASSERT_EQ(lines.size(), 2u);
    const auto& first = lines[0];
    EXPECT_EQ(first["cpu"], 0.0);
    EXPECT_EQ(first["netIn"], 0.0);
    EXPECT_EQ(first["netOut"], 0.0);

    const auto meminfo = Paths::readSmallFile("/proc/meminfo");
    ASSERT_TRUE(meminfo.has_value());
    const size_t at = meminfo->find("MemTotal:");
    ASSERT_NE(at, std::string::npos);
    // "MemTotal:" is 9 characters long. The conversion skips the blanks after it and stops at the
    // unit, which leaves the bare number of kB.
    const uint64_t kibibytes = std::stoull(meminfo->substr(at + 9));
    for (const auto& line : lines) {
        EXPECT_EQ(line["memoryTotal"].get<uint64_t>(), kibibytes * 1024);
        EXPECT_GT(line["memoryUsed"].get<uint64_t>(), 0u);
        EXPECT_LE(line["memoryUsed"].get<uint64_t>(), kibibytes * 1024);
        EXPECT_GT(line["uptime"].get<double>(), 0);
        EXPECT_GT(line["disk"]["total"].get<uint64_t>(), 0u);
    }
    const double cpu = lines[1]["cpu"];
    // The second sample has a base one second older, so its load is a true ratio, but how busy the
    // machine was is unknown.
    EXPECT_GE(cpu, 0);
    EXPECT_LE(cpu, 1);
}

// With an interval of 0 the probe does not wait between samples. The battery is read on the first
// and repeated from the cache on the second, so both lines must show 4000 of 5000 as 80.
TEST(StatsSamplerProbe, AFakeRootWithABatteryAndWithout) {
    FakeRoot root;
    root.battery("BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"charge_now", "4000"}, {"charge_full", "5000"}});
    auto lines = probeSamples({"--root", root.path(), "sample", "2", "--interval", "0"});
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["battery"]["percent"], 80);
        EXPECT_EQ(line["battery"]["charging"], true);
    }

    FakeRoot empty;
    lines = probeSamples({"--root", empty.path(), "sample", "3", "--interval", "0"});
    ASSERT_EQ(lines.size(), 3u);
    // Without a battery the key itself must be absent; a key holding null would fail here.
    for (const auto& line : lines) EXPECT_FALSE(line.contains("battery")) << line;
}

// In turn: no count, a count of 0, an interval that is not a number, a negative interval, an
// option not accepted with sample, and a count in letters. Each must end with status 2 and print
// nothing to standard output, so that a program reading the samples never gets a partial result.
TEST(StatsSamplerProbe, RefusesBadArguments) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sample"}, {"sample", "0"}, {"sample", "2", "--interval", "soon"}, {"sample", "2", "--interval", "-1"},
             {"sample", "2", "--timings"}, {"sample", "two"}}) {
        const auto result = runProgram(probeBinary(), args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_TRUE(result.out.empty()) << args.back();
    }
}

}  // namespace
}  // namespace quillmar
