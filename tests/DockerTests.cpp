// Container data: the size parser, the disk-usage and volume listings of a fake docker, the
// daemon probe that spares a scan the tool's long wait, and the offline virtual-disk item.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "Paths.h"
#include "Platform/DockerDaemon.h"
#include "ChildProcess.h"
#include "Storage/Docker.h"
#include "Storage/KnownLocations.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
using Platform::DockerDaemon::Reach;

namespace {

// The disk images and Docker settings in the tests are placed through this; Docker::items and
// Docker::daemonEndpoint then find them under the test home without being given a path.
std::string home(const std::string& relative) { return testHome() + "/" + relative; }

// Empties the home but keeps the folder itself. A leftover Docker.raw would add an offline item to
// the next test, and a leftover config.json would change its endpoint.
void wipeHome() {
    for (const auto& entry : Paths::children(testHome())) removeAll(entry);
}

// A listening socket standing in for the daemon: connecting succeeds, nothing is ever answered.
class FakeDaemon final {
public:
    // Does not throw on failure: a failed socket, bind or listen only leaves listening() false, so
    // a test has to ask before it relies on the daemon.
    explicit FakeDaemon(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // strncpy adds no terminator when it fills its limit. The zeroed struct and the byte held
        // back supply one: sun_path has 108 bytes on Linux, so at most 107 are copied.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // No accept is needed: the kernel completes connections into the listen backlog, so a
        // client's connect succeeds while nobody serves it.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~FakeDaemon() {
        // Closing leaves the socket file on disk, and a second bind to the same path would fail,
        // so a test can make only one of these per path.
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor; a copy would close the same number twice.
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// Gives each test an empty home, a tool folder of its own and a DOCKER_HOST naming a socket that
// does not exist yet. A test then adds what it needs: a FakeDaemon to open the socket, fakeDocker
// to install the tool, a disk image in the home.
class DockerTest : public ::testing::Test {
protected:
    void SetUp() override {
        wipeHome();
        // Tools are looked up in this folder alone, so an installed docker stays out of the tests
        // and a test that writes no script has no docker at all.
        ChildProcess::setPathForTesting(tools.path());
        ::setenv("DOCKER_HOST", ("unix://" + socketPath()).c_str(), 1);
        ::unsetenv("DOCKER_CONTEXT");
        ::unsetenv("DOCKER_CONFIG");
    }
    void TearDown() override {
        ::unsetenv("DOCKER_HOST");
        wipeHome();
    }

    std::string socketPath() const { return tools / "docker.sock"; }

    // A fake docker that answers the disk-usage command with `usage` and the volume listing
    // with `volumes`, and notes every call in a log.
    void fakeDocker(const std::string& usage, const std::string& volumes, int usageStatus = 0) {
        // The replies go through files, so the quotes in the JSON never have to survive the
        // shell's own quoting.
        writeFile(tools / "usage.out", usage);
        writeFile(tools / "volumes.out", volumes);
        // The script logs its arguments before it compares them, so even a call it does not know,
        // which ends with status 2, leaves a trace. cat has its full path because the search path
        // holds only the tool folder. A non-zero usageStatus still prints the usage first: the
        // output looks good and only the status tells of the failure.
        writeScript(tools / "docker",
                    "echo \"$*\" >> '" + tools / "calls.log" + "'\n"
                    "if [ \"$*\" = 'system df --format {{json .}}' ]; then /bin/cat '" + tools / "usage.out" +
                        "'; exit " + std::to_string(usageStatus) + "; fi\n"
                    "if [ \"$*\" = 'system df -v --format {{json .Volumes}}' ]; then exec /bin/cat '" +
                        tools / "volumes.out" + "'; fi\n"
                    "exit 2");
    }
    std::string calls() const {
        return Paths::exists(tools / "calls.log") ? readFile(tools / "calls.log") : std::string();
    }

    TempDir tools;
};

TEST(DockerParseSize, Table) {
    // Units are decimal even when written as binary ones, so 2KiB is 2,000 and not 2,048. An
    // unknown unit leaves the bare number (12XB is 12), while text without one valid number, such
    // as MB or 1.2.3GB, gives 0. 18446744073709551616 is one more than a uint64_t can hold and is
    // clamped to the maximum.
    const std::pair<const char*, uint64_t> cases[] = {
        {"1.2GB (35%)", 1'200'000'000},
        {"1MB", 1'000'000},
        {"1.1MB", 1'100'000},
        {"512kB", 512'000},
        {"2KiB", 2'000},
        {"3MiB", 3'000'000},
        {"1.5TB", 1'500'000'000'000},
        {"1GiB", 1'000'000'000},
        {"42B", 42},
        {"42", 42},
        {"7 MB", 7},  // a unit apart from its number is lost
        {"  9MB  (1%)", 9'000'000},
        {"0B", 0},
        {"", 0},
        {"MB", 0},
        {"1.2.3GB", 0},
        {".", 0},
        {".5kB", 500},
        {"12XB", 12},
        // Out of range: clamped, never converted blindly.
        {"99999999999999999999TB", UINT64_MAX},
        {"18446744073709551616", UINT64_MAX},
        {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "999999999999999999999",
         UINT64_MAX},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(Docker::parseSize(text), bytes) << text;
}

TEST_F(DockerTest, NoToolNoItemsEvenWithADisk) {
    writeFileOfSize(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"), 10'000);
    EXPECT_TRUE(Docker::items(KnownLocations::floorBytes).empty());
}

TEST_F(DockerTest, NoDaemonAndNoDiskGivesNothingWithoutAskingTheTool) {
    // The tool is installed but would report nothing, so the empty list alone cannot tell whether
    // it was asked. The call log can.
    fakeDocker("", "[]");
    EXPECT_TRUE(Docker::items(KnownLocations::floorBytes).empty());
    EXPECT_EQ(calls(), "");  // the closed socket was enough: the tool never ran
}

TEST_F(DockerTest, NoDaemonWithDiskGivesTheOfflineItem) {
    fakeDocker("", "[]");
    const std::string disk = home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw");
    writeFileOfSize(disk, 100'000);
    const auto items = Docker::items(KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    const CleanItem& offline = items[0];
    EXPECT_EQ(offline.id, "docker:offline");
    EXPECT_EQ(offline.title, "Docker disk image (Docker not running)");
    EXPECT_EQ(offline.category, Category::docker);
    EXPECT_EQ(offline.group, "Docker");
    EXPECT_FALSE(offline.path);
    // The expected size is measured, not written as 100,000, because the space a file occupies
    // depends on the file system's block size. It is also below the 1MB at which daemon rows are
    // dropped in DaemonItemsAndVolumes, so the offline item is not held to that floor.
    EXPECT_EQ(offline.size, Sizer::size(disk).bytes);
    EXPECT_EQ(offline.tier, Tier::review);
    EXPECT_EQ(offline.explanation,
              "Docker Desktop's virtual disk uses this much space. Start Docker to see what inside it can be pruned.");
    EXPECT_TRUE(offline.sizeIsEstimate);
    EXPECT_TRUE(offline.action.runsTool());
    // The action counts as running a tool although it frees nothing, so runsTool() alone cannot
    // tell this item from a real prune.
    EXPECT_TRUE(Docker::freesNothingByItself(offline));
    EXPECT_EQ(calls(), "");
}

TEST_F(DockerTest, SparseDiskCountsOnlyWhatItOccupies) {
    fakeDocker("", "[]");
    // A second place where the disk image is looked for, besides the one under Library/Containers.
    const std::string disk = home(".docker/desktop/vms/0/data/Docker.raw");
    writeFile(disk, "");
    // Extends the file to 1,000,000,000 bytes without writing any, which leaves a hole. A size
    // taken from the file's length would break the limit below a thousandfold.
    ASSERT_EQ(::truncate(disk.c_str(), 1'000'000'000), 0);
    const auto items = Docker::items(KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_LT(items[0].size, 1'000'000u);
}

TEST_F(DockerTest, DaemonItemsAndVolumes) {
    FakeDaemon daemon(socketPath());
    // Without a listening socket the scan would stop at the probe, and the test would fail later
    // with a misleading empty list.
    ASSERT_TRUE(daemon.listening());
    // A blank line, broken JSON and a row that is no object are skipped without losing the rows
    // after them. The Local Volumes total yields no item, as volumes come from the second listing.
    // Build Cache at 1MB falls below the floor, which 1.1MB of containers passes. A volume counts
    // as unused only when Links is 0 or "0"; a missing or unreadable count keeps it out. The name
    // -f is left out too: docker volume rm would take it for an option.
    fakeDocker(
        "{\"Type\":\"Images\",\"Reclaimable\":\"1.2GB (35%)\"}\n"
        "\n"
        "not json\n"
        "{\"Type\":\"Containers\",\"Reclaimable\":\"1.1MB (10%)\"}\n"
        "{\"Type\":\"Local Volumes\",\"Reclaimable\":\"5GB\"}\n"
        "{\"Type\":\"Build Cache\",\"Reclaimable\":\"1MB\"}\n"
        "{\"Type\":\"Build Cache\",\"Reclaimable\":3}\n"
        "[1]\n",
        R"([{"Name":"pgdata","Links":0,"Size":"2GB"},)"
        R"({"Name":"cache","Links":"0","Size":"20MB"},)"
        R"({"Name":"used","Links":1,"Size":"9GB"},)"
        R"({"Name":"nolinks","Size":"9GB"},)"
        R"({"Name":"oddlinks","Links":"x","Size":"9GB"},)"
        R"({"Name":"tiny","Links":0,"Size":"1MB"},)"
        R"({"Name":"numeric","Links":0,"Size":3000000},)"
        R"({"Name":"-f","Links":0,"Size":"9GB"},)"
        R"({"Links":0,"Size":"9GB"}])");

    const auto items = Docker::items(KnownLocations::floorBytes);
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // Usage items come before volumes whatever their size: pgdata with 2GB follows containers with
    // 1.1MB. The checks below index into this order, hence the assertion.
    ASSERT_EQ(ids, (std::vector<std::string>{"docker:images", "docker:containers", "docker:vol:pgdata",
                                             "docker:vol:cache", "docker:vol:numeric"}));

    EXPECT_EQ(items[0].title, "Images not used by any container");
    EXPECT_EQ(items[0].size, 1'200'000'000u);
    EXPECT_EQ(items[0].tier, Tier::review);
    EXPECT_TRUE(items[0].sizeIsEstimate);
    // The -a flag takes in every image without a container, not just untagged ones, and -f skips
    // docker's confirmation question.
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Command{"docker", {"image", "prune", "-af"}, std::nullopt}}));
    EXPECT_EQ(items[1].title, "Stopped containers");
    EXPECT_EQ(items[1].size, 1'100'000u);
    EXPECT_FALSE(Docker::freesNothingByItself(items[0]));

    const CleanItem& pg = items[2];
    EXPECT_EQ(pg.title, "Volume · pgdata");
    EXPECT_EQ(pg.group, "Docker volumes");
    EXPECT_EQ(pg.tier, Tier::careful);
    // A volume's size is its own figure from the listing, whereas the images item carries docker's
    // reclaimable total and is marked as an estimate.
    EXPECT_FALSE(pg.sizeIsEstimate);
    EXPECT_EQ(pg.explanation,
              "An unused volume whose name suggests it holds database data (pg). Deleting it deletes that data for good.");
    // The database warning is added ahead of the general one; the volume named cache below gets
    // the general one alone.
    EXPECT_EQ(pg.warnings, (std::vector<std::string>{"Possibly a database. Export it first if you need it.",
                                                     "Deleted for good. Docker volumes can't go to the Trash."}));
    EXPECT_EQ(pg.action, (CleanAction{CleanAction::Command{"docker", {"volume", "rm", "pgdata"}, std::nullopt}}));

    const CleanItem& cache = items[3];
    EXPECT_EQ(cache.explanation,
              "A volume no container uses. Volumes are where containers keep data that should survive restarts.");
    EXPECT_EQ(cache.warnings, (std::vector<std::string>{"Deleted for good. Docker volumes can't go to the Trash."}));
    // A Size given as a JSON number is taken as plain bytes.
    EXPECT_EQ(items[4].size, 3'000'000u);
}

TEST_F(DockerTest, BuildCacheItem) {
    FakeDaemon daemon(socketPath());
    // An unreadable volume listing costs only the volumes; the items from the usage listing
    // remain.
    fakeDocker("{\"Type\":\"Build Cache\",\"Reclaimable\":\"2GB\"}\n", "not json");
    const auto items = Docker::items(KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "docker:buildcache");
    EXPECT_EQ(items[0].title, "Build cache");
    EXPECT_EQ(items[0].tier, Tier::safe);
    EXPECT_EQ(items[0].explanation, "Layers cached by docker build. Builds will be slower the first time.");
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Command{"docker", {"builder", "prune", "-af"}, std::nullopt}}));
}

TEST_F(DockerTest, FailedUsageCommandFallsBackToTheDisk) {
    FakeDaemon daemon(socketPath());
    // The usage row is valid and well above the floor, so only the exit status 1 can keep an
    // images item from appearing.
    fakeDocker("{\"Type\":\"Images\",\"Reclaimable\":\"1.2GB\"}\n", "[]", 1);
    EXPECT_TRUE(Docker::items(KnownLocations::floorBytes).empty());
    writeFileOfSize(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"), 10'000);
    const auto items = Docker::items(KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "docker:offline");
    EXPECT_EQ(calls().find("-v"), std::string::npos);  // volumes are not asked for then
}

TEST_F(DockerTest, DaemonProbe) {
    EXPECT_EQ(Platform::DockerDaemon::probe("unix://" + socketPath(), 1), Reach::unreachable);
    {
        // The inner scope closes the socket again before the remaining probes.
        FakeDaemon daemon(socketPath());
        ASSERT_TRUE(daemon.listening());
        EXPECT_EQ(Platform::DockerDaemon::probe("unix://" + socketPath(), 1), Reach::reachable);
    }
    writeFile(tools / "plain", "x");
    // The path exists but is no socket, so connecting to it fails.
    EXPECT_EQ(Platform::DockerDaemon::probe("unix://" + tools / "plain", 1), Reach::unreachable);
    // Unknown is not a sign that the daemon is down. It covers endpoints that are not unix
    // sockets, no endpoint at all and, in the last case, a path of 200 characters, which does not
    // fit into sun_path and so cannot be tried.
    EXPECT_EQ(Platform::DockerDaemon::probe("ssh://me@box", 1), Reach::unknown);
    EXPECT_EQ(Platform::DockerDaemon::probe("tcp://docker.example:2375", 1), Reach::unknown);
    EXPECT_EQ(Platform::DockerDaemon::probe(std::nullopt, 1), Reach::unknown);
    EXPECT_EQ(Platform::DockerDaemon::probe("unix://" + std::string(200, 'x'), 1), Reach::unknown);
}

TEST_F(DockerTest, EndpointFromHostContextOrDefault) {
    EXPECT_EQ(Docker::daemonEndpoint(), "unix://" + socketPath());
    ::unsetenv("DOCKER_HOST");
    EXPECT_EQ(Docker::daemonEndpoint(), "unix:///var/run/docker.sock");

    writeFile(home(".docker/config.json"), R"({"currentContext":"desktop-linux"})");
    EXPECT_EQ(Docker::daemonEndpoint(), std::nullopt);  // named but not found: ask the tool
    // The folder name has nothing of the context's name in it, so the match must come from the
    // Name field inside meta.json.
    writeFile(home(".docker/contexts/meta/0123abcd/meta.json"),
              R"({"Name":"desktop-linux","Endpoints":{"docker":{"Host":"unix:///home/me/.docker/desktop/docker.sock"}}})");
    EXPECT_EQ(Docker::daemonEndpoint(), "unix:///home/me/.docker/desktop/docker.sock");

    ::setenv("DOCKER_CONTEXT", "default", 1);
    // The variable wins over currentContext, which still names desktop-linux in config.json, and
    // "default" leads to the standard socket without any meta.json.
    EXPECT_EQ(Docker::daemonEndpoint(), "unix:///var/run/docker.sock");
    ::unsetenv("DOCKER_CONTEXT");
}

}  // namespace
