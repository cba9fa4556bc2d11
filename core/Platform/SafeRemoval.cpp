#include "Platform/SafeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Platform/MountPoint.h"
#include "Text.h"

namespace quillmar::Platform {
namespace SafeRemoval {
namespace {

// Every level of a tree being removed holds one descriptor; this keeps a hostile or absurdly
// deep tree from exhausting the process's descriptors. Real trees are nowhere near as deep.
constexpr int maxDepth = 256;

// Attempts per entry when it changes kind between our calls (a file replaced by a folder, a
// folder by a link); after that the entry is reported as failing rather than chased.
constexpr int maxAttempts = 4;

std::vector<std::string> components(std::string_view path) {
    const auto views = Text::pieces(path, '/');
    return {views.begin(), views.end()};
}

// What unlinking an entry with this status frees: its allocation when this was its last link.
uint64_t freedBy(const struct stat& status) {
    if (S_ISDIR(status.st_mode) || status.st_nlink > 1) return 0;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

void record(Outcome& outcome, Failure::Kind kind, int error, const std::string& where) {
    if (!outcome.failure) outcome.failure = Failure{kind, error, where};
}

void emptyFolder(int folderFd, const MountPoint::Mount& mount, int depth, const std::string& prefix, Outcome& outcome);

// Records a mount point met at `where`: another volume when the device differs, else a bind mount.
void recordMountPoint(Outcome& outcome, const MountPoint::Mount& outer, const MountPoint::Mount& inner,
                      const std::string& where) {
    if (outer.device != inner.device) record(outcome, Failure::Kind::otherVolume, EXDEV, where);
    else record(outcome, Failure::Kind::mountPoint, EBUSY, where);
}

// Removes one entry of an open folder. `hint` is what the listing said the entry is, so most
// files cost one unlinkat and no status call.
void removeOne(int holderFd, const MountPoint::Mount& mount, const std::string& name, bool looksLikeFolder, int depth,
               const std::string& where, Outcome& outcome, bool* missing) {
    bool folder = looksLikeFolder;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!folder) {
            // Measured as it goes, so the count is what this removal freed, not what a scan saw.
            struct stat before {};
            const bool measured = fstatat(holderFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
            if (unlinkat(holderFd, name.c_str(), 0) == 0) {
                if (measured) outcome.freedBytes += freedBy(before);
                return;
            }
            if (errno == ENOENT) {
                if (missing != nullptr && attempt == 0) *missing = true;
                return;
            }
            // unlink of a folder answers EISDIR on Linux; some file systems say EPERM.
            const int unlinkError = errno;
            // A file with another file bound onto it cannot be unlinked; say what it is.
            if (unlinkError == EBUSY) {
                if (const auto inner = MountPoint::ofEntry(holderFd, name.c_str()); inner && MountPoint::differs(mount, *inner)) {
                    recordMountPoint(outcome, mount, *inner, where);
                    return;
                }
            }
            if (unlinkError != EISDIR && unlinkError != EPERM) {
                record(outcome, Failure::Kind::system, unlinkError, where);
                return;
            }
            struct stat status {};
            if (fstatat(holderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return;
                record(outcome, Failure::Kind::system, errno, where);
                return;
            }
            if (!S_ISDIR(status.st_mode)) {
                if (unlinkError == EISDIR) continue;  // it changed back meanwhile: try again
                record(outcome, Failure::Kind::system, unlinkError, where);
                return;
            }
            folder = true;
        }

        const int fd = openat(holderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) {
                if (missing != nullptr && attempt == 0) *missing = true;
                return;
            }
            // A link or a file now stands under this name: remove that, never what it points to.
            if (error == ELOOP || error == ENOTDIR) {
                folder = false;
                continue;
            }
            // A folder we may not list can still be removed when it happens to be empty.
            if (unlinkat(holderFd, name.c_str(), AT_REMOVEDIR) == 0) return;
            record(outcome, Failure::Kind::system, error, where);
            return;
        }
        FileDescriptor child(fd);
        // Asked of the open folder, so what is checked is exactly what would be emptied.
        const auto childMount = MountPoint::of(child.get());
        if (!childMount) {
            record(outcome, Failure::Kind::system, errno, where);
            return;
        }
        if (MountPoint::differs(mount, *childMount)) {
            recordMountPoint(outcome, mount, *childMount, where);
            return;
        }
        if (depth >= maxDepth) {
            record(outcome, Failure::Kind::tooDeep, ENAMETOOLONG, where);
            return;
        }
        emptyFolder(child.get(), mount, depth + 1, where.empty() ? std::string() : where + "/", outcome);
        child = FileDescriptor();
        if (unlinkat(holderFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
        record(outcome, Failure::Kind::system, errno, where);
        return;
    }
    record(outcome, Failure::Kind::system, EAGAIN, where);
}

void emptyFolder(int folderFd, const MountPoint::Mount& mount, int depth, const std::string& prefix, Outcome& outcome) {
    // Read the whole listing first: removing entries while a directory stream is open leaves
    // it unspecified which names the stream still returns.
    const int listFd = dup(folderFd);
    if (listFd < 0) {
        record(outcome, Failure::Kind::system, errno, prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1));
        return;
    }
    DIR* stream = fdopendir(listFd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(listFd);
        record(outcome, Failure::Kind::system, error, prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1));
        return;
    }
    rewinddir(stream);
    std::vector<std::pair<std::string, bool>> entries;
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        entries.emplace_back(std::string(name), entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    }
    const int readError = errno;
    closedir(stream);
    if (readError != 0)
        record(outcome, Failure::Kind::system, readError, prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1));

    for (const auto& [name, looksLikeFolder] : entries)
        removeOne(folderFd, mount, name, looksLikeFolder, depth, prefix + name, outcome, nullptr);
}

}  // namespace

bool isPlainAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string Anchor::realPath() const {
    return folderPath == "/" ? "/" + name : folderPath + "/" + name;
}

FileDescriptor openRealFolder(const std::string& realPath, int flags, int* error) {
    const auto parts = components(realPath);
    int fd = open("/", (parts.empty() ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    FileDescriptor current(fd);
    for (size_t i = 0; i < parts.size(); ++i) {
        const int openFlags = (i + 1 == parts.size() ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = openat(current.get(), parts[i].c_str(), openFlags);
        if (next < 0) {
            *error = errno;
            // O_DIRECTORY answers ENOTDIR for a link; say it was a link, so callers do not take
            // a swapped-in link for a path that is simply gone.
            struct stat status {};
            if (*error == ENOTDIR && fstatat(current.get(), parts[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                *error = ELOOP;
            return {};
        }
        current = FileDescriptor(next);
        // O_PATH with O_NOFOLLOW opens a link itself; make sure every step is a real folder.
        struct stat status {};
        if (fstat(current.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            *error = ELOOP;
            return {};
        }
    }
    return current;
}

Anchored anchor(const std::string& path) {
    Anchored result;
    if (!isPlainAbsolute(path) || path == "/") {
        result.error = EINVAL;
        return result;
    }
    const size_t slash = path.rfind('/');
    const std::string holder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);

    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(holder.c_str(), nullptr), &std::free);
    if (!resolved) {
        result.error = errno;
        return result;
    }
    int error = 0;
    FileDescriptor folder = openRealFolder(resolved.get(), O_PATH, &error);
    if (!folder.valid()) {
        result.error = error;
        return result;
    }
    result.anchor = Anchor{std::move(folder), resolved.get(), name};
    return result;
}

FileDescriptor openFolderEntry(int holderFd, const std::string& name, int* error) {
    const int fd = openat(holderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    return FileDescriptor(fd);
}

std::optional<std::vector<std::string>> entryNames(int folderFd, int* error) {
    const int listFd = dup(folderFd);
    if (listFd < 0) {
        *error = errno;
        return std::nullopt;
    }
    DIR* stream = fdopendir(listFd);
    if (stream == nullptr) {
        *error = errno;
        ::close(listFd);
        return std::nullopt;
    }
    rewinddir(stream);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int readError = errno;
    closedir(stream);
    if (readError != 0) {
        *error = readError;
        return std::nullopt;
    }
    return names;
}

Outcome removeEntry(int holderFd, const std::string& name) {
    Outcome outcome;
    const auto holder = MountPoint::of(holderFd);
    if (!holder) {
        record(outcome, Failure::Kind::system, errno, "");
        return outcome;
    }
    struct stat status {};
    if (fstatat(holderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) outcome.wasMissing = true;
        else record(outcome, Failure::Kind::system, errno, "");
        return outcome;
    }
    // A mount point is never entered, whatever is mounted there. (The lookup of the name reports
    // the mounted root, so its mount differs from the holder's.)
    if (S_ISDIR(status.st_mode)) {
        const auto entry = MountPoint::ofEntry(holderFd, name.c_str());
        if (!entry) {
            if (errno == ENOENT) outcome.wasMissing = true;
            else record(outcome, Failure::Kind::system, errno, "");
            return outcome;
        }
        if (MountPoint::differs(*holder, *entry)) {
            recordMountPoint(outcome, *holder, *entry, "");
            return outcome;
        }
    }
    bool missing = false;
    removeOne(holderFd, *holder, name, S_ISDIR(status.st_mode), 0, "", outcome, &missing);
    if (missing && !outcome.failure) outcome.wasMissing = true;
    return outcome;
}

std::string failureSentence(const std::string& shownPath, const Failure& failure) {
    switch (failure.kind) {
        case Failure::Kind::otherVolume:
            return shownPath + " is on another volume, so Quillmar left it in place. "
                               "Remove it yourself if you no longer need it.";
        case Failure::Kind::mountPoint:
            return shownPath + " is a mount point (another folder is mounted there), so Quillmar did not "
                               "enter it and left everything in it in place.";
        case Failure::Kind::tooDeep:
            return shownPath + " is nested too deeply for Quillmar to remove safely. "
                               "Remove it yourself if you no longer need it.";
        case Failure::Kind::system:
            break;
    }
    return shownPath + " could not be removed: " + std::strerror(failure.error) + ".";
}

}  // namespace SafeRemoval
}  // namespace quillmar::Platform
