#include "Clutter/Duplicates.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <system_error>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Clutter/ClutterItem.h"
#include "Clutter/ClutterWalk.h"
#include "Concurrency.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileContent.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SharedExtents.h"

namespace quillmar {

namespace {

constexpr size_t edgeBytes = 64 * 1024;
constexpr uint64_t headOnlyLimit = 128 * 1024;
constexpr size_t chunkBytes = 128 * 1024;
constexpr int64_t hashWidth = 4;  // readers at most
// Work each reader is started for. A reader on small files spends most of its time in the kernel
// opening them, and readers that open files at once contend for the process's descriptor table
// and the folders' entries: past this much work per reader, processor time grows faster than the
// waiting shrinks.
constexpr size_t filesPerReader = 4096;              // first-block pass
constexpr uint64_t bytesPerReader = 128ull << 20;    // comparing stage, bytes to read

// An open file that closes itself; a close error is of no interest after reading.
struct Input {
    int fd = -1;
    int error = 0;  // why it could not be opened
    // A path, or a name below an open folder. Non-blocking so that a path that became a FIFO or
    // device cannot hang the hasher; a candidate is never reached through a final link.
    explicit Input(const std::string& path) : Input(AT_FDCWD, path.c_str(), false) {}
    Input(int folder, const char* name, bool noFollow) {
        const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
        do {
            fd = ::openat(folder, name, flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) error = errno;
        owner = Platform::FileDescriptor(fd);
    }

private:
    Platform::FileDescriptor owner;  // closes `fd`
};

// Lists keyed by a value, in the order each key was first met, so results do not depend on
// a hash map's iteration order.
template <class Key, class Value, class Hash = std::hash<Key>>
struct OrderedBuckets {
    std::unordered_map<Key, size_t, Hash> index;
    std::vector<std::pair<Key, std::vector<Value>>> lists;

    void add(const Key& key, Value value) {
        auto [it, inserted] = index.try_emplace(key, lists.size());
        if (inserted) lists.push_back({key, {}});
        lists[it->second].second.push_back(std::move(value));
    }
};

// The content key: XXH3's 128-bit hash. It only names a group of files already found identical
// byte for byte (and keys the user's choices for it), and sorts out files that cannot match; it
// never decides on its own that two files are the same. A cryptographic hash would cost most of
// the search's processor time for no gain in safety.
struct Digest {
    XXH3_state_t* state = XXH3_createState();
    bool ok = state != nullptr && XXH3_128bits_reset(state) == XXH_OK;
    ~Digest() { XXH3_freeState(state); }
    Digest() = default;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void copyFrom(const Digest& other) {
        ok = other.ok && state != nullptr;
        if (ok) XXH3_copyState(state, other.state);
    }
    void feed(const char* data, size_t count) {
        if (ok && count > 0) ok = XXH3_128bits_update(state, data, count) == XXH_OK;
    }
    std::optional<std::string> hex() {
        if (!ok) return std::nullopt;
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * sizeof canonical.digest);
        for (const unsigned char byte : canonical.digest) {
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0xF]);
        }
        return text;
    }
};

using Platform::FileContent::readAt;


constexpr size_t firstBlock = 4096;  // read of every candidate before anything else
constexpr size_t edgePage = 4096;
constexpr size_t lockstepChunk = 64 * 1024;
constexpr size_t lockstepLimit = 32;  // files read side by side at most; larger lists are hashed one by one
constexpr size_t passSlice = 64;      // candidates a reader of the first-block pass takes at a time
// Lengths from which the part between a list's edges is read by several readers at once: below it
// the lists themselves keep the readers busy.
constexpr uint64_t parallelLength = 16 * 1024 * 1024;

// Memory for reading buffers, mapped straight from the system: only the pages a read touches
// become resident, so a buffer sized for a chunk costs no more than the small files read into it.
class PageBlock final {
public:
    explicit PageBlock(size_t bytes) : size_(std::max<size_t>(1, bytes)) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(mapped);
    }
    ~PageBlock() { ::munmap(data_, size_); }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    char* data() const { return data_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// The reading buffers of one thread, kept for its next file or list: mapping and first touching
// fresh memory for every list would cost more than reading the small files most lists hold. The
// threads of a stage end with it; the search's own thread lets its buffers go when the search
// ends.
struct ThreadBuffers {
    std::unique_ptr<PageBlock> chunk;     // sequential reads
    std::unique_ptr<PageBlock> lockstep;  // files read side by side
    size_t lockstepFiles = 0;             // how many files `lockstep` holds room for
    std::vector<char*> chunks;
    std::vector<char*> tails;
};
ThreadBuffers& threadBuffers() {
    thread_local ThreadBuffers buffers;
    return buffers;
}
void releaseThreadBuffers() { threadBuffers() = ThreadBuffers{}; }

// A buffer for one chunk and the byte a read at the end of a file asks beyond it.
char* chunkBuffer() {
    auto& block = threadBuffers().chunk;
    if (!block) block = std::make_unique<PageBlock>(chunkBytes + 1);
    return block->data();
}

// One chunk and one edge page, each with room for a byte more (a read at the end of a file asks
// one more, to notice a file that grew), for each of `count` files read side by side. Room is made
// for the next power of two of files, so that lists of growing size do not map afresh each time.
// The pointers stay valid while the thread asks for no more files.
ThreadBuffers& lockstepBuffers(size_t count) {
    constexpr size_t chunkStride = lockstepChunk + 64;
    constexpr size_t tailStride = edgePage + 64;
    ThreadBuffers& buffers = threadBuffers();
    if (buffers.lockstepFiles < count) {
        size_t files = 2;
        while (files < count) files *= 2;
        buffers.lockstep.reset();
        buffers.lockstep = std::make_unique<PageBlock>(files * (chunkStride + tailStride));
        buffers.lockstepFiles = files;
    }
    buffers.chunks.resize(count);
    buffers.tails.resize(count);
    char* at = buffers.lockstep->data();
    for (size_t i = 0; i < count; ++i, at += chunkStride + tailStride) {
        buffers.chunks[i] = at;
        buffers.tails[i] = at + chunkStride;
    }
    return buffers;
}

// Why a candidate dropped out of a comparison, as the sentence its report carries.
std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }
std::string openFailure(int error) { return "It could not be opened: " + errorText(error) + "."; }
std::string readFailure(int error) { return "It could not be read: " + errorText(error) + "."; }
const std::string changedWhileCompared = "It changed while it was being compared.";
const std::string notRegularAnyMore = "It is no longer a regular file.";

// What opening a candidate told: its allocated size and time, for the group it may join, and,
// once it is found to have a copy, which of its storage it shares with other files.
struct Found {
    uint64_t allocated = 0;
    int64_t modTime = 0;
    std::optional<Platform::SharedExtents::Layout> layout;
};

// Checks an opened candidate: still a regular file of the length the walk saw. Empty when it is.
std::string checkOpened(const Input& input, uint64_t length, Found& found) {
    if (input.fd < 0) return openFailure(input.error);
    struct stat status {};
    if (::fstat(input.fd, &status) != 0) return readFailure(errno);
    if (!S_ISREG(status.st_mode)) return notRegularAnyMore;
    if (static_cast<uint64_t>(status.st_size) != length) return changedWhileCompared;
    found.allocated = static_cast<uint64_t>(status.st_blocks) * 512;
    found.modTime = status.st_mtim.tv_sec;
    return {};
}

// Reads exactly count bytes at offset, asking for one more when they end the file so that a file
// that grew is noticed. Empty when that worked, else why not.
std::string readExactly(int fd, char* buffer, size_t count, uint64_t offset, bool endsFile) {
    const ssize_t got = readAt(fd, buffer, count + (endsFile ? 1 : 0), static_cast<off_t>(offset));
    if (got < 0) return readFailure(errno);
    if (static_cast<size_t>(got) != count) return changedWhileCompared;
    return {};
}

// A 64-bit hash of a block: only a filter, equal blocks are always compared byte for byte later.
uint64_t blockKey(const char* data, size_t count) { return XXH3_64bits(data, count); }

// Every file the walk found at or above the floor, kept compactly: a million files cost a few
// dozen megabytes. Paths are built only for the files that are compared further.
struct Candidate {
    uint64_t length = 0;
    uint64_t fileID = 0;
    uint64_t firstKey = 0;  // hash of the first block, once the first-block pass read it
    uint64_t name = 0;      // offset of the NUL-terminated name in Catalog::names
    uint32_t folder = 0;    // index into Catalog::folders
    bool read = false;      // the first-block pass read it completely
};
struct Folder {
    std::string path;
    uint64_t device = 0;  // of the root it was reached from: the walk never leaves a root's volume
};
struct Catalog {
    std::vector<Folder> folders;
    std::string names;
    std::vector<Candidate> files;

    const char* nameOf(const Candidate& file) const { return names.data() + file.name; }
    std::string pathOf(uint32_t index) const {
        const Candidate& file = files[index];
        return folders[file.folder].path + "/" + nameOf(file);
    }
};

// The folder of the last candidate a reader opened, kept open so that the next candidate of the
// same folder is opened by its name alone: the kernel then does not walk the whole path again.
class FolderHandle final {
public:
    // The folder's descriptor, or -1 with error set.
    int open(uint32_t folder, const std::string& path) {
        if (folder == folder_ && fd_.valid()) return fd_.get();
        int fd;
        do {
            fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        error = fd < 0 ? errno : 0;
        fd_ = Platform::FileDescriptor(fd);
        folder_ = folder;
        return fd;
    }
    int error = 0;

private:
    Platform::FileDescriptor fd_;
    uint32_t folder_ = 0;
};

// A candidate that dropped out, by its index in the catalog (which is walk order).
using Failure = std::pair<uint32_t, std::string>;

// The first-block pass: every candidate's first block (the whole file when it is no longer) read
// and hashed, width readers at a time, each taking the next slice in walk order so that files of
// one folder are opened one after another below that folder's descriptor.
std::vector<Failure> readFirstBlocks(Catalog& catalog, const std::vector<uint32_t>& pass, int64_t width,
                                     const std::function<bool()>& cancelled) {
    std::atomic<size_t> next{0};
    // One reader per filesPerReader candidates: starting a thread costs more than reading a few
    // small files, and more readers than the work needs cost processor time for little gain.
    const size_t wanted = (pass.size() + filesPerReader - 1) / filesPerReader;
    std::vector<int64_t> lanes(std::clamp<size_t>(wanted, 1, static_cast<size_t>(std::max<int64_t>(1, width))));
    const auto failures = concurrentMap(lanes, width, [&](int64_t) {
        std::vector<Failure> failed;
        FolderHandle handle;
        char buffer[firstBlock + 1];
        for (size_t start = next.fetch_add(passSlice); start < pass.size(); start = next.fetch_add(passSlice)) {
            if (cancelled()) break;
            for (size_t i = start; i < std::min(pass.size(), start + passSlice); ++i) {
                Candidate& file = catalog.files[pass[i]];
                const Folder& folder = catalog.folders[file.folder];
                const int folderFd = handle.open(file.folder, folder.path);
                std::string reason;
                if (folderFd < 0) {
                    reason = openFailure(handle.error);
                } else {
                    // No status call here: this pass only sorts files apart, and every file that
                    // stays a candidate is checked and read to its end by the comparing stage.
                    const Input input(folderFd, catalog.nameOf(file), true);
                    const size_t count = static_cast<size_t>(std::min<uint64_t>(file.length, firstBlock));
                    reason = input.fd < 0 ? openFailure(input.error) : readExactly(input.fd, buffer, count, 0, false);
                    if (reason.empty()) {
                        file.firstKey = blockKey(buffer, count);
                        file.read = true;
                    }
                }
                if (!reason.empty()) failed.push_back({pass[i], std::move(reason)});
            }
        }
        return failed;
    });
    std::vector<Failure> all;
    for (const auto& lane : failures) all.insert(all.end(), lane.begin(), lane.end());
    return all;
}

// The files of one length that may hold one content, in walk order.
struct Job {
    uint64_t length = 0;
    std::vector<uint32_t> members;
};

// Groups made by one job, each member with its index, and the members that dropped out.
struct Confirmed {
    struct Class {
        std::string hash;
        std::vector<std::pair<uint32_t, Found>> members;
    };
    std::vector<Class> classes;
    std::vector<Failure> failures;
};

struct ContentClass {
    std::vector<size_t> members;  // indexes into the list, in list order
    std::unique_ptr<Digest> digest;  // of the bytes compared so far, unless the class was hashed whole
    std::optional<std::string> hash;  // of the whole content, when it was hashed whole
};

std::optional<std::string> hashToEnd(int fd, uint64_t length, std::string& reason);

// The part [begin, end) of files of one length, between the edges that already split them, read
// in chunks by `width` readers at once, while one more reader hashes each class's first member
// whole: a streamed hash cannot be split, so it runs alongside the comparing instead of after it.
// Each comparing reader takes the next chunk, reads it from every member of every class and labels
// each member with the first member of its class that holds the same bytes there; two members
// stay together only when their labels agree in every chunk. The class that keeps a first member
// takes its hash; a class that split off from it leaves without one (the caller hashes it whole).
// Members whose read fails are reported and left out.
std::vector<ContentClass> compareInParallel(const std::vector<std::unique_ptr<Input>>& inputs, std::vector<ContentClass> classes,
                                            uint64_t begin, uint64_t end, uint64_t length, int64_t width,
                                            const std::function<bool()>& cancelled, std::vector<size_t>& failed,
                                            std::vector<std::string>& reasons) {
    constexpr uint32_t unread = UINT32_MAX;
    const size_t count = inputs.size();
    const size_t chunks = static_cast<size_t>((end - begin + lockstepChunk - 1) / lockstepChunk);
    std::vector<uint32_t> labels(chunks * count, unread);
    std::vector<std::vector<std::pair<size_t, std::string>>> chunkFailures(chunks);
    std::vector<std::optional<std::string>> wholeHashes(classes.size());

    std::atomic<size_t> next{0};
    std::vector<int64_t> lanes(static_cast<size_t>(std::max<int64_t>(1, width)) + 1);
    std::iota(lanes.begin(), lanes.end(), int64_t{0});
    concurrentMap(lanes, static_cast<int64_t>(lanes.size()), [&](int64_t lane) {
        if (lane == 0) {
            for (size_t c = 0; c < classes.size() && !cancelled(); ++c) {
                std::string reason;  // a failure here is found and reported by the comparing readers too
                wholeHashes[c] = hashToEnd(inputs[classes[c].members.front()]->fd, length, reason);
            }
            return 0;
        }
        auto& buffers = lockstepBuffers(count);
        for (size_t chunk = next++; chunk < chunks && !cancelled(); chunk = next++) {
            const uint64_t offset = begin + chunk * lockstepChunk;
            const size_t bytes = static_cast<size_t>(std::min<uint64_t>(lockstepChunk, end - offset));
            uint32_t* label = labels.data() + chunk * count;
            for (const auto& group : classes) {
                std::vector<size_t> distinct;
                for (size_t member : group.members) {
                    std::string reason = readExactly(inputs[member]->fd, buffers.chunks[member], bytes, offset,
                                                     offset + bytes == length);
                    if (!reason.empty()) {
                        chunkFailures[chunk].push_back({member, std::move(reason)});
                        continue;
                    }
                    label[member] = static_cast<uint32_t>(member);
                    for (size_t other : distinct) {
                        if (std::memcmp(buffers.chunks[other], buffers.chunks[member], bytes) == 0) {
                            label[member] = static_cast<uint32_t>(other);
                            break;
                        }
                    }
                    if (label[member] == member) distinct.push_back(member);
                }
            }
        }
        return 0;
    });
    if (cancelled()) return {};

    std::vector<char> dropped(count, 0);
    for (auto& failures : chunkFailures) {
        for (auto& [member, reason] : failures) {
            if (dropped[member]) continue;
            dropped[member] = 1;
            failed.push_back(member);
            reasons.push_back(std::move(reason));
        }
    }
    auto sameEverywhere = [&](size_t a, size_t b) {
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            if (labels[chunk * count + a] != labels[chunk * count + b]) return false;
        }
        return true;
    };
    std::vector<ContentClass> result;
    for (size_t c = 0; c < classes.size(); ++c) {
        std::vector<ContentClass> split;
        for (size_t member : classes[c].members) {
            if (dropped[member]) continue;
            auto same = std::find_if(split.begin(), split.end(),
                                     [&](const ContentClass& other) { return sameEverywhere(other.members.front(), member); });
            if (same != split.end())
                same->members.push_back(member);
            else
                split.push_back({{member}, nullptr, std::nullopt});
        }
        for (auto& other : split) {
            if (other.members.size() < 2) continue;
            if (other.members.front() == classes[c].members.front()) other.hash = std::move(wholeHashes[c]);
            result.push_back(std::move(other));
        }
    }
    return result;
}

// Files of one length split into classes of identical content. All files are read side by side:
// first the first page, then the last page (the edges, which turn away most files that differ
// after two small reads), then everything between, in chunks. Every byte is compared, and each
// class of two or more gets the content hash of its content, computed once per class: a class that
// splits off starts from a copy of the digest of the bytes shared so far. A file that cannot be
// opened, is not a regular file, fails a read or changes length drops out and is reported. With a
// width above one, the middle of long files is read that many chunks at a time.
void compareSideBySide(const Catalog& catalog, const std::vector<uint32_t>& list, uint64_t length,
                       const std::function<bool()>& cancelled, Confirmed& out, int64_t width = 1) {
    const uint64_t headLength = std::min<uint64_t>(edgePage, length);
    const uint64_t tailStart = std::max<uint64_t>(headLength, length > edgePage ? length - edgePage : 0);
    const size_t tailLength = static_cast<size_t>(length - tailStart);

    std::vector<std::unique_ptr<Input>> inputs(list.size());
    std::vector<Found> found(list.size());
    ContentClass first{{}, std::make_unique<Digest>(), std::nullopt};
    for (size_t i = 0; i < list.size(); ++i) {
        auto input = std::make_unique<Input>(AT_FDCWD, catalog.pathOf(list[i]).c_str(), true);
        std::string reason = checkOpened(*input, length, found[i]);
        if (!reason.empty()) {
            out.failures.push_back({list[i], std::move(reason)});
            continue;
        }
        inputs[i] = std::move(input);
        first.members.push_back(i);
    }
    std::vector<ContentClass> classes;
    if (first.members.size() >= 2) classes.push_back(std::move(first));
    auto& buffers = lockstepBuffers(list.size());

    // Reads one range of every member of every class, splits the classes by what was read and
    // feeds the bytes to each class's digest unless they are the tail (fed last).
    auto step = [&](uint64_t offset, size_t count, bool isTail) {
        const bool endsFile = offset + count == length;
        auto bytesOf = [&](size_t member) {
            return isTail ? buffers.tails[member] : buffers.chunks[member];
        };
        std::vector<ContentClass> next;
        for (auto& group : classes) {
            std::vector<size_t> read;
            for (size_t member : group.members) {
                std::string reason = readExactly(inputs[member]->fd, bytesOf(member), count, offset, endsFile);
                if (reason.empty())
                    read.push_back(member);
                else
                    out.failures.push_back({list[member], std::move(reason)});
            }
            if (read.size() < 2) continue;
            std::vector<ContentClass> split;
            split.push_back({{read.front()}, std::move(group.digest)});
            for (size_t k = 1; k < read.size(); ++k) {
                bool placed = false;
                for (auto& other : split) {
                    if (std::memcmp(bytesOf(other.members.front()), bytesOf(read[k]), count) == 0) {
                        other.members.push_back(read[k]);
                        placed = true;
                        break;
                    }
                }
                if (!placed) {
                    auto digest = std::make_unique<Digest>();
                    digest->copyFrom(*split.front().digest);
                    split.push_back({{read[k]}, std::move(digest)});
                }
            }
            for (auto& other : split) {
                if (other.members.size() < 2) continue;
                if (!isTail) other.digest->feed(bytesOf(other.members.front()), count);
                next.push_back(std::move(other));
            }
        }
        classes = std::move(next);
    };

    // A file that fits one chunk is read and compared whole: one read costs less than three. Its
    // last page is compared first all the same, as files whose first blocks matched often differ
    // only at their end (appended logs, re-exported documents).
    const bool whole = length <= lockstepChunk;
    if (whole) {
        if (length > 2 * edgePage) step(tailStart, tailLength, true);
        if (!classes.empty()) step(0, static_cast<size_t>(length), false);
    } else {
        step(0, static_cast<size_t>(headLength), false);
        if (tailLength > 0 && !classes.empty()) step(tailStart, tailLength, true);
        if (width > 1 && tailStart - headLength >= parallelLength && !classes.empty()) {
            std::vector<size_t> failed;
            std::vector<std::string> reasons;
            classes = compareInParallel(inputs, std::move(classes), headLength, tailStart, length, width, cancelled, failed,
                                        reasons);
            for (size_t k = 0; k < failed.size(); ++k) out.failures.push_back({list[failed[k]], std::move(reasons[k])});
            if (cancelled()) return;
        } else {
            for (uint64_t offset = headLength; offset < tailStart && !classes.empty(); offset += lockstepChunk) {
                if (cancelled()) return;
                step(offset, static_cast<size_t>(std::min<uint64_t>(lockstepChunk, tailStart - offset)), false);
            }
        }
    }

    std::sort(classes.begin(), classes.end(),
              [](const auto& a, const auto& b) { return a.members.front() < b.members.front(); });
    for (auto& group : classes) {
        std::optional<std::string> hash = std::move(group.hash);
        if (group.digest) {
            if (!whole && tailLength > 0) group.digest->feed(buffers.tails[group.members.front()], tailLength);
            hash = group.digest->hex();
            if (!hash) {
                for (size_t member : group.members) out.failures.push_back({list[member], readFailure(ENOMEM)});
                continue;
            }
        }
        // A class that split off while hashed whole is hashed again from one of its members: one
        // that cannot be read again is reported, and the next one is tried.
        while (!hash && group.members.size() >= 2) {
            std::string reason;
            hash = hashToEnd(inputs[group.members.front()]->fd, length, reason);
            if (hash) break;
            out.failures.push_back({list[group.members.front()], std::move(reason)});
            group.members.erase(group.members.begin());
        }
        if (!hash) continue;  // a single member is left, without a copy
        Confirmed::Class confirmed{std::move(*hash), {}};
        for (size_t member : group.members) {
            // Asked while the file is open: a copy costs one more call, not a path lookup and three.
            found[member].layout = Platform::SharedExtents::of(inputs[member]->fd);
            confirmed.members.push_back({list[member], std::move(found[member])});
        }
        out.classes.push_back(std::move(confirmed));
    }
}

// The content hash of an open file read from its start to its end, whatever its position, a chunk
// at a time into the thread's buffer. Absent, with the reason in `reason`, unless the read ended
// after exactly `length` bytes: a read error or a length that changes while reading never yields
// a hash.
std::optional<std::string> hashToEnd(int fd, uint64_t length, std::string& reason) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    char* buffer = chunkBuffer();
    Digest digest;
    uint64_t total = 0;
    // A file that grew is not read past the first chunk beyond its length.
    while (total <= length) {
        const ssize_t got = readAt(fd, buffer, chunkBytes, static_cast<off_t>(total));
        if (got < 0) {
            reason = readFailure(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        digest.feed(buffer, static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
    }
    if (total != length) {
        reason = changedWhileCompared;
        return std::nullopt;
    }
    auto hash = digest.hex();
    if (!hash) reason = readFailure(ENOMEM);
    return hash;
}

// The same for a candidate, which must still be the regular file of the length the walk saw.
std::optional<std::string> hashCandidate(const std::string& path, uint64_t length, Found& found, std::string& reason) {
    const Input input(AT_FDCWD, path.c_str(), true);
    reason = checkOpened(input, length, found);
    if (!reason.empty()) return std::nullopt;
    return hashToEnd(input.fd, length, reason);
}

// Files of one length whose hashes agree, compared byte for byte all the same, as a hash only
// sorts files apart and never proves two of them equal. Each round reads the first file left side
// by side with the others, a batch at a time; the files equal to it form its group, and those
// that differ wait for the next round. A first file that fails to be read sends the others back
// to be compared afresh, as nothing then ties the batches together. `files` is in walk order.
void confirmByBytes(const Catalog& catalog, std::vector<uint32_t> files, uint64_t length,
                    const std::function<bool()>& cancelled, Confirmed& out) {
    while (files.size() >= 2) {
        if (cancelled()) return;
        const uint32_t first = files.front();
        std::optional<Confirmed::Class> group;
        std::vector<uint32_t> rest;
        bool firstFailed = false;
        for (size_t begin = 1; begin < files.size(); begin += lockstepLimit - 1) {
            const auto from = files.begin() + static_cast<ptrdiff_t>(begin);
            const auto to = files.begin() + static_cast<ptrdiff_t>(std::min(files.size(), begin + lockstepLimit - 1));
            if (firstFailed) {
                rest.insert(rest.end(), from, to);
                continue;
            }
            std::vector<uint32_t> batch{first};
            batch.insert(batch.end(), from, to);
            Confirmed round;
            compareSideBySide(catalog, batch, length, cancelled, round);
            if (cancelled()) return;
            std::vector<uint32_t> settled;  // failed, or found equal to the first file
            for (auto& failure : round.failures) {
                firstFailed = firstFailed || failure.first == first;
                settled.push_back(failure.first);
                out.failures.push_back(std::move(failure));
            }
            for (auto& same : round.classes) {
                if (same.members.front().first != first) continue;
                if (!group) {
                    group = Confirmed::Class{std::move(same.hash), {same.members.front()}};
                }
                for (size_t k = 1; k < same.members.size(); ++k) {
                    group->members.push_back(same.members[k]);
                    settled.push_back(same.members[k].first);
                }
            }
            for (auto at = from; at != to; ++at) {
                if (std::find(settled.begin(), settled.end(), *at) == settled.end()) rest.push_back(*at);
            }
        }
        if (firstFailed) {
            // The files found equal to it are compared again among themselves.
            if (group) {
                for (size_t k = 1; k < group->members.size(); ++k) rest.push_back(group->members[k].first);
            }
            std::sort(rest.begin(), rest.end());
        } else if (group && group->members.size() >= 2) {
            out.classes.push_back(std::move(*group));
        }
        files = std::move(rest);
    }
}

// Too many files to read side by side: their last pages split them first (files that differ only
// at the end are common: logs, images of one size, exports), then what stays together is hashed
// one file at a time, and files with one hash are compared byte for byte.
void compareOneByOne(const Catalog& catalog, const std::vector<uint32_t>& list, uint64_t length,
                     const std::function<bool()>& cancelled, Confirmed& out) {
    std::vector<std::vector<uint32_t>> lists;
    if (length > firstBlock) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(edgePage, length - firstBlock));
        std::vector<std::pair<uint64_t, uint32_t>> keyed;
        char buffer[edgePage + 1];
        for (uint32_t member : list) {
            if (cancelled()) return;
            const Input input(AT_FDCWD, catalog.pathOf(member).c_str(), true);
            Found found;
            std::string reason = checkOpened(input, length, found);
            if (reason.empty()) reason = readExactly(input.fd, buffer, count, length - count, true);
            if (!reason.empty()) {
                out.failures.push_back({member, std::move(reason)});
                continue;
            }
            keyed.push_back({blockKey(buffer, count), member});
        }
        std::sort(keyed.begin(), keyed.end());
        for (size_t begin = 0; begin < keyed.size();) {
            size_t end = begin + 1;
            while (end < keyed.size() && keyed[end].first == keyed[begin].first) ++end;
            if (end - begin >= 2) {
                std::vector<uint32_t> same;
                for (size_t k = begin; k < end; ++k) same.push_back(keyed[k].second);
                lists.push_back(std::move(same));
            }
            begin = end;
        }
        std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    } else {
        lists.push_back(list);
    }

    for (const auto& same : lists) {
        if (same.size() <= lockstepLimit) {
            compareSideBySide(catalog, same, length, cancelled, out);
            continue;
        }
        OrderedBuckets<std::string, std::pair<uint32_t, Found>> byHash;
        for (uint32_t member : same) {
            if (cancelled()) return;
            Found found;
            std::string reason;
            if (auto hash = hashCandidate(catalog.pathOf(member), length, found, reason))
                byHash.add(*hash, {member, found});
            else
                out.failures.push_back({member, std::move(reason)});
        }
        for (auto& [hash, members] : byHash.lists) {
            if (members.size() < 2) continue;
            std::vector<uint32_t> files;
            for (const auto& member : members) files.push_back(member.first);
            confirmByBytes(catalog, std::move(files), length, cancelled, out);
        }
    }
}

// The walk: every file at or above the floor, with its length. Empty files hold nothing to
// reclaim and are left out.
Catalog walkRoots(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress) {
    Catalog catalog;
    for (const auto& root : roots) {
        const uint64_t device = ClutterWalk::deviceOf(root);
        ClutterWalk::walkFolders(root, minSize, progress, [&](const std::string& folder, std::span<const BulkEntry> entries) {
            const auto index = static_cast<uint32_t>(catalog.folders.size());
            bool kept = false;
            for (const auto& entry : entries) {
                if (entry.length == 0) continue;
                catalog.files.push_back({entry.length, entry.fileID, 0, catalog.names.size(), index, false});
                catalog.names.append(entry.name);
                catalog.names.push_back('\0');
                kept = true;
            }
            if (kept) catalog.folders.push_back({folder, device});
        });
    }
    return catalog;
}

// The files of each length shared by two files or more, which alone can hold duplicates, in
// walk order. Within a length, a file reached twice (hard links, overlapping roots) stays only
// under the first path found.
std::vector<std::vector<uint32_t>> listsOfOneLength(const Catalog& catalog) {
    const auto& files = catalog.files;
    std::vector<uint32_t> order(files.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return files[a].length != files[b].length ? files[a].length < files[b].length : a < b;
    });
    auto identity = [&](uint32_t index) {
        return std::pair{catalog.folders[files[index].folder].device, files[index].fileID};
    };
    std::vector<std::vector<uint32_t>> lists;
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        while (end < order.size() && files[order[end]].length == files[order[begin]].length) ++end;
        if (end - begin >= 2) {
            std::vector<uint32_t> list(order.begin() + static_cast<ptrdiff_t>(begin), order.begin() + static_cast<ptrdiff_t>(end));
            std::vector<uint32_t> byIdentity = list;
            std::sort(byIdentity.begin(), byIdentity.end(), [&](uint32_t a, uint32_t b) {
                return identity(a) != identity(b) ? identity(a) < identity(b) : a < b;
            });
            std::vector<uint32_t> repeated;
            for (size_t k = 1; k < byIdentity.size(); ++k) {
                if (identity(byIdentity[k]) == identity(byIdentity[k - 1])) repeated.push_back(byIdentity[k]);
            }
            if (!repeated.empty()) {
                std::sort(repeated.begin(), repeated.end());
                std::erase_if(list, [&](uint32_t index) { return std::binary_search(repeated.begin(), repeated.end(), index); });
            }
            if (list.size() >= 2) lists.push_back(std::move(list));
        }
        begin = end;
    }
    return lists;
}

// The first-block pass, in walk order: files of one length that differ in their first block
// (most of them) are told apart after one small read each. The files that still match become
// the comparing stage's jobs, in the order of their first members; those that could not be read
// go to `failures`.
std::vector<Job> splitByFirstBlock(Catalog& catalog, std::vector<std::vector<uint32_t>> lists,
                                   const std::function<bool()>& cancelled, std::vector<Failure>& failures) {
    auto& files = catalog.files;
    std::vector<uint32_t> pass;
    for (const auto& list : lists) pass.insert(pass.end(), list.begin(), list.end());
    std::sort(pass.begin(), pass.end());
    failures = readFirstBlocks(catalog, pass, hashWidth, cancelled);
    std::vector<uint32_t>().swap(pass);
    if (cancelled()) return {};

    std::vector<Job> jobs;
    for (const auto& list : lists) {
        std::vector<std::pair<uint64_t, uint32_t>> keyed;
        for (uint32_t index : list) {
            if (files[index].read) keyed.push_back({files[index].firstKey, index});
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<Job> split;
        for (size_t begin = 0; begin < keyed.size();) {
            size_t end = begin + 1;
            while (end < keyed.size() && keyed[end].first == keyed[begin].first) ++end;
            if (end - begin >= 2) {
                Job job{files[list.front()].length, {}};
                for (size_t k = begin; k < end; ++k) job.members.push_back(keyed[k].second);
                split.push_back(std::move(job));
            }
            begin = end;
        }
        std::sort(split.begin(), split.end(), [](const Job& a, const Job& b) { return a.members.front() < b.members.front(); });
        for (auto& job : split) jobs.push_back(std::move(job));
    }
    return jobs;
}

// The comparing stage: whole contents, compared byte for byte, form the groups; each group's hash
// is the content hash of its content. One result per job, in the jobs' order.
std::vector<Confirmed> compareJobs(const Catalog& catalog, const std::vector<Job>& jobs, WalkProgress* progress,
                                   const std::function<bool()>& cancelled) {
    // Lists of long files come last, one at a time, each read by all readers at once: a single
    // pair of large files would otherwise be read and hashed by one thread while the rest idle.
    auto readTogether = [](const Job& job) { return job.length >= parallelLength && job.members.size() <= lockstepLimit; };
    auto report = [&](const Confirmed& out) {
        if (progress == nullptr || cancelled()) return;
        for (const auto& group : out.classes) {
            for (const auto& [index, found] : group.members) progress->add(0, found.allocated, catalog.pathOf(index));
        }
    };
    // One reader per bytesPerReader of the lists read side by side; long lists read together
    // take every reader anyway.
    uint64_t bytes = 0;
    for (const Job& job : jobs) {
        if (!readTogether(job)) bytes += job.length * job.members.size();
    }
    const auto readers = static_cast<int64_t>(std::min<uint64_t>(hashWidth, bytes / bytesPerReader + 1));
    auto confirmed = concurrentMap(jobs, readers, [&](const Job& job) {
        Confirmed out;
        if (readTogether(job)) return out;
        if (job.members.size() <= lockstepLimit)
            compareSideBySide(catalog, job.members, job.length, cancelled, out);
        else
            compareOneByOne(catalog, job.members, job.length, cancelled, out);
        report(out);
        return out;
    });
    for (size_t i = 0; i < jobs.size() && !cancelled(); ++i) {
        if (!readTogether(jobs[i])) continue;
        // As many readers as files, up to the limit: each reader holds a chunk of every file,
        // and more of them than files only makes the one hashing the content wait longer.
        const auto width = std::min<int64_t>(hashWidth, static_cast<int64_t>(jobs[i].members.size()));
        compareSideBySide(catalog, jobs[i].members, jobs[i].length, cancelled, confirmed[i], width);
        report(confirmed[i]);
    }
    return confirmed;
}

// Which copies of one group are clones of each other: files whose shared extents overlap share
// storage, directly or through another copy, and form one family. Each family's clone id is the
// lowest disk address its shared extents start at, which no other family can hold. A copy whose
// shared extents meet no other copy's (it shares with a snapshot or a file outside the group) is
// a family of its own.
void linkClones(std::vector<DuplicateFile>& files, const std::vector<std::optional<Platform::SharedExtents::Layout>>& layouts) {
    std::vector<size_t> parent(files.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    auto root = [&](size_t at) {
        while (parent[at] != at) at = parent[at] = parent[parent[at]];
        return at;
    };
    struct Piece {
        uint64_t begin, end;
        size_t file;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!layouts[i]) continue;
        for (const auto& range : layouts[i]->shared) pieces.push_back({range.physical, range.physical + range.length, i});
    }
    if (pieces.empty()) return;
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    Piece reach = pieces.front();  // the piece that reaches furthest among those met so far
    for (size_t k = 1; k < pieces.size(); ++k) {
        if (pieces[k].begin < reach.end) parent[root(pieces[k].file)] = root(reach.file);
        if (pieces[k].end > reach.end) reach = pieces[k];
    }
    std::vector<std::optional<uint64_t>> lowest(files.size());
    for (const Piece& piece : pieces) {
        auto& id = lowest[root(piece.file)];
        if (!id || piece.begin < *id) id = piece.begin;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (layouts[i] && !layouts[i]->shared.empty()) files[i].cloneID = lowest[root(i)];
    }
}

// The groups, largest reclaimable space first, with what their copies share on disk, and the
// files that could not be compared, in walk order.
DuplicateSearch collectResult(const Catalog& catalog, std::vector<Confirmed> confirmed, std::vector<Failure> failures) {
    DuplicateSearch result;
    for (auto& job : confirmed) {
        for (auto& group : job.classes) {
            DuplicateGroup made{std::move(group.hash), group.members.front().second.allocated, {}};
            std::vector<std::optional<Platform::SharedExtents::Layout>> layouts;
            for (auto& [index, found] : group.members) {
                std::string path = catalog.pathOf(index);
                layouts.push_back(std::move(found.layout));
                const auto& layout = layouts.back();
                const uint64_t privateSize = layout ? layout->allocated - layout->sharedBytes : found.allocated;
                made.files.push_back({std::move(path), found.allocated, Date(std::chrono::seconds(found.modTime)),
                                      std::min(privateSize, found.allocated), std::nullopt});
            }
            linkClones(made.files, layouts);
            result.groups.push_back(std::move(made));
        }
        failures.insert(failures.end(), std::make_move_iterator(job.failures.begin()),
                        std::make_move_iterator(job.failures.end()));
    }
    // A group's hash names it (the app keys the user's choices by it) and only two different
    // contents that hash alike, files made for that, could give two groups one hash: the later
    // ones are told apart by a count.
    std::unordered_map<std::string, size_t> named;
    for (auto& group : result.groups) {
        if (const size_t before = named[group.hash]++; before > 0) group.hash += "-" + std::to_string(before);
    }
    std::stable_sort(failures.begin(), failures.end(), [](const Failure& a, const Failure& b) { return a.first < b.first; });
    for (auto& [index, reason] : failures) result.unread.push_back({catalog.pathOf(index), std::move(reason)});

    std::vector<std::pair<uint64_t, size_t>> ranked;
    ranked.reserve(result.groups.size());
    for (size_t i = 0; i < result.groups.size(); ++i)
        ranked.push_back({result.groups[i].reclaimable(result.groups[i].suggestedKeep()), i});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<DuplicateGroup> sorted;
    sorted.reserve(result.groups.size());
    for (const auto& [bytes, index] : ranked) sorted.push_back(std::move(result.groups[index]));
    result.groups = std::move(sorted);
    return result;
}

bool isTransient(const std::string& path, const std::string& downloads, const std::string& desktop) {
    return path.starts_with(downloads) || path.starts_with(desktop);
}

// Length in characters (code points) of a UTF-8 path; stray bytes count one each.
size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DuplicateGroup

std::string DuplicateGroup::suggestedKeep() const {
    if (files.empty()) return {};
    const std::string downloads = Paths::join(Paths::home(), "Downloads") + "/";
    const std::string desktop = Paths::join(Paths::home(), "Desktop") + "/";
    const DuplicateFile* best = &files.front();
    for (size_t i = 1; i < files.size(); ++i) {
        const DuplicateFile& file = files[i];
        const bool bestTransient = isTransient(best->path, downloads, desktop);
        const bool fileTransient = isTransient(file.path, downloads, desktop);
        bool better;
        if (bestTransient != fileTransient) {
            better = bestTransient;
        } else if (file.modified != best->modified) {
            better = file.modified < best->modified;
        } else {
            better = characterCount(file.path) < characterCount(best->path);
        }
        if (better) best = &file;
    }
    return best->path;
}

std::unordered_map<std::string, uint64_t> DuplicateGroup::freedBytes(const std::string& keeping) const {
    const DuplicateFile* kept = nullptr;
    for (const auto& file : files) {
        if (file.path == keeping) {
            kept = &file;
            break;
        }
    }
    // Families of files that share blocks: one per clone id, one per file without a clone id.
    OrderedBuckets<std::string, const DuplicateFile*> families;
    for (const auto& file : files) {
        if (file.path == keeping) continue;
        families.add(file.cloneID ? "#" + std::to_string(*file.cloneID) : "/" + file.path, &file);
    }
    std::unordered_map<std::string, uint64_t> freed;
    for (const auto& [key, members] : families.lists) {
        uint64_t largestPrivate = 0;
        for (const auto* file : members) {
            freed[file->path] = file->privateSize;
            largestPrivate = std::max(largestPrivate, file->privateSize);
        }
        const bool sharesWithKept = kept != nullptr && kept->cloneID && members.front()->cloneID &&
                                    *kept->cloneID == *members.front()->cloneID;
        if (!sharesWithKept) freed[members.front()->path] += largestPrivate > size ? 0 : size - largestPrivate;
    }
    return freed;
}

uint64_t DuplicateGroup::reclaimable(const std::string& keeping) const {
    uint64_t total = 0;
    for (const auto& [path, bytes] : freedBytes(keeping)) total += bytes;
    return total;
}

bool DuplicateGroup::sharesStorage() const {
    return std::any_of(files.begin(), files.end(),
                       [](const DuplicateFile& file) { return file.privateSize < (file.size >> 1); });
}

namespace Duplicates {

std::vector<std::string> defaultRoots() {
    std::vector<std::string> roots;
    for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music"}) {
        std::string path = Paths::join(Paths::home(), name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) roots.push_back(std::move(path));
    }
    return roots;
}

std::optional<std::string> edgeHash(const std::string& path) {
    Input input(path);
    if (input.fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

    char buffer[edgeBytes];
    Digest digest;
    const ssize_t head = readAt(input.fd, buffer, edgeBytes, 0);
    if (head <= 0) return std::nullopt;
    digest.feed(buffer, static_cast<size_t>(head));

    const off_t length = ::lseek(input.fd, 0, SEEK_END);
    if (length > 0 && static_cast<uint64_t>(length) > headOnlyLimit) {
        const ssize_t tail = readAt(input.fd, buffer, edgeBytes, length - static_cast<off_t>(edgeBytes));
        if (tail > 0) digest.feed(buffer, static_cast<size_t>(tail));
    }
    return digest.hex();
}

std::optional<std::string> fullHash(const std::string& path) {
    Input input(path);
    if (input.fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string reason;
    return hashToEnd(input.fd, static_cast<uint64_t>(status.st_size), reason);
}

CloneInfo cloneInfo(const std::string& path) {
    const auto layout = Platform::SharedExtents::of(path);
    if (!layout) return {};
    CloneInfo info{layout->allocated - layout->sharedBytes, std::nullopt};
    if (!layout->shared.empty()) info.cloneID = layout->shared.front().physical;
    return info;
}

DuplicateSearch search(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress) {
    struct Release {
        ~Release() { releaseThreadBuffers(); }
    } release;
    auto cancelled = [progress] { return progress != nullptr && progress->isCancelled(); };
    Catalog catalog = walkRoots(roots, minSize, progress);
    if (cancelled()) return {};
    std::vector<std::vector<uint32_t>> lists = listsOfOneLength(catalog);
    std::vector<Failure> failures;
    std::vector<Job> jobs = splitByFirstBlock(catalog, std::move(lists), cancelled, failures);
    if (cancelled()) return {};
    std::vector<Confirmed> confirmed = compareJobs(catalog, jobs, progress, cancelled);
    if (cancelled()) return {};
    return collectResult(catalog, std::move(confirmed), std::move(failures));
}

std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress) {
    return search(roots, minSize, progress).groups;
}

std::vector<CleanItem> items(const std::unordered_map<std::string, std::string>& keeping,
                             const std::vector<DuplicateGroup>& groups) {
    std::vector<CleanItem> out;
    for (const auto& group : groups) {
        const auto entry = keeping.find(group.hash);
        if (entry == keeping.end()) continue;
        const std::string& kept = entry->second;
        const auto freed = group.freedBytes(kept);
        for (const auto& file : group.files) {
            if (file.path == kept) continue;
            const auto found = freed.find(file.path);
            const uint64_t bytes = found != freed.end() ? found->second : file.privateSize;
            std::string explanation = "Identical to " + Paths::pretty(kept) + ", which is kept";
            if (group.files.size() >= 3)
                explanation += " (" + std::to_string(group.files.size()) + " copies in total)";
            explanation += ".";
            if (bytes < file.size) {
                explanation += " It shares storage with another copy of the file (a reflink copy), so removing it frees " + Format::bytes(bytes) +
                               ", not " + Format::bytes(file.size) + ".";
            }
            out.push_back(ClutterItem::forFile(file.path, bytes, file.modified,
                                               {.category = Category::clutter,
                                                .group = "Duplicates",
                                                .tier = Tier::review,
                                                .explanation = std::move(explanation),
                                                .action = CleanAction{CleanAction::TrashDuplicate{file.path, kept}}}));
        }
    }
    return out;
}

}  // namespace Duplicates

}  // namespace quillmar
