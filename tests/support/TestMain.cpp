// Every test program starts with HOME pointing at a fresh temporary folder, so nothing a test
// does can read or remove the real user's files.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    char pattern[] = "/tmp/quillmar-test-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr) return 2;
    chmod(folder, 0755);  // unprivileged test children must reach their fixtures
    const std::string home = std::string(folder) + "/home";
    quillmar::testing::makeDirs(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // The other user folders follow HOME by their defaults, also where a test moves HOME.
    for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) unsetenv(variable);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    quillmar::testing::removeAll(folder);
    return status;
}
