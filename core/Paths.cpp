#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/XdgFolders.h"

namespace quillmar::Paths {
namespace {

std::string readHome() {
    // Only an absolute folder will do: every scanner builds its paths below this one, and a
    // relative one would make them depend on the working folder.
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') return env;
    // Without $HOME the account database still knows the folder.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    // The conventional home of accounts that have none: scans then find nothing instead of
    // walking the whole disk as if it were the user's.
    return "/nonexistent";
}

std::string& homeStorage() {
    static std::string home = readHome();  // one-time initialisation is thread-safe
    return home;
}

}  // namespace

const std::string& home() { return homeStorage(); }

void setHomeForTesting(std::string path) { homeStorage() = std::move(path); }

std::string inHome(std::string_view relative) { return join(home(), relative); }

const std::string& dataFolder() {
    static const std::string folder = [] {
        std::string path = inHome("Library/Application Support/Quillmar");
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }();
    return folder;
}

std::string userFolder(UserFolder folder) {
    using Platform::XdgFolders::Base;
    switch (folder) {
        case UserFolder::home: break;
        case UserFolder::cache: return Platform::XdgFolders::folder(Base::cache, home());
        case UserFolder::config: return Platform::XdgFolders::folder(Base::config, home());
        case UserFolder::data: return Platform::XdgFolders::folder(Base::data, home());
        case UserFolder::state: return Platform::XdgFolders::folder(Base::state, home());
    }
    return home();
}

std::string inUserFolder(UserFolder folder, std::string_view relative) {
    return relative.empty() ? userFolder(folder) : join(userFolder(folder), relative);
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

bool isDir(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<Date> modDate(const std::string& path) {
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) return std::nullopt;
    return dateFromSeconds(info.st_mtim.tv_sec);
}

std::vector<std::string> children(const std::string& folder) {
    std::vector<std::string> paths;
    if (folder.empty()) return paths;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return paths;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return paths;
    }
    // Names are kept as raw bytes: a name that is not valid UTF-8 must still name its file.
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        paths.push_back(join(folder, name));
    }
    closedir(dir);
    return paths;
}

std::string pretty(std::string_view path) {
    const std::string& homeFolder = home();
    if (homeFolder.empty() || path.substr(0, homeFolder.size()) != homeFolder) return std::string(path);
    return "~" + std::string(path.substr(homeFolder.size()));
}

}  // namespace quillmar::Paths
