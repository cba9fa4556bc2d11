// Core services for app tests whose long jobs finish when the test says so.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "AppModel.h"
#include "AppsFeature.h"
#include "Cleaning/Executor.h"
#include "CloudFeature.h"
#include "ClutterFeature.h"
#include "CoreServices.h"
#include "DiskSpace.h"
#include "PerformanceFeature.h"
#include "ProtectionFeature.h"

namespace quillmar::app::testing {

// Blocks the pool threads that wait on it until opened; stays open afterwards.
class Gate final {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A clean item that deletes its own path.
inline CleanItem item(const std::string& path, Category category, Tier tier, uint64_t size) {
    return CleanItem::create({.title = path, .category = category, .path = path, .size = size, .tier = tier,
                              .action = CleanAction{CleanAction::Delete{{path}}}});
}

// An executor whose removals end when the test releases them, counting how many run at once.
class FakeExecutor final {
public:
    bool hold = false;                // removals wait to be released
    bool real = false;                // the real executor removes, for tests on fixture folders
    std::set<std::string> failing;    // ids whose removal fails

    ActionResult perform(const CleanItem& item) {
        if (real) return Executor::perform(item);
        std::unique_lock lock(mutex_);
        started_.push_back(item.id);
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold || released_.count(item.id); });
        --inFlight_;
        const bool ok = !failing.count(item.id);
        return ActionResult{item.id, item.title, item.category, ok ? item.size : 0, ok,
                            ok ? std::nullopt : std::optional<std::string>("It failed."), Date{}};
    }
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        released_.insert(id);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        hold = false;
        changed_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int maxInFlight() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> released_;
    std::vector<std::string> started_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

struct FakeCore {
    FakeExecutor executor;
    Gate scanGate;
    Gate mapGate;
    Gate auditGate;
    Gate appsGate;
    Gate performanceGate;
    ScanReport report;
    int64_t scanFiles = 5;
    int64_t mapFiles = 7;
    bool cancelMap = false;
    DiskSpace disk{1000, 500};
    std::atomic<int> scans{0};
    std::atomic<int> mapScans{0};
    std::atomic<int> audits{0};
    std::atomic<int> appReads{0};
    std::atomic<int> performanceRefreshes{0};
    std::mutex seenMutex;
    Scan::Options seenOptions;
    std::string seenMapRoot;

    CoreServices services() {
        CoreServices services;
        services.scan = [this](const Scan::Options& options, WalkProgress* progress) {
            ++scans;
            {
                std::lock_guard lock(seenMutex);
                seenOptions = options;
            }
            progress->add(scanFiles, 0, "/");
            scanGate.wait();
            return report;
        };
        services.mapScan = [this](const std::string& root, uint64_t, WalkProgress* progress) {
            ++mapScans;
            {
                std::lock_guard lock(seenMutex);
                seenMapRoot = root;
            }
            progress->add(mapFiles, 0, root);
            if (cancelMap) progress->cancel();
            mapGate.wait();
            return FileNode::make(root, true, 0, {}, mapFiles, 0);
        };
        services.perform = [this](const CleanItem& item) { return executor.perform(item); };
        services.diskSpace = [this](const std::string&) { return disk; };
        services.volumeName = [](const std::string&) { return std::optional<std::string>("Fixture Disk"); };
        services.defaultRoots = [] { return std::vector<std::string>{"/default/root"}; };
        services.fullDiskAccess = [] { return true; };
        services.sampling = sampling;
        return services;
    }

    // The system-load samplers, when a test gives its own (over a fake system root).
    std::shared_ptr<SharedSampling> sampling;

    // The feature models, registered as the app does (every feature of the model's sections, in
    // their care order), those below with work that ends when the test says so.
    void registerFeatures(AppModel& model) {
        // The quarantine and the stored state are the fixture home's; no engine can scan.
        ProtectionServices protection = ProtectionServices::standard();
        protection.audit = [this](bool) {
            ++audits;
            auditGate.wait();
            return std::vector<PersistenceItem>{};
        };
        protection.yaraInstalled = [] { return false; };
        protection.clamReady = [] { return false; };
        AppsServices apps = AppsServices::none();
        apps.inventory = [this] {
            ++appReads;
            appsGate.wait();
            return std::vector<InstalledApp>{};
        };
        PerformanceServices performance;
        performance.launchItems = [this] {
            ++performanceRefreshes;
            performanceGate.wait();
            return std::vector<LaunchItem>{};
        };
        model.registerFeatures([&](const SectionDescriptor& row, AppModel& on) -> std::unique_ptr<FeatureModel> {
            if (row.section == ProtectionFeature::section)
                return std::make_unique<ProtectionModel>(std::move(protection), on.defaults());
            if (row.section == AppsFeature::section) return std::make_unique<AppsModel>(std::move(apps));
            if (row.section == PerformanceFeature::section)
                return std::make_unique<PerformanceModel>(std::move(performance), on.defaults(), &on.liveLoad());
            if (row.section == ClutterFeature::section) return std::make_unique<ClutterModel>(ClutterServices{});
            if (row.section == CloudFeature::section) return std::make_unique<CloudModel>(CloudServices{});
            return nullptr;
        });
    }

    // Lets every job finish, so no pool thread stays blocked at the end of a test.
    void openAll() {
        executor.releaseAll();
        scanGate.open();
        mapGate.open();
        auditGate.open();
        appsGate.open();
        performanceGate.open();
    }
};

}  // namespace quillmar::app::testing
