/*
 * Measures files and folder trees: allocated bytes, number of files and newest modification time.
 * Sizer::size() answers for a single file from lstat and hands a folder to FolderWalk::depthFirst,
 * whose visitor sums each folder before adding it to the result and to the progress.
 * Sizer::sizes() runs size() for several paths at once; they share one WalkProgress, which is why
 * its totals sit behind a lock, but each has its own HardLinks, so a file linked from two of the
 * paths counts in both.
 */
#include "Bulk.h"

#include <sys/stat.h>

#include "Concurrency.h"
#include "FolderWalk.h"
#include "Platform/DirReader.h"

namespace quillmar {

namespace Bulk {

bool list(const std::string& folder, const std::function<void(BulkEntry&)>& body) {
    return Platform::readFolder(folder, body);
}

}  // namespace Bulk

// Each getter locks on its own, so files() and bytes() read in turn may straddle an add().
int64_t WalkProgress::files() const {
    std::lock_guard guard(lock_);
    return files_;
}

uint64_t WalkProgress::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

std::string WalkProgress::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

// Relaxed order is enough, as the flag announces no other data.
bool WalkProgress::isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

void WalkProgress::cancel() { cancelled_.store(true, std::memory_order_relaxed); }

void WalkProgress::add(int64_t files, uint64_t bytes, const std::string& at) {
    std::lock_guard guard(lock_);
    files_ += files;
    bytes_ += bytes;
    current_.assign(at);  // reuses the current text's storage: no allocation under the lock mostly
}

bool HardLinks::insert(uint64_t fileID) {
    std::lock_guard guard(lock_);
    return seen_.insert(fileID).second;
}

namespace Sizer {
namespace {

// Allocated bytes of every file below a folder, each multiply linked file once.
struct SizeVisitor {
    struct State {
        int64_t files = 0;
        uint64_t bytes = 0;
    };
    SizeResult& result;
    HardLinks& links;
    WalkProgress* progress;

    void begin(State& folder, const FolderWalk::Place&) { folder = {}; }
    bool entry(State& folder, const FolderWalk::Place&, const BulkEntry& entry) {
        if (entry.isDirectory()) return true;
        ++folder.files;
        // Further names of a linked file count as files but add no bytes: two names of one
        // 4096-byte file give 2 files and 4096 bytes.
        if (entry.linkCount >= 2 && !links.insert(entry.fileID)) return false;
        folder.bytes += entry.allocSize;
        if (entry.modTime > result.newestModTime) result.newestModTime = entry.modTime;
        return false;
    }
    void listed(State& folder, const FolderWalk::Place& place) {
        result.bytes += folder.bytes;
        result.files += folder.files;
        if (progress != nullptr) progress->add(folder.files, folder.bytes, place.path);
    }
};

}  // namespace

SizeResult size(const std::string& path, WalkProgress* progress) {
    struct stat status;
    // lstat does not follow a symbolic link, so the link itself is measured, not its target. A
    // path that cannot be read gives an empty result.
    if (::lstat(path.c_str(), &status) != 0) return {};
    if (!S_ISDIR(status.st_mode)) {
        // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks
        // are 4096 bytes.
        return {static_cast<uint64_t>(status.st_blocks) * 512, 1, static_cast<int64_t>(status.st_mtime)};
    }
    SizeResult result;
    HardLinks links;
    SizeVisitor visitor{result, links, progress};
    FolderWalk::depthFirst(path, visitor, progress);
    return result;
}

std::unordered_map<std::string, SizeResult> sizes(const std::vector<std::string>& paths, WalkProgress* progress) {
    std::unordered_map<std::string, SizeResult> results;
    if (paths.empty()) return results;
    // Each distinct path is sized once; a repeated path would only replace its own equal entry.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const auto& path : paths) {
        if (seen.insert(path).second) distinct.push_back(path);
    }
    const int64_t width = std::max<int64_t>(2, activeProcessors());
    auto sized = concurrentMap(distinct, width, [progress](const std::string& path) { return size(path, progress); });
    // Pairs by position, which relies on concurrentMap returning results in the order of its
    // input.
    for (size_t i = 0; i < distinct.size(); ++i) results.emplace(distinct[i], sized[i]);
    return results;
}

}  // namespace Sizer

}  // namespace quillmar
