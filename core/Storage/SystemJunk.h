// System junk: app caches, logs, the Trash, mail attachments, installers, device backups and
// broken preference files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar::SystemJunk {

// The floor of the system-junk scan: 512 KiB, inclusive.
inline constexpr uint64_t floorBytes = 524'288;

// Everything found, measured items first (in source order), then the broken preference files.
std::vector<CleanItem> scan(WalkProgress* progress);

// The Trash item as the scan would make it now (what it holds and whether it asks for a look
// read afresh); absent when the Trash holds less than the floor.
std::optional<CleanItem> trashItem();

// Cache folders of developer tools, measured by the known-locations scan instead.
bool coveredElsewhere(std::string_view folderName);
// A path the known-locations scan measures as one of its package caches.
bool measuredAsKnownLocation(const std::string& path);

// The folders whose entries are apps' caches, and those whose entries are apps' support folders:
// the other platform's place first, then this one's ($XDG_CACHE_HOME, $XDG_CONFIG_HOME).
std::vector<std::string> userCacheFolders();
std::vector<std::string> appSupportFolders();

// Logs this platform's tools write outside a logs folder, each with the name its item shows.
struct LogPlace {
    std::string path;
    std::string name;
};
std::vector<LogPlace> logPlaces();

// The identifiers of the applications running now (see Platform/RunningApps.h).
std::vector<std::string> runningBundleIDs();

// "<folder name> cache". This platform keeps no registry of installed apps by bundle id, so a
// folder named by one cannot be shown under the app's name.
std::string displayName(const std::string& cacheFolderName);

// Whether an app in the Applications folder matches an installer file by name.
bool installedAppMatches(const std::string& installerPath);

// Lower-cased text with everything that is not a letter removed (accented and non-Latin
// letters stay).
std::string letterKey(std::string_view text);

// Preference files that cannot be read: empty, or neither an XML nor a binary property list
// nor (by its first character) an older text property list.
std::vector<CleanItem> brokenPreferences();
bool isBrokenPreference(std::string_view bytes);

// The Applications folder ("/Applications"). Tests only: replaces it. Not thread-safe.
const std::string& applicationsFolder();
void setApplicationsFolderForTesting(std::string folder);

}  // namespace quillmar::SystemJunk
