#include "Map/MapScanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Concurrency.h"
#include "FolderWalk.h"
#include "Platform/ThreadPlacement.h"

namespace quillmar {
namespace {

using FolderWalk::appendName;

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

// Counts one entry into its folder's tally with the map's entry rules; true for a subfolder. With
// `links` the multiply linked files are settled at once (first met wins); without, they are kept
// in the tally to be settled later in walk order.
bool tallyEntry(const BulkEntry& entry, uint64_t threshold, HardLinks* links, Tally& tally) {
    if (entry.isDirectory()) return true;
    ++tally.files;  // every link counts as a file, even where its bytes do not
    const bool big = entry.allocSize >= threshold;
    if (entry.linkCount >= 2) {
        if (links != nullptr) {
            if (!links->insert(entry.fileID)) return false;
        } else {
            if (big) {
                tally.bigFiles.push_back({entry.name, entry.allocSize, entry.modTime, entry.fileID, true, false});
            } else {
                tally.linked.push_back({entry.fileID, entry.allocSize});
            }
            return false;
        }
    }
    tally.bytes += entry.allocSize;
    if (big) tally.bigFiles.push_back({entry.name, entry.allocSize, entry.modTime, entry.fileID, false, true});
    return false;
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
    std::string_view name;             // NUL-terminated in its worker's name store
    uint32_t depth = 0;
    Tally tally;                       // own entries; the totals once settled
    // Subfolders in listing order, other volumes left out: a list through the records themselves,
    // so listing a folder allocates nothing of its own.
    Folder* firstSubfolder = nullptr;
    Folder* nextSibling = nullptr;
    size_t subfolderCount = 0;
    FileNode::Ptr node;                // built while settling, only for kept folders
    // While `holds`, the folder's descriptor stays open until its last subfolder has been opened
    // relative to it; `holds` is set before any subfolder is queued and never changes afterwards.
    Platform::FileDescriptor fd;
    bool holds = false;
    std::atomic<size_t> unopened{0};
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

// Folder names for one worker, kept in large chunks with a terminating NUL each (so a name opens
// relative to its parent as it stands) and never moved.
class NameStore final {
public:
    std::string_view keep(std::string_view name) {
        if (name.size() + 1 > chunkSize - used_) {
            chunks_.push_back(std::make_unique<char[]>(std::max(chunkSize, name.size() + 1)));
            used_ = 0;
        }
        char* at = chunks_.back().get() + used_;
        name.copy(at, name.size());
        at[name.size()] = '\0';
        used_ += name.size() + 1;
        return {at, name.size()};
    }

private:
    static constexpr size_t chunkSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t used_ = chunkSize;
};

class ParallelWalk final {
    // At most this many folders hold a descriptor at once; beyond it subfolders open by path.
    static constexpr int heldLimit = 256;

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
        NameStore names;
        std::vector<Folder*> subfolders;  // the folder being queued's, reused from folder to folder
        std::string path;           // the folder being listed
        std::vector<const Folder*> chain;
        // Counted but not yet added to the shared progress, which every worker would otherwise
        // lock once per folder.
        int64_t unreportedFiles = 0;
        uint64_t unreportedBytes = 0;
        int unreportedFolders = 0;
        const Folder* lastListed = nullptr;
        // The worker's thread runs as batch work while it walks, and keeps off the processors
        // that take the disk's interrupts once it has had to read from the disk itself.
        Platform::ThreadPlacement::WalkerScope* scope = nullptr;
        uint64_t blocksReadBefore = 0;
        int foldersSincePlacementCheck = 0;
        bool placed = false;
    };

    // Folders a worker lists between two looks at what its thread has read from the disk, and
    // what it must have read (in 512-byte blocks) to count as waiting on it: a warm walk reads
    // nothing and keeps every processor.
    static constexpr int placementCheckEvery = 32;
    static constexpr uint64_t blocksOfAColdWalk = 1024;

    void placeIfWaitingOnDisk(Worker& worker) {
        if (Platform::ThreadPlacement::blocksReadByThisThread() - worker.blocksReadBefore < blocksOfAColdWalk) return;
        std::call_once(placementFound_, [this] {
            if (volume_.mount) placement_ = Platform::ThreadPlacement::forWalkOn(volume_.mount->device);
        });
        worker.scope->keepTo(placement_);
        worker.placed = true;
    }

    // Folders a worker lists between two additions to the shared progress; a worker that runs
    // out of folders adds what it counted before it sleeps, so nothing is left out at the end.
    static constexpr int reportEvery = 32;

    void report(Worker& worker) {
        if (worker.unreportedFolders == 0) return;
        formPath(worker, worker.lastListed);
        progress_->add(worker.unreportedFiles, worker.unreportedBytes, worker.path);
        worker.unreportedFiles = 0;
        worker.unreportedBytes = 0;
        worker.unreportedFolders = 0;
    }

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
        Platform::ThreadPlacement::WalkerScope scope;
        worker.scope = &scope;
        worker.blocksReadBefore = Platform::ThreadPlacement::blocksReadByThisThread();
        for (;;) {
            if (Folder* folder = take(index)) {
                visit(worker, folder);
                continue;
            }
            if (progress_ != nullptr) report(worker);
            // Nothing to take: sleep until a folder is queued or the walk is over. A pusher reads
            // `sleepers_` after raising `queued_`, and a sleeper reads `queued_` after raising
            // `sleepers_` under the lock, so no wake-up is lost and no worker spins.
            std::unique_lock guard(sleepLock_);
            ++sleepers_;
            wake_.wait(guard, [&] { return pending_.load() == 0 || queued_.load() > 0; });
            --sleepers_;
            if (pending_.load() == 0) return;
        }
    }

    void formPath(Worker& worker, const Folder* folder) {
        worker.chain.clear();
        for (const Folder* f = folder; f != nullptr; f = f->parent) worker.chain.push_back(f);
        worker.path.assign(worker.chain.back()->name);
        for (size_t i = worker.chain.size() - 1; i-- > 0;) appendName(worker.path, worker.chain[i]->name);
    }

    // Opens a folder relative to its parent's descriptor while the parent holds one, else by path.
    Platform::FileDescriptor open(Worker& worker, Folder* folder) {
        Folder* parent = folder->parent;
        if (parent == nullptr) {
            auto fd = Platform::openFolder(root_);
            if (fd.valid()) volume_ = Platform::volumeOf(fd.get());
            return fd;
        }
        if (parent->holds) return Platform::openFolderAt(parent->fd.get(), folder->name.data());
        formPath(worker, folder);
        return Platform::openFolder(worker.path);
    }

    // The last subfolder opened (or passed by) closes its parent's descriptor.
    void release(Folder* parent) {
        if (parent == nullptr || !parent->holds) return;
        if (parent->unopened.fetch_sub(1) == 1) {
            parent->fd = Platform::FileDescriptor();
            --held_;
        }
    }

    void visit(Worker& worker, Folder* folder) {
        // Below the top three levels a cancelled walk stops entering folders; the top levels are
        // always listed.
        const bool skip = folder->depth >= 3 && progress_ != nullptr && progress_->isCancelled();
        if (!skip) {
            Platform::FileDescriptor fd = open(worker, folder);
            release(folder->parent);
            if (fd.valid()) {
                Folder* last = nullptr;
                Platform::listOpenFolder(fd.get(), volume_, [&](BulkEntry& entry) {
                    if (!tallyEntry(entry, threshold_, nullptr, folder->tally) || !FolderWalk::entersFolder(entry)) return;
                    Folder* child = worker.arena.make();
                    child->parent = folder;
                    child->name = worker.names.keep(entry.name);
                    child->depth = folder->depth + 1;
                    (last == nullptr ? folder->firstSubfolder : last->nextSibling) = child;
                    last = child;
                    ++folder->subfolderCount;
                });
            }
            if (progress_ != nullptr) {
                worker.unreportedFiles += folder->tally.files;
                worker.unreportedBytes += folder->tally.bytes;
                worker.lastListed = folder;
                if (++worker.unreportedFolders == reportEvery) report(worker);
            }
            if (!worker.placed && ++worker.foldersSincePlacementCheck == placementCheckEvery) {
                worker.foldersSincePlacementCheck = 0;
                placeIfWaitingOnDisk(worker);
            }
            if (fd.valid() && folder->subfolderCount > 0) {
                if (held_.fetch_add(1) < heldLimit) {
                    folder->fd = std::move(fd);
                    folder->unopened = folder->subfolderCount;
                    folder->holds = true;
                } else {
                    --held_;
                }
            }
        } else {
            release(folder->parent);
        }

        const auto count = static_cast<int64_t>(folder->subfolderCount);
        if (count > 0) {
            pending_ += count;
            worker.subfolders.clear();
            for (Folder* sub = folder->firstSubfolder; sub != nullptr; sub = sub->nextSibling) worker.subfolders.push_back(sub);
            {
                std::lock_guard guard(worker.lock);
                // Reversed, so the worker's own next task is the first subfolder in listing order.
                for (auto it = worker.subfolders.rbegin(); it != worker.subfolders.rend(); ++it)
                    worker.queue.push_back(*it);
            }
            queued_ += count;
            if (const int sleeping = sleepers_.load(); sleeping > 0) {
                std::lock_guard guard(sleepLock_);
                // One sleeper per folder queued (the pusher itself takes one); the rest sleep on.
                for (int64_t i = 0; i < std::min<int64_t>(count, sleeping); ++i) wake_.notify_one();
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
            // Reversed, so the first subfolder in listing order comes off the stack first.
            const size_t mark = stack.size();
            for (Folder* sub = folder->firstSubfolder; sub != nullptr; sub = sub->nextSibling) stack.push_back(sub);
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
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
            for (Folder* sub = folder->firstSubfolder; sub != nullptr; sub = sub->nextSibling) {
                if (sub->node) children.push_back(std::move(sub->node));
            }
            folder->node = folderNode(std::string(folder->name), folder->tally.bytes, folder->tally.files, std::move(children),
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
    std::atomic<int> held_{0};         // folders holding a descriptor for their subfolders
    Platform::Volume volume_;  // the root's; set before any other folder is queued
    std::once_flag placementFound_;
    Platform::ThreadPlacement::Placement placement_;  // found by the first worker to wait on the disk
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
    // workers per processor keep enough reads in flight then (a cold map of 200,000 entries took
    // 30 to 45% longer with one per processor). A warm walk spends no more processor time with
    // the extra workers (within a few per cent, measured at load 20 to 30 on 8 processors), since
    // idle ones sleep until a folder is queued.
    return std::clamp<int64_t>(3 * activeProcessors(), 4, 96);
}

FileNode::Ptr MapScanner::scan(WalkProgress* progress) const { return scan(progress, 0); }

FileNode::Ptr MapScanner::scan(WalkProgress* progress, int64_t width) const {
    if (width < 1) width = defaultWidth();
    ParallelWalk walk(root, keepThreshold, progress, static_cast<size_t>(width));
    return walk.run();
}

namespace {

// The sequential walk: totals roll up as each folder is left.
struct SyncVisitor {
    struct State {
        Tally tally;
        uint64_t size = 0;   // of the subfolders left so far
        int64_t files = 0;
        std::vector<FileNode::Ptr> kept;
    };
    HardLinks& links;
    uint64_t threshold;
    WalkProgress* progress;
    const std::string& rootName;
    FileNode::Ptr root;

    void begin(State& folder, const FolderWalk::Place&) {
        folder.tally.files = 0;
        folder.tally.bytes = 0;
        folder.tally.bigFiles.clear();
        folder.tally.linked.clear();
        folder.size = 0;
        folder.files = 0;
        folder.kept.clear();
    }
    bool entry(State& folder, const FolderWalk::Place&, const BulkEntry& entry) {
        return tallyEntry(entry, threshold, &links, folder.tally);
    }
    void listed(State& folder, const FolderWalk::Place& place) {
        if (progress != nullptr) progress->add(folder.tally.files, folder.tally.bytes, place.path);
    }
    void leave(State& folder, State* parent, const FolderWalk::Place& place) {
        std::string name = place.depth == 0 ? rootName : std::string(place.name);
        FileNode::Ptr node = place.listed ? folderNode(std::move(name), folder.tally.bytes + folder.size,
                                                 folder.tally.files + folder.files, std::move(folder.kept),
                                                 folder.tally.bigFiles)
                                    : FileNode::make(std::move(name), true, 0, {}, 0, 0);
        if (parent == nullptr) {
            root = std::move(node);
            return;
        }
        parent->size += node->size;
        parent->files += node->fileCount;
        if (node->size >= threshold) parent->kept.push_back(std::move(node));
    }
};

}  // namespace

FileNode::Ptr MapScanner::walkSync(const std::string& path, const std::string& name, HardLinks& links,
                                   uint64_t threshold, WalkProgress* progress) {
    SyncVisitor visitor{links, threshold, progress, name, nullptr};
    FolderWalk::depthFirst(path, visitor, progress);
    return std::move(visitor.root);
}

}  // namespace quillmar
