#include "LiveSync.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "AppModel.h"
#include "Background.h"
#include "Paths.h"
#include "Pruning.h"

namespace quillmar::app {

// --- The watcher -----------------------------------------------------------------------------

namespace {
// What a change of a folder's entries looks like; file contents are of no interest here.
constexpr uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A share of the kernel's per-user limit, which every program of the user draws from.
size_t defaultBudget() {
    size_t limit = 8192;
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
    return std::clamp<size_t>(limit / 2, 64, 8192);
}
}  // namespace

LiveSync::LiveSync(AppModel& model, QObject* parent) : QObject(parent), model_(&model), budget_(defaultBudget()) {
    batch_.setSingleShot(true);
    batch_.setInterval(batchMilliseconds);
    connect(&batch_, &QTimer::timeout, this, &LiveSync::flush);
    disk_.setInterval(diskMilliseconds);
    connect(&disk_, &QTimer::timeout, this, [this] {
        if (model_) model_->refreshDiskOnly();
    });
    // Watch changes are gathered, so a burst of prunes reworks the watches once.
    watchRefresh_.setSingleShot(true);
    watchRefresh_.setInterval(0);
    connect(&watchRefresh_, &QTimer::timeout, this, [this] {
        if (!running() || !model_) return;
        std::vector<std::string> wanted = baseFolders();
        std::unordered_set<std::string> seen(wanted.begin(), wanted.end());
        // The folder of each shown path and its ancestors: a deleted or renamed ancestor at any
        // level shows as an event in the folder above it.
        for (const std::string& path : model_->trackedPaths()) {
            for (std::string folder = Paths::parent(path); folder.size() > 1; folder = Paths::parent(folder)) {
                if (!seen.insert(folder).second) break;
                wanted.push_back(folder);
            }
        }
        overBudget_ = wanted.size() > budget_;
        if (overBudget_) wanted.resize(budget_);
        const std::unordered_set<std::string> keep(wanted.begin(), wanted.end());
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            ::inotify_rm_watch(fd_, it->second);
            folders_.erase(it->second);
            it = watches_.erase(it);
        }
        for (const std::string& folder : wanted)
            if (!watches_.count(folder)) addWatch(folder);
    });
}

LiveSync::~LiveSync() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> LiveSync::baseFolders() const {
    std::vector<std::string> folders{Paths::home()};
    if (!model_) return folders;
    for (const FeatureModel* feature : model_->features())
        for (const std::string& folder : feature->watchedFolders())
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    return folders;
}

bool LiveSync::start() {
    if (running()) return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LiveSync::readEvents);
    watchRefresh_.start();
    disk_.start();
    return true;
}

void LiveSync::refreshWatches() { watchRefresh_.start(); }

void LiveSync::addWatch(const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), watchedEvents);
    if (wd < 0) {
        // The kernel's limit is reached: what is not watched can change unseen.
        if (errno == ENOSPC) overBudget_ = true;
        return;
    }
    // Two paths of one folder (a link) share a descriptor: keep the later name.
    if (auto old = folders_.find(wd); old != folders_.end()) watches_.erase(old->second);
    folders_[wd] = folder;
    watches_[folder] = wd;
}

void LiveSync::readEvents() {
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                received({}, true);
                continue;
            }
            const auto folder = folders_.find(event->wd);
            if (folder == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {
                // The folder went (or was unwatched): watch what is there now.
                watches_.erase(folder->second);
                folders_.erase(folder);
                refreshWatches();
                continue;
            }
            std::string path = folder->second;
            if (event->len > 0 && event->name[0] != '\0') path = Paths::join(path, event->name);
            received(std::move(path), overBudget_);
        }
    }
}

void LiveSync::received(std::string path, bool mustCheckAll) {
    path.resize(Paths::withoutTrailingSlashes(path).size());
    if (!path.empty()) pending_.insert(std::move(path));
    mustCheckAll_ = mustCheckAll_ || mustCheckAll;
    if (!batch_.isActive()) batch_.start();
}

void LiveSync::flush() {
    auto touched = std::exchange(pending_, {});
    const bool all = std::exchange(mustCheckAll_, false);
    if (!model_ || (touched.empty() && !all)) return;
    model_->revalidate(all ? std::nullopt : std::optional(std::move(touched)), [this] { refreshWatches(); });
}

}  // namespace quillmar::app
