/*
 * Seeds browser traces below Paths::home(), runs Privacy::scan() over them and checks the titles,
 * tiers, actions, ids and warnings of the items that come back. The fixture deletes the home's
 * Library folder after each test, so the home has to be a throwaway one. Two tests also start a
 * copy of /bin/sleep from a path that looks like a browser's. They poll Privacy::runningBrowsers()
 * until it shows up, scan while it is alive, and kill and reap it before judging the results.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Paths.h"
#include "Platform/RunningApps.h"
#include "Protection/Privacy.h"
#include "TestSupport.h"

extern char** environ;

namespace quillmar {
namespace {

// Returns a pointer into the caller's vector, so the scan result must stay in a local for as long
// as the item is used. The first match wins, and null means no item has that title.
const CleanItem* find(const std::vector<CleanItem>& items, const std::string& title) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const CleanItem& i) { return i.title == title; });
    return found == items.end() ? nullptr : &*found;
}

class PrivacyTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so leftovers cannot change the next test's items. It covers
    // Library only; a test that writes elsewhere in the home cleans up itself.
    void TearDown() override { testing::removeAll(Paths::home() + "/Library"); }
    std::string library(const std::string& relative) { return Paths::home() + "/Library/" + relative; }
};

TEST_F(PrivacyTest, BrowserTracesBecomeItemsWithTheirTiersAndActions) {
    const std::string brave = library("Application Support/BraveSoftware/Brave-Browser");
    testing::writeFileOfSize(brave + "/Profile 2/History", 20000);
    testing::writeFileOfSize(brave + "/Profile 2/Cookies-journal", 100);
    // Visited Links alone has to be enough for a history item, as Default gets no History file.
    // Titles of the Default profile leave out the profile name, unlike those of Profile 2.
    testing::writeFileOfSize(brave + "/Default/Visited Links", 5000);
    testing::writeFile(brave + "/Default/Cookies-journal", "");
    testing::writeFileOfSize(library("Caches/BraveSoftware/Brave-Browser/Default/Cache/data_1"), 9000);
    testing::writeFileOfSize(library("Application Support/Comet/Default/History"), 5000);
    testing::writeFileOfSize(library("Caches/Comet/Default/x"), 5000);
    // A profile folder without a cookie store, the counterpart to xyz.default: only the latter may
    // give a cookies item.
    testing::makeDirs(library("Application Support/Firefox/Profiles/abc.default/empty"));
    testing::writeFileOfSize(library("Application Support/Firefox/Profiles/xyz.default/cookies.sqlite"), 8192);
    testing::writeFileOfSize(library("Safari/History.db"), 8192);
    testing::writeFileOfSize(library("Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.RecentDocuments.sfl2"), 600);
    testing::writeFileOfSize(library("Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments/a.sfl2"), 600);
    testing::writeFile(library("Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments/notes.txt"), "x");

    const auto items = Privacy::scan();
    const CleanItem* history = find(items, "Brave · Profile 2 browsing history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->tier, Tier::careful);
    EXPECT_EQ(history->group, "Brave");
    EXPECT_EQ(history->category, Category::privacy);
    // The id is made of the kind and the profile folder, with no size or date in it, which lets it
    // stay equal across scans.
    EXPECT_EQ(history->id, "privacy:history:" + brave + "/Profile 2");
    // as<>() gives null for another kind of action, so this has to stop the test before the next
    // line dereferences it.
    ASSERT_NE(history->action.as<CleanAction::Trash>(), nullptr);
    EXPECT_EQ(history->action.as<CleanAction::Trash>()->paths, std::vector<std::string>{brave + "/Profile 2/History"});
    EXPECT_TRUE(history->lastUsed.has_value());

    const CleanItem* cookies = find(items, "Brave · Profile 2 cookies");
    ASSERT_NE(cookies, nullptr);
    // Sizes count disk space, not length: the 100-byte journal takes one 4096-byte block. This
    // needs a file system with 4 KiB blocks.
    EXPECT_EQ(cookies->size, 4096u);
    EXPECT_EQ(find(items, "Brave cookies"), nullptr) << "an empty journal is no trace";
    ASSERT_NE(find(items, "Brave browsing history"), nullptr);
    const CleanItem* cache = find(items, "Brave cache");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->tier, Tier::safe);
    ASSERT_NE(cache->action.as<CleanAction::DeleteContents>(), nullptr);
    EXPECT_NE(find(items, "Comet browsing history"), nullptr);
    EXPECT_EQ(find(items, "Comet cache"), nullptr);
    EXPECT_NE(find(items, "Firefox cookies · xyz.default"), nullptr);
    EXPECT_EQ(find(items, "Firefox cookies · abc.default"), nullptr);
    const CleanItem* recents = find(items, "Recent documents, apps and servers");
    ASSERT_NE(recents, nullptr);
    EXPECT_EQ(recents->tier, Tier::review);
    ASSERT_NE(recents->action.as<CleanAction::Delete>(), nullptr);
    // The RecentDocuments list and the ApplicationRecentDocuments folder give two paths together,
    // so notes.txt adds none of its own. With several paths behind it, the item has no single path
    // to show.
    EXPECT_EQ(recents->action.as<CleanAction::Delete>()->paths.size(), 2u);
    EXPECT_FALSE(recents->path.has_value());
    // Holds only while none of the seeded browsers is running on the machine.
    for (const auto& item : items) EXPECT_TRUE(item.warnings.empty()) << item.title;
    // Ids stay the same from scan to scan, so a selection survives a rescan. (Sizes are not
    // compared: a file's block count can grow when the kernel writes it back.)
    auto ids = [](const std::vector<CleanItem>& list) {
        std::vector<std::string> result;
        for (const auto& item : list) result.push_back(item.id);
        return result;
    };
    // Comparing the vectors checks the order of the items as well as their ids.
    EXPECT_EQ(ids(Privacy::scan()), ids(items));
}

TEST_F(PrivacyTest, ARunningBrowserPutsItsWarningOnEveryItemOfIt) {
    testing::writeFileOfSize(library("Safari/History.db"), 8192);
    testing::writeFileOfSize(library("Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies"), 300);
    testing::writeFileOfSize(library("Containers/com.apple.Safari/Data/Library/Caches/x"), 3000);
    testing::writeFileOfSize(library("Application Support/com.apple.sharedfilelist/x.RecentServers.sfl2"), 600);

    // A program of ours started from a bundle named as Safari's.
    testing::TempDir apps;
    const std::string executable = apps / "Safari.app/Contents/MacOS/Safari";
    testing::makeDirs(apps / "Safari.app/Contents/MacOS");
    // A real copy, because a symlink would make the kernel report /bin/sleep as the executable.
    // The target folder must exist first.
    std::filesystem::copy_file("/bin/sleep", executable);
    testing::writeFile(apps / "Safari.app/Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                       "<string>com.apple.Safari</string></dict></plist>");
    pid_t pid = 0;
    // The 30 seconds limit how long the process lives if the test dies before killing it.
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ), 0);
    bool seen = false;
    // The new process may not be visible at once: up to 100 tries 50 ms apart, about 5 seconds,
    // ending at the first sighting.
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = Privacy::runningBrowsers().count("Safari") > 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto items = Privacy::scan();
    // Killing and reaping come before the assertion on seen, since a failed ASSERT returns at once
    // and would leave the process behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(seen);

    const std::vector<std::string> warning{"Safari is open. Quit it first, or it will keep using these files."};
    int safariItems = 0;
    for (const auto& item : items) {
        if (item.group == "Safari") {
            ++safariItems;
            EXPECT_EQ(item.warnings, warning) << item.title;
        } else {
            EXPECT_TRUE(item.warnings.empty()) << item.title;
        }
    }
    // One item for each seeded Safari trace: history, cookies and cache. Without the count, the
    // loop would pass even if no Safari item were found.
    EXPECT_EQ(safariItems, 3);
    EXPECT_NE(find(items, "Recent documents, apps and servers"), nullptr);
}

TEST_F(PrivacyTest, ABrowserRunningFromItsExecutableHereCarriesTheWarning) {
    const std::string chrome = Paths::home() + "/.config/google-chrome/Default";
    testing::writeFileOfSize(chrome + "/History", 8192);
    testing::TempDir opt;
    const std::string executable = opt / "google/chrome/chrome";
    testing::makeDirs(opt / "google/chrome");
    std::filesystem::copy_file("/bin/sleep", executable);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ), 0);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = Privacy::runningBrowsers().count("Chrome") > 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto items = Privacy::scan();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // TearDown does not reach .config, so it goes here, ahead of the ASSERTs that could leave the
    // test early.
    testing::removeAll(Paths::home() + "/.config");
    ASSERT_TRUE(seen);
    EXPECT_EQ(Privacy::runningBrowsers().count("Chrome Beta"), 0u);
    const CleanItem* history = find(items, "Chrome browsing history");
    ASSERT_NE(history, nullptr);
    // Compares the whole list, so a second or repeated warning fails too.
    EXPECT_EQ(history->warnings,
              std::vector<std::string>{"Chrome is open. Quit it first, or it will keep using these files."});
}

}  // namespace
}  // namespace quillmar
