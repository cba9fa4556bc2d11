#include "Performance/Processes.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "Platform/ProcessTable.h"

namespace quillmar {

namespace {

// Digits as the kernel and file systems write them; other scripts' digits do not occur in the
// version folders of tools.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isVersionLike(std::string_view part) {
    if (std::all_of(part.begin(), part.end(), [](char c) { return isDigit(c) || c == '.' || c == '-'; })) return true;
    return part.front() == 'v' &&
           std::all_of(part.begin() + 1, part.end(), [](char c) { return isDigit(c) || c == '.'; });
}

bool isSkippedWord(std::string_view part) {
    return part == "versions" || part == "bin" || part == "current" || part == "libexec" || part == "sbin";
}

// The display name as a view into the path, so a sample can test it without allocating.
std::string_view displayNameView(std::string_view path) {
    std::string_view last;
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (last.empty()) last = part;
            if (!isVersionLike(part) && !isSkippedWord(part)) return part;
        }
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return last.empty() ? path : last;
}

std::string_view friendlyNameView(std::string_view name) {
    if (name.find('.') == std::string_view::npos || name.find(' ') != std::string_view::npos) return name;
    size_t end = name.size();
    while (end > 0 && name[end - 1] == '.') --end;
    if (end == 0) return name;  // only dots
    const size_t dot = name.rfind('.', end - 1);
    return name.substr(dot == std::string_view::npos ? 0 : dot + 1, end - (dot == std::string_view::npos ? 0 : dot + 1));
}

std::string_view lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "Name.app" gives "Name"; a name that is only an extension (".app") stays as it is.
std::string_view withoutExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

void combine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

size_t hashValue(const AppUsage& usage) {
    size_t seed = std::hash<std::string>{}(usage.key);
    combine(seed, std::hash<std::string>{}(usage.name));
    combine(seed, usage.bundlePath ? std::hash<std::string>{}(*usage.bundlePath) : 0);
    combine(seed, std::hash<uint64_t>{}(usage.memory));
    combine(seed, std::hash<double>{}(usage.cpu));
    combine(seed, std::hash<int64_t>{}(usage.processCount));
    for (const int32_t pid : usage.pids) combine(seed, std::hash<int32_t>{}(pid));
    combine(seed, usage.mainProcess ? std::hash<std::string>{}(*usage.mainProcess) + 1 : 0);
    combine(seed, std::hash<uint64_t>{}(usage.mainProcessMemory));
    combine(seed, usage.ownedByUser ? 1 : 0);
    return seed;
}

ProcessSampler::ProcessSampler(std::string root)
    : table_(std::make_unique<Platform::ProcessTable>(std::move(root))) {}

ProcessSampler::~ProcessSampler() = default;

std::string ProcessSampler::displayName(std::string_view executable) {
    return std::string(displayNameView(executable));
}

std::string ProcessSampler::friendlyProcessName(std::string_view name) { return std::string(friendlyNameView(name)); }

std::vector<AppUsage> ProcessSampler::sample() { return sample(std::chrono::steady_clock::now()); }

std::vector<AppUsage> ProcessSampler::sample(std::chrono::steady_clock::time_point now) {
    if (!table_->listIDs(ids_) || ids_.empty()) return {};
    const double elapsed = lastDate_ ? std::chrono::duration<double>(now - *lastDate_).count() : 0;
    const uid_t user = ::getuid();

    std::vector<AppUsage> groups;
    std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> groupIndex;
    nextCPU_.clear();
    Platform::ProcessReading reading;
    for (const int32_t id : ids_) {
        if (id <= 0 || !table_->read(id, reading)) continue;
        nextCPU_.push_back({id, reading.cpuNanoseconds});

        double load = 0;
        if (elapsed > 0) {
            const auto old = std::lower_bound(lastCPU_.begin(), lastCPU_.end(), id,
                                              [](const Seen& seen, int32_t pid) { return seen.pid < pid; });
            // A time lower than before means the id now belongs to another process.
            if (old != lastCPU_.end() && old->pid == id && reading.cpuNanoseconds >= old->cpuNanoseconds)
                load = static_cast<double>(reading.cpuNanoseconds - old->cpuNanoseconds) / 1e9 / elapsed;
        }

        // The group: the outermost app bundle, else the executable, else the kernel's name.
        std::string_view key;
        std::string_view bundle;
        std::string_view executableName;
        if (reading.executable.empty()) {
            key_.assign("proc:").append(reading.shortName);
            key = key_;
        } else if (const size_t app = reading.executable.find(".app/"); app != std::string_view::npos) {
            bundle = reading.executable.substr(0, app + 4);
            key = bundle;
            executableName = lastComponent(reading.executable);
        } else {
            key = reading.executable;
            executableName = lastComponent(reading.executable);
        }

        auto found = groupIndex.find(key);
        if (found == groupIndex.end()) {
            // The name follows from the key alone, so it is worked out once per group.
            const std::string_view name = reading.executable.empty() ? reading.shortName
                                          : !bundle.empty()          ? withoutExtension(lastComponent(bundle))
                                                                     : displayNameView(reading.executable);
            if (name.empty()) continue;
            AppUsage group;
            group.key = key;
            group.name = name;
            if (!bundle.empty()) group.bundlePath = std::string(bundle);
            groups.push_back(std::move(group));
            found = groupIndex.emplace(std::string(key), groups.size() - 1).first;
        }

        AppUsage& group = groups[found->second];
        group.memory += reading.residentBytes;
        group.processCount += 1;
        group.pids.push_back(id);
        // Strictly larger: of two members with equal memory the first stays the main one.
        if (reading.residentBytes > group.mainProcessMemory) {
            if (executableName.empty()) {
                group.mainProcess.reset();
            } else {
                if (!group.mainProcess) group.mainProcess.emplace();
                group.mainProcess->assign(friendlyNameView(executableName));
            }
            group.mainProcessMemory = reading.residentBytes;
        }
        if (reading.owner != user) group.ownedByUser = false;
        group.cpu += load;
    }

    // Ids come in ascending order, so the times are ready for the next sample's binary search.
    std::swap(lastCPU_, nextCPU_);
    lastDate_ = now;
    return groups;
}

}  // namespace quillmar
