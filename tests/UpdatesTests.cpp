/*
 * Checks how available updates are found through three channels: Sparkle feeds, Homebrew's JSON
 * and the text lines of mas. The parsers are first fed literal documents, then the same parsers
 * are reached through fake command-line tools and a local HTTPS server, so that a whole lookup
 * runs without the real services. Fixtures redirect the tool search path, the trusted certificate
 * authority and the libcurl name, which belong to the process, and put them back after each test.
 * The memory tests read the resident set from /proc/self, so they build their large input before
 * taking the baseline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "Apps/AppInventory.h"
#include "Apps/Updates.h"
#include "Platform/HttpsFetch.h"
#include "ChildProcess.h"
#include "TestHttpsServer.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::TestHttpsServer;

// Items go in as raw XML, without escaping, so a caller can pass broken or unusual markup. An
// empty string gives a well-formed channel that has a title and no item.
std::string feed(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Foo</title>)" +
           items + "</channel></rss>";
}

TEST(Appcast, ReadsTheNewestReleaseOfAFeed) {
    using Entry = Appcast::Entry;
    // An Entry is written as short version, build, notes link. A nullopt field was not found in
    // the chosen item, while a nullopt entry means the document gave no release at all.
    struct Case {
        const char* what;
        std::string document;
        std::optional<Entry> expected;
    };
    // Items are compared by short version and then by build, with digits read as numbers: at short
    // version 2.0, build 1000 beats 201 although "1000" sorts before "201" as text. On a full tie
    // the earlier item stays, which the differing notes links make visible.
    const Case cases[] = {
        {"no item", feed(""), std::nullopt},
        {"an item without any version", feed("<item><title>x</title></item>"), std::nullopt},
        {"versions only as enclosure attributes",
         feed(R"(<item><enclosure url="https://x/a.zip" sparkle:version="42" sparkle:shortVersionString="1.2"/></item>)"),
         Entry{"1.2", "42", std::nullopt}},
        {"child elements",
         feed("<item><sparkle:version>7</sparkle:version><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>"),
         Entry{"2.0", "7", std::nullopt}},
        {"a child element after the enclosure overrides it",
         feed(R"(<item><enclosure sparkle:shortVersionString="1.0"/><sparkle:shortVersionString>1.1</sparkle:shortVersionString></item>)"),
         Entry{"1.1", std::nullopt, std::nullopt}},
        {"CDATA and surrounding white space",
         feed("<item><sparkle:shortVersionString>\n  <![CDATA[3.4]]>  \n</sparkle:shortVersionString></item>"),
         Entry{"3.4", std::nullopt, std::nullopt}},
        {"a white-space-only element leaves the field unchanged",
         feed(R"(<item><enclosure sparkle:version="9"/><sparkle:version>   </sparkle:version></item>)"),
         Entry{std::nullopt, "9", std::nullopt}},
        {"10.0 is newer than 2.0",
         feed("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>"
              "<item><sparkle:shortVersionString>10.0</sparkle:shortVersionString></item>"),
         Entry{"10.0", std::nullopt, std::nullopt}},
        {"1.10 is newer than 1.9",
         feed("<item><sparkle:shortVersionString>1.10</sparkle:shortVersionString></item>"
              "<item><sparkle:shortVersionString>1.9</sparkle:shortVersionString></item>"),
         Entry{"1.10", std::nullopt, std::nullopt}},
        {"the same short version is told apart by build",
         feed(R"(<item><enclosure sparkle:shortVersionString="2.0" sparkle:version="201"/></item>)"
              R"(<item><enclosure sparkle:shortVersionString="2.0" sparkle:version="1000"/></item>)"),
         Entry{"2.0", "1000", std::nullopt}},
        {"equal entries keep the first",
         feed("<item><sparkle:shortVersionString>5</sparkle:shortVersionString>"
              "<sparkle:releaseNotesLink>https://a/first</sparkle:releaseNotesLink></item>"
              "<item><sparkle:shortVersionString>5</sparkle:shortVersionString>"
              "<sparkle:releaseNotesLink>https://a/second</sparkle:releaseNotesLink></item>"),
         Entry{"5", std::nullopt, "https://a/first"}},
        {"the first notes link of an item wins",
         feed("<item><sparkle:version>3</sparkle:version>"
              "<sparkle:releaseNotesLink> https://example.test/notes </sparkle:releaseNotesLink>"
              "<sparkle:fullReleaseNotesLink>https://example.test/full</sparkle:fullReleaseNotesLink></item>"),
         Entry{std::nullopt, "3", "https://example.test/notes"}},
        {"a file: or javascript: notes link is dropped, a later web link used",
         feed("<item><sparkle:version>3</sparkle:version>"
              "<sparkle:releaseNotesLink>file:///etc/passwd</sparkle:releaseNotesLink>"
              "<sparkle:releaseNotesLink>javascript:alert(1)</sparkle:releaseNotesLink>"
              "<sparkle:fullReleaseNotesLink>http://example.test/full</sparkle:fullReleaseNotesLink></item>"),
         Entry{std::nullopt, "3", "http://example.test/full"}},
        {"a cut-off document after two items gives the newer of the two",
         feed("<item><sparkle:shortVersionString>1.0</sparkle:shortVersionString></item>"
              "<item><sparkle:shortVersionString>1.5</sparkle:shortVersionString></item>"
              "<item><sparkle:shortVersionString>9.9</sparkle:sparkle").substr(0, 400),
         Entry{"1.5", std::nullopt, std::nullopt}},
        {"an unclosed item is dropped when the next one starts",
         feed("<item><sparkle:shortVersionString>8</sparkle:shortVersionString>"
              "<item><sparkle:shortVersionString>2</sparkle:shortVersionString></item></item>"),
         Entry{"2", std::nullopt, std::nullopt}},
        // A feed needs no entities: the reader stops at the first declaration, so nothing is
        // ever loaded or expanded.
        {"an external entity is never loaded",
         R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY ext SYSTEM "file:///etc/hostname">]>)"
         "<rss><channel><item><sparkle:version>&ext;</sparkle:version></item>"
         "<item><sparkle:version>4</sparkle:version></item></channel></rss>",
         std::nullopt},
        {"a document type without entities is read",
         R"(<?xml version="1.0"?><!DOCTYPE rss>)"
         "<rss><channel><item><sparkle:version>4</sparkle:version></item></channel></rss>",
         Entry{std::nullopt, "4", std::nullopt}},
        {"not XML at all", "\x01\x02 garbage", std::nullopt},
    };
    for (const auto& item : cases) {
        // Rows are independent and checked with EXPECT, so one run reports each failing row by its
        // description.
        const auto entry = Appcast::latest(item.document);
        EXPECT_EQ(entry, item.expected) << item.what;
    }
}

TEST(Appcast, EntityAmplificationStopsWithoutExhaustingMemory) {
    // Each entity names the one before it ten times: &k; would expand to 44 × 10^10 letters.
    std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">)";
    // Ten declarations, b to k, each multiply the previous one by ten. One value is ten
    // three-character references, 30 characters, so the document itself stays tiny while its
    // expansion would not fit in memory.
    for (char name = 'b'; name <= 'k'; ++name) {
        std::string value;
        // name - 1 is computed as an int, so it is cast back to a character before being joined:
        // for 'b' this gives "&a;" ten times.
        for (int i = 0; i < 10; ++i) value += std::string("&") + static_cast<char>(name - 1) + ";";
        bomb += std::string("<!ENTITY ") + name + " \"" + value + "\">";
    }
    bomb += "]><rss><item><sparkle:version>&k;</sparkle:version></item></rss>";
    // Reading ends at the declaration of a, before the item is reached, so there is no entry
    // rather than one with an empty or partial version.
    EXPECT_EQ(Appcast::latest(bomb), std::nullopt);
}

// The first argument is the candidate, the second the version it is measured against. In "1.10"
// against "1.9" the second runs compare as 10 > 9, where a text comparison would put '1' before
// '9'. Equal versions are not newer, so an up-to-date app is not reported.
TEST(Updates, IsNewerComparesDigitRunsAsNumbers) {
    EXPECT_TRUE(Updates::isNewer("1.10", "1.9"));
    EXPECT_FALSE(Updates::isNewer("1.9", "1.10"));
    EXPECT_FALSE(Updates::isNewer("2.0", "2.0"));
    EXPECT_TRUE(Updates::isNewer("101", "100"));
}

// Five casks go in and three come out, in the order brew gave them. A cask that is "latest" on
// both sides shows no change and is left out, and so is the one without a name. The installed
// version may come as a list or as a plain string; an empty list or a non-string version becomes
// "?" and the cask is still reported.
TEST(Updates, BrewOutdatedAnswerBecomesCaskUpdates) {
    const auto answer = nlohmann::json::parse(R"({"formulae": [], "casks": [
        {"name": "always-newest", "installed_versions": ["latest"], "current_version": "latest"},
        {"name": "foo", "installed_versions": ["1.2"], "current_version": "1.3"},
        {"name": "newest-from-old", "installed_versions": "1.2", "current_version": "latest"},
        {"name": "nothing-known", "installed_versions": [], "current_version": 5},
        {"installed_versions": ["1"], "current_version": "2"}
    ]})");
    const auto updates = Updates::parseBrewOutdated(answer);
    // ASSERT stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].name, "foo");
    EXPECT_EQ(updates[0].caskToken, "foo");
    EXPECT_EQ(updates[0].installed, "1.2");
    EXPECT_EQ(updates[0].latest, "1.3");
    EXPECT_EQ(updates[0].id(), "Homebrew:foo");
    EXPECT_EQ(updates[1].installed, "1.2");
    EXPECT_EQ(updates[1].latest, "latest");
    EXPECT_EQ(updates[2].installed, "?");
    EXPECT_EQ(updates[2].latest, "?");
    // The wrong shape at either level, casks as an object or the whole answer as an array, gives
    // an empty list instead of an exception.
    EXPECT_TRUE(Updates::parseBrewOutdated(nlohmann::json::parse(R"({"casks": {}})")).empty());
    EXPECT_TRUE(Updates::parseBrewOutdated(nlohmann::json::array()).empty());
}

// One element that is not an object voids the whole list: the well-formed foo entry in front of it
// is not reported either. This is stricter than a missing name, which costs just that one cask.
TEST(Updates, RegressionCasksListHoldingANonDictionaryGivesNoUpdates) {
    // Each string is spliced in as raw JSON, so the first one keeps its own quotes to become a
    // JSON string.
    for (const char* odd : {R"("not an object")", "42", "null", R"(["foo"])"}) {
        const auto answer = nlohmann::json::parse(
            std::string(R"({"casks": [{"name": "foo", "installed_versions": ["1.2"], "current_version": "1.3"}, )") +
            odd + "]}");
        EXPECT_TRUE(Updates::parseBrewOutdated(answer).empty()) << odd;
    }
}

// The names are upgraded later by passing them to brew: one that begins with "-" would be read
// as an option there, so it is not listed.
TEST(Updates, RegressionCaskNamesBeginningWithADashAreSkipped) {
    const auto answer = nlohmann::json::parse(R"({"casks": [
        {"name": "--force", "installed_versions": ["1"], "current_version": "2"},
        {"name": "--appdir=/tmp/x", "installed_versions": ["1"], "current_version": "2"},
        {"name": "-v", "installed_versions": ["1"], "current_version": "2"},
        {"name": "fine-cask", "installed_versions": ["1"], "current_version": "2"}
    ]})");
    const auto updates = Updates::parseBrewOutdated(answer);
    // A refused name drops its own row and leaves the others, so fine-cask is still found although
    // it comes last.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].caskToken, "fine-cask");
}

// A line is trimmed, cut at its first space into id and name, and its versions are taken from the
// last bracket pair. In "123 Foo (bar) (1.0 -> 2.0)" the earlier "(bar)" therefore stays in the
// name. Blank lines and "lonely", which has no space to cut at, give nothing, leaving four
// updates.
TEST(Updates, MasOutputLinesTakeTheLastBracketPair) {
    const auto updates = Updates::parseMasOutdated(
        "123 Foo (bar) (1.0 -> 2.0)\n\n  456\tTabbed Name (3.1)  \n789 NoVersions\n999 Backwards )x(\nlonely\n");
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0].name, "Foo (bar)");
    EXPECT_EQ(updates[0].installed, "1.0");
    EXPECT_EQ(updates[0].latest, "2.0");
    EXPECT_EQ(updates[0].masID, "123");
    EXPECT_EQ(updates[0].id(), "App Store:Foo (bar)");
    // The id ends at a space and not at a tab, so "456\tTabbed Name" splits after "Tabbed".
    EXPECT_EQ(updates[1].masID, "456\tTabbed");
    EXPECT_EQ(updates[1].name, "Name");
    EXPECT_EQ(updates[1].installed, "3.1");
    // Brackets without an arrow hold a single version, which is used for both installed and
    // latest.
    EXPECT_EQ(updates[1].latest, "3.1");
    EXPECT_EQ(updates[2].name, "NoVersions");
    EXPECT_EQ(updates[2].installed, "?");
    // Here the last "(" comes after the last ")", so there is no pair: the text stays in the name
    // and both versions are unknown.
    EXPECT_EQ(updates[3].name, "Backwards )x(");
    EXPECT_EQ(updates[3].latest, "?");
}

// Replaces the search path for child processes with a temporary folder, so a brew or mas installed
// on the machine running the tests is not picked up. A tool exists for a test once the test has
// written its script there.
class UpdateChannels : public ::testing::Test {
protected:
    void SetUp() override {
        // The old path has to be saved before it is replaced, or TearDown would restore the
        // temporary folder.
        previousPath_ = ChildProcess::path();
        ChildProcess::setPathForTesting(tools_.path());
    }
    void TearDown() override { ChildProcess::setPathForTesting(previousPath_); }
    // GoogleTest calls TearDown before it destroys the fixture, so the search path has already
    // left this folder when the member goes away.
    testing::TempDir tools_;
    std::string previousPath_;
};

TEST_F(UpdateChannels, HomebrewAndAppStoreThroughTheirTools) {
    // Without the tools the two channels answer differently: Homebrew gives an empty list, the App
    // Store gives nullopt, which keeps "no mas here" apart from "no updates".
    EXPECT_TRUE(Updates::homebrew().empty());
    EXPECT_EQ(Updates::appStore(), std::nullopt);

    // The script exits with 3 unless its arguments, joined by spaces, are exactly these. A changed
    // command line thus shows up below as a missing cask. The scripts use shell builtins alone and
    // need no other program on the path.
    testing::writeScript(tools_ / "brew",
                         "[ \"$*\" = 'outdated --cask --greedy --json=v2' ] || exit 3\n"
                         "echo '{\"casks\":[{\"name\":\"always\",\"installed_versions\":[\"latest\"],"
                         "\"current_version\":\"latest\"},{\"name\":\"foo\",\"installed_versions\":[\"1.2\"],"
                         "\"current_version\":\"1.3\"}]}'");
    testing::writeScript(tools_ / "mas", "[ \"$*\" = outdated ] || exit 3\necho '123 Foo (bar) (1.0 -> 2.0)'");
    const auto casks = Updates::homebrew();
    ASSERT_EQ(casks.size(), 1u);
    EXPECT_EQ(casks[0].caskToken, "foo");
    EXPECT_EQ(casks[0].latest, "1.3");
    const auto store = Updates::appStore();
    ASSERT_TRUE(store.has_value());
    ASSERT_EQ(store->size(), 1u);
    EXPECT_EQ((*store)[0].name, "Foo (bar)");
    EXPECT_EQ((*store)[0].masID, "123");

    // A mas that is present but fails gives an empty list, in contrast to the nullopt for an
    // absent one. Output from brew that is not JSON also ends as an empty list, without an
    // exception.
    testing::writeScript(tools_ / "mas", "echo 'sign in first' >&2\nexit 1");
    testing::writeScript(tools_ / "brew", "echo 'not json'");
    EXPECT_EQ(Updates::appStore(), std::vector<AppUpdate>{});
    EXPECT_TRUE(Updates::homebrew().empty());
}

// Kibibytes of one line of /proc/self/status ("VmRSS", "VmHWM"), or -1.
int64_t statusKiB(const std::string& key) {
    // The colon is part of the match so that a longer key with the same beginning is not taken.
    // std::stoll skips the blanks after it and stops at the unit: "VmRSS:   1234 kB" gives 1234.
    for (const auto& line : testing::linesOf(testing::readFile("/proc/self/status")))
        if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// Runs the action and returns how far the resident set rose above where it stood before, in KiB;
// -1 when the peak could not be reset.
int64_t residentRiseKiB(const std::function<void()>& action) {
    const int64_t before = statusKiB("VmRSS");
    {
        // Writing 5 to clear_refs makes the kernel set the peak, VmHWM, back to the current
        // resident size. Without it the peak would still hold whatever earlier tests reached.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        // The write is buffered; flushing sends it to the kernel now, so that a refusal is visible
        // in the stream state checked next.
        reset.flush();
        if (!reset) return -1;
    }
    action();
    // The peak is read, not the current size, so memory that the action took and gave back before
    // returning counts too.
    return statusKiB("VmHWM") - before;
}

// About five megabytes of feed whose entities expand to nearly a hundred times that, just under
// the parser's own amplification guard.
std::string entityBomb() {
    // Entity a holds 5,000,000 letters and b refers to it 90 times, so expanding b would give
    // 450,000,000. The document stays below the 5,242,880 bytes a fetch accepts, which lets the
    // same text be served over HTTPS further down.
    std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a ")" + std::string(5'000'000, 'a') + "\">";
    bomb += "<!ENTITY b \"";
    for (int i = 0; i < 90; ++i) bomb += "&a;";
    // The second item has a plain version: a reader that merely skipped the item using the entity
    // would answer 2, so a nullopt result shows that reading stopped before both.
    bomb += "\">]><rss><channel><item><sparkle:version>&b;</sparkle:version></item>"
            "<item><sparkle:version>2</sparkle:version></item></channel></rss>";
    return bomb;
}

TEST(Appcast, AnEntityBombStopsAtItsFirstDeclarationInLittleMemory) {
    const std::string bomb = entityBomb();
    // Starts out holding a value, so the nullopt expected below can only come from the call and
    // not from an untouched variable.
    std::optional<Appcast::Entry> entry = Appcast::Entry{};
    const int64_t rise = residentRiseKiB([&] { entry = Appcast::latest(bomb); });
    // When the peak cannot be reset the action has not run at all, so this has to come before the
    // checks on entry.
    if (rise < 0) GTEST_SKIP() << "The resident peak of this process cannot be reset here.";
    EXPECT_EQ(entry, std::nullopt);
    // The limit is 20 MiB. The bomb was built before the baseline, so its own five megabytes do
    // not count towards it.
    EXPECT_LT(rise, 20 * 1024) << "KiB above the resident set before";
    // Plain text is capped too: a megabyte-long version keeps no more than a short text.
    const std::string longText = feed("<item><sparkle:version>" + std::string(1u << 20, '7') + "</sparkle:version></item>");
    const auto capped = Appcast::latest(longText);
    // Both the entry and its version must be present before the next line looks inside them. An
    // overlong version is shortened, not refused: 1,048,576 digits go in and at most 16,384 are
    // kept.
    ASSERT_TRUE(capped && capped->version);
    EXPECT_LE(capped->version->size(), 16384u);
}

// Builds an installed app whose updates come from a Sparkle feed. Leaving out the version and
// giving a build makes the comparison run on build numbers. The path is derived from the name, and
// the update's id is built from that path, so names should differ within a test.
InstalledApp sparkleApp(const std::string& name, const std::string& feedURL, std::optional<std::string> version,
                        std::optional<std::string> build = std::nullopt) {
    InstalledApp app;
    app.path = "/Applications/" + name + ".app";
    app.name = name;
    app.version = std::move(version);
    app.buildVersion = std::move(build);
    app.source = AppSource::sparkle;
    app.sparkleFeed = feedURL;
    return app;
}

// The trusted authority and the library name outlive a single test, so both are cleared here.
// TearDown also runs after a failed ASSERT or a skip, which keeps one test's settings from
// reaching the next.
class FeedFetch : public ::testing::Test {
protected:
    void TearDown() override {
        HttpsFetch::setCertificateAuthorityForTesting("");
        HttpsFetch::setLibraryNameForTesting("");
    }
};

TEST_F(FeedFetch, AMissingLibcurlFailsTheFetchWithASentenceAndTheLibraryLoadsOnceBack) {
    TestHttpsServer server({{"/feed", TestHttpsServer::ok("answer")}});
    // Trust is set up first, so that the library name is the one thing that differs between the
    // failing and the working fetch.
    HttpsFetch::setCertificateAuthorityForTesting(server.authorityFile());

    HttpsFetch::setLibraryNameForTesting("libquillmar-no-such-library.so.4");
    const auto missing = HttpsFetch::get(server.url("/feed"));
    EXPECT_FALSE(missing.body);
    // No answer was received, so the status stays 0 and the reason is found in error.
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.error.starts_with("Quillmar could not load libcurl, which it needs to check for updates: "))
        << missing.error;
    // Between the fixed beginning and end of the sentence stands a reason that names the library,
    // so the user can see which file was looked for.
    EXPECT_NE(missing.error.find("libquillmar-no-such-library.so.4"), std::string::npos) << missing.error;
    EXPECT_TRUE(missing.error.ends_with(". Install the libcurl4 package.")) << missing.error;
    EXPECT_TRUE(server.requests().empty());

    // A failed load is not remembered: once the name is cleared, the next fetch in the same
    // process loads the library and succeeds.
    HttpsFetch::setLibraryNameForTesting("");
    EXPECT_EQ(HttpsFetch::get(server.url("/feed")).body, "answer");
}

TEST_F(FeedFetch, FeedsOverHttpsGiveTheirNewerReleaseAndEverythingElseNothing) {
    // The newer release comes second and carries the notes link, so both the choice of item and
    // the link can be checked on the resulting update.
    const std::string twoReleases =
        feed("<item><sparkle:shortVersionString>1.9</sparkle:shortVersionString></item>"
             "<item><sparkle:shortVersionString>1.10</sparkle:shortVersionString>"
             "<sparkle:releaseNotesLink>https://example.test/1.10</sparkle:releaseNotesLink></item>");
    const std::string buildOnly = feed("<item><sparkle:version>101</sparkle:version></item>");
    // /big is a valid feed behind 6 MiB of spaces, 6,291,456 bytes, so its size is what rules it
    // out. /stall is left out of the app list below and fetched alone with a short timeout.
    TestHttpsServer server({
        {"/feed", TestHttpsServer::ok(twoReleases)},
        {"/build", TestHttpsServer::ok(buildOnly)},
        {"/moved", TestHttpsServer::redirect("/feed")},
        {"/gone", TestHttpsServer::status(404, "Not Found")},
        {"/unchanged", TestHttpsServer::status(304, "Not Modified")},
        {"/big", TestHttpsServer::ok(std::string(6u << 20, ' ') + twoReleases)},
        {"/endless", {TestHttpsServer::Kind::endless, ""}},
        {"/stall", {TestHttpsServer::Kind::stall, ""}},
    });
    // substr(5) cuts off "https" and keeps "://" with the rest, giving an http address on the same
    // host and port.
    const std::string httpFeed = "http" + server.url("/plain").substr(5);
    // A second server is needed because the redirect target contains the first one's address,
    // which is known once that server exists.
    TestHttpsServer downgrade({{"/down", TestHttpsServer::redirect(httpFeed)}});

    // Without trusting the test authority the certificate is refused.
    EXPECT_FALSE(HttpsFetch::get(server.url("/feed")).body);

    HttpsFetch::setCertificateAuthorityForTesting(server.authorityFile());
    // Nine apps go in and three updates come out, in the order of the apps. Current has 1.9
    // against 1.10, BuildOnly compares build 100 with 101, and Redirected reaches /feed by way of
    // /moved. UpToDate matches the newest release, and the remaining five fetches yield no feed;
    // one app's failure does not disturb the others.
    const auto updates = Updates::sparkle({
        sparkleApp("Current", server.url("/feed"), "1.9"),
        sparkleApp("UpToDate", server.url("/feed"), "1.10"),
        sparkleApp("BuildOnly", server.url("/build"), std::nullopt, "100"),
        sparkleApp("Redirected", server.url("/moved"), "1.0"),
        sparkleApp("PlainHttp", httpFeed, "1.0"),
        sparkleApp("Gone", server.url("/gone"), "1.0"),
        sparkleApp("Unchanged", server.url("/unchanged"), "1.0"),
        sparkleApp("Big", server.url("/big"), "1.0"),
        sparkleApp("Endless", server.url("/endless"), "1.0"),
    });
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].name, "Current");
    EXPECT_EQ(updates[0].installed, "1.9");
    EXPECT_EQ(updates[0].latest, "1.10");
    EXPECT_EQ(updates[0].releaseNotes, "https://example.test/1.10");
    EXPECT_EQ(updates[0].appPath, "/Applications/Current.app");
    EXPECT_EQ(updates[0].id(), "Sparkle:/Applications/Current.app");
    EXPECT_EQ(updates[1].name, "BuildOnly");
    EXPECT_EQ(updates[1].installed, "100");
    EXPECT_EQ(updates[1].latest, "101");
    EXPECT_EQ(updates[2].name, "Redirected");
    for (const auto& agent : server.userAgents()) EXPECT_EQ(agent, "Quillmar");

    // The plain-http feed was never asked for; the cap and the downgrade fail as such.
    for (const auto& line : server.requests()) EXPECT_EQ(line.find("/plain"), std::string::npos);
    // Each server has its own authority file. Without this switch the fetch would already fail at
    // the certificate and the redirect would not be tested.
    HttpsFetch::setCertificateAuthorityForTesting(downgrade.authorityFile());
    const auto downgraded = HttpsFetch::get(downgrade.url("/down"));
    EXPECT_FALSE(downgraded.body);
    EXPECT_EQ(downgraded.error, "The address led to a place that is not https.");

    HttpsFetch::setCertificateAuthorityForTesting(server.authorityFile());
    const auto endless = HttpsFetch::get(server.url("/endless"));
    EXPECT_FALSE(endless.body);
    // The cap is 5 × 1024 × 1024 bytes. This answer has no end, so the error shows that the
    // transfer is broken off while it is still running.
    EXPECT_EQ(endless.error, "The answer was larger than 5242880 bytes.");

    const auto started = std::chrono::steady_clock::now();
    const auto stalled = HttpsFetch::get(server.url("/stall"), {.timeoutSeconds = 1});
    EXPECT_FALSE(stalled.body);
    EXPECT_EQ(stalled.error, "The server did not answer in time.");
    // The timeout is one second; the wide limit of 30 leaves room for a slow machine and still
    // proves that the call ended by itself. A steady clock is not affected by changes to the
    // system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// The resident set measures what the checks hold only where freed memory goes back at once: the
// test runs itself again with the address sanitizer's quarantine of freed blocks off, and that
// run reports how far its resident set rose.
TEST_F(FeedFetch, EightEntityBombsCheckedSideBySideStayInLittleMemory) {
    // The variable tells the two runs apart: unset, the test starts itself as a child process and
    // judges the reported number; set, it does the measuring. Without this check the child would
    // start further children without end.
    if (std::getenv("QUILLMAR_MEASURE_FEEDS") == nullptr) {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // The caller's sanitizer options are kept and the quarantine setting is added after a
        // colon, the separator of that variable.
        const std::string options = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
        // The filter has to match this test's suite and name exactly, so it must change whenever
        // they do, or the child will not run the measurement.
        const auto run = testing::runProgram(
            "/proc/self/exe", {"--gtest_filter=FeedFetch.EightEntityBombsCheckedSideBySideStayInLittleMemory"},
            {{"QUILLMAR_MEASURE_FEEDS", "1"}, {"ASAN_OPTIONS", options}});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const size_t said = run.out.find("resident rise: ");
        // A child that had to skip also exits with 0 but prints no number, so the skip is passed
        // on here.
        if (said == std::string::npos) GTEST_SKIP() << run.out;
        // The label is 15 characters long and the number follows it. The limit is 100 MiB: eight
        // bodies of five megabytes are about 40 MB, while a single expanded bomb would be 450 MB.
        EXPECT_LT(std::stoll(run.out.substr(said + 15)), 100 * 1024) << "KiB above the resident set before";
        return;
    }
    TestHttpsServer server({{"/bomb", TestHttpsServer::ok(entityBomb())}});
    HttpsFetch::setCertificateAuthorityForTesting(server.authorityFile());
    std::vector<InstalledApp> apps;
    for (int i = 0; i < 8; ++i) apps.push_back(sparkleApp("Bomb" + std::to_string(i), server.url("/bomb"), "1.0"));
    std::vector<AppUpdate> updates;
    // Server, document and app list exist before the baseline is taken, so the rise covers the
    // fetching and reading of the eight feeds.
    const int64_t rise = residentRiseKiB([&] { updates = Updates::sparkle(apps); });
    if (rise < 0) GTEST_SKIP() << "The resident peak of this process cannot be reset here.";
    EXPECT_TRUE(updates.empty());
    // Eight apps sharing one address still cause eight requests, which confirms that eight bombs
    // really were delivered and read.
    EXPECT_EQ(server.requests().size(), 8u);
    // The parent run searches for this label, so its wording must stay the same in both places.
    std::printf("resident rise: %lld\n", static_cast<long long>(rise));
}

TEST_F(FeedFetch, RegressionAFeedWhoseSchemeIsNotExactlyHttpsIsNeverFetched) {
    TestHttpsServer server({{"/feed", TestHttpsServer::ok(feed(
                                          "<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>"))}});
    HttpsFetch::setCertificateAuthorityForTesting(server.authorityFile());
    const std::string address = server.url("/feed");
    // Guards the substr(5) calls below, which rely on the address beginning with the five letters
    // "https".
    ASSERT_TRUE(address.starts_with("https://"));
    const auto updates = Updates::sparkle({
        sparkleApp("Capitals", "HTTPS" + address.substr(5), "1.0"),
        sparkleApp("Mixed", "Https" + address.substr(5), "1.0"),
        sparkleApp("Exact", address, "1.0"),
    });
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].name, "Exact");
    // The one request belongs to Exact. The capitalised spellings were turned away before a
    // connection was made, not after a failed fetch.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quillmar
