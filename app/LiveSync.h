// Live sync: keeps what the app shows true to the disk without rescanning. One inotify instance
// watches the home folder, the application folders, the quarantine folder and the folders that
// hold the paths the app shows (and their ancestors); changed paths are collected for 0.6 s and
// then the central model rechecks only the shown paths related to them. A 10 s loop refreshes
// the home volume's figures. Also the rule by which a path or an item counts as gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Model.h"

namespace quillmar::app {

class AppModel;

namespace Pruning {
// The paths whose disappearance means the item is gone: every path of a delete or trash, the
// worktree of a worktree removal, the trashed copy of a duplicate; none for an emptied folder,
// a tool run or evicted cloud files, whose files stay.
std::vector<std::string> targetPaths(const CleanAction& action);
// A path is gone when it or one of its ancestors (never "/") is in the set.
bool isGone(const std::string& path, const std::unordered_set<std::string>& gone);
// An item is gone when it has target paths and every one of them is gone.
bool isGone(const CleanItem& item, const std::unordered_set<std::string>& gone);
// Equal, or one lies inside the other ("/a/b" and "/a/bc" are not related).
bool related(std::string_view a, std::string_view b);
// Whether lstat says the path is not there. Only "no such file" and "not a folder" count: a
// path we may not look at, or one on a failing disk, is still there.
bool missing(const std::string& path);
}  // namespace Pruning

class LiveSync final : public QObject {
    Q_OBJECT
public:
    explicit LiveSync(AppModel& model, QObject* parent = nullptr);
    ~LiveSync() override;

    // Starts watching and the disk loop; a second call does nothing. False when inotify could
    // not be set up (then neither runs, and only activation rechecks keep the lists true).
    bool start();
    bool running() const { return fd_ >= 0; }

    // The application folders: their changes may change the app inventory.
    static std::vector<std::string> appFolders();
    // The folders watched whatever the app shows: the home folder, the application folders
    // outside it and the quarantine folder.
    static std::vector<std::string> baseFolders();

    // Watches the folders the tracked paths need, within the budget. Called after every change
    // of the tracked paths; cheap when nothing changed.
    void refreshWatches();
    size_t watchCount() const { return watches_.size(); }
    // Over budget (or the kernel's limit reached): not every folder is watched, so any event
    // rechecks everything.
    bool overBudget() const { return overBudget_; }

    static constexpr int batchMilliseconds = 600;
    static constexpr int diskMilliseconds = 10000;
    // Tests only: a smaller watch budget.
    void setWatchBudgetForTesting(size_t budget) { budget_ = budget; }

private:
    void readEvents();
    void received(std::string path, bool mustCheckAll);
    void flush();
    void addWatch(const std::string& folder);

    QPointer<AppModel> model_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder
    std::unordered_map<std::string, int> watches_;  // folder -> watch descriptor
    size_t budget_;
    bool overBudget_ = false;
    std::unordered_set<std::string> pending_;
    bool mustCheckAll_ = false;
    QTimer batch_;
    QTimer disk_;
    QTimer watchRefresh_;
};

}  // namespace quillmar::app
