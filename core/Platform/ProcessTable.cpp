#include "Platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "Platform/KernelStats.h"

namespace quillmar::Platform {

namespace {

constexpr size_t largestPath = 4096;
constexpr uint64_t kernelThreadFlag = 0x00200000;  // PF_KTHREAD in the flags of /proc/PID/stat
constexpr long procMagic = 0x9fa0;                  // PROC_SUPER_MAGIC, the f_type of procfs
// Listings after which a process's owner and executable are read again even though its name and
// start did not change: a program that drops its privileges or replaces itself with one of the
// same name shows as it is within this many samples.
constexpr uint32_t refreshRounds = 8;

// Kernel clock ticks per second, the unit of utime and stime.
uint64_t ticksPerSecond() {
    static const uint64_t rate = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<uint64_t>(value) : 100;
    }();
    return rate;
}

uint64_t pageSize() {
    static const uint64_t size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<uint64_t>(value) : 4096;
    }();
    return size;
}

bool allDigits(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "PID/NAME" into `buffer`, for reads relative to the open /proc.
const char* entryPath(char (&buffer)[32], int32_t id, std::string_view name) {
    auto [end, error] = std::to_chars(buffer, buffer + 16, id);
    (void)error;
    *end++ = '/';
    std::memcpy(end, name.data(), name.size());
    end[name.size()] = '\0';
    return buffer;
}

using Kernel::nextField;

uint64_t number(std::string_view text) { return Kernel::unsignedNumber(text).value_or(0); }

}  // namespace

ProcessTable::ProcessTable(std::string root) : root_(std::move(root)) {}

bool ProcessTable::open() {
    if (folder_.valid()) return true;
    folder_ = FileDescriptor(::open((root_ + "/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) return false;
    stat_.reserve(4096);
    executable_.resize(largestPath);
    // A copied tree's files are plain files that a test may replace: an open one would go on
    // showing the old content, where the kernel's fails once its process ended.
    struct statfs system {};
    keeps_ = ::fstatfs(folder_.get(), &system) == 0 && system.f_type == procMagic;
    struct rlimit limit {};
    const rlim_t descriptors = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    keepLimit_ = static_cast<size_t>(std::min<rlim_t>(descriptors / 4, 1024));
    return true;
}

ProcessTable::Kept* ProcessTable::keptFor(int32_t id) {
    if (!keeps_) return nullptr;
    auto at = std::lower_bound(kept_.begin(), kept_.end(), id, [](const Kept& kept, int32_t other) { return kept.id < other; });
    if (at != kept_.end() && at->id == id) return &*at;
    if (kept_.size() >= keepLimit_) return nullptr;
    at = kept_.insert(at, Kept{});
    at->id = id;
    return &*at;
}

bool ProcessTable::readStat(int32_t id, Kept* kept) {
    char path[32];
    if (kept == nullptr) return Kernel::readFile(folder_.get(), entryPath(path, id, "stat"), stat_, 64 * 1024, true);
    // The line is far shorter than the buffer, so one read from the start takes it whole.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!kept->stat.valid()) {
            kept->stat = FileDescriptor(::openat(folder_.get(), entryPath(path, id, "stat"), O_RDONLY | O_NOCTTY | O_CLOEXEC));
            if (!kept->stat.valid()) return false;
            kept->known = false;  // a new file: perhaps another process under the same id
        }
        stat_.resize(stat_.capacity());
        ssize_t got;
        do {
            got = ::pread(kept->stat.get(), stat_.data(), stat_.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got > 0 && static_cast<size_t>(got) < stat_.size()) {
            stat_.resize(static_cast<size_t>(got));
            return true;
        }
        stat_.clear();
        // Its process ended (the id may have been given to a new one): opened afresh once.
        kept->stat = FileDescriptor();
    }
    return false;
}

bool ProcessTable::readOwnerAndExecutable(int32_t id, std::string_view shortName, uint64_t startTicks, Kept* kept,
                                          ProcessReading& reading) {
    auto show = [&](std::string_view executable) {
        std::memcpy(executable_.data(), executable.data(), executable.size());
        reading.executable = std::string_view(executable_.data(), executable.size());
    };
    if (kept != nullptr && kept->known && kept->startTicks == startTicks && kept->shortName == shortName &&
        round_ - kept->readInRound < refreshRounds) {
        reading.owner = kept->owner;
        show(kept->executable);
        return true;
    }
    char path[32];
    // The folder /proc/PID belongs to the process's effective user, also for processes that
    // cannot be dumped (whose files inside belong to root): the kernel keeps it so because
    // reading the owner from the status file costs far more.
    struct stat folder {};
    if (::fstatat(folder_.get(), entryPath(path, id, ""), &folder, 0) != 0) return false;  // it ended
    reading.owner = folder.st_uid;

    const ssize_t length = ::readlinkat(folder_.get(), entryPath(path, id, "exe"), executable_.data(), executable_.size());
    std::string_view executable;
    if (length > 0 && static_cast<size_t>(length) < executable_.size()) {
        executable = std::string_view(executable_.data(), static_cast<size_t>(length));
        // The kernel marks an executable replaced or removed since the start with " (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (executable.size() > deleted.size() && executable.ends_with(deleted)) executable.remove_suffix(deleted.size());
        if (!executable.starts_with('/')) executable = {};
    }
    reading.executable = executable;
    if (kept != nullptr) {
        kept->startTicks = startTicks;
        kept->shortName.assign(shortName);
        kept->executable.assign(executable);
        kept->owner = reading.owner;
        kept->readInRound = round_;
        kept->known = true;
        kept->cgroupKnown = false;
    }
    return true;
}

bool ProcessTable::listIDs(std::vector<int32_t>& ids) {
    ids.clear();
    if (!open() || ::lseek(folder_.get(), 0, SEEK_SET) != 0) return false;
    // Sized here, not on opening: a table that only reads a few processes never needs it.
    if (listing_.empty()) listing_.resize(64 * 1024);
    while (true) {
        const ssize_t got = ::getdents64(folder_.get(), listing_.data(), listing_.size());
        if (got < 0) {
            ids.clear();
            return false;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(listing_.data() + at);
            const std::string_view name(entry->d_name);
            if (allDigits(name)) {
                int32_t id = 0;
                const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
                if (error == std::errc() && id > 0) ids.push_back(id);
            }
            at += entry->d_reclen;
        }
    }
    // The kernel lists processes by id already; a copied tree may not.
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    ++round_;
    std::erase_if(kept_, [&](const Kept& kept) { return !std::binary_search(ids.begin(), ids.end(), kept.id); });
    return true;
}

bool ProcessTable::read(int32_t id, ProcessReading& reading) {
    reading = ProcessReading{};
    if (!open() || id <= 0) return false;
    Kept* kept = keptFor(id);

    // stat: "PID (NAME) STATE PPID … UTIME STIME …". The name may hold spaces and parentheses, so
    // it ends at the last ")".
    if (!readStat(id, kept)) return false;
    const std::string_view stat(stat_);
    const size_t nameStart = stat.find('(');
    const size_t nameEnd = stat.rfind(')');
    if (nameStart == std::string_view::npos || nameEnd == std::string_view::npos || nameEnd < nameStart) return false;
    reading.shortName = stat.substr(nameStart + 1, nameEnd - nameStart - 1);
    std::string_view fields = stat.substr(nameEnd + 1);
    // Fields 3 (state) to 6 come before tty_nr (7), tpgid (8) before the flags (9), and 10 to 13
    // before utime (14) and stime (15).
    for (int skipped = 3; skipped <= 6; ++skipped) nextField(fields);
    const std::string_view terminal = nextField(fields);
    nextField(fields);
    const bool kernelThread = (number(nextField(fields)) & kernelThreadFlag) != 0;
    reading.terminal = static_cast<int64_t>(number(terminal));
    for (int skipped = 10; skipped <= 13; ++skipped) nextField(fields);
    const uint64_t userTicks = number(nextField(fields));
    const uint64_t systemTicks = number(nextField(fields));
    const uint64_t ticks = userTicks + systemTicks;
    const uint64_t rate = ticksPerSecond();
    reading.cpuNanoseconds = ticks / rate * 1000000000 + ticks % rate * 1000000000 / rate;
    // Fields 16 to 21 come before starttime (22), and vsize (23) before rss (24), in pages: the
    // same count status shows as VmRSS.
    for (int skipped = 16; skipped <= 21; ++skipped) nextField(fields);
    reading.startTicks = number(nextField(fields));
    nextField(fields);
    reading.residentBytes = number(nextField(fields)) * pageSize();

    // A kernel thread runs as root and has no memory or executable of its own: two calls saved
    // for about half of the processes of a small machine.
    if (kernelThread) {
        reading.owner = 0;
        return true;
    }

    return readOwnerAndExecutable(id, reading.shortName, reading.startTicks, kept, reading);
}

std::string_view ProcessTable::cgroup(int32_t id) {
    if (!open() || id <= 0) return {};
    // A process keeps its cgroup once the desktop has placed it, which it does as it starts; it is
    // read again whenever its owner and executable are.
    Kept* kept = nullptr;
    if (keeps_) {
        const auto at = std::lower_bound(kept_.begin(), kept_.end(), id, [](const Kept& k, int32_t other) { return k.id < other; });
        if (at != kept_.end() && at->id == id && at->known) kept = &*at;
    }
    if (kept != nullptr && kept->cgroupKnown) {
        extra_.assign(kept->cgroup);
        return extra_;
    }
    char path[32];
    // One read takes the whole file: the kernel writes it in one piece when the buffer holds it.
    if (!Kernel::readFile(folder_.get(), entryPath(path, id, "cgroup"), extra_, 64 * 1024, true)) return {};
    // "0::/path" in the unified hierarchy; "N:name=systemd:/path" where systemd keeps its own.
    std::string_view found;
    std::string_view text(extra_);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("0::")) {
            found = line.substr(3);
            break;
        }
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && line.substr(colon + 1).starts_with("name=systemd:"))
            found = line.substr(colon + 1 + std::string_view("name=systemd:").size());
    }
    if (kept != nullptr) {
        kept->cgroup.assign(found);
        kept->cgroupKnown = true;
    }
    return found;
}

std::string_view ProcessTable::commandLine(int32_t id) {
    extra_.clear();
    char path[32];
    if (!open() || id <= 0) return {};
    FileDescriptor file(::openat(folder_.get(), entryPath(path, id, "cmdline"), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return {};
    // The program and its first arguments are all that is needed, and they come first.
    extra_.resize(4096);
    ssize_t got = 0;
    do {
        got = ::read(file.get(), extra_.data(), extra_.size());
    } while (got < 0 && errno == EINTR);
    extra_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return extra_;
}

std::string_view ProcessTable::workingFolder(int32_t id) {
    char path[32];
    if (!open() || id <= 0) return {};
    folderPath_.resize(largestPath);
    const ssize_t length = ::readlinkat(folder_.get(), entryPath(path, id, "cwd"), folderPath_.data(), folderPath_.size());
    if (length <= 0 || static_cast<size_t>(length) >= folderPath_.size() || folderPath_.front() != '/') return {};
    return std::string_view(folderPath_.data(), static_cast<size_t>(length));
}

std::optional<uint64_t> ProcessTable::proportionalBytes(int32_t id) {
    char path[32];
    // The kernel writes the whole summary on the first read; it is a few hundred bytes.
    if (!open() || id <= 0 || !Kernel::readFile(folder_.get(), entryPath(path, id, "smaps_rollup"), rollup_, 16 * 1024, true))
        return std::nullopt;
    // "Pss:   1234 kB" on a line of its own; the header line before it names the address range.
    constexpr std::string_view label = "\nPss:";
    const size_t at = rollup_.find(label);
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(rollup_).substr(at + label.size());
    const auto kibibytes = Kernel::unsignedNumber(nextField(rest));
    if (!kibibytes || nextField(rest) != "kB") return std::nullopt;
    return *kibibytes * 1024;
}

}  // namespace quillmar::Platform
