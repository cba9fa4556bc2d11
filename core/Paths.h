// The user's home folder and small questions to the file system about one path. The path text
// helpers (join, parent, lastComponent) are in PathText.h, included here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"
#include "DedupedSize.h"
#include "DiskSpace.h"
#include "PathText.h"

namespace quillmar::Paths {

// The home folder from $HOME, read once per process (thread-safe) and kept. A $HOME that is not
// absolute is passed over for the account's folder; with neither, "/nonexistent".
const std::string& home();
// Tests only: replaces the remembered home folder. Not thread-safe; call before any scan.
void setHomeForTesting(std::string path);

// A path below the home folder: inHome(".cache") is ~/.cache.
std::string inHome(std::string_view relative);

bool exists(const std::string& path);   // access(F_OK): follows links
bool isDir(const std::string& path);    // lstat: a link to a folder is not a folder
std::optional<Date> modDate(const std::string& path);  // lstat, whole seconds
std::vector<std::string> children(const std::string& folder);  // full paths, listing order
std::string pretty(std::string_view path);  // "~" for a plain-text home prefix

<<<<<<< HEAD
}  // namespace quillmar::Paths
=======
// Reads a small file without ever blocking or exhausting memory: opened with
// O_NONBLOCK|O_NOCTTY|O_CLOEXEC, anything but a regular file is refused, and a file larger
// than maxBytes is refused. Absent on any failure.
std::optional<std::string> readSmallFile(const std::string& path, size_t maxBytes = 1 << 20);
}  // namespace Paths

namespace Format {
std::string bytes(uint64_t count);  // decimal file-size style: "Zero KB", "512 bytes", "3.1 MB"
std::string ago(const std::optional<Date>& date);
std::string ago(const std::optional<Date>& date, Date now);
// One readable date form used everywhere a date is shown: "Jan 31, 2025 at 10:00 AM" (local time).
std::string dateTime(Date date);
}  // namespace Format

struct DiskSpace {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t used() const { return free > total ? 0 : total - free; }  // saturates at 0

    static DiskSpace current(const std::string& path);
};

// The items that a removal of all of them really has to run: every item without a path, and every
// item whose path does not lie strictly inside another item's path (removing the outer folder
// takes it along). In a chain A > B > C only A stays; two items of one path both stay. The
// order is kept. The command-line plan and the app's clean share this rule.
std::vector<CleanItem> withoutNested(const std::vector<CleanItem>& items);

// Sum of sizes of withoutNested(items).
uint64_t dedupedSize(const std::vector<CleanItem>& items);

}  // namespace quillmar
>>>>>>> main
