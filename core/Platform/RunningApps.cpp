#include "Platform/RunningApps.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "PathText.h"
#include "Platform/PropertyList.h"

namespace quillmar::Platform::RunningApps {

namespace {

std::optional<std::string> readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<size_t>(length));
    // The kernel marks an executable replaced or removed since the start with " (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

std::vector<int> processIDs() {
    std::vector<int> pids;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return pids;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (name.size() > 9) continue;
        pids.push_back(std::atoi(entry->d_name));
    }
    ::closedir(folder);
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

std::optional<std::string> enclosingBundle(const std::string& executable) {
    // Innermost first: a helper app inside another app's bundle belongs to the helper.
    size_t end = executable.size();
    while (end > 0) {
        const size_t slash = executable.rfind('/', end - 1);
        if (slash == std::string::npos) break;
        const std::string_view component(executable.data() + slash + 1, end - slash - 1);
        if (component.size() > 4 && component.ends_with(".app") && end < executable.size() &&
            std::string_view(executable).substr(end + 1).starts_with("Contents/")) {
            return executable.substr(0, end);
        }
        end = slash;
    }
    return std::nullopt;
}

std::vector<App> list() {
    std::vector<App> apps;
    const uid_t user = ::getuid();
    for (const int pid : processIDs()) {
        const std::string base = "/proc/" + std::to_string(pid);
        struct stat status;
        if (::stat(base.c_str(), &status) != 0 || status.st_uid != user) continue;
        const auto executable = readLink(base + "/exe");
        if (!executable || executable->empty() || executable->front() != '/') continue;  // kernel thread or gone
        App app;
        app.pid = pid;
        app.executable = *executable;
        app.bundlePath = enclosingBundle(*executable);
        if (app.bundlePath) {
            if (auto info = PropertyList::read(*app.bundlePath + "/Contents/Info.plist")) {
                if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
                    app.identifier = *identifier;
            }
        }
        if (app.identifier.empty()) app.identifier = Paths::lastComponent(*executable);
        if (app.identifier.empty()) continue;
        apps.push_back(std::move(app));
    }
    return apps;
}

std::vector<std::string> identifiers() {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (auto& app : list()) {
        if (seen.insert(app.identifier).second) result.push_back(std::move(app.identifier));
    }
    return result;
}

bool askToQuit(const App& app) { return app.pid > 0 && stillRuns(app) && ::kill(app.pid, SIGTERM) == 0; }

bool stillRuns(const App& app) {
    if (app.pid <= 0) return false;
    // A process that has ended no longer has an executable link, even before it is reaped.
    const auto executable = readLink("/proc/" + std::to_string(app.pid) + "/exe");
    return executable && *executable == app.executable;
}

}  // namespace quillmar::Platform::RunningApps
