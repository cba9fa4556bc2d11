#include "Clutter/Duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include <openssl/evp.h>

#include "Clutter/ClutterWalk.h"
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
template <class Key, class Value>
struct OrderedBuckets {
    std::unordered_map<Key, size_t> index;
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

    // 3. Edge stage: head and tail fingerprints split each size list.
    using Lists = std::vector<std::vector<ClutterWalk::File>>;
    const auto edgeResults = concurrentMap(sizeLists, hashWidth, [&](const std::vector<ClutterWalk::File>& list) {
        OrderedBuckets<std::string, ClutterWalk::File> byEdge;
        for (const auto& file : list) {
            if (cancelled()) return Lists{};
            if (auto fingerprint = edgeHash(file.path)) byEdge.add(*fingerprint, file);
        }
        Lists out;
        for (auto& [fingerprint, files] : byEdge.lists) {
            if (files.size() >= 2) out.push_back(std::move(files));
        }
        return out;
    });
    Lists candidates;
    for (const auto& result : edgeResults) {
        for (const auto& list : result) candidates.push_back(list);
    }

    // 4. Full stage: whole-content hashes form the groups.
    if (cancelled()) return {};
    const auto fullResults =
        concurrentMap(candidates, hashWidth, [&](const std::vector<ClutterWalk::File>& list) {
            OrderedBuckets<std::string, ClutterWalk::File> byHash;
            for (const auto& file : list) {
                if (cancelled()) return std::vector<DuplicateGroup>{};
                if (auto hash = fullHash(file.path)) byHash.add(*hash, file);
                if (progress != nullptr) progress->add(0, file.size, file.path);
            }
            std::vector<DuplicateGroup> groups;
            for (auto& [hash, files] : byHash.lists) {
                if (files.size() < 2) continue;
                DuplicateGroup group{hash, files.front().size, {}};
                for (const auto& file : files) {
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
