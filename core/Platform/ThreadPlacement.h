// Where and how the threads of a long walk run. A cold walk is a stream of small disk reads that
// finish in interrupts; on a disk whose completions all arrive on one or two processors, walkers
// running there are interrupted at every completion and the threads they wake crowd onto that
// processor. So a walker runs as batch work, which never preempts another thread when it wakes,
// and once it finds itself reading from the disk it keeps off the processors taking the disk's
// interrupts, where that leaves most of the machine to it. A warm walk reads nothing and keeps
// every processor.
#pragma once

#include <sched.h>

#include <cstdint>
#include <optional>
#include <set>

namespace quillmar::Platform::ThreadPlacement {

// The processors that take the completion interrupts of the disk holding the file system with
// device number `device` (st_dev), as the kernel routes them now: only interrupts that have fired
// at least once count. Empty when the disk cannot be told (a virtual or network file system, a
// device without its own interrupts, no kernel tables).
std::set<unsigned> interruptProcessorsOf(uint64_t device);

// Which processors the walkers keep to: those of `allowed` that are not in `interruptProcessors`,
// when avoiding them leaves at least two processors and three quarters of `allowed`; else
// absent, and the walkers run anywhere they may.
std::optional<std::set<unsigned>> processorsAvoiding(const std::set<unsigned>& allowed,
                                                     const std::set<unsigned>& interruptProcessors);

// Where the workers of a walk on the file system of `device` run; absent for anywhere.
struct Placement {
    std::optional<cpu_set_t> processors;
};
Placement forWalkOn(uint64_t device);

// Blocks of 512 bytes the calling thread has read from disks so far; a walker that sees this grow
// is waiting on the disk, and only then is keeping off its interrupts worth a processor.
uint64_t blocksReadByThisThread();

// Runs the calling thread as batch work for as long as the scope lives, and on the placement's
// processors once keepTo is called; the thread's own policy and processors come back when the
// scope ends. A setting the kernel refuses is left as it was: the walk only runs as it would have.
class WalkerScope final {
public:
    WalkerScope();
    ~WalkerScope();
    WalkerScope(const WalkerScope&) = delete;
    WalkerScope& operator=(const WalkerScope&) = delete;

    // Must be called on the thread that made the scope.
    void keepTo(const Placement& placement);

private:
    int formerPolicy_ = -1;
    sched_param formerParameter_{};
    std::optional<cpu_set_t> formerProcessors_;
};

}  // namespace quillmar::Platform::ThreadPlacement
