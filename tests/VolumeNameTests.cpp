// The name the home card gives the volume holding home: the file system's label, else where the
// volume is mounted. The mount table and the label links are laid out under a test root.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Platform/SystemRoot.h"
#include "Platform/VolumeName.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
namespace VolumeName = quillmar::Platform::VolumeName;

namespace {

TEST(VolumeName, MountTableEntriesAreFoundByIdOrElseByDeviceAndPlace) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "garbage line\n"
        "31 22 8:2 / /home rw shared:2 master:1 - ext4 /dev/sda2 rw\n"
        "40 31 8:3 / /media/My\\040Disk rw - vfat /dev/sdb\\0401 rw\n"
        "41 22 8:1 /srv /home/bound rw - ext4 /dev/sda1 rw\n";
    const auto byId = VolumeName::findMount(table, "/anything", 40ull, 0, 0);
    ASSERT_TRUE(byId.has_value());
    EXPECT_EQ(byId->mountPoint, "/media/My Disk");
    EXPECT_EQ(byId->source, "/dev/sdb 1");
    EXPECT_EQ(byId->major, 8u);
    EXPECT_EQ(byId->minor, 3u);
    EXPECT_FALSE(VolumeName::findMount(table, "/home/a", 99ull, 8, 2).has_value()) << "an unknown id matches nothing";

    // Without mount ids: the entry of the same device whose place holds the path, the deepest one.
    struct Case {
        const char* path;
        unsigned major, minor;
        const char* mountPoint;  // empty: none
    } cases[] = {
        {"/home/ann/code", 8, 2, "/home"},
        {"/home/bound/x", 8, 1, "/home/bound"},
        {"/homeless", 8, 1, "/"},
        {"/homeless", 8, 2, ""},
        {"/media/My Disk/photos", 8, 3, "/media/My Disk"},
    };
    for (const Case& c : cases) {
        const auto found = VolumeName::findMount(table, c.path, std::nullopt, c.major, c.minor);
        EXPECT_EQ(found ? found->mountPoint : "", c.mountPoint) << c.path;
    }
}

TEST(VolumeName, LabelsAreDecodedAsUdevWritesThem) {
    EXPECT_EQ(VolumeName::decodedLabel("Work\\x20Disk"), "Work Disk");
    EXPECT_EQ(VolumeName::decodedLabel("a\\x2fb"), "a/b");
    EXPECT_EQ(VolumeName::decodedLabel("plain"), "plain");
    EXPECT_EQ(VolumeName::decodedLabel("cut\\x2"), "cut\\x2");
}

// A fake system whose mount table names the real mount of a temporary folder.
struct VolumeNameOfPath : ::testing::Test {
    TempDir root;
    TempDir folder;

    void SetUp() override { SystemRoot::setRootForTesting(root.path()); }
    void TearDown() override { SystemRoot::setRootForTesting(""); }

    void writeMountTable(const std::string& mountPoint) {
        struct statx status {};
        ASSERT_EQ(::statx(AT_FDCWD, folder.path().c_str(), 0, STATX_MNT_ID, &status), 0);
        if ((status.stx_mask & STATX_MNT_ID) == 0) GTEST_SKIP() << "This kernel gives no mount ids.";
        writeFile(root / "proc/self/mountinfo",
                  "1 0 0:1 / / rw - rootfs rootfs rw\n" + std::to_string(status.stx_mnt_id) + " 1 259:7 / " +
                      mountPoint + " rw - ext4 /dev/fakedisk rw\n");
        writeFile(root / "dev/fakedisk", "");
    }
};

TEST_F(VolumeNameOfPath, ALabelLeadingToTheSourceNamesTheVolume) {
    writeMountTable("/data");
    if (IsSkipped()) return;
    makeDirs(root / "dev/disk/by-label");
    std::filesystem::create_symlink("../../other", root / "dev/disk/by-label/Other");
    std::filesystem::create_symlink("../../fakedisk", root / "dev/disk/by-label/Work\\x20Disk");
    EXPECT_EQ(VolumeName::of(folder.path()), "Work Disk");
}

TEST_F(VolumeNameOfPath, WithoutALabelTheMountPointNamesIt) {
    writeMountTable("/srv/my\\040data");
    if (IsSkipped()) return;
    EXPECT_EQ(VolumeName::of(folder.path()), "Volume at /srv/my data");
    EXPECT_EQ(VolumeName::of(folder / "missing"), std::nullopt);
}

}  // namespace
