// The duplicate finder: files with identical contents in the user's personal folders, which copy
// to keep, how much removing the others really frees, and the content check run just before a
// duplicate is moved to the Trash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar {

// One copy within a group of identical files.
struct DuplicateFile {
    std::string path;
    uint64_t size = 0;         // allocated bytes
    Date modified{};
    uint64_t privateSize = 0;  // bytes no clone shares; equal to size where clones are not reported
    std::optional<uint64_t> cloneID;

    const std::string& id() const { return path; }
    bool operator==(const DuplicateFile&) const = default;
};

// Files with one and the same content.
struct DuplicateGroup {
    std::string hash;   // content hash (fullHash) of the content; unique within one search
    uint64_t size = 0;  // allocated size of the first file that formed the group
    std::vector<DuplicateFile> files;

    const std::string& id() const { return hash; }
    bool operator==(const DuplicateGroup&) const = default;

    // The copy to keep: outside Downloads and Desktop first, then the oldest, then the shortest
    // path, then the earlier in the group. Empty text for a group without files.
    std::string suggestedKeep() const;
    // For every copy other than the kept one, the bytes its removal frees (shared clone blocks
    // counted once per family of clones).
    std::unordered_map<std::string, uint64_t> freedBytes(const std::string& keeping) const;
    uint64_t reclaimable(const std::string& keeping) const;
    // True when some copy shares more than half its blocks with a clone.
    bool sharesStorage() const;
};

// A file that took part in a comparison but could not be read to its end, so it was left out of
// the groups: it was gone, unreadable, replaced or changed while being compared.
struct UnreadFile {
    std::string path;
    std::string reason;  // a sentence, such as "It could not be read: Input/output error."

    bool operator==(const UnreadFile&) const = default;
};

// What a duplicate search found, and which files it could not compare.
struct DuplicateSearch {
    std::vector<DuplicateGroup> groups;
    std::vector<UnreadFile> unread;  // in the order of the walk
};

namespace Duplicates {

// The home folder's Desktop, Documents, Downloads, Pictures, Movies and Music that are real
// folders (a symbolic link standing in for one is left out), computed on each call.
std::vector<std::string> defaultRoots();

// Groups of identical files of at least minSize allocated bytes below the roots, largest
// reclaimable space first, and the files that could not be read to their end. A file reached
// twice (hard links, overlapping roots) counts once, under the first path found. Files are
// listed by length (what the file system allocates for one content can differ from copy to
// copy, and changes while freshly written data is flushed), told apart by a hash of their first
// block, then compared byte for byte; each group carries the content hash of its content. Blocks
// the caller; the reading stages run up to four readers, as many as the amount of work calls for,
// which keeps a disk busy without flooding it and holds one set of reading buffers per reader.
// Each copy's clone identity and private size come from the file system (see cloneInfo); copies
// of one group that share storage get one clone id. Empty when cancelled before the comparing
// stages.
DuplicateSearch search(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress);

// The groups of search() alone.
std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress* progress);

// The content hash of the first 64 KiB, plus the last 64 KiB for files longer than 128 KiB: a
// cheap filter in front of the full hash. Absent when the file cannot be opened or its head read.
std::optional<std::string> edgeHash(const std::string& path);

// The content hash of the whole content: XXH3's 128-bit hash as 32 lowercase hexadecimal digits.
// It sorts files apart and names groups; equal hashes are never taken as proof of equal contents,
// which are compared byte for byte. Absent unless the path is a regular file whose every byte was
// read: a read error or a length that changes while reading never yields a hash, so two files
// can never look alike because both failed at the same point.
std::optional<std::string> fullHash(const std::string& path);

struct CloneInfo {
    std::optional<uint64_t> privateSize;
    std::optional<uint64_t> cloneID;
};
// What the file's storage shares with other files, on file systems with reflink copies (btrfs,
// XFS): the private size is the allocated bytes in extents no other file points at, and the clone
// id, present only when some extent is shared, the disk address of the first shared extent. A
// search gives the copies of one group that share extents with each other one clone id, which
// this per-file answer cannot. Both absent where the file system maps no extents or the file
// cannot be read; on file systems without shared extents the private size is the allocated size.
CloneInfo cloneInfo(const std::string& path);

// One clutter item per copy to remove: for each group with an entry in `keeping` (hash to kept
// path), every file other than the kept one, in group order.
std::vector<CleanItem> items(const std::unordered_map<std::string, std::string>& keeping,
                             const std::vector<DuplicateGroup>& groups);

}  // namespace Duplicates

}  // namespace quillmar
