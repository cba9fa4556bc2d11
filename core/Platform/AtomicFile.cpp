#include "Platform/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmar::Platform::AtomicFile {
namespace {

struct Place {
    std::string folder;
    std::string temporary;
};

Place placeOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {folder, (folder == "/" ? "/" : folder + "/") + "." + name + ".XXXXXX"};
}

// Writes bytes to a new temporary file beside the path (its name is left in place.temporary),
// flushed to disk. 0 on success, else errno; a failed temporary file is removed.
int writeTemporary(Place& place, std::string_view bytes, unsigned mode) {
    const int fd = mkstemp(place.temporary.data());
    if (fd < 0) return errno;
    fchmod(fd, mode);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) unlink(place.temporary.c_str());
    return error;
}

// Makes the rename itself durable.
void syncFolder(const std::string& folder) {
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace

std::optional<std::string> write(const std::string& path, std::string_view bytes, unsigned mode) {
    Place place = placeOf(path);
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
    if (const int error = writeTemporary(place, bytes, mode)) return std::string(std::strerror(error));
    if (rename(place.temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(place.temporary.c_str());
        return std::string(std::strerror(error));
    }
    syncFolder(place.folder);
    return std::nullopt;
}

std::optional<CreateFailure> create(const std::string& path, std::string_view bytes, unsigned mode) {
    Place place = placeOf(path);
    if (const int error = writeTemporary(place, bytes, mode)) return CreateFailure{false, std::strerror(error)};
    // RENAME_NOREPLACE fails on anything at the path, a dangling link included. A file system
    // without it gets a hard link, which never replaces anything either.
    int error = 0;
    if (renameat2(AT_FDCWD, place.temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) error = link(place.temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
        unlink(place.temporary.c_str());
    }
    if (error != 0) return CreateFailure{error == EEXIST, std::strerror(error)};
    syncFolder(place.folder);
    return std::nullopt;
}

}  // namespace quillmar::Platform::AtomicFile
