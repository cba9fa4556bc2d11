// Live sync: keeps what the app shows true to the disk without rescanning. One inotify instance
// watches the home folder, the folders the feature models ask for (the application folders, the
// quarantine folder) and the folders that hold the paths the app shows (and their ancestors);
// changed paths are collected for 0.6 s and then the central model rechecks only the shown
// paths related to them. A 10 s loop refreshes the home volume's figures.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillmar::app {

class AppModel;

class LiveSync final : public QObject {
    Q_OBJECT
public:
    explicit LiveSync(AppModel& model, QObject* parent = nullptr);
    ~LiveSync() override;

    // Starts watching and the disk loop; a second call does nothing. False when inotify could
    // not be set up (then neither runs, and only activation rechecks keep the lists true).
    bool start();
    bool running() const { return fd_ >= 0; }

    // The folders watched whatever the app shows: the home folder and the folders each feature
    // model asks for.
    std::vector<std::string> baseFolders() const;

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
