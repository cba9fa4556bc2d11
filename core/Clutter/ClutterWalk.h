// The clutter walk shared by the large-file, duplicate and look-alike photo finders; the kind of
// a file by its extension; and the large-file finder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar {

namespace ClutterWalk {

// One file found by a walk. `size` is the allocated size on disk, not the logical length.
struct File {
    std::string path;
    uint64_t size = 0;
    int64_t modTime = 0;  // whole seconds since 1970-01-01 UTC
    uint64_t fileID = 0;

    bool operator==(const File&) const = default;
};

// One file across volumes: the walk never leaves its root's volume, so the root's device and the
// file's id name one file even when roots lie on different volumes whose ids overlap.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t fileID = 0;
    bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
    size_t operator()(const FileIdentity& identity) const noexcept {
        return std::hash<uint64_t>{}(identity.fileID * 0x9e3779b97f4a7c15ULL ^ identity.device);
    }
};
using FileIdentities = std::unordered_set<FileIdentity, FileIdentityHash>;

// The device of the volume a path lies on (lstat: a final link is not followed); 0 when unknown.
uint64_t deviceOf(const std::string& path);

// Folder names never entered (exact, case-sensitive): tool caches, dependency folders,
// version-control data and system bookkeeping, none of which the user should judge file by file.
const std::unordered_set<std::string>& skipNames();
// Folder name endings never entered, tried in this order: bundles, libraries and packages.
const std::vector<std::string>& skipSuffixes();

// True when the folder name is in skipNames or ends with one of skipSuffixes.
bool isSkippedName(std::string_view name);

// Walks the tree below root depth first with an explicit stack and calls found, on this thread
// and in walk order, for every local regular file of at least minSize allocated bytes. Never
// follows symbolic links, never enters skipped folders, packages or other volumes. The root
// itself is always listed. The cancel flag is read once per folder; the folder's local file
// count and path are reported to the progress once per folder.
void walk(const std::string& root, uint64_t minSize, WalkProgress* progress,
          const std::function<void(const File&)>& found);

// The same walk for callers that keep many files: every folder holding files of at least
// minSize allocated bytes is handed out once, with its path and those files as listed (name,
// allocated size, length, time, id), so no full path is built per file.
void walkFolders(const std::string& root, uint64_t minSize, WalkProgress* progress,
                 const std::function<void(const std::string& folder, std::span<const BulkEntry> files)>& found);

// True when the folder is a package that the file browser shows as one file. This platform has
// no package flag in the file system, so a fixed table of package extensions decides (compared
// without regard to case); names that begin with "." or hold no "." are never packages.
bool isPackage(const std::string& path);

}  // namespace ClutterWalk

// ---------------------------------------------------------------------------------------------
// FileKind

enum class FileKind : int { video, diskImage, archive, vm, model, database, audio, image, document, other };

namespace FileKindInfo {
inline constexpr std::array<FileKind, 10> allCases{
    FileKind::video, FileKind::diskImage, FileKind::archive, FileKind::vm, FileKind::model,
    FileKind::database, FileKind::audio, FileKind::image, FileKind::document, FileKind::other};
std::string_view rawValue(FileKind kind);  // the display name: "Video", "Disk image", …
std::string_view symbol(FileKind kind);
std::optional<FileKind> fromRaw(std::string_view displayName);  // exact comparison
// The kind of a file from its name alone (the file is not opened): the text after the last "."
// of the last path component, lowercased, looked up in the kinds' lists in declaration order.
FileKind of(std::string_view path);
}  // namespace FileKindInfo

// ---------------------------------------------------------------------------------------------
// LargeFiles

namespace LargeFiles {
// Files of at least minSize allocated bytes below root, largest first (equal sizes keep the
// order found). Hidden first-level entries are left out; a hard-linked file is reported once.
std::vector<ClutterWalk::File> find(uint64_t minSize, const std::string& root, WalkProgress* progress);
// One clutter item per file, in the order given, each moving its file to the Trash.
std::vector<CleanItem> items(const std::vector<ClutterWalk::File>& files);
}  // namespace LargeFiles

}  // namespace quillmar

template <> struct std::hash<quillmar::ClutterWalk::File> {
    size_t operator()(const quillmar::ClutterWalk::File& file) const noexcept;
};
