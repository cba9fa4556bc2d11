// System junk on a fixture home: app caches in and out of use, web caches, logs, the Trash,
// mail attachments, device backups (property lists written here in both formats), installers
// and broken preference files, with the 512 KiB floor.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "Format.h"
#include "Paths.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApps.h"
#include "Platform/Trash.h"
#include "Storage/Locations.h"
#include "ActivityLog.h"
#include "Storage/PackageCaches.h"
#include "Storage/SystemJunk.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Scan items for files and folders carry their absolute path as id, so tests use this helper both
// to write a fixture and to look up the item expected for it.
std::string home(const std::string& relative) { return testHome() + "/" + relative; }

// Removes what the test home contains but keeps the home folder itself, so paths built from
// testHome() stay usable afterwards.
void wipeHome() {
    for (const auto& entry : Paths::children(testHome())) removeAll(entry);
}

// Returns a pointer into the caller's vector, or nullptr when no item has that id. The vector must
// outlive the pointer, which is why tests keep the scan result in a local before reading fields.
// The id is compared exactly, case included.
const CleanItem* find(const std::vector<CleanItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

enum class PlistFormat { xml, binary };

// A dictionary property list written with libplist; dates in seconds since 2001-01-01.
std::string plistBytes(const std::map<std::string, std::string>& strings,
                       const std::map<std::string, int32_t>& dates, PlistFormat format) {
    // The dictionary takes ownership of each node set into it, so the single plist_free(root)
    // below releases the strings and dates as well.
    plist_t root = plist_new_dict();
    for (const auto& [key, value] : strings) plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str()));
    for (const auto& [key, seconds] : dates) plist_dict_set_item(root, key.c_str(), plist_new_date(seconds, 0));
    char* data = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::xml) {
        plist_to_xml(root, &data, &length);
    } else {
        plist_to_bin(root, &data, &length);
    }
    // The length must be passed because the binary format holds zero bytes, where a plain C string
    // constructor would stop. The copy is made before libplist's buffer is freed.
    std::string bytes(data, length);
    std::free(data);
    plist_free(root);
    return bytes;
}

class SystemJunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        wipeHome();
        SystemJunk::setApplicationsFolderForTesting(applications.path());
    }
    // The folder override is static state that outlives the fixture, so it is put back here,
    // before the applications member is destroyed. Otherwise later tests would scan a folder that
    // belonged to this one.
    void TearDown() override {
        SystemJunk::setApplicationsFolderForTesting("/Applications");
        wipeHome();
    }
    TempDir applications;
};

// ---------------------------------------------------------------------------------------------
// Small rules

TEST(SystemJunkRules, CoveredElsewhereIsExact) {
    EXPECT_TRUE(SystemJunk::coveredElsewhere("Homebrew"));
    EXPECT_TRUE(SystemJunk::coveredElsewhere("com.apple.dt.Xcode"));
    // Matching is case-sensitive and takes the whole name: neither a lowercase spelling nor a
    // longer name with the same beginning counts as covered. The UserCaches test relies on the
    // lowercase one being offered.
    EXPECT_FALSE(SystemJunk::coveredElsewhere("homebrew"));
    EXPECT_FALSE(SystemJunk::coveredElsewhere("Homebrew2"));
}

// The key keeps letters only, lowercased, including accented and Cyrillic ones. Digits, spaces,
// punctuation and bytes that are not valid UTF-8 drop out, so "Zoë_2-Beta" becomes "zoëbeta", and
// text without letters gives an empty key.
TEST(SystemJunkRules, LetterKeys) {
    const std::pair<std::string, std::string> cases[] = {
        {"Firefox 120.0", "firefox"},
        {"Zoë_2-Beta", "zoëbeta"},
        {"ÉCRIVAIN", "écrivain"},
        {"Данные 3", "данные"},
        {"12 34 !!", ""},
        {"bad\xFFname", "badname"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(SystemJunk::letterKey(text), key) << text;
}

TEST(SystemJunkRules, DisplayNames) {
    // No app can be looked up by bundle id on this platform, so names stay as they are.
    EXPECT_EQ(SystemJunk::displayName("com.example.app"), "com.example.app cache");
    EXPECT_EQ(SystemJunk::displayName("thing"), "thing cache");
}

TEST(SystemJunkRules, EnclosingBundle) {
    using Platform::RunningApps::enclosingBundle;
    EXPECT_EQ(enclosingBundle("/Applications/Foo.app/Contents/MacOS/foo"), "/Applications/Foo.app");
    // With nested bundles the innermost one is the answer, so a helper process is attributed to
    // Helper.app and not to Outer.app.
    EXPECT_EQ(enclosingBundle("/A/Outer.app/Contents/Frameworks/Helper.app/Contents/MacOS/helper"),
              "/A/Outer.app/Contents/Frameworks/Helper.app");
    EXPECT_EQ(enclosingBundle("/usr/bin/foo"), std::nullopt);
    // A path that merely ends in .app, or has something other than Contents below it, is not taken
    // as running from a bundle.
    EXPECT_EQ(enclosingBundle("/opt/x.app"), std::nullopt);
    EXPECT_EQ(enclosingBundle("/opt/x.app/bin/x"), std::nullopt);
}

TEST(SystemJunkRules, PropertyListDatesCountFrom2001) {
    for (const auto format : {PlistFormat::xml, PlistFormat::binary}) {
        const auto document = Platform::PropertyList::Document::parse(
            plistBytes({{"Device Name", "Phone"}}, {{"Last Backup Date", 700'000'000}}, format));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->string("Device Name"), "Phone");
        // Lookups are typed: asking for a date as a string gives nullopt, not its text form.
        EXPECT_EQ(document->string("Last Backup Date"), std::nullopt);
        ASSERT_TRUE(document->date("Last Backup Date"));
        // 978,307,200 is the Unix time of 2001-01-01 00:00 UTC, the zero point of property list
        // dates. The stored 700,000,000 seconds must therefore come back as 1,678,307,200.
        EXPECT_EQ(std::chrono::system_clock::to_time_t(*document->date("Last Backup Date")), 978'307'200 + 700'000'000);
    }
}

TEST(SystemJunkRules, BrokenPreferenceJudgement) {
    const std::string xml = plistBytes({{"k", "v"}}, {}, PlistFormat::xml);
    const std::string binary = plistBytes({{"k", "v"}}, {}, PlistFormat::binary);
    // Starts with the little-endian byte order mark, then widens each byte with a zero high byte.
    // That is valid UTF-16 only because the XML made from "k" and "v" is plain ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : xml) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // Pairs file bytes with whether they count as broken. Empty, cut-off and meaningless content
    // is broken. XML with or without a byte order mark, UTF-16, binary and the old brace or
    // parenthesis style are not, even after leading white space. A bare "bplist00" or "<plist"
    // beginning is not enough to pass.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {xml, false},
        {"\xEF\xBB\xBF" + xml, false},
        {utf16, false},
        {binary, false},
        {binary.substr(0, binary.size() / 2), true},
        {xml.substr(0, xml.size() / 2), true},
        {"{ key = value; }", false},
        {"  \n\t( one, two )", false},
        {"\xEF\xBB\xBF {a = b;}", false},
        {std::string(10'000, 'z'), true},
        {"<plist version=\"1.0\"><dict><key>a</key>", true},
        {"bplist00garbage", true},
    };
    for (const auto& [bytes, broken] : cases)
        EXPECT_EQ(SystemJunk::isBrokenPreference(bytes), broken) << bytes.substr(0, 40);
}

// ---------------------------------------------------------------------------------------------
// The scan

TEST_F(SystemJunkTest, UserCaches) {
    // Every blob here is 600,000 bytes, above the 524,288-byte floor, so an item missing from the
    // result was left out by a rule and not for its size. Homebrew and homebrew must be two
    // folders, which needs a case-sensitive file system.
    writeFileOfSize(home("Library/Caches/Homebrew/blob"), 600'000);
    writeFileOfSize(home("Library/Caches/homebrew/blob"), 600'000);
    writeFileOfSize(home("Library/Caches/com.example.tool/blob"), 600'000);
    writeFileOfSize(home("Library/Caches/loose-file"), 600'000);
    TempDir elsewhere;
    writeFileOfSize(elsewhere / "blob", 600'000);
    // The link points to a folder outside the home that is itself big enough to be offered.
    // Following it would let a clean reach files elsewhere, so the scan must pass it over.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), home("Library/Caches/linked").c_str()), 0);

    const auto items = SystemJunk::scan(nullptr);
    EXPECT_EQ(find(items, home("Library/Caches/Homebrew")), nullptr);
    EXPECT_EQ(find(items, home("Library/Caches/loose-file")), nullptr);
    EXPECT_EQ(find(items, home("Library/Caches/linked")), nullptr);
    const CleanItem* lower = find(items, home("Library/Caches/homebrew"));
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->title, "homebrew cache");
    EXPECT_EQ(lower->category, Category::appCaches);
    EXPECT_EQ(lower->group, "User caches");
    EXPECT_EQ(lower->tier, Tier::safe);
    EXPECT_EQ(lower->explanation, "Files an app saved to load faster. The app recreates what it needs.");
    // The action targets what the folder holds and not the folder itself.
    EXPECT_EQ(lower->action, (CleanAction{CleanAction::DeleteContents{home("Library/Caches/homebrew")}}));
    ASSERT_NE(find(items, home("Library/Caches/com.example.tool")), nullptr);
    EXPECT_EQ(find(items, home("Library/Caches/com.example.tool"))->title, "com.example.tool cache");
}

TEST_F(SystemJunkTest, CachesOfARunningAppAreInUse) {
    // A bundle whose executable is a copy of sleep, started for the length of the test.
    const std::string bundle = applications / "Runner.app";
    // The identifier has a capital E while the cache folders below are all lowercase, so the test
    // also proves that running apps are matched to caches without regard to case.
    writeFile(bundle + "/Contents/Info.plist",
              plistBytes({{"CFBundleIdentifier", "com.Example.Runner"}}, {}, PlistFormat::binary));
    makeDirs(bundle + "/Contents/MacOS");
    const std::string executable = bundle + "/Contents/MacOS/runner";
    std::system(("/bin/cp /bin/sleep '" + executable + "'").c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but replace itself with the copied program. If that fails it leaves
    // through _exit, which skips the exit handlers and buffered output inherited from the test
    // process.
    if (child == 0) {
        ::execl(executable.c_str(), "runner", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the child runs the copied program.
    bool running = false;
    // Polls up to 200 times with 10 ms pauses, about two seconds. The process id alone is not
    // enough: between fork and exec the child still runs the test program, so the executable path
    // has to match too.
    for (int i = 0; i < 200 && !running; ++i) {
        for (const auto& app : Platform::RunningApps::list())
            if (app.pid == child && app.executable == executable) running = true;
        if (!running) ::usleep(10'000);
    }

    writeFileOfSize(home("Library/Caches/com.example.runner/blob"), 600'000);
    // The helper's cache belongs to the running app as well, because its name is the app's
    // identifier followed by a dot and more. The third folder shares only "com.example." and must
    // stay Safe.
    writeFileOfSize(home("Library/Caches/com.example.runner.helper/blob"), 600'000);
    writeFileOfSize(home("Library/Caches/com.example.other/blob"), 600'000);
    // Both results are taken while the child is alive, since they depend on the list of running
    // processes.
    const auto ids = SystemJunk::runningBundleIDs();
    const auto items = SystemJunk::scan(nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // Assertions wait until the child has been killed and reaped. A failing ASSERT returns from
    // the test at once, and placed earlier it would leave the process behind.
    ASSERT_TRUE(running);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "com.Example.Runner"), ids.end());
    for (const char* name : {"com.example.runner", "com.example.runner.helper"}) {
        const CleanItem* item = find(items, home(std::string("Library/Caches/") + name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->tier, Tier::review) << name;
        EXPECT_EQ(item->explanation,
                  "Cache of an app that is running now. Quit it first, or it may rewrite the cache straight away.");
    }
    EXPECT_EQ(find(items, home("Library/Caches/com.example.other"))->tier, Tier::safe);
}

TEST_F(SystemJunkTest, WebCachesOfAppsButNotOfEditors) {
    // Cursor and Chat have the same GPUCache layout and size, so only the folder name can explain
    // why one is left out and the other offered.
    writeFileOfSize(home("Library/Application Support/Cursor/GPUCache/blob"), 600'000);
    writeFileOfSize(home("Library/Application Support/Chat/GPUCache/blob"), 600'000);
    writeFileOfSize(home("Library/Application Support/Chat/Service Worker/CacheStorage/blob"), 600'000);
    writeFile(home("Library/Application Support/file.txt"), "x");
    const auto items = SystemJunk::scan(nullptr);
    EXPECT_EQ(find(items, home("Library/Application Support/Cursor/GPUCache")), nullptr);
    const CleanItem* gpu = find(items, home("Library/Application Support/Chat/GPUCache"));
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->title, "Chat · GPUCache");
    EXPECT_EQ(gpu->group, "App web caches");
    EXPECT_EQ(gpu->explanation, "Web content cache kept by Chat. It refills as you use the app.");
    // A web cache may sit more than one level below the app's folder, and is then an item of its
    // own with its full path as id.
    EXPECT_NE(find(items, home("Library/Application Support/Chat/Service Worker/CacheStorage")), nullptr);
}

TEST_F(SystemJunkTest, LogsAndCrashReports) {
    writeFileOfSize(home("Library/Logs/DiagnosticReports/a.crash"), 600'000);
    // A loose file directly in Logs becomes an item, unlike a loose file in Caches. Its action
    // deletes the file itself, while the crash report folder has only its contents deleted.
    writeFileOfSize(home("Library/Logs/install.log"), 600'000);
    const auto items = SystemJunk::scan(nullptr);
    const CleanItem* crashes = find(items, home("Library/Logs/DiagnosticReports"));
    ASSERT_NE(crashes, nullptr);
    EXPECT_EQ(crashes->title, "Crash reports");
    EXPECT_EQ(crashes->category, Category::logs);
    EXPECT_EQ(crashes->action, (CleanAction{CleanAction::DeleteContents{home("Library/Logs/DiagnosticReports")}}));
    const CleanItem* file = find(items, home("Library/Logs/install.log"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title, "install.log logs");
    EXPECT_EQ(file->action, (CleanAction{CleanAction::Delete{{home("Library/Logs/install.log")}}}));
    EXPECT_EQ(file->explanation, "Log files written by apps and macOS. Only useful when debugging a problem.");
}

TEST_F(SystemJunkTest, TrashAndMail) {
    const std::string trash = Platform::Trash::filesFolder(Paths::home());
    makeDirs(trash);
    // The temporary vector lives until the comparison is done, and the pointer is only compared
    // with nullptr. Keep the vector in a local before reading an item's fields.
    EXPECT_EQ(find(SystemJunk::scan(nullptr), "trash"), nullptr);  // an empty Trash

    writeFileOfSize(trash + "/old.bin", 600'000);
    writeFileOfSize(home("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/a.pdf"), 600'000);
    const auto items = SystemJunk::scan(nullptr);
    const CleanItem* bin = find(items, "trash");
    ASSERT_NE(bin, nullptr);
    // The Trash has the fixed id "trash", so callers can find it without knowing where the
    // platform keeps it. The real folder is in the path and the action.
    EXPECT_EQ(bin->path, trash);
    EXPECT_EQ(bin->title, "Trash");
    EXPECT_EQ(bin->category, Category::trash);
    EXPECT_EQ(bin->explanation, "Files you already moved to the Trash.");
    EXPECT_EQ(bin->action, (CleanAction{CleanAction::DeleteContents{trash}}));
    const CleanItem* mail = find(items, home("Library/Containers/com.apple.mail/Data/Library/Mail Downloads"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->title, "Mail attachment copies");
    EXPECT_EQ(mail->category, Category::mail);
}

TEST(TrashRecords, ARecordGivesTheOriginalPlaceAndTheDeletionDate) {
    // %C3%A9 is the two-byte UTF-8 form of é, so decoding has to work byte by byte. A lone or
    // malformed percent sign, as in the next two checks, is kept as it stands.
    EXPECT_EQ(Platform::Trash::percentDecode("/home/a/my%20notes%20%C3%A9.txt"), "/home/a/my notes \u00e9.txt");
    EXPECT_EQ(Platform::Trash::percentDecode("/a/100%"), "/a/100%");
    EXPECT_EQ(Platform::Trash::percentDecode("/a/%zz"), "/a/%zz");
    // Only a full date and time without a zone is accepted. A date alone gives nothing, and
    // neither does a trailing Z.
    for (const char* bad : {"", "2026-12-18", "yesterday", "2026-12-18T10:00:00Z"})
        EXPECT_EQ(Platform::Trash::deletionDateFromText(bad), std::nullopt) << bad;
    EXPECT_TRUE(Platform::Trash::deletionDateFromText("2026-12-18T10:00:00"));
}

// Regression: right after a clean moved files to the Trash, the Trash was offered as Safe and
// ticked, one click from deleting what had just been moved there, without saying what it held.
TEST_F(SystemJunkTest, TheTrashAsksForALookWhileItHoldsOurRecentMoves) {
    // This is the Trash's top folder, with files/ for the content and info/ for the records, while
    // the previous test used filesFolder, which is the content part alone.
    const std::string trash = Platform::Trash::folder(Paths::home());
    const auto now = std::chrono::system_clock::now();
    // Writes the date as local time without a zone, the form a .trashinfo record uses. The text
    // has 19 characters, which fits the 32-byte buffer with its ending zero.
    const auto localText = [](Date date) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        return std::string(text);
    };
    // Puts a file in the Trash together with its record; the two belong together through the
    // shared name. A second call with the same name replaces both, which the last step uses to
    // change the date without adding an item.
    const auto put = [&](const std::string& name, uint64_t size, const std::string& from, Date when) {
        writeFileOfSize(trash + "/files/" + name, size);
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + Platform::Trash::percentEncode(from) + "\nDeletionDate=" + localText(when) + "\n");
    };
    // Encodes one activity log entry that says Quillmar moved these paths. The list must not be
    // empty, because its first path becomes the item id. Callers write the result over the whole
    // log, so each step starts from a single entry.
    const auto history = [&](const std::vector<std::string>& moved, Date when) {
        ActionResult entry;
        entry.itemID = moved.front();
        entry.title = "Moved";
        entry.category = Category::trash;
        entry.size = 1;
        entry.ok = true;
        entry.date = when;
        entry.trashed = moved;
        return ActivityLog::encodeLine(entry) + "\n";
    };
    // Returns a copy of the item, since the scanned vector is gone when the lambda returns. No
    // Trash item gives nullopt.
    const auto trashItem = [&] {
        const auto items = SystemJunk::scan(nullptr);
        const CleanItem* bin = find(items, "trash");
        return bin ? std::optional<CleanItem>(*bin) : std::nullopt;
    };

    // Only what the user trashed: Safe, with what it holds listed.
    put("own.txt", 700'000, home("Documents/own.txt"), now);
    auto bin = trashItem();
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->tier, Tier::safe);
    EXPECT_EQ(bin->explanation, "Files you already moved to the Trash.");
    // Sizes are in decimal units, so 700,000 bytes reads 700 KB, and the original folder is
    // shortened to ~ for the home.
    EXPECT_EQ(bin->warnings, (std::vector<std::string>{"Holds 1 item:", "own.txt, 700 KB, from ~/Documents."}));

    // A move of ours from today: Review, and the listing says which are ours, largest first.
    put("report.pdf", 2'000'000, home("Work/report.pdf"), now);
    // The log entry names the path that report.pdf's record gives as its origin. own.txt has a
    // record from the same moment but no log entry, so it does not count as moved by Quillmar.
    writeFile(ActivityLog::file(), history({home("Work/report.pdf")}, now));
    bin = trashItem();
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->tier, Tier::review);
    EXPECT_EQ(bin->explanation,
              "Quillmar moved items here in the last 7 days. Look at what it holds before you empty it: "
              "emptying the Trash deletes them for good.");
    EXPECT_EQ(bin->warnings, (std::vector<std::string>{"Holds 2 items, 1 of them moved here by Quillmar in the last 7 days:",
                                                       "report.pdf, 2 MB, from ~/Work.",
                                                       "own.txt, 700 KB, from ~/Documents."}));

    // The same move eight days ago no longer holds the Trash back.
    const Date old = now - std::chrono::hours(24 * 8);
    // Eight days is just outside the seven-day window. The record and the log are both given the
    // old date, so neither can still mark the move as recent, and the Trash goes back to Safe
    // although it holds the same two files.
    put("report.pdf", 2'000'000, home("Work/report.pdf"), old);
    writeFile(ActivityLog::file(), history({home("Work/report.pdf")}, old));
    bin = trashItem();
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->tier, Tier::safe);
}

TEST_F(SystemJunkTest, DeviceBackups) {
    const std::string root = home("Library/Application Support/MobileSync/Backup/");
    writeFileOfSize(root + "xml/blob", 600'000);
    // Date 0 is the property list zero point, 2001-01-01, so lastUsed must be 978,307,200 in Unix
    // time and not the blob's fresh modification time.
    writeFile(root + "xml/Info.plist",
              plistBytes({{"Device Name", "Ana's iPhone"}}, {{"Last Backup Date", 0}}, PlistFormat::xml));
    writeFileOfSize(root + "binary/blob", 600'000);
    writeFile(root + "binary/Info.plist", plistBytes({{"Device Name", "iPad"}}, {}, PlistFormat::binary));
    writeFileOfSize(root + "none/blob", 600'000);
    // Without an Info.plist the age comes from the files. The extra hour puts the blob 262,800
    // seconds back, a little over three days, so the count of whole days stays at 3 however long
    // the scan takes.
    setModTime(root + "none/blob", std::time(nullptr) - 3 * 86'400 - 3'600);

    const auto items = SystemJunk::scan(nullptr);
    const CleanItem* xml = find(items, root + "xml");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->title, "Ana's iPhone backup");
    EXPECT_EQ(xml->category, Category::iosBackups);
    EXPECT_EQ(xml->tier, Tier::careful);
    ASSERT_TRUE(xml->lastUsed);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*xml->lastUsed), 978'307'200);  // 2001-01-01
    // A backup goes to the Trash instead of being deleted outright, so a mistaken clean can still
    // be undone.
    EXPECT_EQ(xml->action, (CleanAction{CleanAction::Trash{{root + "xml"}}}));

    const CleanItem* none = find(items, root + "none");
    ASSERT_NE(none, nullptr);
    // With no name to read, "Device" takes its place in both the title and the explanation.
    EXPECT_EQ(none->title, "Device backup");
    EXPECT_EQ(none->explanation,
              "A local backup of Device from 3 days ago. It may be the only backup if iCloud Backup is off.");
    EXPECT_EQ(find(items, root + "binary")->title, "iPad backup");
}

TEST_F(SystemJunkTest, InstallersInDownloadsAndApplications) {
    makeDirs(applications / "Firefox.app");
    makeDirs(applications / "Go.app");                 // a two-letter key never matches
    makeDirs(applications / "Install Zoom.app");       // never used for matching
    makeDirs(applications / "Install macOS Sonoma.app");
    writeFileOfSize(applications / "Install macOS Sonoma.app/Contents/blob", 600'000);
    // The letter key of "Firefox 120.0" is "firefox", the same as that of Firefox.app, so the
    // version number does not prevent the match and the installer becomes Safe.
    writeFileOfSize(home("Downloads/Firefox 120.0.dmg"), 600'000);
    // Its key "goland" begins with "go", the key of Go.app, which would be a false match if such
    // short keys were allowed.
    writeFileOfSize(home("Downloads/GoLand-2024.pkg"), 600'000);
    // The capital extension must still be recognised as an installer. "Install Zoom.app" is no
    // proof that Zoom itself is installed, so the file stays at Review.
    writeFileOfSize(home("Downloads/Zoom.PKG"), 600'000);
    writeFileOfSize(home("Downloads/ab.dmg"), 600'000);
    writeFileOfSize(home("Downloads/movie.mp4"), 600'000);

    EXPECT_TRUE(SystemJunk::installedAppMatches(home("Downloads/Firefox 120.0.dmg")));
    EXPECT_FALSE(SystemJunk::installedAppMatches(home("Downloads/ab.dmg")));
    const auto items = SystemJunk::scan(nullptr);
    const CleanItem* firefox = find(items, home("Downloads/Firefox 120.0.dmg"));
    ASSERT_NE(firefox, nullptr);
    EXPECT_EQ(firefox->title, "Firefox 120.0.dmg");
    EXPECT_EQ(firefox->tier, Tier::safe);
    EXPECT_EQ(firefox->explanation, "An installer for an app that is already in Applications.");
    EXPECT_EQ(firefox->action, (CleanAction{CleanAction::Trash{{home("Downloads/Firefox 120.0.dmg")}}}));
    for (const char* name : {"GoLand-2024.pkg", "Zoom.PKG", "ab.dmg"}) {
        const CleanItem* other = find(items, home(std::string("Downloads/") + name));
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other->tier, Tier::review) << name;
        EXPECT_EQ(other->explanation, "A disk image or installer package you downloaded.");
    }
    EXPECT_EQ(find(items, home("Downloads/movie.mp4")), nullptr);
    // This item comes from the Applications folder and not from Downloads. The blob written inside
    // the bundle is what lifts it over the floor.
    const CleanItem* macOS = find(items, applications / "Install macOS Sonoma.app");
    ASSERT_NE(macOS, nullptr);
    EXPECT_EQ(macOS->tier, Tier::safe);
    EXPECT_EQ(macOS->explanation, "A macOS installer. It can be downloaded again from Apple.");
}

TEST_F(SystemJunkTest, FloorIsInclusive) {
    // These paths need not exist: the sizes are handed in directly, which allows a test at the
    // exact byte. 524,288 bytes, or 512 KiB, stays, and 524,287 is dropped.
    std::vector<Locations::Candidate> candidates{
        PackageCaches::cache("/j/at", "At", "G", Tier::safe, "W."),
        PackageCaches::cache("/j/below", "Below", "G", Tier::safe, "W."),
    };
    const auto items = Locations::itemsAtFloor(
        candidates, {{"/j/at", {524'288, 1, 5}}, {"/j/below", {524'287, 1, 5}}}, SystemJunk::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "/j/at");

    writeFileOfSize(home("Library/Caches/at/blob"), 524'288);
    // On disk the smaller file is a whole 4,096 bytes short, 520,192 in all. One byte less would
    // round up to the floor again if sizes were counted in 4 KiB blocks.
    writeFileOfSize(home("Library/Caches/below/blob"), 524'288 - 4096);
    const auto scanned = SystemJunk::scan(nullptr);
    EXPECT_NE(find(scanned, home("Library/Caches/at")), nullptr);
    EXPECT_EQ(find(scanned, home("Library/Caches/below")), nullptr);
}

TEST_F(SystemJunkTest, BrokenPreferencesComeLastWhateverTheirSize) {
    const std::string prefs = home("Library/Preferences/");
    writeFile(prefs + "empty.plist", "");
    writeFile(prefs + "damaged.plist", std::string(10'000, 'z'));
    writeFile(prefs + "valid.plist", plistBytes({{"a", "b"}}, {}, PlistFormat::xml));
    writeFile(prefs + "binary.plist", plistBytes({{"a", "b"}}, {}, PlistFormat::binary));
    writeFile(prefs + "old.plist", "{ a = b; }");
    // Empty like the broken file above, but without the .plist extension, so it must not be
    // judged. The folder on the next line has the extension and is no file.
    writeFile(prefs + "notes.txt", "");
    makeDirs(prefs + "folder.plist");
    writeFileOfSize(home("Library/Caches/big/blob"), 2'000'000);

    const auto items = SystemJunk::scan(nullptr);
    // The three are the big cache and the empty and damaged files. Both preferences are far below
    // 512 KiB, so the floor does not apply to them, and they follow the ordinary items.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, home("Library/Caches/big"));
    const CleanItem* empty = find(items, prefs + "empty.plist");
    ASSERT_NE(empty, nullptr);
    // An empty file is reported as 4,096 bytes and not as 0, while the damaged one below shows its
    // real 10,000 bytes.
    EXPECT_EQ(empty->size, 4096u);
    EXPECT_EQ(empty->title, "Broken preference · empty.plist");
    EXPECT_EQ(empty->category, Category::systemJunk);
    EXPECT_EQ(empty->group, "Broken preferences");
    EXPECT_EQ(empty->tier, Tier::safe);
    EXPECT_EQ(empty->explanation, "A settings file that cannot be read. The app falls back to defaults either way.");
    EXPECT_FALSE(empty->lastUsed);
    EXPECT_EQ(empty->action, (CleanAction{CleanAction::Trash{{prefs + "empty.plist"}}}));
    ASSERT_NE(find(items, prefs + "damaged.plist"), nullptr);
    EXPECT_EQ(find(items, prefs + "damaged.plist")->size, 10'000u);
}

TEST_F(SystemJunkTest, UnreadablePreferenceIsNotBroken) {
    const std::string path = home("Library/Preferences/locked.plist");
    // An empty file would be judged broken if it could be read, so being offered here would mean a
    // refused read was mistaken for empty content.
    writeFile(path, "");
    ::chmod(path.c_str(), 0);
    // Permission bits do not stop root, so the check has to run without privileges, and is skipped
    // where they cannot be dropped.
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges to see the file refused";
    // The verdict comes back as a status number: 0 when nothing is offered and 1 otherwise. A
    // failed expectation inside the child would not be recorded in this process.
    const int status = runUnprivileged([] {
        return SystemJunk::brokenPreferences().empty() ? 0 : 1;
    });
    // The unprivileged child cannot even reach the test home; either way nothing is offered.
    EXPECT_EQ(status, 0);
}

// Also depends on the fixture's empty applications folder: with the real one, a macOS installer
// kept there could appear in the result.
TEST_F(SystemJunkTest, EmptyHomeGivesNothing) { EXPECT_TRUE(SystemJunk::scan(nullptr).empty()); }

}  // namespace
