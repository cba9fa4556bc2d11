/*
 * Runs the command-line program without arguments, expecting status 0 and output that begins with
 * its usage heading.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace quillmar::testing;

TEST(CommandLine, NoArgumentsPrintTheUsageText) {
    const auto result = runProgram(quillmarBinary(), {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("quillmar — disk care for developers\n\n", 0), 0u);
}
