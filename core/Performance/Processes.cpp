#include "Performance/Processes.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/ProcessTable.h"
#include "Platform/SystemRoot.h"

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

// Programs that run a script named on their command line: grouped by program alone, every
// Python program would be one row, and quitting one would end them all.
bool isInterpreter(std::string_view name) {
    for (const std::string_view family : {"python", "pypy", "perl", "ruby", "php", "lua", "tclsh"})
        if (name.starts_with(family)) {
            const std::string_view version = name.substr(family.size());
            if (std::all_of(version.begin(), version.end(), [](char c) { return isDigit(c) || c == '.'; })) return true;
        }
    for (const std::string_view shell : {"node", "nodejs", "bash", "sh", "dash", "zsh", "ksh", "mksh", "fish", "Rscript",
                                         "julia", "gjs", "wish", "osascript"})
        if (name == shell) return true;
    return false;
}

// The script argument as a view into the command line.
std::string_view scriptView(std::string_view executable, std::string_view commandLine) {
    if (!isInterpreter(lastComponent(executable))) return {};
    bool program = true;
    while (!commandLine.empty()) {
        const size_t end = commandLine.find('\0');
        const std::string_view argument = commandLine.substr(0, end);
        commandLine = end == std::string_view::npos ? std::string_view() : commandLine.substr(end + 1);
        if (std::exchange(program, false)) continue;
        if (!argument.empty() && argument.front() != '-') return argument;
    }
    return {};
}

// Undoes systemd's escapes ("\x2d" for "-") into `out`.
void unescapeUnitName(std::string_view text, std::string& out) {
    out.clear();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' && hex(text[at + 2]) >= 0 &&
            hex(text[at + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(text[at + 2]) * 16 + hex(text[at + 3])));
            at += 3;
        } else {
            out.push_back(text[at]);
        }
    }
}

// The application id of a cgroup path into `out` (empty when the last folder is no app's unit).
// Dashes inside the id are escaped, so the launcher and the random part split off at "-".
void applicationIDOf(std::string_view cgroupPath, std::string& out) {
    out.clear();
    std::string_view unit = lastComponent(cgroupPath);
    if (!unit.starts_with("app-")) return;
    unit.remove_prefix(4);
    if (unit.ends_with(".scope")) {
        unit.remove_suffix(6);
        const size_t random = unit.rfind('-');
        if (random == std::string_view::npos) return;
        unit = unit.substr(0, random);
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        unit = unit.substr(0, unit.find('@'));
    } else {
        return;
    }
    const size_t launcher = unit.rfind('-');
    if (launcher != std::string_view::npos) unit.remove_prefix(launcher + 1);
    unescapeUnitName(unit, out);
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

std::vector<Platform::ProcessIdentity> AppUsage::identities() const {
    std::vector<Platform::ProcessIdentity> out;
    for (const Member& member : members) {
        if (member.executable < 0 || static_cast<size_t>(member.executable) >= executables.size()) continue;
        out.push_back({member.pid, member.startTicks, executables[static_cast<size_t>(member.executable)]});
    }
    return out;
}

ProcessSampler::ProcessSampler(std::string root)
    : table_(std::make_unique<Platform::ProcessTable>(root)), root_(std::move(root)) {}

std::string ProcessSampler::applicationID(std::string_view cgroupPath) {
    std::string id;
    applicationIDOf(cgroupPath, id);
    return id;
}

std::string ProcessSampler::script(std::string_view executable, std::string_view commandLine) {
    return std::string(scriptView(executable, commandLine));
}

const std::string& ProcessSampler::applicationName(std::string_view id) {
    if (const auto known = applicationNames_.find(id); known != applicationNames_.end()) return known->second;
    std::string name(friendlyNameView(id));
    // The user's own entries first, as the desktop reads them.
    const std::string file = std::string(id) + ".desktop";
    const std::vector<std::string> folders{
        Paths::inUserFolder(Paths::UserFolder::data, "applications"),
        Paths::inUserFolder(Paths::UserFolder::data, "flatpak/exports/share/applications"),
        std::string(SystemRoot::Location::flatpakApplicationEntries),
        std::string(SystemRoot::Location::localApplicationEntries),
        std::string(SystemRoot::Location::applicationEntries)};
    for (const auto& folder : folders) {
        const auto entries = Platform::KeyFile::read(root_ + folder + "/" + file);
        if (!entries) continue;
        if (auto shown = Platform::KeyFile::value(*entries, "Desktop Entry", "Name"); shown && !shown->empty())
            name = std::move(*shown);
        break;
    }
    return applicationNames_.emplace(std::string(id), std::move(name)).first->second;
}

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
    placed_.clear();
    Platform::ProcessReading reading;
    for (const int32_t id : ids_) {
        if (id <= 0 || !table_->read(id, reading)) continue;
        Seen entry{id, reading.cpuNanoseconds, reading.startTicks};

        double load = 0;
        const auto old = std::lower_bound(lastCPU_.begin(), lastCPU_.end(), id,
                                          [](const Seen& seen, int32_t pid) { return seen.pid < pid; });
        // Another start time, or a time lower than before, means the id now belongs to another process.
        if (old != lastCPU_.end() && old->pid == id && old->startTicks == reading.startTicks) {
            if (elapsed > 0 && reading.cpuNanoseconds >= old->cpuNanoseconds)
                load = static_cast<double>(reading.cpuNanoseconds - old->cpuNanoseconds) / 1e9 / elapsed;
            entry.rolledResident = old->rolledResident;
            entry.rolledProportional = old->rolledProportional;
            entry.rolledAt = old->rolledAt;
        }
        nextCPU_.push_back(entry);

        // The group: the outermost app bundle; else the app the desktop started, for a process
        // not on a terminal; else the program with its script; else the kernel's name.
        std::string_view key;
        std::string_view bundle;
        std::string_view executableName;
        std::string_view scriptName;
        bool application = false;
        if (reading.executable.empty()) {
            key_.assign("proc:").append(reading.shortName);
            key = key_;
        } else if (const size_t app = reading.executable.find(".app/"); app != std::string_view::npos) {
            bundle = reading.executable.substr(0, app + 4);
            key = bundle;
            executableName = lastComponent(reading.executable);
        } else {
            executableName = lastComponent(reading.executable);
            // Only the user's own processes are looked up: the desktop starts apps in the user's
            // session, and the cgroup costs one more read per process.
            if (reading.terminal == 0 && reading.owner == user) applicationIDOf(table_->cgroup(id), id_);
            else id_.clear();
            if (!id_.empty()) {
                application = true;
                key_.assign("app:").append(id_);
                key = key_;
            } else if (isInterpreter(executableName)) {
                // The executable's text is the table's until its next read; the command line and
                // working folder are read into buffers of their own.
                const std::string_view script = scriptView(reading.executable, table_->commandLine(id));
                key_.assign(reading.executable);
                if (!script.empty()) {
                    key_.push_back(' ');
                    // A relative script is found from the working folder; code given inline is not.
                    if (script.front() != '/' && script.find_first_of(" \n") == std::string_view::npos) {
                        if (const std::string_view folder = table_->workingFolder(id); !folder.empty())
                            key_.append(folder).push_back('/');
                    }
                    const size_t at = key_.size();
                    key_.append(script);
                    scriptName = std::string_view(key_).substr(at);
                }
                key = key_;
            } else {
                key = reading.executable;
            }
        }

        auto found = groupIndex.find(key);
        if (found == groupIndex.end()) {
            // The name follows from the key alone, so it is worked out once per group.
            std::string_view name = reading.executable.empty() ? reading.shortName
                                    : !bundle.empty()          ? withoutExtension(lastComponent(bundle))
                                    : application              ? std::string_view(applicationName(id_))
                                                               : displayNameView(reading.executable);
            // A script names its row by its file (hog.py), unless it is code given inline.
            if (!scriptName.empty() && scriptName.find_first_of(" \n") == std::string_view::npos &&
                !lastComponent(scriptName).empty())
                name = lastComponent(scriptName);
            if (name.empty()) continue;
            AppUsage group;
            group.key = key;
            group.name = name;
            if (!bundle.empty()) group.bundlePath = std::string(bundle);
            groups.push_back(std::move(group));
            found = groupIndex.emplace(std::string(key), groups.size() - 1).first;
        }

        AppUsage& group = groups[found->second];
        group.processCount += 1;
        AppUsage::Member member{id, reading.startTicks, -1};
        if (!reading.executable.empty()) {
            const auto known = std::find(group.executables.begin(), group.executables.end(), reading.executable);
            member.executable = static_cast<int32_t>(known - group.executables.begin());
            if (known == group.executables.end()) group.executables.emplace_back(reading.executable);
        }
        placed_.push_back({found->second, member, reading.residentBytes, 0, nextCPU_.size() - 1});
        if (reading.owner != user) group.ownedByUser = false;
        group.cpu += load;
    }

    readFootprints();

    // Every group's size is known now, so its lists are made once, in listing order.
    for (AppUsage& group : groups) {
        group.pids.reserve(static_cast<size_t>(group.processCount));
        group.members.reserve(static_cast<size_t>(group.processCount));
    }
    for (const Placed& placed : placed_) {
        AppUsage& group = groups[placed.group];
        group.pids.push_back(placed.member.pid);
        group.members.push_back(placed.member);
        group.memory += placed.footprint;
        // Strictly larger: of two members with equal memory the first stays the main one.
        if (placed.footprint > group.mainProcessMemory) {
            if (placed.member.executable < 0) {
                group.mainProcess.reset();
            } else {
                const std::string& executable = group.executables[static_cast<size_t>(placed.member.executable)];
                if (!group.mainProcess) group.mainProcess.emplace();
                group.mainProcess->assign(friendlyNameView(lastComponent(executable)));
            }
            group.mainProcessMemory = placed.footprint;
        }
    }

    // Ids come in ascending order, so the times are ready for the next sample's binary search.
    std::swap(lastCPU_, nextCPU_);
    lastDate_ = now;
    ++sampleNumber_;
    return groups;
}

namespace {

// A footprint is the proportional set: a library mapped by forty processes counts a fortieth in
// each, so an app's sum is what it holds, not its shared pages again and again. The kernel works
// it out by walking every resident page of the process, which for a large one costs far more than
// the rest of a sample (a tenth of a second for a few hundred MiB on a busy machine). So a sample
// walks at most this much resident memory, largest processes first, those never read before
// ahead of the rest; between reads a process's footprint follows its resident set at the share
// last read.
constexpr uint64_t rollupBudgetBytes = 64ull << 20;
// Samples after which a process's share is read again (a minute at the screen's pace).
constexpr uint32_t rollupRefreshSamples = 30;

}  // namespace

void ProcessSampler::readFootprints() {
    rollupOrder_.clear();
    for (size_t index = 0; index < placed_.size(); ++index) {
        Placed& placed = placed_[index];
        const Seen& seen = nextCPU_[placed.seen];
        // A process without resident pages has nothing to walk.
        if (seen.rolledResident == 0 || placed.resident == 0) placed.footprint = placed.resident;
        else if (placed.resident == seen.rolledResident) placed.footprint = seen.rolledProportional;
        else
            placed.footprint = static_cast<uint64_t>(static_cast<double>(seen.rolledProportional) *
                                                     static_cast<double>(placed.resident) /
                                                     static_cast<double>(seen.rolledResident));
        if (placed.resident > 0 && (seen.rolledResident == 0 || sampleNumber_ - seen.rolledAt >= rollupRefreshSamples))
            rollupOrder_.push_back(index);
    }
    std::sort(rollupOrder_.begin(), rollupOrder_.end(), [&](size_t a, size_t b) {
        const bool aNew = nextCPU_[placed_[a].seen].rolledResident == 0;
        const bool bNew = nextCPU_[placed_[b].seen].rolledResident == 0;
        if (aNew != bNew) return aNew;
        return placed_[a].resident > placed_[b].resident;
    });
    uint64_t walked = 0;
    for (const size_t index : rollupOrder_) {
        Placed& placed = placed_[index];
        // The first one is read whatever its size, so the largest process is never left out.
        if (walked > 0 && walked + placed.resident > rollupBudgetBytes) continue;
        walked += placed.resident;
        Seen& seen = nextCPU_[placed.seen];
        // The resident set stands in where the kernel does not show the rollup (another user's
        // process), asked again at the next refresh.
        placed.footprint = table_->proportionalBytes(placed.member.pid).value_or(placed.resident);
        seen.rolledResident = placed.resident;
        seen.rolledProportional = placed.footprint;
        seen.rolledAt = sampleNumber_;
    }
}

}  // namespace quillmar
