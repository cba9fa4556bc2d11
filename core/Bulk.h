// Bulk directory listing, folder sizing, hard links and walk progress.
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

#include "Platform/BulkEntry.h"

namespace quillmar {

namespace Bulk {
// Lists one folder (never following a final link) and calls body for every entry other than
// "." and "..", in kernel order. False when the folder cannot be opened (body never called).
// The descriptor and buffer are released before this returns, so walkers recurse after it.
bool list(const std::string& folder, const std::function<void(BulkEntry&)>& body);

}  // namespace Bulk

// Walk progress shared between a walk and its observers; one short critical section per call,
// none to ask whether the walk is cancelled.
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
    std::atomic<bool> cancelled_{false};  // read once per folder by every walker thread: no lock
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
