// The Performance section's state and the live figures of the tray popover: the latest
// whole-system sample with short processor and memory histories, the apps that use the most
// memory, the start-up items, the local snapshots, the maintenance routines' running state and
// outcomes, the weekly scan's switch, and the Home card's line. Sampling runs only while some
// view asks for it (each view is one client; the samplers are shared and dropped with the last
// client). Main thread only; slow work runs on the pool and comes back here.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FeatureModel.h"
#include "Performance/Maintenance.h"
#include "Performance/Processes.h"
#include "Performance/Routines.h"
#include "Performance/SharedSampling.h"
#include "Performance/Startup.h"
#include "Performance/SystemStats.h"

namespace quillmar::app {

class UserDefaults;

// What the model asks of the core and the system, as replaceable functions: the app uses
// `standard()`, tests put in fakes. Those marked "pool" run on a pool thread.
struct PerformanceServices {
    std::shared_ptr<SharedSampling> sampling;                       // samples on the pool
    std::function<std::vector<LaunchItem>()> launchItems;           // pool
    std::function<Startup::LoginItemsResult()> loginItems;          // pool
    std::function<int()> localSnapshotCount;                        // pool
    std::function<MemoryPressure()> pressure;                       // main thread, cheap
    std::function<ChildResult(const LaunchItem&, bool on)> switchLaunchItem;  // pool
    std::function<ChildResult(const Startup::LoginItem&)> removeLoginItem;    // pool
    std::function<ChildResult(const MaintenanceTask&)> runTask;     // pool
    // The weekly scan: its state and why it cannot be used (both cheap, main thread), and the
    // switch (pool).
    std::function<ScheduledScan::State()> scheduledScanState;
    std::function<std::optional<std::string>()> scheduledScanUnavailable;
    std::function<ChildResult(bool on)> switchScheduledScan;
    std::function<std::optional<ScheduledScan::Summary>()> lastScanResult;
    // Sends a signal to one process, only while it is still the process the sample saw (same id,
    // start time and executable); the result is not looked at.
    std::function<void(const Platform::ProcessIdentity& process, int signal)> sendSignal;
    std::function<Date()> now;
    int32_t ownPid = 0;

    // The real system; `tool` is the command-line tool the weekly scan runs (by default the one
    // beside the app's program).
    static PerformanceServices standard(std::string tool);
    static PerformanceServices standard();
    // Every function left empty does nothing and reports nothing found (the sampler still reads
    // the real system, which only reads).
    void fillInert();
};

class PerformanceModel final : public FeatureModel {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(int samplingClients READ samplingClients NOTIFY samplingClientsChanged)
public:
    PerformanceModel(PerformanceServices services, UserDefaults& defaults, QObject* parent = nullptr);
    ~PerformanceModel() override;

    static constexpr size_t historyLength = 60;
    static constexpr size_t topAppsLength = 10;
    static constexpr uint64_t bigWithoutBundle = 314572800;  // 300 MiB
    static constexpr std::chrono::milliseconds interval{2000};

    // --- Sampling ------------------------------------------------------------------------------
    // A view starts sampling (every `interval`, the first sample at once) and stops again; the
    // ids keep the clients apart. `processes`: the view wants the memory hogs as well.
    int startSampling(bool processes);
    void stopSampling(int client);
    int samplingClients() const;
    bool hasProcessSampler() const { return services_.sampling->hasProcessSampler(); }
    // Stores one sample as a finished sampling step does.
    void applySample(const SharedSampling::Sample& sample);

    const std::optional<SystemSnapshot>& snapshot() const { return snapshot_; }
    const std::vector<double>& cpuHistory() const { return cpuHistory_; }
    const std::vector<double>& memoryHistory() const { return memoryHistory_; }
    const std::vector<AppUsage>& topApps() const { return topApps_; }
    // True once a sample with per-app figures has been stored: from then on an empty `topApps`
    // means that no app uses much memory, not that the figures are still coming.
    bool appsSampled() const { return appsSampled_; }

    // --- Memory hogs ---------------------------------------------------------------------------
    // The process of the running app an entry stands for. This platform has no running-app
    // objects to ask to terminate, so every entry is stopped through signals.
    std::optional<int32_t> runningApp(const AppUsage&) const { return std::nullopt; }
    bool canQuit(const AppUsage& usage) const;
    // The quit (SIGTERM) and force quit (SIGKILL) routines: signal the entry's processes (never
    // this program's own, and each only while it is still the process the sample saw) and drop
    // its row until a sample brings it back.
    void quit(const AppUsage& usage, bool force);
    int32_t ownPid() const { return services_.ownPid; }

    // --- Start-up items, snapshots, Home --------------------------------------------------------
    void refresh(std::function<void()> done = {});
    bool loaded() const { return loaded_; }
    const std::vector<LaunchItem>& launchItems() const { return launchItems_; }
    const std::vector<Startup::LoginItem>& loginItems() const { return loginItems_; }
    const std::optional<std::string>& loginItemsMessage() const { return loginItemsMessage_; }
    const std::set<std::string>& busyItems() const { return busyItems_; }
    int snapshotCount() const { return snapshotCount_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const { return QString::fromStdString(lastError_.value_or("")); }
    void setEnabled(const LaunchItem& item, bool on, std::function<void()> done = {});
    // Removes the login item whose id() it is (its file, where it has one): that row alone, also
    // when others share its name. Its id is busy meanwhile.
    void removeLoginItem(const Startup::LoginItem& item, std::function<void()> done = {});

    // --- Maintenance ---------------------------------------------------------------------------
    void run(const MaintenanceTask& task, std::function<void()> done = {});
    const std::set<std::string>& runningTasks() const { return runningTasks_; }
    const std::map<std::string, std::pair<bool, std::string>>& taskResults() const { return taskResults_; }
    std::optional<Date> lastRun(const MaintenanceTask& task) const;
    Date now() const { return services_.now(); }

    // --- Weekly scan ---------------------------------------------------------------------------
    ScheduledScan::State scheduledScan() const { return scheduledScan_; }
    const std::optional<std::string>& scheduledScanUnavailable() const { return scheduledScanUnavailable_; }
    void setScheduledScan(bool on, std::function<void()> done = {});
    std::optional<ScheduledScan::Summary> lastScanResult() const { return services_.lastScanResult(); }

    // --- The feature contract ------------------------------------------------------------------
    std::vector<std::string> trackedPaths() const override;
    void prune(const std::unordered_set<std::string>& gone) override;
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    // "weekly" with "on" or anything else; "figures" with a name writes the latest sample's
    // processor and memory figures, the top apps and the start-up counts as JSON beside the
    // snapshots, so a driving test can hold them against the kernel's own.
    bool debugCommand(const QString& verb, const QString& argument) override;
    // For the state report: the sampling clients, whether per-app figures and the start-up items
    // have come in, the number of top apps, and whether the memory hogs still wait for figures.
    QVariantMap debugState() const override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QString::fromStdString(homeSummary_); }
    bool homeAlert() const override { return homeAlert_; }

signals:
    void sampleChanged();
    void startupChanged();
    void maintenanceChanged();
    void scheduledScanChanged();
    void lastErrorChanged();
    void samplingClientsChanged();

private:
    struct Client {
        bool processes = false;
        bool inFlight = false;
        std::unique_ptr<QTimer> timer;
    };
    void sampleFor(int client);
    void setLastError(std::optional<std::string> error);
    void setHome(std::string summary, bool alert);
    void writeFigures(const QString& name) const;

    PerformanceServices services_;
    UserDefaults& defaults_;
    std::map<int, Client> clients_;
    int nextClient_ = 1;

    std::optional<SystemSnapshot> snapshot_;
    std::vector<double> cpuHistory_;
    std::vector<double> memoryHistory_;
    std::vector<AppUsage> topApps_;
    bool appsSampled_ = false;

    std::vector<LaunchItem> launchItems_;
    std::vector<Startup::LoginItem> loginItems_;
    std::optional<std::string> loginItemsMessage_;
    std::set<std::string> busyItems_;
    int snapshotCount_ = 0;
    std::optional<std::string> lastError_;
    std::set<std::string> runningTasks_;
    std::map<std::string, std::pair<bool, std::string>> taskResults_;
    ScheduledScan::State scheduledScan_ = ScheduledScan::State::off;
    std::optional<std::string> scheduledScanUnavailable_;
    bool loaded_ = false;
    std::string homeSummary_ = "Login items, background items, maintenance";
    bool homeAlert_ = false;
};

}  // namespace quillmar::app
