/*
 * Finds the large local files below a folder and turns them into clutter items. LargeFiles::find
 * picks the first-level folders of its root, runs ClutterWalk::walk in each, adds the root's own
 * files and sorts by size; LargeFiles::items then words each item with the kind that FileKindInfo
 * reads from the file's name. walk is a thin layer over walkFolders, which drives
 * FolderFilesVisitor through FolderWalk::depthFirst. The visitor turns a subfolder away in two
 * steps, first by its name and ending, then as a package. The lookup tables are function-local
 * statics, built on first use and only read afterwards.
 */
#include "Clutter/ClutterWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "Clutter/ClutterItem.h"
#include "FolderWalk.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/MountPoint.h"
#include "Text.h"

namespace quillmar {

namespace {

// Trailing slashes go first, so "/a/b.key/" gives "b.key" and not an empty name. The result is a
// view into the caller's text and must not outlive it.
std::string_view lastComponent(std::string_view path) {
    path = Paths::withoutTrailingSlashes(path);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace ClutterWalk {

const std::unordered_set<std::string>& skipNames() {
    static const std::unordered_set<std::string> names{
        "Library", ".git", ".hg", ".svn", "node_modules", ".Trash", ".npm", ".pnpm-store", ".yarn", ".cargo",
        ".rustup", ".gradle", ".m2", ".cache", ".bun", ".nvm", ".docker", ".nuget", ".pub-cache", ".dartServer",
        ".local", ".vscode", ".cursor", ".t3", ".claude", ".codex", "Pods", ".build", "DerivedData", ".venv",
        "venv", "__pycache__", "target", ".next", ".turbo", ".Spotlight-V100", ".fseventsd",
        ".DocumentRevisions-V100", "go"};
    return names;
}

// Matched with case, unlike the package table: "App.dSYM" is stopped here, while "App.dsym" passes
// this list and is turned away later by isPackage.
const std::vector<std::string>& skipSuffixes() {
    static const std::vector<std::string> suffixes{
        ".app", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".bundle", ".framework", ".xcarchive",
        ".fcpbundle", ".imovielibrary", ".logicx", ".band", ".photolibrary", ".sparsebundle", ".pvm",
        ".vmwarevm", ".utm", ".rtfd", ".lrdata", ".lrlibrary", ".aplibrary", ".pages", ".numbers", ".key",
        ".xcodeproj", ".xcworkspace", ".playground", ".dSYM", ".plugin", ".kext", ".mlpackage", ".mlmodelc",
        ".pkg", ".mpkg"};
    return suffixes;
}

namespace {

bool hasSkippedSuffix(std::string_view name) {
    for (const auto& suffix : skipSuffixes()) {
        // The size test keeps the subtraction from wrapping below zero. For "Foo.app" and ".app"
        // the comparison starts at 7 - 4 = 3; a folder named just ".app" matches too.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// Folder extensions that file browsers show as a single document or application. The file
// system here keeps no package flag, so this table stands in for it.
const std::unordered_set<std::string>& packageExtensions() {
    // Entries must be lowercase and without the dot, because isPackage lowercases the extension
    // before the lookup; "dSYM" written here would never match.
    static const std::unordered_set<std::string> extensions{
        "app", "appex", "aplibrary", "band", "bundle", "component", "docarchive", "dsym", "epub",
        "fcpbundle", "framework", "imovielibrary", "kext", "key", "logicx", "lrdata", "lrlibrary",
        "mdimporter", "mlmodelc", "mlpackage", "mpkg", "musiclibrary", "numbers", "pages", "photolibrary",
        "photoslibrary", "pkg", "playground", "plugin", "prefpane", "pvm", "qlgenerator", "rtfd", "saver",
        "scptd", "sparsebundle", "tvlibrary", "utm", "vmwarevm", "wdgt", "xcarchive", "xcodeproj",
        "xcworkspace", "xpc"};
    return extensions;
}

}  // namespace

uint64_t deviceOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
}

bool isSkippedName(std::string_view name) {
    return skipNames().count(std::string(name)) != 0 || hasSkippedSuffix(name);
}

// Judges the text of the last component alone and never asks the file system, so the caller must
// already know that the path is a folder. "Deck.KEY" gives "key" and is a package; "Deck." gives
// an empty extension, which the table does not hold.
bool isPackage(const std::string& path) {
    const std::string_view name = lastComponent(path);
    if (name.empty() || name.front() == '.') return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return packageExtensions().count(Text::lowercasedASCII(name.substr(dot + 1))) != 0;
}

namespace {

// Regular local files of at least minSize, handed out once per folder; skipped names, packages
// and other volumes are never entered.
struct FolderFilesVisitor {
    struct State {
        // Clearing the vector would free the names' storage, so old entries stay and are
        // overwritten. Only the first `kept` entries belong to the current folder.
        std::vector<BulkEntry> files;  // entries beyond `kept` keep their names' storage
        size_t kept = 0;
        int64_t count = 0;
    };
    uint64_t minSize;
    WalkProgress* progress;
    // Held by reference, so the visitor must not outlive the callback passed to walkFolders.
    const std::function<void(const std::string& folder, std::span<const BulkEntry> files)>& found;
    const std::unordered_set<std::string>& names = skipNames();
    std::string child;

    void begin(State& folder, const FolderWalk::Place&) {
        folder.kept = 0;
        folder.count = 0;
    }
    // Returns true only for a folder that passes the name tests. A file is dealt with on the spot
    // and returns false, as there is nothing below it to enter.
    bool entry(State& folder, const FolderWalk::Place&, const BulkEntry& entry) {
        if (entry.isRegular()) {
            // A dataless file has no local content to free, so it is neither counted nor kept.
            if (entry.isDataless()) return false;
            // Counted before the size test, so progress shows the local files looked at and not
            // just the large ones.
            ++folder.count;
            if (entry.allocSize < minSize) return false;
            // Reuses a slot while there is one and appends otherwise. If an earlier folder left
            // five entries and this one has two large files, slots 0 and 1 are overwritten, `kept`
            // ends at 2 and the other three are ignored.
            if (folder.kept == folder.files.size())
                folder.files.push_back(entry);
            else
                folder.files[folder.kept] = entry;
            ++folder.kept;
            return false;
        }
        // Symbolic links are never followed; other kinds of entries hold no user data.
        return entry.isDirectory() && names.count(entry.name) == 0 && !hasSkippedSuffix(entry.name);
    }
    // Progress is reported even for a folder with no large file, but `found` is called only when
    // something was kept. The span points into the folder's state, which a later listing may
    // overwrite, so a callback must copy what it wants to keep.
    void listed(State& folder, const FolderWalk::Place& place) {
        if (progress != nullptr) progress->add(folder.count, 0, place.path);
        if (folder.kept > 0) found(place.path, std::span<const BulkEntry>(folder.files.data(), folder.kept));
    }
    // Second test for a subfolder, after entry has let its name through: it catches packages the
    // suffix list misses, such as "Book.epub". The path is built in `child`, whose storage serves
    // again for the next subfolder.
    bool enter(State&, const FolderWalk::Place& place, const FolderWalk::Subfolder& sub) {
        child.assign(place.path);
        FolderWalk::appendName(child, sub.name);
        return !isPackage(child);
    }
};

}  // namespace

void walkFolders(const std::string& root, uint64_t minSize, WalkProgress* progress,
                 const std::function<void(const std::string& folder, std::span<const BulkEntry> files)>& found) {
    // Subfolders are entered last listed first, the order this walk has always handed folders out in.
    FolderFilesVisitor visitor{minSize, progress, found};
    // The visitor compares no devices itself, so staying on the root's volume rests with
    // depthFirst.
    FolderWalk::depthFirst(root, visitor, progress, FolderWalk::Order::reversed);
}

void walk(const std::string& root, uint64_t minSize, WalkProgress* progress,
          const std::function<void(const File&)>& found) {
    // A full path is built only for files that passed the size test. Each File is a temporary, so
    // the callback must copy it to keep it.
    walkFolders(root, minSize, progress, [&](const std::string& folder, std::span<const BulkEntry> files) {
        for (const auto& entry : files) found({folder + "/" + entry.name, entry.allocSize, entry.modTime, entry.fileID});
    });
}

}  // namespace ClutterWalk

// ---------------------------------------------------------------------------------------------

namespace FileKindInfo {
namespace {

struct KindRow {
    FileKind kind;
    std::string_view rawValue;
    std::string_view symbol;
    std::vector<std::string_view> extensions;
};

// Rows must stand in the order of the FileKind enum, because row() uses the enum value as the
// index. The order also decides an extension listed twice: the first row wins. A new kind needs
// its place in the enum, in allCases and here, with "other" kept last as the fallback.
const std::vector<KindRow>& table() {
    static const std::vector<KindRow> rows{
        {FileKind::video, "Video", "film", {"mov", "mp4", "m4v", "mkv", "avi", "webm", "mts", "braw", "r3d", "prores"}},
        {FileKind::diskImage, "Disk image", "opticaldiscdrive", {"dmg", "iso", "img", "sparseimage", "sparsebundle", "xip", "pkg"}},
        {FileKind::archive, "Archive", "doc.zipper", {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst", "lz4"}},
        {FileKind::vm, "Virtual machine", "desktopcomputer", {"vmdk", "vdi", "qcow2", "hdd", "utm", "vhd", "vhdx", "raw", "ova", "ovf"}},
        {FileKind::model, "Model weights", "cpu",
         {"gguf", "safetensors", "ckpt", "pt", "pth", "onnx", "bin", "mlmodel", "mlpackage", "h5", "tflite", "pb"}},
        {FileKind::database, "Database", "cylinder",
         {"sqlite", "sqlite3", "db", "sql", "dump", "bak", "mdf", "ldf", "bacpac", "mdb", "parquet", "duckdb", "arrow"}},
        {FileKind::audio, "Audio", "waveform", {"wav", "aif", "aiff", "flac", "mp3", "m4a", "caf"}},
        {FileKind::image, "Image", "photo",
         {"jpg", "jpeg", "png", "heic", "tif", "tiff", "psd", "raw2", "dng", "cr2", "nef", "arw"}},
        {FileKind::document, "Document", "doc.richtext", {"pdf", "key", "pages", "numbers", "docx", "pptx", "xlsx", "epub"}},
        {FileKind::other, "Other", "doc", {}},
    };
    return rows;
}

const KindRow& row(FileKind kind) {
    const auto& rows = table();
    const auto index = static_cast<size_t>(kind);
    // A value outside the enum falls back to the last row, "Other"; a negative one becomes a huge
    // index in the cast and ends there too.
    return index < rows.size() ? rows[index] : rows.back();
}

}  // namespace

std::string_view rawValue(FileKind kind) { return row(kind).rawValue; }
std::string_view symbol(FileKind kind) { return row(kind).symbol; }

std::optional<FileKind> fromRaw(std::string_view displayName) {
    for (const auto& entry : table()) {
        if (entry.rawValue == displayName) return entry.kind;
    }
    return std::nullopt;
}

// "a/b.tar.gz" gives "gz" and so an archive. ".zip" counts as an extension as well, while "name",
// "name." and a path ending in "/" all give other.
FileKind of(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return FileKind::other;
    const std::string extension = Text::lowercasedASCII(name.substr(dot + 1));
    if (extension.empty()) return FileKind::other;
    for (const auto& entry : table()) {
        if (std::find(entry.extensions.begin(), entry.extensions.end(), extension) != entry.extensions.end())
            return entry.kind;
    }
    return FileKind::other;
}

}  // namespace FileKindInfo

// ---------------------------------------------------------------------------------------------

namespace LargeFiles {

// Works in two stages: the first-level folders are gathered with their devices, then walked one
// after another.
std::vector<ClutterWalk::File> find(uint64_t minSize, const std::string& root, WalkProgress* progress) {
    std::vector<ClutterWalk::File> result;
    ClutterWalk::FileIdentities seen;

    struct Folder {
        std::string path;
        uint64_t device;
    };
    std::vector<Folder> folders;
    for (auto& path : Paths::children(root)) {
        const std::string name = Paths::lastComponent(path);
        if (name.empty() || name.front() == '.') continue;
        if (ClutterWalk::isSkippedName(name)) continue;
        struct stat status {};
        // lstat does not follow links, so a link to a folder fails the directory test and its
        // target is not walked. An entry that cannot be read is passed over.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        // A walk always lists its own root, so a volume mounted directly below `root` has to be
        // left out here.
        if (Platform::MountPoint::isMountPoint(path)) continue;
        folders.push_back({std::move(path), static_cast<uint64_t>(status.st_dev)});
    }
    for (const auto& folder : folders) {
        ClutterWalk::walk(folder.path, minSize, progress, [&](const ClutterWalk::File& file) {
            // Ids are unique only within a volume, hence the pair with the device. Of several hard
            // links to one file, the first one walked is kept and the later inserts fail.
            if (seen.insert({folder.device, file.fileID}).second) result.push_back(file);
        });
    }
    Bulk::list(root, [&](BulkEntry& entry) {
        if (entry.isRegular() && !entry.isDataless() && entry.allocSize >= minSize)
            result.push_back({root + "/" + entry.name, entry.allocSize, entry.modTime, entry.fileID});
    });
    std::stable_sort(result.begin(), result.end(),
                     [](const ClutterWalk::File& a, const ClutterWalk::File& b) { return a.size > b.size; });
    return result;
}

std::vector<CleanItem> items(const std::vector<ClutterWalk::File>& files) {
    std::vector<CleanItem> out;
    out.reserve(files.size());
    // Each item carries a Trash action with its own single path, so it can be acted on without the
    // others. The modification time serves both as the item's last use and in the explanation,
    // where a ".mov" file reads "A video file last changed" and so on.
    for (const auto& file : files) {
        const Date modified = Date(std::chrono::seconds(file.modTime));
        const std::string kind = Text::lowercasedASCII(FileKindInfo::rawValue(FileKindInfo::of(file.path)));
        out.push_back(ClutterItem::forFile(
            file.path, file.size, modified,
            {.category = Category::clutter,
             .group = "Large files",
             .tier = Tier::review,
             .explanation = "A " + kind + " file last changed " + Format::ago(modified) +
                            ". Moved to the Trash, so you can still restore it.",
             .action = CleanAction{CleanAction::Trash{{file.path}}}}));
    }
    return out;
}

}  // namespace LargeFiles

}  // namespace quillmar

// Mixes in every field that File's operator== compares, so equal files hash alike. A field left
// out of operator== must stay out of here too, or equal files could land in different buckets.
size_t std::hash<quillmar::ClutterWalk::File>::operator()(const quillmar::ClutterWalk::File& file) const noexcept {
    size_t seed = std::hash<std::string>{}(file.path);
    // The shifts of the running seed make the order of the calls matter, so swapping the values of
    // two fields normally gives another hash.
    auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<uint64_t>{}(file.size));
    mix(std::hash<int64_t>{}(file.modTime));
    mix(std::hash<uint64_t>{}(file.fileID));
    return seed;
}
