/*
 * Finds the base and user folders from environment variables, fixed defaults and the text of
 * user-dirs.dirs. Base folders take an absolute variable or fall back to a path below home. User
 * folders are read in two steps: userFolders loads and parses the file once, then userFolder
 * answers from that result and supplies the fallback. The enum values index the tables directly,
 * so rows and enumerators must keep the same order.
 */
#include "Platform/XdgFolders.h"

#include <cstdlib>

#include "PathText.h"
#include "Platform/SmallFile.h"

namespace quillmar::Platform::XdgFolders {
namespace {

struct BaseRow {
    const char* variable;
    std::string_view relative;
};
// Indexed by Base: cache, config, data, state. A row out of place would silently give another
// folder's path.
constexpr std::array<BaseRow, 4> baseRows{{
    {"XDG_CACHE_HOME", ".cache"},
    {"XDG_CONFIG_HOME", ".config"},
    {"XDG_DATA_HOME", ".local/share"},
    {"XDG_STATE_HOME", ".local/state"},
}};

struct UserRow {
    std::string_view key;
    std::string_view english;
};
// Indexed by UserFolder, and parseLine turns a row's index back into the enumerator, so the order
// matters in both directions.
constexpr std::array<UserRow, userFolderCount> userRows{{
    {"DESKTOP", "Desktop"},
    {"DOWNLOAD", "Downloads"},
    {"DOCUMENTS", "Documents"},
    {"PICTURES", "Pictures"},
    {"VIDEOS", "Videos"},
    {"MUSIC", "Music"},
    {"TEMPLATES", "Templates"},
    {"PUBLICSHARE", "Public"},
}};

// The file is a few hundred bytes; anything much larger is not one.
constexpr size_t largestUserDirsFile = 64 * 1024;

// Unset, empty and relative values all come back as absent, which leaves the choice of a default
// to the caller.
std::optional<std::string> absolute(const char* variable, const Environment& environment) {
    auto value = environment(variable);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::string(Paths::withoutTrailingSlashes(*value));
}

void skipBlanks(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
}

// Consumes the expected text only when it is there; on a mismatch rest is unchanged and another
// form can be tried.
bool take(std::string_view& rest, std::string_view expected) {
    if (!rest.starts_with(expected)) return false;
    rest.remove_prefix(expected.size());
    return true;
}

// One line's folder, or absent when the line names none.
std::optional<std::pair<UserFolder, std::string>> parseLine(std::string_view line, const std::string& home) {
    skipBlanks(line);
    if (!take(line, "XDG_")) return std::nullopt;
    std::optional<UserFolder> which;
    for (size_t i = 0; i < userRows.size(); ++i) {
        // Each row is tried on a copy, so a key that matches without "_DIR" after it does not use
        // up the line.
        std::string_view rest = line;
        if (take(rest, userRows[i].key) && take(rest, "_DIR")) {
            which = static_cast<UserFolder>(i);
            line = rest;
            break;
        }
    }
    if (!which) return std::nullopt;
    skipBlanks(line);
    if (!take(line, "=")) return std::nullopt;
    skipBlanks(line);
    if (!take(line, "\"")) return std::nullopt;

    std::string path;
    // "$HOME" must be followed by "/" or the closing quote. "$HOMEWORK/x" fits neither form and is
    // turned away below, since it does not begin with "/".
    if (take(line, "$HOME/") || (line.starts_with("$HOME\"") && take(line, "$HOME"))) {
        // With home "/home/ann", "$HOME/Videos" becomes "/home/ann/Videos". For a bare "$HOME" the
        // slash added here is trimmed on return.
        path = home + "/";
    } else if (line.empty() || line.front() != '/') {
        // Only the home folder or an absolute path; a relative value means nothing here.
        return std::nullopt;
    }
    // Ends at the first unescaped quote, or at the end of the line when there is none. What
    // follows the quote is ignored.
    while (!line.empty() && line.front() != '"') {
        // Drops the backslash and lets the next character through even if it is a quote. A
        // backslash that ends the line is kept.
        if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
        path += line.front();
        line.remove_prefix(1);
    }
    return std::make_pair(*which, std::string(Paths::withoutTrailingSlashes(path)));
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string_view defaultRelative(Base base) { return baseRows[static_cast<size_t>(base)].relative; }

std::string folder(Base base, const std::string& home, const Environment& environment) {
    if (auto value = absolute(baseRows[static_cast<size_t>(base)].variable, environment)) return *value;
    return Paths::join(home, defaultRelative(base));
}

std::optional<std::string> runtimeFolder(const Environment& environment) {
    return absolute("XDG_RUNTIME_DIR", environment);
}

std::string_view key(UserFolder folder) { return userRows[static_cast<size_t>(folder)].key; }

std::string_view englishName(UserFolder folder) { return userRows[static_cast<size_t>(folder)].english; }

UserFolders parseUserFolders(std::string_view text, const std::string& home) {
    UserFolders named;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline; emptying text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (auto found = parseLine(line, home))
            named.paths[static_cast<size_t>(found->first)] = std::move(found->second);
    }
    return named;
}

UserFolders userFolders(const std::string& home, const Environment& environment) {
    // Goes through folder, so a $XDG_CONFIG_HOME setting moves this file too.
    const std::string file = Paths::join(folder(Base::config, home, environment), "user-dirs.dirs");
    const auto text = readSmallFile(file, largestUserDirsFile);
    if (!text) return {};
    return parseUserFolders(*text, home);
}

// The file's own entry wins, even for the desktop.
std::string userFolder(UserFolder which, const UserFolders& named, const std::string& home) {
    if (const auto& path = named[which]) return *path;
    return which == UserFolder::desktop ? Paths::join(home, "Desktop") : home;
}

}  // namespace quillmar::Platform::XdgFolders
