#include "Clutter/Duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include <openssl/evp.h>

#include "Clutter/ClutterWalk.h"
#include "Format.h"
#include "Paths.h"
#include "Protection/Persistence.h"

namespace quillmar {

namespace {

constexpr size_t edgeBytes = 64 * 1024;
constexpr uint64_t headOnlyLimit = 128 * 1024;
constexpr size_t chunkBytes = 1024 * 1024;
constexpr int64_t hashWidth = 4;

// An open file that closes itself; a close error is of no interest after reading.
struct Input {
    int fd = -1;
    explicit Input(const std::string& path) {
        // Non-blocking so that a path that became a FIFO or device cannot hang the hasher.
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
    }
    ~Input() {
        if (fd >= 0) ::close(fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

struct Digest {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~Digest() { EVP_MD_CTX_free(context); }
    Digest() = default;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void copyFrom(const Digest& other) {
        ok = other.ok && context != nullptr && EVP_MD_CTX_copy_ex(context, other.context) == 1;
    }
    void feed(const char* data, size_t count) {
        if (ok && count > 0) ok = EVP_DigestUpdate(context, data, count) == 1;
    }
    std::optional<std::string> hex() {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok || EVP_DigestFinal_ex(context, bytes, &length) != 1) return std::nullopt;
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(digits[bytes[i] >> 4]);
            text.push_back(digits[bytes[i] & 0xF]);
        }
        return text;
    }
};

// Reads up to count bytes at offset, retrying short reads; -1 on a read error.
ssize_t readAt(int fd, char* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// One reading buffer per hashing thread, so memory stays at one chunk per thread whatever the
// length of the files.
char* chunkBuffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new char[chunkBytes]);
    return buffer.get();
}

constexpr size_t edgePage = 4096;
constexpr size_t lockstepChunk = 256 * 1024;
constexpr size_t lockstepLimit = 32;  // files read side by side at most; larger lists are hashed one by one

// Reading buffers of one hashing thread, kept for its next list: one chunk and one edge page per
// file read side by side.
struct LockstepBuffers {
    std::vector<std::unique_ptr<char[]>> chunks;
    std::vector<std::unique_ptr<char[]>> tails;
};
LockstepBuffers& lockstepBuffers(size_t count) {
    thread_local LockstepBuffers buffers;
    while (buffers.chunks.size() < count) {
        buffers.chunks.emplace_back(new char[lockstepChunk + 1]);
        buffers.tails.emplace_back(new char[edgePage + 1]);
    }
    return buffers;
}

struct ContentClass {
    std::vector<size_t> members;  // indexes into the list, in list order
    std::unique_ptr<Digest> digest;
};

// Files of one length split into classes of identical content. All files are read side by side:
// first the first page, then the last page (the edges, which turn away most files that differ
// after two small reads), then everything between, in chunks. Every byte is compared, and each
// class of two or more gets the SHA-256 of its content, computed once per class: a class that
// splits off starts from a copy of the digest of the bytes shared so far. A file that cannot be
// opened, is not a regular file, fails a read or changes length drops out.
std::vector<std::pair<std::string, std::vector<size_t>>> identicalClasses(const std::vector<ClutterWalk::File>& list,
                                                                          uint64_t length,
                                                                          const std::function<bool()>& cancelled) {
    const uint64_t headLength = std::min<uint64_t>(edgePage, length);
    const uint64_t tailStart = std::max<uint64_t>(headLength, length > edgePage ? length - edgePage : 0);
    const size_t tailLength = static_cast<size_t>(length - tailStart);

    std::vector<std::unique_ptr<Input>> inputs(list.size());
    ContentClass first{{}, std::make_unique<Digest>()};
    for (size_t i = 0; i < list.size(); ++i) {
        auto input = std::make_unique<Input>(list[i].path);
        struct stat status {};
        if (input->fd < 0 || ::fstat(input->fd, &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<uint64_t>(status.st_size) != length)
            continue;
        inputs[i] = std::move(input);
        first.members.push_back(i);
    }
    std::vector<ContentClass> classes;
    if (first.members.size() >= 2) classes.push_back(std::move(first));
    auto& buffers = lockstepBuffers(list.size());

    // Reads one range of every member of every class, splits the classes by what was read and
    // feeds the bytes to each class's digest unless they are the tail (fed last). A range that
    // ends the file asks for one byte more, so a file that grew is noticed.
    auto step = [&](uint64_t offset, size_t count, bool isTail) {
        const bool endsFile = offset + count == length;
        std::vector<ContentClass> next;
        for (auto& group : classes) {
            std::vector<size_t> read;
            for (size_t member : group.members) {
                char* buffer = isTail ? buffers.tails[member].get() : buffers.chunks[member].get();
                const ssize_t got = readAt(inputs[member]->fd, buffer, count + (endsFile ? 1 : 0), static_cast<off_t>(offset));
                if (got == static_cast<ssize_t>(count)) read.push_back(member);
            }
            if (read.size() < 2) continue;
            auto bytesOf = [&](size_t member) {
                return isTail ? buffers.tails[member].get() : buffers.chunks[member].get();
            };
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

    // A file that fits one chunk is read and compared whole: one read costs less than three.
    const bool whole = length <= lockstepChunk;
    if (whole) {
        step(0, static_cast<size_t>(length), false);
    } else {
        step(0, static_cast<size_t>(headLength), false);
        if (tailLength > 0 && !classes.empty()) step(tailStart, tailLength, true);
        for (uint64_t offset = headLength; offset < tailStart && !classes.empty(); offset += lockstepChunk) {
            if (cancelled()) return {};
            step(offset, static_cast<size_t>(std::min<uint64_t>(lockstepChunk, tailStart - offset)), false);
        }
    }

    std::vector<std::pair<std::string, std::vector<size_t>>> out;
    for (auto& group : classes) {
        if (!whole && tailLength > 0) group.digest->feed(buffers.tails[group.members.front()].get(), tailLength);
        if (auto hash = group.digest->hex()) out.push_back({std::move(*hash), std::move(group.members)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.front() < b.second.front(); });
    return out;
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
    ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    char* buffer = chunkBuffer();
    Digest digest;
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(input.fd, buffer, chunkBytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // a read error: the hash would not describe the whole file
        }
        if (got == 0) break;
        digest.feed(buffer, static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
    }
    // A file that grew or shrank while being read has no single content to describe.
    if (total != static_cast<uint64_t>(status.st_size)) return std::nullopt;
    return digest.hex();
}

CloneInfo cloneInfo(const std::string&) { return {}; }

bool sameContent(const std::string& remove, const std::string& keep) {
    if (remove == keep) return false;
    struct stat removed {};
    struct stat kept {};
    if (::stat(remove.c_str(), &removed) != 0 || ::stat(keep.c_str(), &kept) != 0) return false;
    if (!S_ISREG(kept.st_mode) || !S_ISREG(removed.st_mode)) return false;
    if (removed.st_size != kept.st_size) return false;
    if (removed.st_dev == kept.st_dev && removed.st_ino == kept.st_ino) return false;
    const auto removedHash = fullHash(remove);
    if (!removedHash) return false;
    const auto keptHash = fullHash(keep);
    return keptHash && *keptHash == *removedHash;
}

std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress) {
    // 1. Walk: one candidate per file id, listed by allocated size.
    OrderedBuckets<uint64_t, ClutterWalk::File> bySize;
    ClutterWalk::FileIdentities seen;
    for (const auto& root : roots) {
        const uint64_t device = ClutterWalk::deviceOf(root);
        ClutterWalk::walk(root, minSize, progress, [&](const ClutterWalk::File& file) {
            if (seen.insert({device, file.fileID}).second) bySize.add(file.size, file);
        });
    }
    auto cancelled = [progress] { return progress != nullptr && progress->isCancelled(); };

    // 2. Only sizes shared by two files or more can hold duplicates.
    if (cancelled()) return {};
    std::vector<std::vector<ClutterWalk::File>> sizeLists;
    for (auto& [size, list] : bySize.lists) {
        if (list.size() >= 2) sizeLists.push_back(std::move(list));
    }

    // 3. Edge stage: files of one allocated size split by length, one status call each (files of
    // different lengths never hold the same content); their edges are compared as the first step
    // of the full stage, which reads them anyway.
    struct Candidate {
        ClutterWalk::File file;
        uint64_t length = 0;
    };
    using Lists = std::vector<std::vector<Candidate>>;
    const auto edgeResults = concurrentMap(sizeLists, hashWidth, [&](const std::vector<ClutterWalk::File>& list) {
        OrderedBuckets<uint64_t, Candidate> byLength;
        for (const auto& file : list) {
            if (cancelled()) return Lists{};
            struct stat status {};
            if (::lstat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) continue;
            byLength.add(static_cast<uint64_t>(status.st_size), {file, static_cast<uint64_t>(status.st_size)});
        }
        Lists out;
        for (auto& [length, files] : byLength.lists) {
            if (files.size() >= 2) out.push_back(std::move(files));
        }
        return out;
    });
    Lists candidates;
    for (const auto& result : edgeResults) {
        for (const auto& list : result) candidates.push_back(list);
    }

    // 4. Full stage: whole contents, compared byte for byte, form the groups; each group's hash
    // is the SHA-256 of its content.
    if (cancelled()) return {};
    const std::function<bool()> isCancelled = cancelled;
    const auto fullResults = concurrentMap(candidates, hashWidth, [&](const std::vector<Candidate>& list) {
        std::vector<ClutterWalk::File> files;
        files.reserve(list.size());
        for (const auto& candidate : list) files.push_back(candidate.file);

        std::vector<std::pair<std::string, std::vector<size_t>>> classes;
        auto confirm = [&](const std::vector<size_t>& members) {
            std::vector<ClutterWalk::File> subset;
            for (size_t member : members) subset.push_back(files[member]);
            for (auto& [hash, found] : identicalClasses(subset, list.front().length, isCancelled)) {
                std::vector<size_t> indexes;
                for (size_t k : found) indexes.push_back(members[k]);
                classes.push_back({std::move(hash), std::move(indexes)});
            }
        };
        if (files.size() <= lockstepLimit) {
            std::vector<size_t> all(files.size());
            for (size_t i = 0; i < all.size(); ++i) all[i] = i;
            confirm(all);
        } else {
            // Too many files to read side by side: their edge fingerprints split them first, and
            // what stays too large is hashed one file at a time.
            OrderedBuckets<std::string, size_t> byEdge;
            for (size_t i = 0; i < files.size(); ++i) {
                if (cancelled()) return std::vector<DuplicateGroup>{};
                if (auto fingerprint = edgeHash(files[i].path)) byEdge.add(*fingerprint, i);
            }
            for (auto& [fingerprint, members] : byEdge.lists) {
                if (members.size() < 2) continue;
                if (members.size() <= lockstepLimit) {
                    confirm(members);
                    continue;
                }
                OrderedBuckets<std::string, size_t> byHash;
                for (size_t member : members) {
                    if (cancelled()) return std::vector<DuplicateGroup>{};
                    if (auto hash = fullHash(files[member].path)) byHash.add(*hash, member);
                }
                for (auto& [hash, same] : byHash.lists) {
                    if (same.size() >= 2) classes.push_back({hash, std::move(same)});
                }
            }
            std::sort(classes.begin(), classes.end(),
                      [](const auto& a, const auto& b) { return a.second.front() < b.second.front(); });
        }
        if (cancelled()) return std::vector<DuplicateGroup>{};
        if (progress != nullptr) {
            for (const auto& file : files) progress->add(0, file.size, file.path);
        }

        std::vector<DuplicateGroup> groups;
        for (auto& [hash, members] : classes) {
            DuplicateGroup group{hash, files[members.front()].size, {}};
            for (size_t member : members) {
                const auto& file = files[member];
                const CloneInfo clone = cloneInfo(file.path);
                group.files.push_back({file.path, file.size, Date(std::chrono::seconds(file.modTime)),
                                       clone.privateSize.value_or(file.size), clone.cloneID});
            }
            groups.push_back(std::move(group));
        }
        return groups;
    });

    // 5. Merge groups of one content found under different allocated sizes, then sort.
    std::vector<DuplicateGroup> merged;
    std::unordered_map<std::string, size_t> byHash;
    for (const auto& result : fullResults) {
        for (const auto& group : result) {
            auto [it, inserted] = byHash.try_emplace(group.hash, merged.size());
            if (inserted) {
                merged.push_back(group);
                continue;
            }
            DuplicateGroup& first = merged[it->second];
            for (const auto& file : group.files) {
                const bool held = std::any_of(first.files.begin(), first.files.end(),
                                              [&](const DuplicateFile& f) { return f.path == file.path; });
                if (!held) first.files.push_back(file);
            }
        }
    }
    std::vector<std::pair<uint64_t, size_t>> order;
    order.reserve(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) order.push_back({merged[i].reclaimable(merged[i].suggestedKeep()), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<DuplicateGroup> sorted;
    sorted.reserve(merged.size());
    for (const auto& [bytes, index] : order) sorted.push_back(std::move(merged[index]));
    return sorted;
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
                explanation += " It shares storage with an APFS clone, so removing it frees " + Format::bytes(bytes) +
                               ", not " + Format::bytes(file.size) + ".";
            }
            CleanItem::Fields fields;
            fields.id = file.path;
            fields.title = Paths::lastComponent(file.path);
            fields.category = Category::clutter;
            fields.group = "Duplicates";
            fields.path = file.path;
            fields.size = bytes;
            fields.tier = Tier::review;
            fields.explanation = std::move(explanation);
            fields.lastUsed = file.modified;
            fields.action = CleanAction{CleanAction::TrashDuplicate{file.path, kept}};
            out.push_back(CleanItem::create(std::move(fields)));
        }
    }
    return out;
}

}  // namespace Duplicates

}  // namespace quillmar
