/*
 * Builds one list of what can start on its own on this computer, with flags, details and a verdict
 * on each item. Launch property lists, service units and autostart entries pass through
 * analyzeProgram(), which looks behind wrappers and interpreters for the file that really runs,
 * and then grade(), which turns location, signature, name and age into a score. The other sources
 * set their own flags and verdicts. run() starts the folder scans and two of the slower listings
 * on their own threads, gathers results in a fixed order and sorts them. The tables of patterns
 * and browsers are built at first use and only read afterwards, so parallel calls may share them.
 * An item can also go to JSON and back, where its kind is stored as its display text.
 */
#include "Protection/Persistence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "Collation.h"
#include "Concurrency.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/PropertyList.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "StartupFiles.h"
#include "Text.h"

namespace quillmar {

namespace {

// The text has two jobs: it is the heading shown for a kind and the value written to JSON.
// Rewording one makes items saved with the old wording unreadable, because fromRaw() no longer
// finds them.
struct KindRow {
    PersistenceKind kind;
    std::string_view text;
    std::string_view symbol;
};

// Rows are found by position, so they must stand in the order of the PersistenceKind enumerators.
// A new kind needs its row at the matching place and the array size raised with it.
constexpr std::array<KindRow, 11> kindRows{{
    {PersistenceKind::userAgent, "Your launch agents", "person.crop.circle"},
    {PersistenceKind::systemAgent, "Launch agents for all users", "person.2"},
    {PersistenceKind::daemon, "Launch daemons", "gearshape.2"},
    {PersistenceKind::loginItem, "Login items", "power"},
    {PersistenceKind::cron, "Scheduled jobs (cron)", "calendar.badge.clock"},
    {PersistenceKind::shellProfile, "Shell startup files", "terminal"},
    {PersistenceKind::browserExtension, "Browser extensions", "puzzlepiece.extension"},
    {PersistenceKind::systemExtension, "System extensions", "cpu"},
    {PersistenceKind::authPlugin, "Authorization plugins", "lock"},
    {PersistenceKind::loginHook, "Login hooks", "arrow.right.to.line"},
    {PersistenceKind::startupItem, "Legacy startup items", "clock.arrow.circlepath"},
}};

// The enumerator's number is the index and is not range-checked here, so a kind made by a cast
// must already be known to lie within the table.
const KindRow& rowOf(PersistenceKind kind) { return kindRows[static_cast<size_t>(kind)]; }

}  // namespace

std::string_view PersistenceKindInfo::rawValue(PersistenceKind kind) { return rowOf(kind).text; }
std::string_view PersistenceKindInfo::symbol(PersistenceKind kind) { return rowOf(kind).symbol; }
// Compares the whole text, case included: "Login items" gives loginItem, while "login items" gives
// nothing.
std::optional<PersistenceKind> PersistenceKindInfo::fromRaw(std::string_view text) {
    for (const auto& row : kindRows)
        if (row.text == text) return row.kind;
    return std::nullopt;
}

// For a login item with a path the answer comes from StartupFiles. One without a path falls
// through to the second test, which is false for its kind. The three launch kinds need nothing
// more than a path.
bool PersistenceItem::canDisable() const {
    if (path && kind == PersistenceKind::loginItem) return StartupFiles::isUserAutostart(*path);
    return (kind == PersistenceKind::userAgent || kind == PersistenceKind::systemAgent ||
            kind == PersistenceKind::daemon) &&
           path.has_value();
}

// Absent optional fields are left out rather than written as null, which is what
// persistenceItemFromJson() expects. The keys keep the order in which they are assigned here.
nlohmann::ordered_json toJson(const PersistenceItem& item) {
    nlohmann::ordered_json json;
    json["id"] = item.id;
    json["kind"] = PersistenceKindInfo::rawValue(item.kind);
    json["title"] = item.title;
    if (item.subtitle) json["subtitle"] = *item.subtitle;
    if (item.path) json["path"] = *item.path;
    if (item.executable) json["executable"] = *item.executable;
    json["arguments"] = item.arguments;
    // Going through text gives an ordered_json value whatever JSON type the signing overload
    // returns, with its keys in the order of the dumped text.
    if (item.signing) json["signing"] = nlohmann::ordered_json::parse(toJson(*item.signing).dump());
    if (item.installed) json["installed"] = isoDateText(*item.installed);
    if (item.label) json["label"] = *item.label;
    json["runAtLoad"] = item.runAtLoad;
    json["keepAlive"] = item.keepAlive;
    json["disabled"] = item.disabled;
    json["flags"] = item.flags;
    // Stored as the enumerator's number, so renumbering Verdict would change the meaning of items
    // already saved.
    json["verdict"] = static_cast<int>(item.verdict);
    json["details"] = item.details;
    return json;
}

// Reads what toJson() writes and returns nothing rather than a half-filled item. A required field
// that is missing or has the wrong type rejects the whole object. Subtitle, path, executable and
// label are gentler: a value of the wrong type counts as absent.
std::optional<PersistenceItem> persistenceItemFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
    };
    // One element that is not a string rejects the whole list, so a caller cannot receive a
    // shortened list of flags or arguments without noticing.
    auto texts = [&](const char* key) -> std::optional<std::vector<std::string>> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_array()) return std::nullopt;
        std::vector<std::string> list;
        for (const auto& element : *found) {
            if (!element.is_string()) return std::nullopt;
            list.push_back(element.get<std::string>());
        }
        return list;
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        const auto found = json.find(key);
        return found != json.end() && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt;
    };
    const auto id = text("id"), title = text("title"), kindText = text("kind");
    const auto arguments = texts("arguments"), flags = texts("flags"), details = texts("details");
    const auto runAtLoad = boolean("runAtLoad"), keepAlive = boolean("keepAlive"), disabled = boolean("disabled");
    const auto verdictValue = json.find("verdict");
    // The optionals must be tested before the dereferences below, and the verdict must be known to
    // be an integer before get() converts it, since get() throws on a value such as a string.
    if (!id || !title || !kindText || !arguments || !flags || !details || !runAtLoad || !keepAlive || !disabled ||
        verdictValue == json.end() || !verdictValue->is_number_integer())
        return std::nullopt;
    // Well-formed values can still be unknown: a kind text that is not in the table, or a verdict
    // number VerdictInfo does not accept, rejects the item as well.
    const auto kind = PersistenceKindInfo::fromRaw(*kindText);
    const auto verdict = VerdictInfo::fromRaw(verdictValue->get<int64_t>());
    if (!kind || !verdict) return std::nullopt;
    PersistenceItem item;
    item.id = *id;
    item.kind = *kind;
    item.title = *title;
    item.subtitle = text("subtitle");
    item.path = text("path");
    item.executable = text("executable");
    item.arguments = *arguments;
    // Here present but unreadable is not the same as absent: a signing entry that cannot be read
    // rejects the item, so it does not pass for one that was not checked.
    if (const auto signing = json.find("signing"); signing != json.end()) {
        item.signing = signingInfoFromJson(*signing);
        if (!item.signing) return std::nullopt;
    }
    // A text that does not parse as a date rejects the item, while a value that is not text counts
    // as no date.
    if (const auto installed = text("installed")) {
        item.installed = parseISODate(*installed);
        if (!item.installed) return std::nullopt;
    }
    item.label = text("label");
    item.runAtLoad = *runAtLoad;
    item.keepAlive = *keepAlive;
    item.disabled = *disabled;
    item.flags = *flags;
    item.verdict = *verdict;
    item.details = *details;
    return item;
}

namespace PersistenceAudit {

// Row order matters to shellProfiles(), which reports the first matching row for a line, while
// cron() reports all that match. For example, eval "$(curl -s u | sh)" matches the first row and
// the fourth: a shell file gets "Downloads and runs a script" alone, a cron line gets both flags.
const std::array<ProfilePattern, 9> profilePatterns{{
    {R"((curl|wget)[^|\n]*\|\s*(sudo\s+)?(ba|z|da)?sh)", "Downloads and runs a script"},
    {R"(base64\s+(-d|--decode|-D))", "Decodes hidden base64 content"},
    {R"(\bosascript\b)", "Runs AppleScript"},
    {R"(eval\s+"?\$\((curl|wget))", "Runs code fetched from the internet"},
    {R"(nohup\s+(/private)?/tmp/)", "Starts a background program from /tmp"},
    {R"((/private)?/tmp/[^\s]+\s*&\s*$)", "Starts a background program from /tmp"},
    {R"(launchctl\s+(load|submit|bootstrap))", "Installs a launch agent"},
    {R"(DYLD_INSERT_LIBRARIES)", "Injects a library into programs"},
    {R"(\bnc\s+(-e|-c)\b|/dev/tcp/)", "Opens a network shell"},
}};

namespace {

// The regular-expression engine walks long inputs recursively; a line is searched only up to
// this length so that a huge line in a start-up file cannot exhaust the stack.
constexpr size_t longestSearchedLine = 8192;


// A text without a slash comes back whole, which lets bare command names pass through; one that
// ends in a slash gives an empty name.
std::string lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// The first n characters (UTF-8 code points) of a text.
std::string prefixOf(std::string_view text, size_t characters) {
    size_t index = 0, counted = 0;
    while (index < text.size() && counted < characters) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // The first byte of a character tells its length: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four. "é" is C3 A9, so one counted character moves the index
        // by 2 and is not cut in half.
        index += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        ++counted;
    }
    // A text that breaks off inside a character can push the index past the end, so the length is
    // held to the text's size.
    return std::string(text.substr(0, std::min(index, text.size())));
}

// Compiled once, at the first call; the language makes that first call thread-safe. The list has
// the same order as profilePatterns, so a row number means the same in both. Matching ignores
// letter case.
const std::vector<std::regex>& compiledPatterns() {
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> list;
        for (const auto& row : profilePatterns)
            list.emplace_back(std::string(row.expression), std::regex::ECMAScript | std::regex::icase);
        return list;
    }();
    return compiled;
}

// The row must be an index into profilePatterns. The search works on a copy cut at the length
// limit, so text beyond it is not looked at, and "$" in a pattern then stands for the end of the
// cut copy.
bool matches(size_t row, std::string_view line) {
    const std::string searched(line.substr(0, longestSearchedLine));
    return std::regex_search(searched, compiledPatterns()[row]);
}

// Changes the letters A to Z and leaves other bytes as they are, so multi-byte UTF-8 characters
// stay whole and the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return result;
}

// When there is no date the item's installed field stays empty, and grade() then skips its test
// for recent additions.
std::optional<Date> lstatDate(const std::string& path) { return Paths::modDate(path); }

// Uses lstat, so a link that points to a folder is not counted as one, and a path that cannot be
// examined is simply not a folder. The browser scan relies on this to stay within real folders.
bool isDirectoryNoFollow(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A score of 0 is ok, 1 or 2 is unusual, and 3 or more is suspicious. Callers start from 0 and
// only add, so one finding worth 2 stays unusual until something else joins it.
Verdict verdictFor(int score) { return score == 0 ? Verdict::ok : score <= 2 ? Verdict::unusual : Verdict::suspicious; }

// ----- launch analysis -----

constexpr std::array<std::string_view, 5> launchers{"caffeinate", "nohup", "env", "nice", "arch"};
// Hidden folders that developer tools commonly use for programs. Names are compared whole, so
// ".config" is accepted and ".config2" is not.
constexpr std::array<std::string_view, 18> allowedHiddenFolders{
    ".local", ".cargo", ".bun", ".nvm", ".volta", ".deno", ".docker", ".orbstack", ".colima",
    ".rd", ".venv", ".pyenv", ".rbenv", ".asdf", ".config", ".t3", ".claude", ".codex"};
// Paths are compared as text without resolving links, which is why both /tmp and /private/tmp are
// listed, two spellings of one folder on macOS. The closing slash keeps "/tmpfiles/x" from
// matching "/tmp/".
constexpr std::array<std::string_view, 5> temporaryPrefixes{"/tmp/", "/private/tmp/", "/var/tmp/", "/private/var/tmp/",
                                                            "/Users/Shared/"};
// A program below one of these is excused for a missing or ad-hoc signature in grade(), and a
// script there is spared the extra point for a hidden or temporary place.
constexpr std::array<std::string_view, 4> homebrewPrefixes{"/opt/homebrew/", "/usr/local/Cellar/", "/usr/local/opt/",
                                                           "/usr/local/bin/"};

// The prefixes are system locations, so a test root moves them like every other.
template <size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(SystemRoot::path(p)); });
}

// Looks at the folders between the home folder and the file, not at the file's own name.
// ~/.local/bin/tool is not hidden because .local is on the list, ~/.cache/x/tool is, and so is
// ~/.local/.x/tool, since an accepted folder does not end the search.
bool inHiddenFolder(const std::string& target) {
    const std::string& home = Paths::home();
    if (!target.starts_with(home + "/")) return false;
    const auto pieces = Text::pieces(std::string_view(target).substr(home.size() + 1), '/');
    // With a single piece the file lies directly in the home folder, so there is no folder to
    // judge: ~/.tool does not count as being in a hidden folder.
    if (pieces.size() < 2) return false;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (piece.front() == '.' &&
            std::find(allowedHiddenFolders.begin(), allowedHiddenFolders.end(), piece) == allowedHiddenFolders.end())
            return true;
    }
    return false;
}

std::string withTilde(const std::string& path) {
    const std::string& home = Paths::home();
    return path.starts_with(home) ? "~" + path.substr(home.size()) : path;
}

// access() follows links, so a link whose target is gone counts as not existing. That is what the
// leftover test in analyzeProgram() needs.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ----- extensions -----

// A browser's folders of profiles: the other platform's below the home folder, then this
// platform's (its own settings folder, Flatpak's and Snap's homes), each with the folder its
// caches are kept in, by profile name, when that lies apart from the profiles.
struct BrowserPlace {
    Paths::UserFolder base;
    std::string_view profiles;
    std::string_view caches;
};

struct Browser {
    std::string_view name;
    std::string_view folder;
    // May be empty, as for Arc; then chromiumInstalls() offers nothing but the Library folder for
    // that browser.
    std::vector<BrowserPlace> here;
};

// The order of rows is the order in which installs are tried. The browser name also becomes part
// of an extension item's id, so renaming a row changes the ids of its extensions.
const std::vector<Browser>& chromiumBrowsers() {
    using B = Paths::UserFolder;
    static const std::vector<Browser> table{
        {"Chrome", "Library/Application Support/Google/Chrome",
         {{B::config, "google-chrome", "google-chrome"},
          {B::home, ".var/app/com.google.Chrome/config/google-chrome", ".var/app/com.google.Chrome/cache/google-chrome"}}},
        {"Chrome Beta", "Library/Application Support/Google/Chrome Beta",
         {{B::config, "google-chrome-beta", "google-chrome-beta"}}},
        {"Brave", "Library/Application Support/BraveSoftware/Brave-Browser",
         {{B::config, "BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser"},
          {B::home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser",
           ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser"},
          {B::home, "snap/brave/current/.config/BraveSoftware/Brave-Browser",
           "snap/brave/common/.cache/BraveSoftware/Brave-Browser"}}},
        {"Arc", "Library/Application Support/Arc/User Data", {}},
        {"Edge", "Library/Application Support/Microsoft Edge",
         {{B::config, "microsoft-edge", "microsoft-edge"},
          {B::home, ".var/app/com.microsoft.Edge/config/microsoft-edge", ".var/app/com.microsoft.Edge/cache/microsoft-edge"}}},
        {"Chromium", "Library/Application Support/Chromium",
         {{B::config, "chromium", "chromium"},
          {B::home, ".var/app/org.chromium.Chromium/config/chromium", ".var/app/org.chromium.Chromium/cache/chromium"},
          {B::home, "snap/chromium/common/chromium", "snap/chromium/common/.cache/chromium"}}},
        {"Vivaldi", "Library/Application Support/Vivaldi",
         {{B::config, "vivaldi", "vivaldi"},
          {B::home, ".var/app/com.vivaldi.Vivaldi/config/vivaldi", ".var/app/com.vivaldi.Vivaldi/cache/vivaldi"}}},
        {"Opera", "Library/Application Support/com.operasoftware.Opera",
         {{B::config, "opera", "opera"},
          {B::home, ".var/app/com.opera.Opera/config/opera", ".var/app/com.opera.Opera/cache/opera"}}},
        {"Dia", "Library/Application Support/Dia/User Data", {}},
        {"Comet", "Library/Application Support/Comet", {}},
    };
    return table;
}

// The domains under which the three extension stores serve their update manifests.
constexpr std::array<std::string_view, 3> storeMarkers{"clients2.google.com", "edge.microsoft.com",
                                                       "extension-updates.opera.com"};
constexpr std::array<std::string_view, 5> everyWebsite{"<all_urls>", "*://*/*", "http://*/*", "https://*/*", "*://*/"};

// Missing, too large (the limit passed is 8 MiB), malformed and not an object all come out as
// nothing, so callers can pass over a broken extension without telling these cases apart.
std::optional<nlohmann::json> readJsonObject(const std::string& path) {
    const auto text = Platform::readSmallFile(path, 8u << 20);
    if (!text) return std::nullopt;
    // The last argument turns exceptions off; a syntax error then yields a discarded value, which
    // the next test catches.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// A missing key and a value that is not text give the same empty result.
std::optional<std::string> jsonText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

}  // namespace

// The prefix test covers versioned names such as "python3.12", which the set does not list. "env"
// is also one of the launchers, so it gets this far only when it had no absolute path among its
// arguments.
bool isInterpreter(std::string_view name) {
    static const std::set<std::string, std::less<>> interpreters{"sh",   "bash",   "zsh",  "dash",      "ksh",
                                                                 "tcsh", "csh",    "python", "python3", "perl",
                                                                 "ruby", "osascript", "node", "env",     "php"};
    return interpreters.count(name) > 0 || name.starts_with("python");
}

// Collects the labels launchctl reports as switched off. From a line such as "com.example.agent"
// => disabled, with the label in quotes, it takes the part between the quotes; older wording ends
// in true. Without usable output the set is empty, and analyzeLaunch() is left with the file's own
// Disabled setting.
std::set<std::string> disabledLabels(const std::string& domain) {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::launchctl), {"print-disabled", domain},
                                   std::nullopt, 10);
    std::set<std::string> labels;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        line = Text::trimmed(line, Text::blanks);
        // Lines that do not begin with a quoted label are headings or braces of the listing.
        if (!line.starts_with("\"")) continue;
        const size_t close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        if (line.ends_with("disabled") || line.ends_with("true")) labels.emplace(line.substr(1, close - 1));
    }
    return labels;
}

// Reads signing, label and installed, so callers must fill these first. It adds flags and details
// and sets the verdict. An unsigned program in ~/.foo/bin scores 1 for the hidden folder and 1 for
// the signature, which is unusual; if it was also added this week it reaches 3, suspicious.
void grade(PersistenceItem& item, const std::string& target, bool isScript) {
    int score = 0;
    const bool hidden = inHiddenFolder(target);
    const bool temporary = startsWithAny(target, temporaryPrefixes);
    const bool homebrew = startsWithAny(target, homebrewPrefixes);
    // The place is judged by the target, so a script in /tmp counts as temporary even though its
    // interpreter lies in a system folder.
    if (temporary) {
        item.flags.emplace_back("Runs from a temporary or shared folder");
        score += 2;
    }
    if (hidden) {
        item.flags.emplace_back("Runs from a hidden folder");
        score += 1;
    }
    // analyzeProgram() leaves signing empty for scripts, so they skip this block and are judged by
    // place, name and age.
    if (item.signing) {
        const auto& signing = *item.signing;
        switch (signing.status) {
            case SigningInfo::Status::missing: break;
            case SigningInfo::Status::unsigned_:
                if (homebrew) {
                    item.details.emplace_back("Installed by Homebrew, which builds programs without a developer signature.");
                } else {
                    item.flags.emplace_back("The program is not signed");
                    score += 1;
                }
                break;
            case SigningInfo::Status::adhoc:
                if (homebrew) {
                    item.details.emplace_back("Installed by Homebrew (ad-hoc signed, which is normal for Homebrew).");
                } else {
                    item.flags.emplace_back("Signed without a developer identity");
                    score += 1;
                }
                break;
            // Worth 2 even for Homebrew paths: a program altered after signing is not explained by
            // how Homebrew builds. When a package is named, the text speaks of the package instead
            // of a signature.
            case SigningInfo::Status::invalid:
                item.flags.emplace_back(signing.package
                                            ? "The program was changed after its package " + *signing.package +
                                                  " installed it"
                                            : std::string("The signature is broken, so the program was changed after signing"));
                score += 2;
                break;
            case SigningInfo::Status::signed_:
                // A note without points. The name shown is the signer, else the team ID, else "a
                // developer".
                if (!signing.package && !signing.isApple && !signing.isNotarized)
                    item.details.push_back("Signed by " +
                                           (signing.signer ? *signing.signer
                                                           : signing.teamID ? *signing.teamID : std::string("a developer")) +
                                           ", but not notarized.");
                break;
        }
    }
    // A script carries no signature that could add points, so a hidden or temporary place weighs
    // one more for it. A script in /tmp gets 2 + 1 = 3 and is suspicious by place alone.
    if (isScript && !homebrew && (hidden || temporary)) score += 1;
    // An item without signing information counts as not Apple's, so a script under such a label is
    // flagged too.
    if (item.label && item.label->starts_with("com.apple.") && (!item.signing || !item.signing->isApple)) {
        item.flags.emplace_back("Uses an Apple-style name but isn't from Apple");
        score += 2;
    }
    // 604800 seconds are seven days. Being new is shown as a flag but adds a point only on top of
    // another finding, so a freshly installed, otherwise unremarkable program keeps its ok
    // verdict.
    if (item.installed && std::chrono::system_clock::now() - *item.installed < std::chrono::seconds(604800)) {
        item.flags.push_back("Added " + Format::ago(item.installed));
        if (score > 0) score += 1;
    }
    item.verdict = verdictFor(score);
}

// Turns one property list into an item. The file name and date are filled in first, so the item
// can be shown even when the file cannot be read; the contents then refine it, and
// analyzeProgram() judges what it runs. The set of disabled labels is shared by parallel calls and
// only read.
PersistenceItem analyzeLaunch(const std::string& plist, PersistenceKind kind, const std::set<std::string>& disabled) {
    PersistenceItem item;
    item.id = plist;
    item.path = plist;
    item.kind = kind;
    std::string title = lastComponent(plist);
    // Drops the last extension: "com.example.agent.plist" becomes "com.example.agent". A dot in
    // first place is kept, since removing from there would leave no title.
    if (const size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.erase(dot);
    item.title = title;
    item.installed = lstatDate(plist);

    // A failed read has three causes, told apart in this order: the path leads nowhere, the file
    // is there but this user may not read it, or it is readable but is not a property list with a
    // dictionary at the top.
    const auto document = Platform::PropertyList::read(plist);
    if (!document || !document->isDictionary()) {
        const std::optional<std::string> resolved = Platform::resolvedPath(plist);
        if (!resolved) {
            item.flags.emplace_back("Leftover: it points to a file that no longer exists");
            item.details.emplace_back("Nothing runs. It is left over from software that was removed.");
            return item;
        }
        // Lack of permission is explained in a note and raises no flag, since it says nothing
        // against the item.
        if (access(resolved->c_str(), R_OK) != 0) {
            item.subtitle = "Readable only by the system";
            item.details.emplace_back(
                "macOS lets only administrators read this file, so Quillmar can't see what it runs. The name suggests "
                "the vendor; switch it off only if you don't use that software.");
            return item;
        }
        item.flags.emplace_back("The settings file is damaged");
        item.verdict = Verdict::unusual;
        return item;
    }

    if (const auto label = document->string("Label")) {
        item.label = *label;
        item.title = *label;
    }
    item.runAtLoad = document->boolean("RunAtLoad").value_or(false);
    // KeepAlive may be a plain boolean or a dictionary of conditions. Having such a dictionary
    // counts as true, because launchd then restarts the job under those conditions.
    item.keepAlive = document->boolean("KeepAlive").value_or(document->holdsDictionary("KeepAlive"));
    // Either source is enough: the setting inside the file or the label's presence in launchctl's
    // list.
    item.disabled = document->boolean("Disabled").value_or(false) || (item.label && disabled.count(*item.label) > 0);
    std::vector<std::string> args = document->strings("ProgramArguments").value_or(std::vector<std::string>{});
    std::optional<std::string> program = document->string("Program");
    // Without a Program key the first of ProgramArguments is the program, and the rest are its
    // arguments: "/bin/sh", "/opt/job.sh" becomes the program /bin/sh with the one argument
    // /opt/job.sh.
    if (!program && !args.empty()) program = args.front();
    if (!document->contains("Program") && !args.empty()) args.erase(args.begin());
    item.arguments = args;
    // With nothing to examine there is no signature check and no grading; the verdict keeps the
    // item's initial value.
    if (!program) {
        item.flags.emplace_back("No program is set");
        return item;
    }
    analyzeProgram(item, *program, std::move(args));
    return item;
}

// Finds the file that really runs and grades it. The label and installed date must be set on the
// item beforehand, because grade() reads them. The arguments are taken by value since the search
// consumes them; item.arguments keeps the full list.
void analyzeProgram(PersistenceItem& item, const std::string& program, std::vector<std::string> args) {
    std::string exe = program;
    if (exe.starts_with("~")) exe = Paths::home() + exe.substr(1);
    item.executable = exe;
    const std::string original = exe;
    // Peels off wrappers one at a time. "/usr/bin/nice -n 5 /usr/bin/caffeinate -i /opt/app/run"
    // goes from nice to caffeinate to /opt/app/run and leaves two notes. A round drops the
    // arguments up to and including the program it found, so the loop must end.
    while (std::find(launchers.begin(), launchers.end(), lastComponent(exe)) != launchers.end()) {
        const auto next = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("/"); });
        // A wrapper with no absolute path among its arguments is kept as the program itself.
        if (next == args.end()) break;
        item.details.push_back("Started through " + lastComponent(exe) + ".");
        exe = *next;
        // The iterator points into args, so the remaining part is built as a new vector before the
        // old contents are replaced.
        args = std::vector<std::string>(next + 1, args.end());
    }
    if (exe != original) item.executable = exe;

    const std::string name = lastComponent(exe);
    std::string target = exe;
    bool isScript = false;
    // For an interpreter the script is what matters: "/bin/bash -l /opt/job.sh" is judged as
    // /opt/job.sh. Only an absolute path is taken for the script; with a relative one the target
    // stays the interpreter.
    if (isInterpreter(name)) {
        const auto script = std::find_if(args.begin(), args.end(), [](const std::string& a) {
            return !a.starts_with("-") && a.starts_with("/");
        });
        if (script != args.end()) {
            item.details.push_back("Runs the script " + withTilde(*script) + " with " + name + ".");
            target = *script;
            isScript = true;
        } else if (std::find(args.begin(), args.end(), "-c") != args.end() ||
                   std::find(args.begin(), args.end(), "-e") != args.end()) {
            // The flag informs the reader but adds no points; the verdict comes from grading the
            // interpreter's own file. The command is cut at 300 characters to keep the note
            // readable.
            item.flags.push_back("Runs inline commands with " + name);
            item.details.push_back("Command: " + prefixOf(joined(args, " "), 300));
        }
    }
    // What is opened is shown as a note only; the file checked and graded is still the open
    // command.
    if (exe.starts_with("/usr/bin/open") || name == "open") item.details.push_back("Opens: " + joined(args, " "));

    // Must come before the signature check and grading. A start-up entry whose program is gone can
    // run nothing, so it gets no score and keeps the verdict it came with.
    if (!exists(target)) {
        item.flags.emplace_back("Leftover: the program it points to no longer exists");
        item.details.emplace_back("Nothing runs. Safe to remove; it is left over from an app that was deleted.");
        item.signing = SigningInfo::missing();
        return;
    }
    if (isScript) {
        item.subtitle = "Script";
    } else {
        // The signature is checked on what bundleRoot() returns for the target, while grade()
        // still judges the place by the target's own path.
        item.signing = Signing::check(Signing::bundleRoot(target));
        item.subtitle = item.signing->summary();
    }
    grade(item, target, isScript);
}

// The disabled labels are fetched once per folder, not once per file, since that starts a process.
// Daemons belong to the "system" domain; agents, including those for all users, are looked up in
// this user's own, such as "gui/501".
std::vector<PersistenceItem> launchItems(const std::string& folder, PersistenceKind kind) {
    const auto disabled = disabledLabels(kind == PersistenceKind::daemon ? std::string("system")
                                                                         : "gui/" + std::to_string(getuid()));
    std::vector<std::string> plists;
    for (auto& child : Paths::children(folder))
        if (child.ends_with(".plist")) plists.push_back(std::move(child));
    // The callback runs in parallel, so analyzeLaunch() must write to nothing but the item it
    // returns.
    return concurrentMap(plists, 6, [&](const std::string& plist) { return analyzeLaunch(plist, kind, disabled); });
}

namespace {

// A program named without a folder is looked up as the service manager or the desktop would.
std::string resolvedProgram(const std::string& program) {
    // A path passes through unchanged, "~" included, which analyzeProgram() expands. A bare name
    // that is not found is kept as it is, and the existence test there decides what to report.
    if (program.starts_with("/") || program.starts_with("~")) return program;
    return ChildProcess::which(program).value_or(program);
}

}  // namespace

// Makes items from service units in parallel, as launchItems() does for property lists. Fields
// copied from the unit come first because analyzeProgram() grades by the label and date. A unit
// without a program is flagged but not graded.
std::vector<PersistenceItem> unitItems(const StartupFiles::UnitFolder& folder, PersistenceKind kind) {
    const std::vector<StartupFiles::UnitState> states = StartupFiles::unitsWithState(folder, false);
    return concurrentMap(states, 6, [&](const StartupFiles::UnitState& state) {
        const StartupFiles::Unit& unit = state.unit;
        PersistenceItem item;
        item.id = unit.path;
        item.path = unit.path;
        item.kind = kind;
        item.title = unit.name;
        item.label = unit.name;
        item.installed = lstatDate(unit.path);
        item.runAtLoad = unit.wanted;
        item.keepAlive = unit.restarts;
        item.disabled = state.disabled;
        item.arguments = unit.arguments;
        if (unit.description) item.details.push_back("Description: " + *unit.description);
        if (!unit.aliases.empty()) item.details.push_back("Also named " + joined(unit.aliases, ", ") + ".");
        if (!unit.program) item.flags.emplace_back("No program is set");
        else analyzeProgram(item, resolvedProgram(*unit.program), unit.arguments);
        return item;
    });
}

// Makes login items from autostart entries. A hidden entry is still listed and graded, but marked
// as disabled. No label is set, so the test for Apple-style names in grade() does not apply here.
std::vector<PersistenceItem> autostartItems() {
    std::vector<PersistenceItem> items;
    for (const auto& entry : StartupFiles::autostartEntries()) {
        PersistenceItem item;
        item.id = entry.path;
        item.path = entry.path;
        item.kind = PersistenceKind::loginItem;
        item.title = entry.name;
        item.installed = lstatDate(entry.path);
        if (entry.unreadable) {
            // Listed all the same: what it runs is unknown, and it still holds its file name.
            item.flags.emplace_back("The settings file could not be read");
            item.details.push_back(StartupFiles::unreadableNote(entry));
            item.verdict = Verdict::unusual;
            items.push_back(std::move(item));
            continue;
        }
        item.runAtLoad = true;
        item.disabled = entry.hidden;
        item.arguments = entry.arguments;
        if (!entry.program) item.flags.emplace_back("No program is set");
        else analyzeProgram(item, resolvedProgram(*entry.program), entry.arguments);
        items.push_back(std::move(item));
    }
    return items;
}

// Lists the user's own cron jobs. The command is shown and matched against the patterns as text;
// the program it names is not looked up or checked.
std::vector<PersistenceItem> cron() {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::crontab), {"-l"}, std::nullopt, 10);
    std::vector<PersistenceItem> items;
    // crontab also exits with an error when the user has no crontab, so a failure means an empty
    // list.
    if (result.status != 0) return items;
    size_t number = 0;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        const size_t lineNumber = number++;
        const std::string_view text = Text::trimmed(line, Text::blanks);
        if (text.empty() || text.front() == '#') continue;
        // An "=" without a space marks a variable setting such as SHELL=/bin/sh. A job has spaces
        // between its schedule and its command, so one with "=" in the command is kept.
        if (text.find('=') != std::string_view::npos && text.find(' ') == std::string_view::npos) continue;
        PersistenceItem item;
        item.id = "cron:" + std::to_string(lineNumber);
        item.kind = PersistenceKind::cron;
        item.title = prefixOf(text, 80);
        item.subtitle = "Your crontab, line " + std::to_string(lineNumber + 1);
        item.details.emplace_back(text);
        // A job can collect several flags, yet the verdict stops at unusual: a matching pattern is
        // a hint, not proof.
        for (size_t row = 0; row < profilePatterns.size(); ++row)
            if (matches(row, text)) item.flags.emplace_back(profilePatterns[row].flag);
        item.verdict = item.flags.empty() ? Verdict::ok : Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

// Gives one item for a start-up file that could be read, even when nothing in it matches, so the
// user sees that the file exists and runs. Missing files are passed over.
std::vector<PersistenceItem> shellProfiles() {
    std::vector<PersistenceItem> items;
    for (const char* name : {".zshrc", ".zprofile", ".zshenv", ".zlogin", ".bash_profile", ".bashrc", ".profile"}) {
        const std::string path = Paths::home() + "/" + name;
        const auto text = Platform::readSmallFile(path, 16u << 20);
        // Lines of the file end up in titles and details, and the JSON library throws when it has
        // to write text that is not valid UTF-8, so such a file is left out.
        if (!text || !Text::isValidUTF8(*text)) continue;
        PersistenceItem item;
        item.id = path;
        item.path = path;
        item.kind = PersistenceKind::shellProfile;
        item.title = name;
        item.subtitle = "Runs every time a terminal opens";
        item.installed = lstatDate(path);
        size_t number = 0;
        size_t start = 0;
        // The "<=" lets the last line through when it has no line feed. For "a\nb" (3 bytes) the
        // ends are 1 and 3, and start becomes 2 and then 4, which stops the loop. A closing line
        // feed adds one empty line, which matches no pattern.
        while (start <= text->size()) {
            const size_t end = std::min(text->find('\n', start), text->size());
            // Counted before comments are skipped, so the number agrees with what an editor shows.
            ++number;
            const std::string_view line = Text::trimmed(std::string_view(*text).substr(start, end - start), Text::blanks);
            start = end + 1;
            if (line.starts_with("#")) continue;
            for (size_t row = 0; row < profilePatterns.size(); ++row) {
                if (!matches(row, line)) continue;
                item.flags.push_back(std::string(profilePatterns[row].flag) + " (line " + std::to_string(number) + ")");
                item.details.push_back("Line " + std::to_string(number) + ": " + prefixOf(line, 200));
                // One flag per line is enough here; without the break a line matching two rows
                // would be listed twice in the details.
                break;
            }
        }
        item.verdict = item.flags.empty() ? Verdict::ok : Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

// Asks for the two hook settings one by one. A setting that does not exist makes the command fail,
// and is skipped like an empty value. The value is shown as it stands and not analysed, since
// being set at all is what makes it unusual.
std::vector<PersistenceItem> loginHooks() {
    std::vector<PersistenceItem> items;
    for (const char* key : {"LoginHook", "LogoutHook"}) {
        const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::defaults),
                                       {"read", "com.apple.loginwindow", key}, std::nullopt, 5);
        const std::string value(Text::trimmed(result.stdout));
        if (result.status != 0 || value.empty()) continue;
        PersistenceItem item;
        item.id = std::string("hook:") + key;
        item.kind = PersistenceKind::loginHook;
        item.title = key;
        item.subtitle = value;
        item.executable = value;
        item.flags.emplace_back("Uses an old mechanism Apple deprecated; rarely used by current apps");
        item.verdict = Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

// Being in this folder is enough for an unusual verdict; what the entries contain is not examined.
std::vector<PersistenceItem> startupItems() {
    std::vector<PersistenceItem> items;
    for (const auto& entry : Paths::children(SystemRoot::path(SystemRoot::Location::startupItems))) {
        PersistenceItem item;
        item.id = entry;
        item.path = entry;
        item.kind = PersistenceKind::startupItem;
        item.title = lastComponent(entry);
        item.flags.emplace_back("Uses an old startup mechanism macOS no longer runs");
        item.verdict = Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

// Lists possible places without checking that they exist, which chromiumProfiles() does. Chrome
// gives three: the Library folder, the one in the settings folder and Flatpak's. The Library
// folder carries no separate cache folder.
std::vector<ChromiumInstall> chromiumInstalls() {
    std::vector<ChromiumInstall> installs;
    for (const auto& browser : chromiumBrowsers()) {
        const std::string name(browser.name);
        installs.push_back({name, Paths::inHome(browser.folder), std::nullopt});
        for (const auto& place : browser.here) {
            // Flatpak and Snap keep their own homes below the real one, whatever the variables say.
            const Paths::UserFolder cacheBase =
                place.base == Paths::UserFolder::home ? Paths::UserFolder::home : Paths::UserFolder::cache;
            installs.push_back({name, Paths::inUserFolder(place.base, place.profiles),
                                Paths::inUserFolder(cacheBase, place.caches)});
        }
    }
    return installs;
}

// Finds the profiles inside the installs that exist. Folders other than "Default" and those
// starting with "Profile " are ignored, so a browser's own data folders are not taken for
// profiles.
std::vector<ChromiumProfile> chromiumProfiles() {
    std::vector<ChromiumProfile> profiles;
    for (const auto& install : chromiumInstalls()) {
        const std::string& folder = install.folder;
        if (!isDirectoryNoFollow(folder)) continue;
        // Some browsers keep extensions directly in their main folder; that folder is then itself
        // the profile and is called "Default".
        if (isDirectoryNoFollow(folder + "/Extensions")) profiles.push_back({install.browser, "Default", folder});
        for (const auto& entry : Paths::children(folder)) {
            const std::string name = lastComponent(entry);
            if (name == "Default" || name.starts_with("Profile ")) profiles.push_back({install.browser, name, entry});
        }
    }
    return profiles;
}

// Looks up a translated name such as "__MSG_appName__" in the extension's message files. The
// manifest's default locale comes first, then three English ones; the first text found wins, and
// with none the caller falls back to the extension's id.
std::optional<std::string> localized(std::string_view text, const std::string& versionFolder,
                                     const std::optional<std::string>& defaultLocale) {
    // The longer marker has to go first: "__MSG_appName__" becomes "appName__" and then "appName".
    // Removing "__" first would leave "MSG_appName", which matches no message.
    std::string key(text);
    for (std::string_view marker : {std::string_view("__MSG_"), std::string_view("__")})
        for (size_t at = key.find(marker); at != std::string::npos; at = key.find(marker)) key.erase(at, marker.size());
    // Message names are matched without regard to letter case, so both sides are lowered before
    // comparing.
    key = lower(key);
    std::vector<std::string> locales;
    if (defaultLocale) locales.push_back(*defaultLocale);
    for (const char* locale : {"en", "en_US", "en_GB"}) locales.emplace_back(locale);
    for (const auto& locale : locales) {
        // A locale name is data from the manifest: it must stay one folder name below _locales.
        if (locale.empty() || locale.find('/') != std::string::npos || locale == "." || locale == "..") continue;
        const auto messages = readJsonObject(versionFolder + "/_locales/" + locale + "/messages.json");
        if (!messages) continue;
        for (const auto& [name, value] : messages->items()) {
            if (lower(name) != key || !value.is_object()) continue;
            // An entry with the right name but no text does not end the search; the remaining
            // entries and locales still get their turn.
            if (const auto message = jsonText(value, "message")) return message;
        }
    }
    return std::nullopt;
}

// Reads the manifest of an installed extension and scores what it may do. Broken or incomplete
// extensions are skipped, not reported. A broad permission is shown as a flag but carries no
// points alone, since many ordinary store extensions need it.
std::vector<PersistenceItem> browserExtensions() {
    std::vector<PersistenceItem> items;
    for (const auto& profile : chromiumProfiles()) {
        for (const auto& extension : Paths::children(profile.path + "/Extensions")) {
            const std::string id = lastComponent(extension);
            // Chromium extension ids are 32 letters long, so this passes over temporary folders
            // and other entries.
            if (id.size() != 32) continue;
            std::vector<std::string> versions;
            for (auto& entry : Paths::children(extension))
                if (isDirectoryNoFollow(entry)) versions.push_back(std::move(entry));
            if (versions.empty()) continue;
            // An update can leave the older version's folder beside the new one. The order must be
            // numeric, as plain text would place 1.9 ahead of 1.10, and the first folder is the
            // one that gets read.
            Text::sortNumericDescending(versions);
            const std::string& versionFolder = versions.front();
            const auto manifest = readJsonObject(versionFolder + "/manifest.json");
            if (!manifest) continue;

            // The id stands in for a name that is missing or cannot be translated, so the title is
            // not left without text.
            std::string name = jsonText(*manifest, "name").value_or(id);
            if (name.starts_with("__MSG_"))
                name = localized(name, versionFolder, jsonText(*manifest, "default_locale")).value_or(id);
            // One set gathers granted permissions, website patterns and optional website patterns,
            // with duplicates merged. Optional ones count as if granted, because the extension can
            // ask for them later.
            std::set<std::string> permissions;
            for (const char* key : {"permissions", "host_permissions", "optional_host_permissions"}) {
                const auto list = manifest->find(key);
                if (list == manifest->end() || !list->is_array()) continue;
                for (const auto& element : *list)
                    if (element.is_string()) permissions.insert(element.get<std::string>());
            }
            // Content scripts reach pages without a matching entry under permissions, so their
            // patterns are added too. One element that is not an object sets the whole list aside;
            // a bad "matches" list costs just its own script.
            if (const auto scripts = manifest->find("content_scripts"); scripts != manifest->end() && scripts->is_array() &&
                std::all_of(scripts->begin(), scripts->end(), [](const auto& s) { return s.is_object(); })) {
                for (const auto& script : *scripts) {
                    const auto found = script.find("matches");
                    if (found == script.end() || !found->is_array() ||
                        !std::all_of(found->begin(), found->end(), [](const auto& m) { return m.is_string(); }))
                        continue;
                    for (const auto& match : *found) permissions.insert(match.get<std::string>());
                }
            }
            const bool broad = std::any_of(everyWebsite.begin(), everyWebsite.end(),
                                           [&](std::string_view p) { return permissions.count(std::string(p)) > 0; });
            const auto updateURL = jsonText(*manifest, "update_url");
            // An extension without an update address counts as installed from outside the store.
            const bool fromStore = updateURL && std::any_of(storeMarkers.begin(), storeMarkers.end(), [&](std::string_view m) {
                                       return updateURL->find(m) != std::string::npos;
                                   });
            auto has = [&](const char* permission) { return permissions.count(permission) > 0; };

            PersistenceItem item;
            item.id = "ext:" + profile.browser + ":" + profile.profile + ":" + id;
            item.kind = PersistenceKind::browserExtension;
            item.title = name;
            item.subtitle = profile.browser + " · " + profile.profile + (fromStore ? "" : " · installed outside the store");
            item.path = versionFolder;
            // Taken from the extension's folder, not the version folder used for the path.
            item.installed = Paths::modDate(extension);
            // Points are given for combinations as well as single rights. Access to all websites
            // with native messaging from outside the store makes 1 + 2 = 3, suspicious; the same
            // rights from a store make 0, so the flags appear with an ok verdict.
            int score = 0;
            if (broad) item.flags.emplace_back("Can read and change data on every website");
            if (has("nativeMessaging")) {
                item.flags.emplace_back("Can talk to programs on this computer");
                if (broad && !fromStore) score += 1;
            }
            if (has("debugger")) {
                item.flags.emplace_back("Can use the debugger on any tab");
                score += 2;
            }
            if (has("proxy")) {
                item.flags.emplace_back("Can route your traffic through a proxy");
                score += 1;
            }
            if (has("webRequestBlocking") || (has("declarativeNetRequest") && broad))
                item.details.emplace_back("Can block or change network requests.");
            if (has("cookies") && broad) item.details.emplace_back("Can read cookies on any site.");
            if (has("management")) {
                item.flags.emplace_back("Can manage your other extensions");
                score += 1;
            }
            if (!fromStore) {
                item.flags.emplace_back("Not installed from the browser's store");
                // Coming from outside the store weighs double when the extension can also reach
                // every website.
                score += broad ? 2 : 1;
            }
            item.details.push_back("Extension ID: " + id);
            item.verdict = verdictFor(score);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// Reads the tool's table, whose columns are separated by tabs: two marks, team ID, bundle, name
// and state. The items are informative: no flags are added and no verdict is set.
std::vector<PersistenceItem> systemExtensions() {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::systemextensionsctl), {"list"}, std::nullopt, 15);
    std::vector<PersistenceItem> items;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        std::vector<std::string> fields;
        for (std::string_view field : Text::pieces(line, '\t')) fields.emplace_back(Text::trimmed(field, Text::blanks));
        // Headings and summary lines have fewer columns. This test must come first, since the code
        // below reads fields 0 to 4.
        if (fields.size() < 5) continue;
        const bool marked = fields[0] == "*" || fields[0].empty() || fields[1] == "*" || fields[2].size() == 10;
        // A third field of ten characters, the length of a team ID, is enough. A "-" there also
        // needs a star or an empty first field. The column heading "teamID" has six characters and
        // is rejected.
        if (!marked || !(fields[2].size() == 10 || fields[2] == "-")) continue;
        PersistenceItem item;
        item.id = "sysext:" + fields[3];
        item.kind = PersistenceKind::systemExtension;
        item.title = fields[4].empty() ? fields[3] : fields[4];
        // The state is printed in brackets: "[activated enabled]" is shown as "activated enabled".
        std::string_view state = fields.back();
        while (!state.empty() && (state.front() == '[' || state.front() == ']')) state.remove_prefix(1);
        while (!state.empty() && (state.back() == '[' || state.back() == ']')) state.remove_suffix(1);
        item.subtitle = std::string(state);
        item.details = {"Bundle: " + fields[3], "Team ID: " + fields[2]};
        items.push_back(std::move(item));
    }
    return items;
}

// These plugins take part in the login itself, so one without a trusted signature is suspicious at
// once, with no score in between. For a trusted one the signature's summary replaces the general
// subtitle.
std::vector<PersistenceItem> authPlugins() {
    std::vector<PersistenceItem> items;
    const std::string folder = SystemRoot::path(SystemRoot::Location::library) + "/Security/SecurityAgentPlugins";
    for (const auto& entry : Paths::children(folder)) {
        if (!entry.ends_with(".bundle")) continue;
        PersistenceItem item;
        item.id = entry;
        item.path = entry;
        item.executable = entry;
        item.kind = PersistenceKind::authPlugin;
        item.title = lastComponent(entry);
        item.subtitle = "Runs at the login window";
        item.installed = lstatDate(entry);
        item.signing = Signing::check(entry);
        if (item.signing->isTrusted()) {
            item.subtitle = item.signing->summary();
        } else {
            item.flags.emplace_back("Not signed by an identified developer");
            item.verdict = Verdict::suspicious;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Asks System Events for the login items and checks the signature of the app behind them. When the
// answer cannot be paired up without doubt the list stays empty, because a wrong pairing would put
// one app's name on another's verdict.
std::vector<PersistenceItem> loginItems() {
    // Names and paths come one per line, names first: System Events' own list form joins them
    // with ", ", which a name may hold, and would pair a name with the wrong path.
    const auto result = ChildProcess::run(
        SystemRoot::path(SystemRoot::Tool::osascript),
        {"-e", "tell application \"System Events\" to set itemNames to name of every login item",
         "-e", "tell application \"System Events\" to set itemPaths to path of every login item",
         "-e", "set AppleScript's text item delimiters to linefeed",
         "-e", "return (itemNames as text) & linefeed & (itemPaths as text)"},
        std::nullopt, 20);
    std::vector<PersistenceItem> items;
    if (result.status != 0) return items;
    const auto lines = Text::pieces(Text::trimmed(result.stdout), '\n');
    if (lines.empty() || lines.size() % 2 != 0) return items;
    const size_t count = lines.size() / 2;
    // A name holding a line feed would shift the halves: every path must then still look like one.
    for (size_t i = count; i < lines.size(); ++i)
        if (!lines[i].starts_with("/")) return items;
    for (size_t i = 0; i < count; ++i) {
        const std::string path(lines[count + i]);
        PersistenceItem item;
        item.id = "login:" + path;
        item.kind = PersistenceKind::loginItem;
        item.title = std::string(lines[i]);
        item.path = path;
        item.executable = path;
        item.signing = Signing::check(path);
        item.subtitle = item.signing->summary();
        // A missing app is flagged as a leftover but its verdict is not raised, since nothing can
        // start.
        if (item.signing->status == SigningInfo::Status::missing) {
            item.flags.emplace_back("Leftover: the app no longer exists");
        } else if (!item.signing->isTrusted()) {
            item.flags.emplace_back("Not signed by an identified developer");
            item.verdict = Verdict::unusual;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Gathers all sources into one list. Six tasks run on their own threads while the quicker sources
// are read on the calling thread. An exception in a task surfaces at its get().
std::vector<PersistenceItem> run(const Options& options) {
    const std::string home = Paths::home();
    // The task holds a reference to home. That works because a future from std::async waits for
    // its task when destroyed, and home, declared earlier, is destroyed after it.
    auto userAgents = std::async(std::launch::async, [&] {
        return launchItems(home + "/Library/LaunchAgents", PersistenceKind::userAgent);
    });
    auto systemAgents = std::async(std::launch::async, [] {
        return launchItems(SystemRoot::path(SystemRoot::Location::launchAgents), PersistenceKind::systemAgent);
    });
    auto daemons = std::async(std::launch::async, [] {
        return launchItems(SystemRoot::path(SystemRoot::Location::launchDaemons), PersistenceKind::daemon);
    });
    // The three unit folders share one task and are read in turn, so their items stay in the order
    // user, all users, system.
    auto units = std::async(std::launch::async, [] {
        auto items = unitItems(StartupFiles::userUnits(), PersistenceKind::userAgent);
        for (auto& item : unitItems(StartupFiles::usersUnits(), PersistenceKind::systemAgent)) items.push_back(std::move(item));
        for (auto& item : unitItems(StartupFiles::systemUnits(), PersistenceKind::daemon)) items.push_back(std::move(item));
        return items;
    });
    auto extensions = std::async(std::launch::async, [] { return browserExtensions(); });
    auto system = std::async(std::launch::async, [] { return systemExtensions(); });

    std::vector<PersistenceItem> items;
    auto append = [&](std::vector<PersistenceItem> more) {
        for (auto& item : more) items.push_back(std::move(item));
    };
    // Results are taken in a fixed order, not as the tasks finish, so the list before sorting does
    // not depend on timing.
    append(userAgents.get());
    append(systemAgents.get());
    append(daemons.get());
    append(units.get());
    append(cron());
    append(shellProfiles());
    append(extensions.get());
    append(system.get());
    append(authPlugins());
    append(loginHooks());
    append(startupItems());
    // Autostart entries are read from their files, with nothing to ask permission of.
    append(autostartItems());
    // Left to the caller's choice, since this is the source that has to ask another program,
    // System Events, for its answer.
    if (options.includeLoginItems) append(loginItems());
    // Higher verdict values come first, then titles in collation order. The sort is stable, so
    // items equal in both keep the order in which their sources were appended.
    std::stable_sort(items.begin(), items.end(), [](const PersistenceItem& a, const PersistenceItem& b) {
        if (a.verdict != b.verdict) return a.verdict > b.verdict;
        return Collation::before(a.title, b.title);
    });
    return items;
}

}  // namespace PersistenceAudit
}  // namespace quillmar
