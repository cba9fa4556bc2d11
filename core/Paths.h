// The user's home folder and small questions to the file system about one path. The path text
// helpers (join, parent, lastComponent) are in PathText.h, included here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"
#include "PathText.h"

namespace quillmar::Paths {

// The home folder from $HOME, read once per process (thread-safe) and kept. A $HOME that is not
// absolute is passed over for the account's folder; with neither, "/nonexistent".
const std::string& home();
// Tests only: replaces the remembered home folder. Not thread-safe; call before any scan.
void setHomeForTesting(std::string path);

// A path below the home folder: inHome(".cache") is ~/.cache.
std::string inHome(std::string_view relative);

// The app's own data folder (~/Library/Application Support/Quillmar), created with its parents
// on first use: the history, the quarantine, the settings of the background services.
const std::string& dataFolder();

// The folders where this platform's tools keep their caches, settings, data and state: the
// variable ($XDG_CACHE_HOME, …) when it holds an absolute path, else its default below home()
// (~/.cache, ~/.config, ~/.local/share, ~/.local/state), as Platform/XdgFolders.h finds them.
// Read on every call, so a test that points the home folder at a fixture moves these with it.
enum class UserFolder { home, cache, config, data, state };
std::string userFolder(UserFolder folder);
// A path below one of them; with UserFolder::home the same as inHome.
std::string inUserFolder(UserFolder folder, std::string_view relative);

bool exists(const std::string& path);   // access(F_OK): follows links
bool isDir(const std::string& path);    // lstat: a link to a folder is not a folder
std::optional<Date> modDate(const std::string& path);  // lstat, whole seconds
std::vector<std::string> children(const std::string& folder);  // full paths, listing order
std::string pretty(std::string_view path);  // "~" for a plain-text home prefix

}  // namespace quillmar::Paths
