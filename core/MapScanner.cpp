#include "MapScanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Concurrency.h"

namespace quillmar {
namespace {

// A child's path: the folder, exactly one "/", the name. A folder given with a trailing slash
// ("/" itself, or a root typed as "/data/") gets no second one, so the path still matches the
// mount table and lookups by path.
void appendName(std::string& out, std::string_view name) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
}

void joinInto(std::string& out, std::string_view folder, std::string_view name) {
    out.assign(folder);
    appendName(out, name);
}

struct BigFile {
    std::string name;
    uint64_t size = 0;
    int64_t modTime = 0;
    uint64_t fileID = 0;
    bool linked = false;   // multiply linked: counted only where it is met first
    bool counted = true;
};

// A multiply linked file below the keep threshold: only its id and size are needed.
struct LinkedFile {
    uint64_t fileID = 0;
    uint64_t size = 0;
};

// What one folder's own entries add up to.
struct Tally {
    int64_t files = 0;
    uint64_t bytes = 0;
    std::vector<BigFile> bigFiles;   // listing order
    std::vector<LinkedFile> linked;  // deferred multiply linked files below the threshold
};

// Lists one folder with the map's entry rules. With `links` the multiply linked files are
// settled at once (first met wins); without, they are kept in the tally to be settled later in
// walk order. Subfolder names go to onFolder in listing order; dataless folders are skipped.
template <class OnFolder>
void listFolder(const std::string& path, uint64_t threshold, HardLinks* links, Tally& tally,
                OnFolder&& onFolder) {
    Bulk::list(path, Bulk::FolderDetail::nameOnly, [&](BulkEntry& entry) {
        if (entry.isDirectory()) {
            if (!entry.isDataless() && !entry.mountPoint) onFolder(entry.name);
            return;
        }
        ++tally.files;  // every link counts as a file, even where its bytes do not
        const bool big = entry.allocSize >= threshold;
        if (entry.linkCount >= 2) {
            if (links != nullptr) {
                if (!links->insert(entry.fileID)) return;
            } else {
                if (big) {
                    tally.bigFiles.push_back({entry.name, entry.allocSize, entry.modTime, entry.fileID, true, false});
                } else {
                    tally.linked.push_back({entry.fileID, entry.allocSize});
                }
                return;
            }
        }
        tally.bytes += entry.allocSize;
        if (big) tally.bigFiles.push_back({entry.name, entry.allocSize, entry.modTime, entry.fileID, false, true});
    });
}

// Kept folders (already in gathering order), then one node per counted big file, sorted largest
// first with equal sizes keeping that order.
FileNode::Ptr folderNode(std::string name, uint64_t size, int64_t files, std::vector<FileNode::Ptr> children,
                         const std::vector<BigFile>& bigFiles) {
    for (const auto& file : bigFiles) {
        if (file.counted) children.push_back(FileNode::make(file.name, false, file.size, {}, 1, file.modTime));
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const FileNode::Ptr& a, const FileNode::Ptr& b) { return a->size > b->size; });
    return FileNode::make(std::move(name), true, size, std::move(children), files, 0);
}

// ----------------------------------------------------------------------------------------------
// The parallel walk. Every folder is one task on a bounded pool of worker threads; each worker
// keeps its own stack of tasks (depth first, good locality) and idle workers steal the oldest
// task of another worker, which is the one nearest the root and so usually the largest. Nothing
// is rolled up during the walk: each listed folder leaves a record, and once every worker is
// done the records are settled on one thread in walk order (listing order, depth first). That
// makes the tree independent of the scheduling: hard links are counted where the sequential
// walk meets them first, and equal sizes keep listing order.

struct Folder {
    Folder* parent = nullptr;
    std::string name;
    uint32_t depth = 0;
    Tally tally;                       // own entries; the totals once settled
    std::vector<Folder*> subfolders;   // listing order, other volumes left out
    FileNode::Ptr node;                // built while settling, only for kept folders
};

// Folder records for one worker, allocated in chunks so a folder costs no allocation of its own
// and records never move.
class FolderArena final {
public:
    Folder* make() {
        if (used_ == chunkSize) {
            chunks_.push_back(std::make_unique<Folder[]>(chunkSize));
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }

private:
    static constexpr size_t chunkSize = 256;
    std::vector<std::unique_ptr<Folder[]>> chunks_;
    size_t used_ = chunkSize;
};

class ParallelWalk final {
public:
    ParallelWalk(const std::string& root, uint64_t threshold, WalkProgress* progress, size_t width)
        : root_(root), threshold_(threshold), progress_(progress) {
        workers_.reserve(width);
        for (size_t i = 0; i < width; ++i) workers_.push_back(std::make_unique<Worker>());
    }

    FileNode::Ptr run() {
        Folder* root = workers_[0]->arena.make();
        root->name = root_;
        workers_[0]->queue.push_back(root);
        pending_ = 1;
        queued_ = 1;

        std::vector<std::jthread> threads;
        threads.reserve(workers_.size() - 1);
        for (size_t i = 1; i < workers_.size(); ++i) {
            try {
                threads.emplace_back([this, i] { work(i); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the running ones steal everything
            }
        }
        work(0);
        for (auto& thread : threads) thread.join();
        return settle(root);
    }

private:
    struct Worker {
        std::mutex lock;
        std::deque<Folder*> queue;  // own end at the back, stolen from the front
        FolderArena arena;
        std::string path;           // the folder being listed
        std::vector<const Folder*> chain;
    };

    Folder* take(size_t index) {
        {
            Worker& own = *workers_[index];
            std::lock_guard guard(own.lock);
            if (!own.queue.empty()) {
                Folder* folder = own.queue.back();
                own.queue.pop_back();
                --queued_;
                return folder;
            }
        }
        for (size_t step = 1; step < workers_.size(); ++step) {
            Worker& other = *workers_[(index + step) % workers_.size()];
            std::lock_guard guard(other.lock);
            if (!other.queue.empty()) {
                Folder* folder = other.queue.front();
                other.queue.pop_front();
                --queued_;
                return folder;
            }
        }
        return nullptr;
    }

    void work(size_t index) {
        Worker& worker = *workers_[index];
        for (;;) {
            if (Folder* folder = take(index)) {
                visit(worker, folder);
                continue;
            }
            if (pending_.load() == 0) return;
            std::unique_lock guard(sleepLock_);
            ++sleepers_;
            // The time-out only bounds the cost of a wake-up lost to a race; pushes notify.
            wake_.wait_for(guard, std::chrono::milliseconds(2),
                           [&] { return pending_.load() == 0 || queued_.load() > 0; });
            --sleepers_;
        }
    }

    void formPath(Worker& worker, const Folder* folder) {
        worker.chain.clear();
        for (const Folder* f = folder; f != nullptr; f = f->parent) worker.chain.push_back(f);
        worker.path.assign(worker.chain.back()->name);
        for (size_t i = worker.chain.size() - 1; i-- > 0;) appendName(worker.path, worker.chain[i]->name);
    }

    void visit(Worker& worker, Folder* folder) {
        // Below the top three levels a cancelled walk stops entering folders; the top levels are
        // always listed.
        const bool skip = folder->depth >= 3 && progress_ != nullptr && progress_->isCancelled();
        if (!skip) {
            formPath(worker, folder);
            listFolder(worker.path, threshold_, nullptr, folder->tally, [&](const std::string& name) {
                Folder* child = worker.arena.make();
                child->parent = folder;
                child->name = name;
                child->depth = folder->depth + 1;
                folder->subfolders.push_back(child);
            });
            if (progress_ != nullptr) progress_->add(folder->tally.files, folder->tally.bytes, worker.path);
        }

        const auto count = static_cast<int64_t>(folder->subfolders.size());
        if (count > 0) {
            pending_ += count;
            {
                std::lock_guard guard(worker.lock);
                // Reversed, so the worker's own next task is the first subfolder in listing order.
                for (auto it = folder->subfolders.rbegin(); it != folder->subfolders.rend(); ++it)
                    worker.queue.push_back(*it);
            }
            queued_ += count;
            if (sleepers_.load() > 0) {
                std::lock_guard guard(sleepLock_);
                wake_.notify_all();
            }
        }
        if (--pending_ == 0) {
            std::lock_guard guard(sleepLock_);
            wake_.notify_all();
        }
    }

    // Runs on one thread after the walk: hard links, totals and nodes, all in walk order.
    FileNode::Ptr settle(Folder* root) {
        std::vector<Folder*> order;  // depth first, listing order: the sequential walk's order
        std::vector<Folder*> stack{root};
        HardLinks links;
        uint64_t linkedBytes = 0;
        while (!stack.empty()) {
            Folder* folder = stack.back();
            stack.pop_back();
            order.push_back(folder);
            Tally& tally = folder->tally;
            for (const auto& file : tally.linked) {
                if (links.insert(file.fileID)) tally.bytes += file.size, linkedBytes += file.size;
            }
            for (auto& file : tally.bigFiles) {
                if (!file.linked) continue;
                file.counted = links.insert(file.fileID);
                if (file.counted) tally.bytes += file.size, linkedBytes += file.size;
            }
            for (auto it = folder->subfolders.rbegin(); it != folder->subfolders.rend(); ++it) stack.push_back(*it);
        }
        if (progress_ != nullptr && linkedBytes > 0) progress_->add(0, linkedBytes, root_);

        // Children come after their parent in walk order, so the reverse order rolls up.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Folder* folder = *it;
            if (folder->parent != nullptr) {
                folder->parent->tally.bytes += folder->tally.bytes;
                folder->parent->tally.files += folder->tally.files;
            }
        }
        // A folder's total never exceeds its parent's, so the kept folders hang together from
        // the root, and only they become nodes.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Folder* folder = *it;
            if (folder != root && folder->tally.bytes < threshold_) continue;
            std::vector<FileNode::Ptr> children;
            for (Folder* sub : folder->subfolders) {
                if (sub->node) children.push_back(std::move(sub->node));
            }
            folder->node = folderNode(folder->name, folder->tally.bytes, folder->tally.files, std::move(children),
                                      folder->tally.bigFiles);
        }
        return std::move(root->node);
    }

    const std::string& root_;
    const uint64_t threshold_;
    WalkProgress* const progress_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int64_t> pending_{0};  // folders queued or being listed
    std::atomic<int64_t> queued_{0};   // folders waiting in a queue
    std::atomic<int> sleepers_{0};
    std::mutex sleepLock_;
    std::condition_variable wake_;
};

}  // namespace

// ----------------------------------------------------------------------------------------------
// FileNode

FileNode::FileNode(Token, std::string name, bool isDirectory, uint64_t size, std::vector<Ptr> children,
                   int64_t fileCount, int64_t modTime)
    : name(std::move(name)),
      isDirectory(isDirectory),
      size(size),
      children(std::move(children)),
      fileCount(fileCount),
      modTime(modTime) {}

FileNode::Ptr FileNode::make(std::string name, bool isDirectory, uint64_t size, std::vector<Ptr> children,
                             int64_t fileCount, int64_t modTime) {
    auto node = std::make_shared<FileNode>(Token{}, std::move(name), isDirectory, size, std::move(children),
                                           fileCount, modTime);
    for (auto& child : node->children) {
        if (child) child->parent = node;
    }
    return node;
}

std::string FileNode::path() const {
    std::vector<std::shared_ptr<const FileNode>> ancestors;  // held, so none vanishes while read
    for (auto up = parent.lock(); up; up = up->parent.lock()) ancestors.push_back(up);
    if (ancestors.empty()) return name;
    std::string out = ancestors.back()->name;
    for (size_t i = ancestors.size() - 1; i-- > 0;) appendName(out, ancestors[i]->name);
    appendName(out, name);
    return out;
}

uint64_t FileNode::otherBytes() const {
    uint64_t inChildren = 0;
    for (const auto& child : children) inChildren += child->size;
    return inChildren >= size ? 0 : size - inChildren;
}

FileNode::Ptr FileNode::descendant(std::string_view target) {
    Ptr node = shared_from_this();
    std::string nodePath = path();
    if (nodePath == target) return node;
    std::string childPath;
    for (;;) {
        Ptr chosen;
        for (const auto& child : node->children) {
            joinInto(childPath, nodePath, child->name);
            if (childPath == target) return child;
            if (target.size() > childPath.size() && target.compare(0, childPath.size(), childPath) == 0 &&
                target[childPath.size()] == '/') {
                chosen = child;
                break;
            }
        }
        // No backtracking: once a child is chosen, its answer is the answer.
        if (!chosen) return nullptr;
        node = std::move(chosen);
        nodePath = childPath;
    }
}

void FileNode::detach() {
    const Ptr self = shared_from_this();  // the parent's list may hold the last other reference
    const Ptr holder = parent.lock();
    if (!holder) return;
    auto& siblings = holder->children;
    const auto kept = std::remove_if(siblings.begin(), siblings.end(), [&](const Ptr& c) { return c.get() == this; });
    // A node that is no longer among its parent's children was detached before: its size is
    // already off the ancestors and must not come off twice.
    if (kept == siblings.end()) return;
    siblings.erase(kept, siblings.end());
    for (Ptr up = holder; up; up = up->parent.lock()) up->size -= std::min(up->size, size);
}

// ----------------------------------------------------------------------------------------------
// MapScanner

int64_t MapScanner::defaultWidth() {
    // Listing a folder is system calls that wait on the disk whenever the cache is cold; three
    // threads per processor keep enough reads in flight then (a cold map of a home-shaped tree
    // took about 40% less time than with one per processor), while a warm walk, which does not
    // wait, loses little to the extra threads: idle ones sleep.
    return std::clamp<int64_t>(3 * activeProcessors(), 4, 96);
}

FileNode::Ptr MapScanner::scan(WalkProgress* progress) const { return scan(progress, 0); }

FileNode::Ptr MapScanner::scan(WalkProgress* progress, int64_t width) const {
    if (width < 1) width = defaultWidth();
    ParallelWalk walk(root, keepThreshold, progress, static_cast<size_t>(width));
    return walk.run();
}

FileNode::Ptr MapScanner::walkSync(const std::string& path, const std::string& name, HardLinks& links,
                                   uint64_t threshold, WalkProgress* progress) {
    if (progress != nullptr && progress->isCancelled()) return FileNode::make(name, true, 0, {}, 0, 0);

    Tally tally;
    std::vector<std::string> subfolders;
    listFolder(path, threshold, &links, tally, [&](const std::string& sub) { subfolders.push_back(sub); });
    if (progress != nullptr) progress->add(tally.files, tally.bytes, path);

    uint64_t size = tally.bytes;
    int64_t files = tally.files;
    std::vector<FileNode::Ptr> kept;
    std::string child;
    for (const auto& sub : subfolders) {
        joinInto(child, path, sub);
        auto node = walkSync(child, sub, links, threshold, progress);
        size += node->size;
        files += node->fileCount;
        if (node->size >= threshold) kept.push_back(std::move(node));
    }
    return folderNode(name, size, files, std::move(kept), tally.bigFiles);
}

}  // namespace quillmar
