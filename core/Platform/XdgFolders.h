// Where this platform keeps a user's files: the base folders for caches, settings, data and state
// ($XDG_CACHE_HOME and its siblings, with their defaults below the home folder), the runtime
// folder, and the user folders that ~/.config/user-dirs.dirs names (Desktop, Downloads, Videos,
// … under the names the desktop gave them, often in the user's language). The one place these
// are looked up: every caller passes the home folder, and tests may pass an environment of
// their own.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::Platform::XdgFolders {

// A variable's value, or absent when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// ---------------------------------------------------------------------------------------------
// Base folders

enum class Base { cache, config, data, state };
inline constexpr std::array<Base, 4> allBases{Base::cache, Base::config, Base::data, Base::state};

// The default below the home folder: ".cache", ".config", ".local/share", ".local/state".
std::string_view defaultRelative(Base base);

// The variable ($XDG_CACHE_HOME, …) without its trailing "/" when it holds an absolute path,
// else the default below `home`. A relative value is ignored, as the convention asks.
std::string folder(Base base, const std::string& home, const Environment& environment = processEnvironment);

// $XDG_RUNTIME_DIR when it holds an absolute path; there is no default.
std::optional<std::string> runtimeFolder(const Environment& environment = processEnvironment);

// ---------------------------------------------------------------------------------------------
// User folders

enum class UserFolder { desktop, download, documents, pictures, videos, music, templates, publicShare };
inline constexpr size_t userFolderCount = 8;
inline constexpr std::array<UserFolder, userFolderCount> allUserFolders{
    UserFolder::desktop, UserFolder::download, UserFolder::documents, UserFolder::pictures,
    UserFolder::videos,  UserFolder::music,    UserFolder::templates, UserFolder::publicShare};

// The name in the file ("DESKTOP", "DOWNLOAD", …, "PUBLICSHARE").
std::string_view key(UserFolder folder);
// The English name the desktop gives the folder when it makes it: "Desktop", "Downloads",
// "Documents", "Pictures", "Videos", "Music", "Templates", "Public".
std::string_view englishName(UserFolder folder);

// The folders one user-dirs.dirs names, by UserFolder; absent where it names none.
struct UserFolders {
    std::array<std::optional<std::string>, userFolderCount> paths;
    const std::optional<std::string>& operator[](UserFolder folder) const {
        return paths[static_cast<size_t>(folder)];
    }
};

// Reads the file's text as xdg-user-dir does, without a shell: lines of the form
// XDG_<KEY>_DIR="<value>" (blanks allowed around "="), where the value is "$HOME/…", "$HOME" or an
// absolute path; a backslash takes the next character as it is, nothing else is expanded, a later
// line wins over an earlier one, and every other line (comments, relative paths, unknown keys) is
// passed over. Trailing "/" characters are dropped.
UserFolders parseUserFolders(std::string_view text, const std::string& home);

// The file below the settings base folder (user-dirs.dirs), read and parsed; nothing when it
// is missing or unreadable.
UserFolders userFolders(const std::string& home, const Environment& environment = processEnvironment);

// A user folder as xdg-user-dir gives it: the one the file names, else the desktop below the
// home folder for DESKTOP and the home folder itself for the others.
std::string userFolder(UserFolder folder, const UserFolders& named, const std::string& home);

}  // namespace quillmar::Platform::XdgFolders
