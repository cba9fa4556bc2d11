/*
 * Moves an item into a Trash folder by renaming it, with a .trashinfo record of its old path and
 * the time, and lists such a folder again. moveInto makes the folders, opens "files" and "info"
 * through openPart, checks that item and Trash share a file system, then tries names from
 * candidateName: record first, rename second, and the record is removed if the rename fails.
 * entries goes the other way and pairs each item with its record by name. The encoding and date
 * functions must keep matching formats, or records written here could not be read back.
 */
#include "Platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "PathText.h"
#include "Platform/KeyFile.h"
#include "Platform/SafeRemoval.h"
#include "Platform/XdgFolders.h"

namespace quillmar::Platform::Trash {
namespace {

constexpr size_t maxTrashName = 255 - 10;  // room for ".trashinfo" in a 255-byte file name
// Bounds the search for a free name in moveInto, which ends with EEXIST after the last attempt.
constexpr int maxAttempts = 10000;

// Creates a folder and its missing parents, private to the user as the Trash's must be.
bool makeFolders(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
    const std::string parent = Paths::parent(path);
    // Parents come first, up to the nearest one that exists; a path that is its own parent ends
    // the recursion.
    if (parent != path && !makeFolders(parent)) return false;
    // EEXIST is accepted because another program may have made the folder since the stat above.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// text[end] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 that is A9, a
// continuation byte, so end steps back to 1 and "a" remains.
std::string cutToBytes(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    // Never split a UTF-8 sequence: back off to the first byte of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Local time without a zone, the form deletionDateFromText parses; its 19 characters fit the
// buffer.
std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

// A write may take only part of the bytes, so it goes on from where the last one stopped, and one
// interrupted by a signal is tried again.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// Returns a descriptor for one folder inside the Trash, or an invalid one with the reason in
// *error, which is left untouched on success. Callers work through the descriptor, so the folder
// checked here stays the one used even if its name is later given to another.
FileDescriptor openPart(int trashFd, const char* name, bool create, int* error) {
    if (create && mkdirat(trashFd, name, 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return {};
    }
    // O_PATH is enough, since the descriptor only serves as a starting point for other calls and
    // for fstat; the folder's contents are not read through it.
    const int fd = openat(trashFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // O_DIRECTORY answers ENOTDIR for a link: say it was a link.
        const int openError = errno;
        struct stat status {};
        const bool link = fstatat(trashFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
        *error = link ? ELOOP : openError;
        return {};
    }
    FileDescriptor part(fd);
    struct stat status {};
    if (fstat(part.get(), &status) != 0) {
        *error = errno;
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {  // O_PATH with O_NOFOLLOW opens a link itself
        *error = ELOOP;
        return {};
    }
    // EPERM stands for a folder owned by someone else, ELOOP for a link; partRefusal and moveInto
    // rely on these two codes.
    if (status.st_uid != geteuid()) {
        *error = EPERM;
        return {};
    }
    return part;
}

std::string partRefusal(const std::string& shown, int error) {
    if (error == ELOOP) return "The Trash folder " + shown + " is a link, so Quillmar did not use it. Check where it leads.";
    if (error == EPERM)
        return "The Trash folder " + shown + " belongs to another user, so Quillmar did not use it. Check who made it.";
    return "The Trash folder " + shown + " could not be opened: " + std::strerror(error) + ".";
}

std::string folder(const std::string& home) {
    return Paths::join(XdgFolders::folder(XdgFolders::Base::data, home), "Trash");
}

std::string filesFolder(const std::string& home) { return Paths::join(folder(home), "files"); }

std::string infoFolder(const std::string& home) { return Paths::join(folder(home), "info"); }

// An unreadable or absent "files" folder gives an empty list. Records in "info" that have no item
// are not reported, as the listing starts from the items.
std::vector<Entry> entries(const std::string& home) {
    std::vector<Entry> found;
    const std::string info = infoFolder(home);
    DIR* listing = opendir(filesFolder(home).c_str());
    if (!listing) return found;
    std::vector<std::string> names;
    while (const dirent* item = readdir(listing)) {
        const std::string_view name(item->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(listing);
    for (std::string& name : names) {
        // An item whose record is absent or incomplete is still listed, with the fields that could
        // not be read left empty. The name has moved into the entry, so entry.name is used from
        // here on.
        Entry entry{std::move(name), std::nullopt, std::nullopt};
        if (const auto record = KeyFile::read(Paths::join(info, entry.name + ".trashinfo"))) {
            if (const auto original = KeyFile::value(*record, "Trash Info", "Path"); original && !original->empty())
                entry.originalPath = percentDecode(*original);
            if (const auto date = KeyFile::value(*record, "Trash Info", "DeletionDate"))
                entry.deletedAt = deletionDateFromText(*date);
        }
        found.push_back(std::move(entry));
    }
    return found;
}

// A percent sign without two hex digits after it is kept as it stands: "%41" becomes "A", while
// "100%" and "%zz" come back unchanged.
std::string percentDecode(std::string_view value) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const int high = digit(value[i + 1]);
            const int low = digit(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::optional<Date> deletionDateFromText(std::string_view value) {
    std::tm local{};
    const std::string text(value);
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    // Text left over after the seconds, such as a zone letter, makes the date invalid.
    if (!end || *end != '\0') return std::nullopt;
    // -1 lets mktime work out whether summer time applied on that date; the 0 from the initialiser
    // would claim it did not and shift summer dates by an hour.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return dateFromSeconds(static_cast<int64_t>(seconds));
}

// Works byte by byte, so each byte of a UTF-8 character gets its own escape: a space becomes "%20"
// and "é" becomes "%C3%A9". The slash stays plain to keep the path's structure.
std::string percentEncode(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Unsigned, so that bytes from 0x80 up shift to an index within the hex table.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

// The first attempt keeps the name, cut to fit; later ones put the number before the last
// extension: "a.tar.gz" at attempt 2 gives "a.tar 2.gz".
std::string candidateName(const std::string& name, int attempt) {
    if (attempt <= 1) return cutToBytes(name, maxTrashName);
    const size_t dot = name.rfind('.');
    // A leading or a final dot starts no extension, so ".profile" becomes ".profile 2".
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string suffix = " " + std::to_string(attempt) + extension;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    // An extension too long to keep is dropped. The 8 bytes set aside hold the space and the
    // number, which has at most five digits in moveInto's loop.
    if (suffix.size() >= maxTrashName) return cutToBytes(stem, maxTrashName - 8) + " " + std::to_string(attempt);
    // Only the stem is shortened, so the number that tells the attempts apart survives.
    return cutToBytes(stem, maxTrashName - suffix.size()) + suffix;
}

Moved moveInto(int holderFd, const std::string& name, const std::string& originalPath,
               const std::string& trashFolder) {
    Moved moved;
    const std::string files = Paths::join(trashFolder, "files");
    const std::string info = Paths::join(trashFolder, "info");
    if (!makeFolders(trashFolder)) {
        moved.error = errno != 0 ? errno : ENOTDIR;
        return moved;
    }
    // The Trash folder itself may be reached through a link, as O_NOFOLLOW is not given here; its
    // two parts may not.
    const FileDescriptor trashFd(open(trashFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!trashFd.valid()) {
        moved.error = errno;
        return moved;
    }
    const FileDescriptor filesFolderFd = openPart(trashFd.get(), "files", true, &moved.error);
    if (!filesFolderFd.valid()) {
        // unsafePart is filled only for a link or a foreign owner, so the caller can tell these
        // from ordinary failures.
        if (moved.error == ELOOP || moved.error == EPERM) moved.unsafePart = files;
        return moved;
    }
    const FileDescriptor infoFolderFd = openPart(trashFd.get(), "info", true, &moved.error);
    if (!infoFolderFd.valid()) {
        if (moved.error == ELOOP || moved.error == EPERM) moved.unsafePart = info;
        return moved;
    }
    const int filesFd = filesFolderFd.get();
    const int infoFd = infoFolderFd.get();

    struct stat item {};
    struct stat trash {};
    struct stat holder {};
    // The item is examined without following it, because a link is moved as a link. The holder's
    // device is needed too: a mounted folder differs from the folder that holds it.
    if (fstatat(holderFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 || fstat(filesFd, &trash) != 0 ||
        fstat(holderFd, &holder) != 0) {
        moved.error = errno;
        return moved;
    }
    // A rename cannot cross file systems, and copying then deleting is not what the user asked
    // for: such an item is refused. A folder mounted from elsewhere counts as elsewhere.
    if (item.st_dev != trash.st_dev || item.st_dev != holder.st_dev) {
        moved.error = EXDEV;
        moved.otherVolume = true;
        return moved;
    }

    const std::string record =
        "[Trash Info]\nPath=" + percentEncode(originalPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const std::string trashName = candidateName(name, attempt);
        const std::string infoName = trashName + ".trashinfo";
        // The record is made first and exclusively: it reserves the name among every program
        // that follows the same Trash rules.
        const int recordFd = openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (recordFd < 0) {
            if (errno == EEXIST) continue;
            moved.error = errno;
            return moved;
        }
        // The record is flushed to disk before the item moves, so an item should not end up in the
        // Trash with its origin lost.
        const bool written = writeAll(recordFd, record) && fsync(recordFd) == 0;
        // Saved at once, as close and unlinkat may change errno.
        const int writeError = errno;
        ::close(recordFd);
        if (!written) {
            unlinkat(infoFd, infoName.c_str(), 0);
            moved.error = writeError;
            return moved;
        }
        // RENAME_NOREPLACE makes the rename fail instead of overwriting an item already there.
        if (renameat2(holderFd, name.c_str(), filesFd, trashName.c_str(), RENAME_NOREPLACE) == 0) {
            moved.trashedPath = Paths::join(files, trashName);
            return moved;
        }
        const int renameError = errno;
        // Removed before the next attempt or the return, so no record stays behind without its
        // item.
        unlinkat(infoFd, infoName.c_str(), 0);
        if (renameError == EEXIST) continue;  // a stray item without a record holds this name
        moved.error = renameError;
        moved.otherVolume = renameError == EXDEV;
        return moved;
    }
    moved.error = EEXIST;
    return moved;
}

}  // namespace quillmar::Platform::Trash
