// The storage map: one walk of a folder tree that yields a small tree of the folders and files
// that matter for the picture, every folder carrying the totals of everything below it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Bulk.h"

namespace quillmar {

// One node of the storage map. A node owns its children; `parent` never keeps its target alive.
// Nodes are shared by reference and compared by identity. A finished tree is changed from one
// thread at a time by its owner.
class FileNode final : public std::enable_shared_from_this<FileNode> {
    struct Token {};

public:
    using Ptr = std::shared_ptr<FileNode>;

    // Creates a node and makes it the parent of every node in `children`.
    static Ptr make(std::string name, bool isDirectory, uint64_t size, std::vector<Ptr> children,
                    int64_t fileCount, int64_t modTime);

    // Use make(); the token keeps the constructor out of other hands while make_shared can reach it.
    FileNode(Token, std::string name, bool isDirectory, uint64_t size, std::vector<Ptr> children,
             int64_t fileCount, int64_t modTime);
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    const std::string name;  // the entry name; for the root, the root path as given
    const bool isDirectory;
    uint64_t size;               // allocated bytes; for a folder everything counted below it
    std::vector<Ptr> children;   // kept nodes, largest first; empty for files
    int64_t fileCount;           // 1 for a file; non-folder entries below a folder
    const int64_t modTime;       // a file's modification time in seconds; 0 for folders
    std::weak_ptr<FileNode> parent;

    // Rebuilt from the ancestors on every call: the root's name, then "/" and each name below.
    std::string path() const;
    // The bytes below this node that have no node of their own.
    uint64_t otherBytes() const;
    // The node at exactly this path, searched from here downwards; null when there is none.
    Ptr descendant(std::string_view path);
    // Removes this node from its parent and takes its size off every ancestor (never below 0).
    // File counts stay as they are; this node keeps its subtree and its parent link.
    void detach();
};

struct MapScanner {
    std::string root;                // the folder to map, used as given
    uint64_t keepThreshold = 4194304;  // the smallest size that gets a node of its own

    // Walks the tree on a bounded pool of worker threads and returns the root node. Never fails:
    // unreadable folders count as empty; after cancellation the tree holds what was counted.
    FileNode::Ptr scan(WalkProgress* progress = nullptr) const;
    // The same with a chosen number of worker threads (below 1: the default width).
    FileNode::Ptr scan(WalkProgress* progress, int64_t width) const;

    // The sequential walk of one folder and everything below it, on the calling thread.
    static FileNode::Ptr walkSync(const std::string& path, const std::string& name, HardLinks& links,
                                  uint64_t threshold, WalkProgress* progress);

    // The number of worker threads a scan uses by default.
    static int64_t defaultWidth();
};

}  // namespace quillmar
