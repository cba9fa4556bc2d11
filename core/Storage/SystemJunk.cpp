/*
 * Lists places that hold disposable files and turns them into clean items. Each source function
 * pairs a path with a maker that builds the item once its size and last-used date are known;
 * scan() joins these candidates in a fixed order and has Locations::measure size them together
 * against the floor. Broken preference files take another route: they are judged by content, built
 * as finished items and added after the measuring, so the floor does not apply to them.
 * trashItem() sends the Trash candidate alone through the same measuring. The Applications folder
 * is one shared string, so replace it before a scan starts, not during one.
 */
#include "Storage/SystemJunk.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <tuple>

#include "Format.h"
#include "Paths.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApps.h"
#include "Platform/SmallFile.h"
#include "Platform/Trash.h"
#include "Storage/Locations.h"
#include "Storage/PackageCaches.h"
#include "Storage/TrashContents.h"
#include "Text.h"

namespace quillmar::SystemJunk {

namespace {

using Locations::Candidate;
using Locations::item;
using Locations::simple;
using Make = std::function<CleanItem(uint64_t, std::optional<Date>)>;

// Compared whole and with case by coveredElsewhere(): a cache folder "pip" is skipped, one named
// "pip-tools" is not. A name added here disappears from the user caches, so something else has to
// measure it.
constexpr std::array<std::string_view, 13> covered{
    "Homebrew", "ms-playwright", "go-build", "pip", "Yarn", "JetBrains", "pypoetry",
    "CocoaPods", "node-gyp", "deno", "typescript", "com.apple.dt.Xcode", "com.vercel.cli",
};
constexpr std::array<std::string_view, 5> editorFolders{"Code", "Cursor", "Windsurf", "VSCodium", "Code - Insiders"};
// Paths relative to an app's support folder. Keep the count in the type equal to the names listed:
// a spare slot would be an empty name, and appWebCaches() would then offer the app's whole support
// folder for emptying.
constexpr std::array<std::string_view, 8> webCacheFolders{
    "Cache", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "Service Worker/CacheStorage",
    "ShaderCache", "GrShaderCache",
};
// Lower case only, because the extension is lower-cased before the lookup. A spare slot here would
// match files that have no extension.
constexpr std::array<std::string_view, 5> installerExtensions{"dmg", "pkg", "xip", "iso", "mpkg"};

// Whole files are read for judging; anything larger is left alone rather than held in memory.
constexpr size_t largestPropertyList = 64u << 20;

// A function-local static, built at first use. The getter and the test setter both reach this one
// string.
std::string& applications() {
    static std::string folder = "/Applications";
    return folder;
}

// A name's extension: what follows its last ".", unless that dot starts the name.
std::string extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    // "Tool.tar.gz" gives "gz". For a name that ends in a dot, dot + 1 equals the length, which
    // substr accepts and answers with an empty text.
    return name.substr(dot + 1);
}

// Cuts at the same dot that extension() uses: "Tool 1.2.dmg" becomes "Tool 1.2", while ".hidden"
// stays whole.
std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}


// UTF-8 decoding of one code point; -1 for an invalid sequence (one byte is skipped).
int32_t nextCodePoint(std::string_view text, size_t& at) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the ASCII
    // test below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    int32_t point;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte's low bits begin the code point and each further byte adds six. For C3 A9,
        // 0x03 shifted by six is 0xC0, and 0x29 joined to it gives 0xE9, "é".
        length = 2, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07;
    } else {
        // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
        // sequence.
        ++at;
        return -1;
    }
    // The text ends inside the sequence; checking this first keeps the loop below from reading
    // past the end.
    if (at + length > text.size()) {
        ++at;
        return -1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // Only the lead byte is passed over, so a good character right after it is not lost:
            // in C3 41 the C3 is invalid and the next call still reads "A".
            ++at;
            return -1;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return point;
}

// The reverse of nextCodePoint(): six bits go into each trailing byte and the rest into the lead
// byte. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
void appendUTF8(std::string& out, uint32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Unicode letter tests and lower-casing come from the C library's UTF-8 locale, opened once.
locale_t unicodeLocale() {
    // The static makes the lambda run once, even when threads arrive together. newlocale gives a
    // null locale on failure, and that is kept as well, so letterKey() must test for it.
    static const locale_t locale = [] {
        locale_t opened = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return opened;
    }();
    return locale;
}

// UTF-16 text (after its byte-order mark) as UTF-8; unpaired surrogates are dropped.
std::string fromUTF16(std::string_view bytes, bool bigEndian) {
    std::string out;
    const auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // Stops when fewer than two bytes remain, so an odd last byte is ignored and unit() never
    // reads beyond the end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint32_t first = unit(i);
        // A high surrogate needs a whole second unit after it, hence the test on i + 3.
        if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t second = unit(i + 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                // D83D DE00 works out as 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
                appendUTF8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                // Together with the loop's own step this passes the pair's four bytes.
                i += 2;
                continue;
            }
        }
        // Reached by a surrogate without its partner. Only this unit is dropped; the one after it
        // is looked at afresh in the next round.
        if (first >= 0xD800 && first <= 0xDFFF) continue;
        appendUTF8(out, first);
    }
    return out;
}

}  // namespace

std::vector<std::string> userCacheFolders() {
    return Locations::placesOf("Library/Caches", {{Paths::UserFolder::cache, ""}});
}

std::vector<std::string> appSupportFolders() {
    return Locations::placesOf("Library/Application Support", {{Paths::UserFolder::config, ""}});
}

std::vector<LogPlace> logPlaces() {
    using Base = Paths::UserFolder;
    static const std::array<std::tuple<Base, const char*, const char*>, 4> rows{{
        {Base::home, ".xsession-errors", "X session"},
        {Base::home, ".xsession-errors.old", "Previous X session"},
        {Base::data, "xorg", "Xorg"},
        {Base::home, ".npm/_logs", "npm"},
    }};
    std::vector<LogPlace> places;
    // Each relative path is resolved against its own base folder. Nothing here tests whether the
    // log exists.
    for (const auto& [base, relative, name] : rows) places.push_back({Paths::inUserFolder(base, relative), name});
    return places;
}

// Compares path texts exactly, so the caller's path must be spelled as the table spells it; a
// trailing slash would already make it differ.
bool measuredAsKnownLocation(const std::string& path) {
    for (const auto& row : PackageCaches::table())
        if (std::find(row.paths.begin(), row.paths.end(), path) != row.paths.end()) return true;
    return false;
}

bool coveredElsewhere(std::string_view folderName) {
    return std::find(covered.begin(), covered.end(), folderName) != covered.end();
}

std::vector<std::string> runningBundleIDs() { return Platform::RunningApps::identifiers(); }

std::string displayName(const std::string& cacheFolderName) { return cacheFolderName + " cache"; }

// Walks the text by code point, so digits, spaces and punctuation vanish and version numbers do
// not disturb a comparison: "Sketch Pad 4.2" becomes "sketchpad". A text without letters gives an
// empty key.
std::string letterKey(std::string_view text) {
    const locale_t locale = unicodeLocale();
    std::string key;
    size_t at = 0;
    while (at < text.size()) {
        const int32_t point = nextCodePoint(text, at);
        // Invalid bytes are dropped. nextCodePoint() has already moved on, so the loop still ends.
        if (point < 0) continue;
        if (locale != static_cast<locale_t>(0)) {
            if (!::iswalpha_l(static_cast<wint_t>(point), locale)) continue;
            appendUTF8(key, static_cast<uint32_t>(::towlower_l(static_cast<wint_t>(point), locale)));
        } else {
            // Without the locale only ASCII letters can be told apart; the rest count as letters.
            if (point < 0x80 && !((point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z'))) continue;
            // Only A to Z change case in this branch; "É" and "é" stay different letters.
            appendUTF8(key, static_cast<uint32_t>(point >= 'A' && point <= 'Z' ? point - 'A' + 'a' : point));
        }
    }
    return key;
}

// Key lengths are counted in characters, not bytes.
static size_t characterCount(std::string_view text) {
    size_t count = 0;
    // Continuation bytes have the form 10xxxxxx, and every other byte starts a character: "é" is
    // C3 A9, and only C3 is counted.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Matches when the installer's letter key begins with an app's. "Sketchpad 4.2.dmg" and
// "Sketchpad.app" both give "sketchpad"; "SketchpadSetup.dmg" matches the same app because its key
// only has to begin that way. The answer decides between Safe and Review in
// installersInDownloads(), so a looser match marks more downloads as Safe.
bool installedAppMatches(const std::string& installerPath) {
    const std::string installerKey = letterKey(withoutExtension(Paths::lastComponent(installerPath)));
    // One or two letters would agree with too many names.
    if (characterCount(installerKey) <= 2) return false;
    for (const auto& entry : Paths::children(applicationsFolder())) {
        const std::string name = Paths::lastComponent(entry);
        // An app named "Install ..." is itself an installer and does not show that the product is
        // installed.
        if (!name.ends_with(".app") || name.starts_with("Install ")) continue;
        const std::string key = letterKey(withoutExtension(name));
        // The length test also shuts out empty keys: "42.app" has no letters, and every text
        // starts with an empty one.
        if (characterCount(key) > 2 && installerKey.starts_with(key)) return true;
    }
    return false;
}

bool isBrokenPreference(std::string_view bytes) {
    if (bytes.empty()) return true;
    // The ordinary case: a property list that parses is fine, and the checks below see only what
    // the parser refused.
    if (Platform::PropertyList::Document::parse(bytes)) return false;
    // Property lists may also be written as UTF-16 with a byte-order mark.
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
        if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE)) {
            const std::string text = fromUTF16(bytes.substr(2), a == 0xFE);
            // Judged again as UTF-8, one level deep at most: UTF-8 output never contains the bytes
            // FE or FF, so the inner call cannot find another UTF-16 mark.
            return text.empty() || isBrokenPreference(text);
        }
    }
    // An older text property list starts with "{" or "(": libplist cannot read it, but the
    // system can, so it is not broken.
    std::string_view rest = bytes;
    // Skips UTF-8 marks and white space in whatever order they come, so "\n  { a = 1; }" is judged
    // by its "{".
    for (;;) {
        if (rest.starts_with("\xEF\xBB\xBF")) {
            rest.remove_prefix(3);
        } else if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' ||
                                     rest.front() == '\r' || rest.front() == '\v' || rest.front() == '\f')) {
            rest.remove_prefix(1);
        } else {
            break;
        }
    }
    // Only the first character counts. A text with nothing left after the skipping is broken.
    return !(rest.starts_with("{") || rest.starts_with("("));
}

// Looks at the direct entries of the Preferences folder whose names end in ".plist", with case.
// The items are complete when they leave here and never pass through Locations::measure.
std::vector<CleanItem> brokenPreferences() {
    std::vector<CleanItem> items;
    for (const auto& path : Paths::children(Paths::inHome("Library/Preferences"))) {
        if (!path.ends_with(".plist")) continue;
        const auto bytes = Platform::readSmallFile(path, largestPropertyList);
        // Without bytes there is nothing to judge, so such a file is left out and not called
        // broken.
        if (!bytes || !isBrokenPreference(*bytes)) continue;
        // The size shown is at least 4096: an empty file counts as 4096 bytes, one of 10,000 bytes
        // as 10,000. The template argument is needed because the two values differ in type.
        items.push_back(item(path, "Broken preference · " + Paths::lastComponent(path), Category::systemJunk,
                             "Broken preferences", std::max<uint64_t>(4096, bytes->size()), Tier::safe,
                             "A settings file that cannot be read. The app falls back to defaults either way.",
                             std::nullopt, CleanAction::Trash{{path}}));
    }
    return items;
}

const std::string& applicationsFolder() { return applications(); }

// Assigns into the shared string, so a reference obtained earlier from applicationsFolder() shows
// the new folder too.
void setApplicationsFolderForTesting(std::string folder) { applications() = std::move(folder); }

namespace {

// Takes the new candidates by value so that their paths and makers can be moved out of the list
// and not copied.
void append(std::vector<Candidate>& candidates, std::vector<Candidate> more) {
    candidates.insert(candidates.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The identifiers of the running apps, lower-cased, the empty ones left out.
std::vector<std::string> runningIdentifiers() {
    std::vector<std::string> running = runningBundleIDs();
    for (auto& identifier : running) identifier = Text::lowercasedASCII(identifier);
    // An empty identifier is a prefix of every folder name and would mark all caches as in use.
    std::erase_if(running, [](const std::string& identifier) { return identifier.empty(); });
    return running;
}

// Every app's cache folder but those measured elsewhere; a running app's is for review.
std::vector<Candidate> userCaches(const std::vector<std::string>& running) {
    std::vector<std::string> cacheFolders;
    for (const auto& folder : userCacheFolders())
        for (auto& path : Paths::children(folder)) cacheFolders.push_back(std::move(path));
    std::vector<Candidate> candidates;
    for (const auto& path : cacheFolders) {
        const std::string name = Paths::lastComponent(path);
        // Loose files in a cache folder are skipped. The name test comes before the path test,
        // which walks the whole package table.
        if (!Paths::isDir(path) || coveredElsewhere(name) || measuredAsKnownLocation(path)) continue;
        const std::string lowered = Text::lowercasedASCII(name);
        // Both sides are lower-cased. A prefix is enough, so the running app "com.example.notes"
        // also covers the folder "com.example.notes.helper".
        const bool inUse = std::any_of(running.begin(), running.end(),
                                       [&](const std::string& identifier) { return lowered.starts_with(identifier); });
        candidates.push_back(simple(path, displayName(name), Category::appCaches, "User caches",
                                    inUse ? Tier::review : Tier::safe,
                                    inUse ? "Cache of an app that is running now. Quit it first, or it may rewrite "
                                            "the cache straight away."
                                          : "Files an app saved to load faster. The app recreates what it needs.",
                                    CleanAction::DeleteContents{path}));
    }
    return candidates;
}

// Web caches kept inside applications' support folders (the editors' are known locations).
std::vector<Candidate> appWebCaches() {
    std::vector<std::string> supportFolders;
    for (const auto& folder : appSupportFolders())
        for (auto& path : Paths::children(folder)) supportFolders.push_back(std::move(path));
    std::vector<Candidate> candidates;
    for (const auto& entry : supportFolders) {
        const std::string app = Paths::lastComponent(entry);
        // An exact match with case; only the listed editor folders are passed over.
        if (std::find(editorFolders.begin(), editorFolders.end(), app) != editorFolders.end()) continue;
        for (const auto web : webCacheFolders) {
            // Some names hold a slash and reach two levels down: of "Service Worker" only its
            // "CacheStorage" is offered. One app can yield several items, one for each cache
            // folder it has.
            const std::string path = entry + "/" + std::string(web);
            if (!Paths::isDir(path)) continue;
            candidates.push_back(simple(path, app + " · " + std::string(web), Category::appCaches, "App web caches",
                                        Tier::safe,
                                        "Web content cache kept by " + app + ". It refills as you use the app.",
                                        CleanAction::DeleteContents{path}));
        }
    }
    return candidates;
}

// Every entry of the logs folder, and the logs this platform's tools write elsewhere.
std::vector<Candidate> logs() {
    std::vector<std::pair<std::string, std::string>> places;
    for (const auto& path : Paths::children(Paths::inHome("Library/Logs"))) {
        const std::string name = Paths::lastComponent(path);
        // Titles are settled here, while the name is at hand; only the crash report folder gets
        // one of its own.
        places.emplace_back(path, name == "DiagnosticReports" ? "Crash reports" : name + " logs");
    }
    for (const auto& row : logPlaces()) places.emplace_back(row.path, row.name + " logs");
    std::vector<Candidate> candidates;
    for (const auto& [path, title] : places) {
        // Captured by copy because the maker runs after this function has returned and its list of
        // places is gone.
        Make make = [=](uint64_t size, std::optional<Date> lastUsed) {
            // Decided now: a folder is emptied and kept, a file goes as a whole.
            CleanAction::Value action = Paths::isDir(path) ? CleanAction::Value{CleanAction::DeleteContents{path}}
                                                           : CleanAction::Value{CleanAction::Delete{{path}}};
            return item(path, title, Category::logs, "Logs", size, Tier::safe,
                        "Log files written by apps and macOS. Only useful when debugging a problem.", lastUsed,
                        std::move(action));
        };
        candidates.push_back({path, std::move(make)});
    }
    return candidates;
}

// The Trash, as the user's file manager shows it.
Candidate trash() {
    const std::string folder = Platform::Trash::filesFolder(Paths::home());
    // The log of past moves, the Trash and the clock are read when the item is made, not when the
    // candidate is listed, so the item reflects the moment of measuring.
    Make make = [=](uint64_t size, std::optional<Date> lastUsed) {
        CleanItem result = item(folder, "Trash", Category::trash, "Trash", size, Tier::safe,
                                "Files you already moved to the Trash.", lastUsed, CleanAction::DeleteContents{folder});
        // A fixed id, whatever item() gave it.
        result.id = "trash";
        // Replaces the tier and sentence passed above and fills the warnings with the contents, so
        // changes to those texts belong in TrashContents.
        TrashContents::describe(result, TrashContents::read(Paths::home(), ActivityLog::load(),
                                                            std::chrono::system_clock::now()));
        return result;
    };
    return {folder, std::move(make)};
}

Candidate mailAttachments() {
    const std::string mail = Paths::inHome("Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    return simple(mail, "Mail attachment copies", Category::mail, "Mail", Tier::safe,
                  "Copies of attachments you opened from Mail. The originals stay in your mailbox.",
                  CleanAction::DeleteContents{mail});
}

std::vector<Candidate> deviceBackups() {
    std::vector<Candidate> candidates;
    for (const auto& path : Paths::children(Paths::inHome("Library/Application Support/MobileSync/Backup"))) {
        // These defaults stay when Info.plist cannot be read or lacks the keys: the backup is
        // still listed, as "Device backup".
        std::string device = "Device";
        std::optional<Date> backedUp;
        if (const auto info = Platform::PropertyList::read(path + "/Info.plist", largestPropertyList)) {
            if (auto name = info->string("Device Name")) device = *name;
            backedUp = info->date("Last Backup Date");
        }
        Make make = [=](uint64_t size, std::optional<Date> lastUsed) {
            // The date the backup records for itself wins over the measured one. Both can be
            // absent, so Format::ago has to accept an empty date.
            const std::optional<Date> date = backedUp ? backedUp : lastUsed;
            // Marked careful and moved to the Trash, not deleted, since the backup may be the only
            // one.
            return item(path, device + " backup", Category::iosBackups, "Device backups", size, Tier::careful,
                        "A local backup of " + device + " from " + Format::ago(date) +
                            ". It may be the only backup if iCloud Backup is off.",
                        date, CleanAction::Trash{{path}});
        };
        candidates.push_back({path, std::move(make)});
    }
    return candidates;
}

std::vector<Candidate> installersInDownloads() {
    std::vector<Candidate> candidates;
    for (const auto& path : Paths::children(Paths::inHome("Downloads"))) {
        const std::string name = Paths::lastComponent(path);
        // Lower-casing lets "Tool.DMG" match "dmg".
        const std::string kind = Text::lowercasedASCII(extension(name));
        if (std::find(installerExtensions.begin(), installerExtensions.end(), kind) == installerExtensions.end())
            continue;
        // Decided while listing, before any measuring.
        const bool installed = installedAppMatches(path);
        candidates.push_back(simple(path, name, Category::installers, "Installers",
                                    installed ? Tier::safe : Tier::review,
                                    installed ? "An installer for an app that is already in Applications."
                                              : "A disk image or installer package you downloaded.",
                                    CleanAction::Trash{{path}}));
    }
    return candidates;
}

// Operating-system installers left in Applications.
std::vector<Candidate> systemInstallers() {
    std::vector<Candidate> candidates;
    // Takes entries by the start of their name, with case. installedAppMatches() passes over the
    // same entries, so they never count as installed apps.
    for (const auto& path : Paths::children(applicationsFolder())) {
        const std::string name = Paths::lastComponent(path);
        if (!name.starts_with("Install macOS")) continue;
        candidates.push_back(simple(path, name, Category::installers, "Installers", Tier::safe,
                                    "A macOS installer. It can be downloaded again from Apple.",
                                    CleanAction::Trash{{path}}));
    }
    return candidates;
}

}  // namespace

std::optional<CleanItem> trashItem() {
    std::vector<CleanItem> measured = Locations::measure({trash()}, floorBytes, nullptr);
    // No item means that the Trash stayed below the floor.
    if (measured.empty()) return std::nullopt;
    return std::move(measured.front());
}

std::vector<CleanItem> scan(WalkProgress* progress) {
    // The sources in their order, each measured with the others in one pipeline.
    const std::vector<std::string> running = runningIdentifiers();
    std::vector<Candidate> candidates = userCaches(running);
    append(candidates, appWebCaches());
    append(candidates, logs());
    candidates.push_back(trash());
    candidates.push_back(mailAttachments());
    append(candidates, deviceBackups());
    append(candidates, installersInDownloads());
    append(candidates, systemInstallers());

    std::vector<CleanItem> items = Locations::measure(candidates, floorBytes, progress);
    // Added last, after the measured items, which is the order the header promises.
    auto broken = brokenPreferences();
    items.insert(items.end(), std::make_move_iterator(broken.begin()), std::make_move_iterator(broken.end()));
    return items;
}

}  // namespace quillmar::SystemJunk
