/*
 * Traces a device number through the kernel's device tree to its interrupts, keeps those that have
 * fired, and gathers the processors they are routed to. forWalkOn takes these out of the calling
 * thread's allowed set and fills a Placement only when enough processors remain; when no interrupt
 * is found, the Placement stays absent. WalkerScope applies the result to a thread and puts the
 * former settings back when it ends.
 */
#include "Platform/ThreadPlacement.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::ThreadPlacement {

namespace {

namespace fs = std::filesystem;

// Trimmed first because the kernel ends its small files with a newline.
std::optional<unsigned> number(std::string_view text) { return Text::wholeNumber<unsigned>(Text::trimmed(text)); }

// A processor list as the kernel writes it: "0-3,7".
std::set<unsigned> processorList(std::string_view text) {
    std::set<unsigned> processors;
    for (std::string_view range : Text::pieces(Text::trimmed(text), ',')) {
        const size_t dash = range.find('-');
        const auto first = number(range.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : number(range.substr(dash + 1));
        // One bad range discards the whole list, so a half-understood one is never used. The
        // CPU_SETSIZE bound also keeps the loop below short and its numbers within a cpu_set_t.
        if (!first || !last || *last < *first || *last >= CPU_SETSIZE) return {};
        for (unsigned cpu = *first; cpu <= *last; ++cpu) processors.insert(cpu);
    }
    return processors;
}

// The interrupts of the hardware device behind a block device: the first folder up from the
// block device's own that lists message-signalled interrupts, or else names a wired one.
std::vector<unsigned> interruptsOf(uint64_t device) {
    std::error_code error;
    // Both paths are made canonical because the climb below compares them as text, and the block
    // device entry is a link into this tree.
    const fs::path devices = fs::canonical(SystemRoot::path(SystemRoot::Location::devices), error);
    if (error) return {};
    const std::string link = SystemRoot::path(SystemRoot::Location::blockDeviceLinks) + "/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
    fs::path folder = fs::canonical(link, error);
    if (error) return {};
    // The trailing slash ends the climb at the device tree's root, and keeps a folder whose name
    // merely begins the same from matching.
    const std::string inside = devices.string() + "/";
    for (; folder.string().starts_with(inside); folder = folder.parent_path()) {
        std::vector<unsigned> interrupts;
        // Never the throwing increment: this runs on a walker thread.
        for (fs::directory_iterator entry(folder / "msi_irqs", error), end; !error && entry != end; entry.increment(error)) {
            if (const auto irq = number(entry->path().filename().string())) interrupts.push_back(*irq);
        }
        if (!interrupts.empty()) return interrupts;
        if (const auto wired = readSmallFile(folder / "irq", 64)) {
            // A 0 here means no wired interrupt, so the climb goes on to the parent.
            if (const auto irq = number(*wired); irq && *irq > 0) return {*irq};
        }
    }
    return {};
}

// One count above zero on any processor is enough; an unreadable file counts as never fired.
bool hasFired(unsigned irq) {
    const auto counts = readSmallFile(SystemRoot::path(SystemRoot::Location::interruptCounts) + "/" + std::to_string(irq) + "/per_cpu_count");
    if (!counts) return false;
    for (std::string_view count : Text::pieces(Text::trimmed(*counts), ',')) {
        if (const auto n = number(count); n && *n > 0) return true;
    }
    return false;
}

// On failure the set is empty, which processorsAvoiding answers with absent.
std::set<unsigned> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<unsigned> processors;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) processors.insert(cpu);
    }
    return processors;
}

}  // namespace

std::set<unsigned> interruptProcessorsOf(uint64_t device) {
    std::set<unsigned> processors;
    for (unsigned irq : interruptsOf(device)) {
        if (!hasFired(irq)) continue;  // a configuration or spare queue's, which never takes a read
        const std::string settings = SystemRoot::path(SystemRoot::Location::interruptRouting) + "/" + std::to_string(irq);
        auto routed = readSmallFile(settings + "/effective_affinity_list", 4096);
        // The effective list names where the interrupt really goes; the fallback names where it
        // may go, which can be wider.
        if (!routed) routed = readSmallFile(settings + "/smp_affinity_list", 4096);
        if (routed) processors.merge(processorList(*routed));
    }
    return processors;
}

std::optional<std::set<unsigned>> processorsAvoiding(const std::set<unsigned>& allowed,
                                                     const std::set<unsigned>& interruptProcessors) {
    std::set<unsigned> kept;
    for (unsigned cpu : allowed) {
        if (!interruptProcessors.contains(cpu)) kept.insert(cpu);
    }
    // Absent when nothing was taken out, or too much. Of 8 processors, losing 2 leaves 6 (24
    // against 24) and is accepted; losing 3 leaves 5 (20 against 24) and is not. Multiplying
    // avoids the rounding of a division.
    if (kept.size() == allowed.size() || kept.size() < 2 || kept.size() * 4 < allowed.size() * 3) return std::nullopt;
    return kept;
}

// Starts from the calling thread's own mask, so a call made after keepTo on that thread sees the
// narrowed one.
Placement forWalkOn(uint64_t device) {
    Placement placement;
    const auto kept = processorsAvoiding(allowedProcessors(), interruptProcessorsOf(device));
    if (!kept) return placement;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu : *kept) CPU_SET(cpu, &set);
    placement.processors = set;
    return placement;
}

uint64_t blocksReadByThisThread() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_inblock);
}

WalkerScope::WalkerScope() {
    const pthread_t self = pthread_self();
    int policy = 0;
    // Only a thread under the ordinary policy is changed; formerPolicy_ stays -1 otherwise, and
    // the destructor then leaves the policy alone.
    if (pthread_getschedparam(self, &policy, &formerParameter_) == 0 && policy == SCHED_OTHER) {
        const sched_param batch{};
        if (pthread_setschedparam(self, SCHED_BATCH, &batch) == 0) formerPolicy_ = policy;
    }
}

void WalkerScope::keepTo(const Placement& placement) {
    if (!placement.processors) return;
    const pthread_t self = pthread_self();
    cpu_set_t former;
    if (pthread_getaffinity_np(self, sizeof former, &former) != 0) return;
    // The former mask is stored only at the first success, so a second keepTo cannot replace the
    // thread's original processors with the narrowed ones.
    if (pthread_setaffinity_np(self, sizeof *placement.processors, &*placement.processors) == 0 && !formerProcessors_)
        formerProcessors_ = former;
}

// Acts on the thread that runs it, so the scope must end on the thread that made it.
WalkerScope::~WalkerScope() {
    const pthread_t self = pthread_self();
    if (formerProcessors_) pthread_setaffinity_np(self, sizeof *formerProcessors_, &*formerProcessors_);
    if (formerPolicy_ >= 0) pthread_setschedparam(self, formerPolicy_, &formerParameter_);
}

}  // namespace quillmar::Platform::ThreadPlacement
