/*
 * Compares a path's owner with the real user id of this process and turns a foreign id into a
 * name.
 */
#include "Platform/FileOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace quillmar::Platform::FileOwner {

std::string userName(uid_t uid) {
    passwd entry {};
    passwd* found = nullptr;
    std::array<char, 4096> buffer {};
    // An unknown id gives 0 with a null result, so both are tested. The name points into buffer
    // and must be copied.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return std::string(found->pw_name);
    return "uid " + std::to_string(uid);
}

std::optional<std::string> foreign(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || status.st_uid == getuid()) return std::nullopt;
    return userName(status.st_uid);
}

}  // namespace quillmar::Platform::FileOwner
