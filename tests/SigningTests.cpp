/*
 * Checks the verdict that Signing::check gives for a program file, from two sources of evidence:
 * signature facts read from a JSON fixture, and package records under a test root. The fixture
 * classes build a temporary tree, point the static testing hooks at it and set those hooks again
 * on teardown, because static state outlives a single test. Table-driven tests then compare
 * status, summary, trust and identity, while others replace files between two checks to pin down
 * when a cached verdict may be reused. The text tests need no files: they cover signer names,
 * bundle paths and the JSON round trip.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "Platform/CodeSignature.h"
#include "Platform/SystemRoot.h"
#include "Protection/Signing.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using Status = SigningInfo::Status;

class SigningTest : public ::testing::Test {
protected:
    // A root without package records, so only the signature facts speak.
    void SetUp() override { SystemRoot::setRootForTesting(dir_.path()); }
    void TearDown() override {
        CodeSignature::setFixtureForTesting("");
        SystemRoot::setRootForTesting("");
    }

    // Writes the fixture map and files for each path named in it.
    void useFixture(const nlohmann::json& map) {
        // The keys of the map double as the paths to create, so a path left out of it does not
        // exist on disk. That is how a test gets its missing file.
        for (const auto& [path, facts] : map.items()) testing::writeFile(path, "program");
        testing::writeFile(dir_ / "fixture.json", map.dump());
        CodeSignature::setFixtureForTesting(dir_ / "fixture.json");
    }
    testing::TempDir dir_;
};

TEST_F(SigningTest, EveryStatusFromTheSignatureFacts) {
    const std::string d = dir_.path();
    // A nested pair whose first element is a string becomes an object entry in nlohmann::json, so
    // this list is one object keyed by path. A null value and the unsignedCode validity are two
    // ways to describe a file with no signature, and both must lead to the same verdict.
    useFixture({
        {d + "/plain", nullptr},
        {d + "/no-signature", {{"validity", CodeSignature::unsignedCode}}},
        {d + "/adhoc", {{"flags", 2}, {"identifier", "a.out"}, {"teamID", "ABCDE12345"}, {"signer", "X"}}},
        {d + "/anonymous", {{"identifier", "tool"}}},
        {d + "/broken", {{"validity", -67061}, {"teamID", "ABCDE12345"}, {"identifier", "com.acme.app"},
                         {"signer", "Developer ID Application: Acme Corp (ABCDE12345)"}}},
        {d + "/apple", {{"identifier", "com.apple.Safari"}, {"signer", "Software Signing"}, {"anchorApple", true}}},
        {d + "/acme", {{"teamID", "ABCDE12345"}, {"identifier", "com.acme.app"},
                       {"signer", "Developer ID Application: Acme Corp (ABCDE12345)"}}},
        {d + "/notarized", {{"teamID", "ABCDE12345"}, {"signer", "Developer ID Application: Acme Corp (ABCDE12345)"},
                            {"notarized", true}}},
        {d + "/team-only", {{"teamID", "ABCDE12345"}, {"signer", nullptr}}},
    });
    struct Case {
        std::string name;
        Status status;
        std::string summary;
        bool trusted;
        std::optional<std::string> teamID, identifier, signer;
    };
    // The expectations show which facts win. The "adhoc" file has a team and a signer in its
    // facts, yet neither may be reported. "anonymous" has only an identifier and also counts as
    // ad-hoc. "broken" keeps its identity but loses trust. "team-only" has no signer, so the
    // summary falls back to the team ID. Signers appear in cleaned form: "Developer ID
    // Application: Acme Corp (ABCDE12345)" becomes "Acme Corp".
    const Case cases[] = {
        {"missing-file", Status::missing, "File not found", false, {}, {}, {}},
        {"plain", Status::unsigned_, "Not signed", false, {}, {}, {}},
        {"no-signature", Status::unsigned_, "Not signed", false, {}, {}, {}},
        {"adhoc", Status::adhoc, "Ad-hoc signed (no developer identity)", false, {}, "a.out", {}},
        {"anonymous", Status::adhoc, "Ad-hoc signed (no developer identity)", false, {}, "tool", {}},
        {"broken", Status::invalid, "Signature is broken", false, "ABCDE12345", "com.acme.app", "Acme Corp"},
        {"apple", Status::signed_, "Signed by Apple", true, {}, "com.apple.Safari", "Software Signing"},
        {"acme", Status::signed_, "Acme Corp, not notarized", true, "ABCDE12345", "com.acme.app", "Acme Corp"},
        {"notarized", Status::signed_, "Acme Corp, notarized by Apple", true, "ABCDE12345", {}, "Acme Corp"},
        {"team-only", Status::signed_, "ABCDE12345, not notarized", true, "ABCDE12345", {}, {}},
    };
    for (const auto& item : cases) {
        const auto info = Signing::check(d + "/" + item.name);
        EXPECT_EQ(info.status, item.status) << item.name;
        EXPECT_EQ(info.summary(), item.summary) << item.name;
        EXPECT_EQ(info.isTrusted(), item.trusted) << item.name;
        EXPECT_EQ(info.teamID, item.teamID) << item.name;
        EXPECT_EQ(info.identifier, item.identifier) << item.name;
        EXPECT_EQ(info.signer, item.signer) << item.name;
        EXPECT_EQ(info.isApple, item.name == "apple") << item.name;
        // Apple's own file counts as notarized although its facts do not say so; for the other
        // files the flag has to be in the facts.
        EXPECT_EQ(info.isNotarized, item.name == "apple" || item.name == "notarized") << item.name;
        const auto decoded = signingInfoFromJson(toJson(info));
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(decoded) << item.name;
        EXPECT_EQ(*decoded, info) << item.name;
    }
}

TEST_F(SigningTest, WithoutAFixtureEveryExistingFileIsUnsigned) {
    testing::writeFile(dir_ / "tool", "#!/bin/sh\n");
    EXPECT_EQ(Signing::check(dir_ / "tool").status, Status::unsigned_);
    EXPECT_EQ(Signing::check(dir_ / "absent").summary(), "File not found");
}

TEST_F(SigningTest, AProgramReplacedAfterItsCheckIsCheckedAgain) {
    const std::string program = dir_ / "agent";
    useFixture({{program, {{"teamID", "ABCDE12345"}, {"signer", "Acme"}, {"notarized", true}}}});
    EXPECT_TRUE(Signing::check(program).isTrusted());
    // Someone swaps the program for another file and the facts no longer vouch for it.
    testing::writeFile(dir_ / "fixture.json", nlohmann::json{{program, nullptr}}.dump());
    // The facts now say unsigned while the file itself is untouched, so a verdict that is still
    // trusted can only come from the cache.
    CodeSignature::setFixtureForTesting(dir_ / "fixture.json");
    EXPECT_TRUE(Signing::check(program).isTrusted()) << "the same file keeps its cached result";
    testing::writeFile(dir_ / "replacement", "a different program, longer than the first");
    // Renaming over the program keeps the path but puts another file behind it, with a new inode
    // and 42 bytes instead of 7. The cached verdict belongs to the old file and must not be given
    // for this one.
    ASSERT_EQ(rename((dir_ / "replacement").c_str(), program.c_str()), 0);
    EXPECT_EQ(Signing::check(program).status, Status::unsigned_);
    // A path checked while missing is checked again once something is there.
    const std::string later = dir_ / "later";
    EXPECT_EQ(Signing::check(later).status, Status::missing);
    testing::writeFile(later, "x");
    EXPECT_EQ(Signing::check(later).status, Status::unsigned_);
}

TEST(SigningText, CleanSignerAndBundleRoot) {
    // A trailing team ID is cut only when it is exactly ten capitals or digits in parentheses at
    // the very end. So "(abcde12345)" stays for its lowercase letters, "(ABCDE1234)" for having
    // nine characters, and "(ABCDE12345) " for the space after it. Certificate prefixes are
    // removed repeatedly, which is why the doubled one leaves just "Twice".
    const std::pair<std::string, std::string> signers[] = {
        {"Developer ID Application: Acme Corp (ABCDE12345)", "Acme Corp"},
        {"Apple Development: Jane Roe (Z9Y8X7W6V5)", "Jane Roe"},
        {"Apple Distribution: Acme", "Acme"},
        {"Mac Developer: Dev (abcde12345)", "Dev (abcde12345)"},
        {"3rd Party Mac Developer Application: Shop (ABCDE1234)", "Shop (ABCDE1234)"},
        {"Acme Corp (ABCDE12345) ", "Acme Corp (ABCDE12345) "},
        {"Software Signing", "Software Signing"},
        {"Developer ID Application: Apple Development: Twice (ABCDE12345)", "Twice"},
    };
    for (const auto& [name, expected] : signers) EXPECT_EQ(Signing::cleanSigner(name), expected) << name;

    EXPECT_EQ(Signing::bundleRoot("/Applications/Foo.app/Contents/MacOS/Foo"), "/Applications/Foo.app");
    // With nested bundles the outermost one wins, so a helper app resolves to the app that
    // contains it.
    EXPECT_EQ(Signing::bundleRoot("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner"),
              "/Applications/Outer.app");
    // A path with no bundle in it comes back unchanged.
    EXPECT_EQ(Signing::bundleRoot("/usr/local/bin/tool"), "/usr/local/bin/tool");
    EXPECT_EQ(Signing::bundleRoot("/Applications/Foo.app"), "/Applications/Foo.app");
}

TEST(SigningText, JsonNeedsStatusAndFlags) {
    // This input lacks isNotarized and the next has an unknown status. Both are refused as a whole
    // instead of being filled in with defaults.
    EXPECT_FALSE(signingInfoFromJson(nlohmann::json::parse(R"({"status":"signed","isApple":false})")));
    EXPECT_FALSE(signingInfoFromJson(nlohmann::json::parse(R"({"status":"forged","isApple":true,"isNotarized":true})")));
    const auto info = signingInfoFromJson(nlohmann::json::parse(R"({"status":"signed","teamID":"T","isApple":false,"isNotarized":true})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->summary(), "T, notarized by Apple");
    // The exact text can be compared because nlohmann::json sorts object keys by default. Optional
    // fields without a value are left out, not written as null.
    EXPECT_EQ(toJson(*info).dump(), R"({"isApple":false,"isNotarized":true,"status":"signed","teamID":"T"})");
}

// A fake system under a test root whose package records list a few programs.
class PackagedTest : public ::testing::Test {
protected:
    // The digest below belongs to exactly these bytes. Changing the script means recomputing it,
    // or the unchanged files in these tests would read as broken.
    static constexpr const char* shipped = "#!/bin/sh\necho packaged\n";
    static constexpr const char* shippedMD5 = "2aef7d2189985646b5ed32fa02259ead";

    void SetUp() override { SystemRoot::setRootForTesting(root_.path()); }
    void TearDown() override { SystemRoot::setRootForTesting(""); }
    // Plain concatenation, so the inside path has to start with a slash.
    std::string at(const std::string& inside) const { return root_.path() + inside; }
    // The file name matters as much as the lines: the package name is taken from it, without
    // architecture or suffix, so "coreutils:amd64.md5sums" gives "coreutils".
    void record(const std::string& name, const std::string& lines) const {
        testing::writeFile(at("/var/lib/dpkg/info/" + name), lines);
    }
    testing::TempDir root_;
};

TEST_F(PackagedTest, AnUnchangedPackageFileReadsAsSignedAndAChangedOneAsBroken) {
    const std::string md5 = shippedMD5;
    // A record line is a digest, two spaces and a path without its leading slash. The last two
    // lines are malformed, one with no digest and one with 32 characters that are not hexadecimal.
    // They must be skipped without spoiling the good lines, so "odd" ends up unsigned, not broken.
    record("coreutils:amd64.md5sums", md5 + "  usr/bin/tool\n" + md5 + "  usr/bin/edited\n" + md5 +
                                          "  usr/bin/merged\nnot a line\n" + std::string(32, 'z') + "  usr/bin/odd\n");
    record("other.md5sums", md5 + "  usr/lib/other/real-program\n");
    record("coreutils:amd64.list", "/usr/bin/tool\n");
    testing::writeFile(at("/usr/bin/tool"), shipped);
    testing::writeFile(at("/usr/bin/edited"), "#!/bin/sh\necho changed\n");
    testing::writeFile(at("/bin/merged"), shipped);  // named as /usr/bin/merged by its package
    testing::writeFile(at("/usr/bin/odd"), shipped);
    testing::writeFile(at("/usr/lib/other/real-program"), shipped);
    testing::makeDirs(at("/usr/local/bin"));
    // No record names the link itself; the package is found through the file it points to.
    ASSERT_EQ(::symlink(at("/usr/lib/other/real-program").c_str(), at("/usr/local/bin/linked").c_str()), 0);
    testing::writeFile(at("/usr/local/bin/mine"), shipped);  // the same content, but no package's
    // This path begins with the same text as the root but lies beside it, so a bare prefix
    // comparison would wrongly place it inside. It is also outside the temporary folder, which is
    // why the test unlinks it itself.
    testing::writeFile(root_.path() + "-outside", shipped);

    const struct {
        std::string path;
        Status status;
        std::optional<std::string> package;
        std::string summary;
    } cases[] = {
        {at("/usr/bin/tool"), Status::signed_, "coreutils", "Part of the package coreutils, unchanged since it was installed"},
        {at("/usr/bin/edited"), Status::invalid, "coreutils", "Part of the package coreutils, changed since it was installed"},
        {at("/bin/merged"), Status::signed_, "coreutils", "Part of the package coreutils, unchanged since it was installed"},
        {at("/usr/local/bin/linked"), Status::signed_, "other", "Part of the package other, unchanged since it was installed"},
        {at("/usr/bin/odd"), Status::unsigned_, std::nullopt, "Not signed"},
        {at("/usr/local/bin/mine"), Status::unsigned_, std::nullopt, "Not signed"},
        {root_.path() + "-outside", Status::unsigned_, std::nullopt, "Not signed"},
    };
    for (const auto& c : cases) {
        const SigningInfo info = Signing::check(c.path);
        EXPECT_EQ(info.status, c.status) << c.path;
        EXPECT_EQ(info.package, c.package) << c.path;
        EXPECT_EQ(info.summary(), c.summary) << c.path;
        // Belonging to a package is not enough for trust: the edited file still names coreutils
        // but is not trusted.
        EXPECT_EQ(info.isTrusted(), c.status == Status::signed_) << c.path;
    }
    ::unlink((root_.path() + "-outside").c_str());
}

TEST_F(PackagedTest, APackageInstalledLaterIsSeenWithoutRestarting) {
    testing::writeFile(at("/usr/bin/later"), shipped);
    // The record folder exists before the first check, so the later install shows up as a change
    // to a known folder and not as a new one.
    testing::makeDirs(at("/var/lib/dpkg/info"));
    EXPECT_EQ(Signing::check(at("/usr/bin/later")).status, Status::unsigned_);
    // Installing adds a record (the folder changes); the program itself is rewritten in place.
    record("later.md5sums", std::string(shippedMD5) + "  usr/bin/later\n");
    testing::writeFile(at("/usr/bin/later.new"), shipped);
    // The bytes are the same as before, but the rename puts a new file at the path, so the
    // unsigned verdict from the first check no longer applies to it.
    ASSERT_EQ(::rename(at("/usr/bin/later.new").c_str(), at("/usr/bin/later").c_str()), 0);
    EXPECT_EQ(Signing::check(at("/usr/bin/later")).package, "later");
}

TEST(SigningText, ThePackageTravelsInJson) {
    SigningInfo info;
    // With a package set, the status picks the wording: invalid gives "changed since it was
    // installed", signed gives "unchanged".
    info.status = Status::invalid;
    info.package = "coreutils";
    const auto back = signingInfoFromJson(toJson(info));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, info);
    EXPECT_EQ(back->summary(), "Part of the package coreutils, changed since it was installed");
}

}  // namespace
}  // namespace quillmar
