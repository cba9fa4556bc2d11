// Every process of the machine, read from /proc with a fixed number of calls each: processor time,
// resident memory and short name from /proc/PID/stat, the owner from the owner of the folder
// /proc/PID, and the executable from the /proc/PID/exe link (kernel threads need only the stat).
// /proc/PID/status holds the same figures but costs several times more to produce, so it is not
// read. Made for sampling every few seconds: the table keeps /proc open and reuses its buffers,
// so once warm a reading allocates nothing. On the real /proc it also keeps each process's stat
// file open between readings (one read a process instead of an open, a read and a close), and
// reads its owner and executable again only when the process may have changed them: when its
// short name changes (a new program), and otherwise every few listings; the same goes for its
// cgroup.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace quillmar::Platform {

// One reading of one process. The views point into the table's buffers and stay valid until the
// table's next read.
struct ProcessReading {
    uint64_t cpuNanoseconds = 0;  // user + system time (utime + stime), clock ticks turned into ns
    // The resident set (rss of stat, VmRSS of status): the process's pages in memory now, shared
    // ones included, as `ps` shows it. Swapped-out pages are not counted. 0 for kernel threads.
    uint64_t residentBytes = 0;
    uid_t owner = 0;                // the effective user id (as the second figure of Uid: in status)
    std::string_view executable;    // the executable's path; empty when the link cannot be read
    std::string_view shortName;     // the kernel's name of the process (what /proc/PID/comm shows)
    // When the process started, in clock ticks after boot: with the id and the executable it tells
    // the process apart from a later one that was given the same id.
    uint64_t startTicks = 0;
    int64_t terminal = 0;           // the controlling terminal's device number; 0 for none
};

class ProcessTable final {
public:
    // `root` stands for "/" (empty for the real system): the table reads ROOT/proc.
    explicit ProcessTable(std::string root = {});

    // Fills `ids` with the process ids in /proc, in ascending order. False (and `ids` empty) when
    // /proc cannot be read. Each listing starts a new round of readings: what the table keeps of
    // processes no longer listed is let go.
    bool listIDs(std::vector<int32_t>& ids);

    // Reads one process; false when it cannot be read (it ended, or its stat is unreadable).
    // Only the executable may be missing from a reading that succeeds.
    bool read(int32_t id, ProcessReading& reading);

    // The process's cgroup path in the unified hierarchy (the "0::" line of /proc/PID/cgroup, else
    // the systemd line of an older layout); empty when it cannot be read. Valid until the next call.
    std::string_view cgroup(int32_t id);
    // The process's arguments, program first, each ended by a NUL byte as the kernel keeps them;
    // only the first 4 KiB are read. Empty when unreadable. Valid until the next call.
    std::string_view commandLine(int32_t id);
    // The process's working folder; empty when it cannot be read. Valid until the next call.
    std::string_view workingFolder(int32_t id);
    // The process's proportional set size in bytes: every page it maps counted as its share among
    // the processes that map it (Pss of /proc/PID/smaps_rollup), so shared libraries are not
    // counted again in every process. Absent when the file cannot be read: another user's
    // process (the kernel shows it only to whoever may trace the process), a kernel thread, or a
    // kernel older than 4.14. Costs a walk of the process's memory map, far more than read().
    std::optional<uint64_t> proportionalBytes(int32_t id);

private:
    // What is kept of one process between readings.
    struct Kept {
        int32_t id = 0;
        FileDescriptor stat;  // its /proc/ID/stat; reading it after the process ended fails
        uint64_t startTicks = 0;
        std::string shortName;   // at the last read of owner and executable
        std::string executable;  // empty when the link could not be read
        uid_t owner = 0;
        std::string cgroup;        // the cgroup path, once asked for after that read
        uint32_t readInRound = 0;  // listing round of that read
        bool known = false;        // owner and executable were read
        bool cgroupKnown = false;
    };

    bool open();
    Kept* keptFor(int32_t id);
    bool readStat(int32_t id, Kept* kept);
    bool readOwnerAndExecutable(int32_t id, std::string_view shortName, uint64_t startTicks, Kept* kept,
                                ProcessReading& reading);

    std::string root_;
    FileDescriptor folder_;  // ROOT/proc, kept open
    bool keeps_ = false;     // folder_ is the kernel's own /proc, whose files can be kept open
    size_t keepLimit_ = 0;   // processes kept at most, so descriptors are left for everything else
    uint32_t round_ = 0;
    std::vector<Kept> kept_;  // by id
    std::vector<char> listing_;
    std::string stat_;
    std::string executable_;
    std::string extra_;       // the last cgroup or command line read
    std::string rollup_;      // the last smaps_rollup read
    std::string folderPath_;  // the last working folder read
};

}  // namespace quillmar::Platform
