/*
 * Compares a path's owner with the process's real user id and turns a differing id into an account
 * name.
 */
#include "Executor.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar::Executor {

std::optional<std::string> foreignOwner(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || status.st_uid == getuid()) return std::nullopt;
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    // An unknown id can return 0 with found left null, so both are tested; pw_name points into
    // buffer, hence the copy.
    if (getpwuid_r(status.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return std::string(found->pw_name);
    return "uid " + std::to_string(status.st_uid);
}

}  // namespace quillmar::Executor
