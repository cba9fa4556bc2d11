/*
 * Checks that system locations and tool paths can be moved under a test root, and that a tool
 * placed there really runs. The root is shared static state, so the fixture clears it after each
 * test.
 */
#include <gtest/gtest.h>

#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

struct SystemRootTest : ::testing::Test {
    void TearDown() override { SystemRoot::setRootForTesting(""); }
};

TEST_F(SystemRootTest, LocationsAreThemselvesUntilATestRootIsSet) {
    EXPECT_EQ(SystemRoot::path(SystemRoot::Location::applications), "/Applications");
    EXPECT_EQ(SystemRoot::root(), "");

    struct Case { std::string root; std::string_view location; std::string expected; };
    // Trailing slashes on the root are dropped before joining, so "/tmp/fake//" with
    // "/Library/Caches" gives a single slash. Relative and empty locations pass through unchanged.
    const Case cases[] = {
        {"/tmp/fake", SystemRoot::Location::applications, "/tmp/fake/Applications"},
        {"/tmp/fake/", SystemRoot::Tool::launchctl, "/tmp/fake/bin/launchctl"},
        {"/tmp/fake//", "/Library/Caches", "/tmp/fake/Library/Caches"},
        {"/", "/Library", "/Library"},
        {"/tmp/fake", "relative/place", "relative/place"},
        {"/tmp/fake", "", ""},
    };
    for (const auto& item : cases) {
        SystemRoot::setRootForTesting(item.root);
        EXPECT_EQ(SystemRoot::path(item.location), item.expected) << item.root << " " << item.location;
    }
}

TEST_F(SystemRootTest, AToolUnderTheRootRunsAndAMissingOneIs127) {
    testing::TempDir root;
    testing::writeScript(root.path() + "/bin/launchctl", "echo fake \"$@\"\n");
    SystemRoot::setRootForTesting(root.path());
    const auto ran = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::launchctl), {"list"}, std::nullopt, 30);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.stdout, "fake list\n");
    // No tmutil script was written under the root, so starting it fails with 127, the shell's
    // status for a command not found.
    EXPECT_EQ(ChildProcess::run(SystemRoot::path(SystemRoot::Tool::tmutil), {}, std::nullopt, 30).status, 127);
}

}  // namespace
}  // namespace quillmar
