// Bulk directory listing, other volumes, folder sizing, hard links and walk progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillmar {

// One folder entry as a walker sees it. `name` keeps the kernel's raw bytes.
struct BulkEntry {
    std::string name;
    uint32_t type = 0;        // 1 regular file, 2 directory, 5 symbolic link, other values other kinds
    int64_t modTime = 0;      // whole seconds since 1970
    uint32_t flags = 0;       // always 0 on Linux: no dataless files here
    uint64_t fileID = 0;      // inode number
    uint32_t linkCount = 1;
    uint64_t allocSize = 0;   // allocated bytes
    uint64_t length = 0;      // logical bytes (the file's length); folders delivered by name only have 0
    uint64_t device = 0;      // the entry's device, for walkers that must stay on one volume
    bool mountPoint = false;  // a folder on another mount than the listed one: never entered

    bool isRegular() const { return type == 1; }
    bool isDirectory() const { return type == 2; }
    bool isSymlink() const { return type == 5; }
    bool isDataless() const { return (flags & 0x40000000u) != 0; }
};

namespace Bulk {
// Lists one folder (never following a final link) and calls body for every entry other than
// "." and "..", in kernel order. False when the folder cannot be opened (body never called).
// The descriptor and buffer are released before this returns, so walkers recurse after it.
bool list(const std::string& folder, const std::function<void(BulkEntry&)>& body);

// How much a walker needs to know about subfolders.
enum class FolderDetail {
    full,      // every field of every entry
    nameOnly,  // entries the kernel types as folders carry only name, type and fileID (faster)
};
bool list(const std::string& folder, FolderDetail detail, const std::function<void(BulkEntry&)>& body);
}  // namespace Bulk

namespace Mounts {
// Mount points of every other mounted file system (not "/"), read once per process from
// /proc/self/mountinfo, which never blocks on a hung network mount.
const std::unordered_set<std::string>& others();
}  // namespace Mounts

// Walk progress shared between a walk and its observers; one short critical section per call.
class WalkProgress final {
public:
    int64_t files() const;
    uint64_t bytes() const;
    std::string current() const;
    bool isCancelled() const;
    void cancel();
    void add(int64_t files, uint64_t bytes, const std::string& at);

private:
    mutable std::mutex lock_;
    int64_t files_ = 0;
    uint64_t bytes_ = 0;
    std::string current_;
    bool cancelled_ = false;
};

// File ids of multiply linked files already counted in one walk.
class HardLinks final {
public:
    // True when the id was not seen before in this walk (and is now recorded).
    bool insert(uint64_t fileID);

private:
    std::mutex lock_;
    std::unordered_set<uint64_t> seen_;
};

struct SizeResult {
    uint64_t bytes = 0;
    int64_t files = 0;
    int64_t newestModTime = 0;
    bool operator==(const SizeResult&) const = default;
};

namespace Sizer {
SizeResult size(const std::string& path, WalkProgress* progress = nullptr);
// Sizes every path, max(2, processors) at a time; one entry per distinct path.
std::unordered_map<std::string, SizeResult> sizes(const std::vector<std::string>& paths,
                                                  WalkProgress* progress = nullptr);
}  // namespace Sizer

}  // namespace quillmar
