// The applications section's state: the installed apps and their sizes, the leftovers of apps
// that are gone, the updates of the three channels, the add-ons, and the cask upgrades running
// now. It removes nothing itself: the screens turn apps, leftovers and add-ons into clean items
// for the review sheet. Its one outside action is Homebrew's cask upgrade. Main thread only;
// every field signals only on a real change.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Apps/AppInventory.h"
#include "Apps/Extensions.h"
#include "Apps/Leftovers.h"
#include "Apps/Updates.h"
#include "FeatureModel.h"
#include "Model.h"
#include "Platform/RunningApps.h"
#include "ChildProcess.h"

namespace quillmar::app {

// A process that runs from inside an app bundle.
using BundleProcess = Platform::RunningApps::App;

// What the applications section asks of the core and the system, as replaceable functions: the
// app uses `standard()`, tests put in fakes. Unless noted each may run on a pool thread.
struct AppsServices {
    std::function<std::vector<InstalledApp>()> inventory;
    std::function<std::unordered_map<std::string, uint64_t>(const std::vector<std::string>& paths)> sizes;
    std::function<std::vector<AppUpdate>()> homebrew;
    std::function<std::vector<AppUpdate>(const std::vector<InstalledApp>&)> sparkle;
    std::function<std::optional<std::vector<AppUpdate>>()> appStore;
    std::function<std::vector<Leftovers::Orphan>(const std::vector<InstalledApp>&)> orphans;
    std::function<std::vector<SystemExtensionItem>()> extensions;
    // Runs a tool with arguments and a time limit.
    std::function<ChildResult(const std::string& tool, const std::vector<std::string>& args, double timeout)> run;
    // The Library files of one installed app.
    std::function<std::vector<Leftover>(const InstalledApp&)> leftovers;
    // Main thread: the processes whose executable lies inside the bundle, and asking one to quit.
    std::function<std::vector<BundleProcess>(const std::string& bundle)> processesInside;
    std::function<void(const BundleProcess&)> askToQuit;
    // Main thread: whether the user may write into a folder, and delete a path.
    std::function<bool(const std::string& folder)> writable;
    std::function<bool(const std::string& path)> deletable;

    static AppsServices standard();
    // Services that find nothing and change nothing: nothing installed, no updates, no tool.
    static AppsServices none();
};

class AppsModel final : public FeatureModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool orphansLoading READ orphansLoading NOTIFY orphansLoadingChanged)
    Q_PROPERTY(bool updatesLoading READ updatesLoading NOTIFY updatesLoadingChanged)
    Q_PROPERTY(bool extensionsLoading READ extensionsLoading NOTIFY extensionsLoadingChanged)

public:
    explicit AppsModel(AppsServices services, QObject* parent = nullptr);

    static constexpr const char* initialSummary = "Uninstall, leftovers, updates";
    static constexpr double upgradeTimeout = 1800;
    static constexpr size_t upgradeMessageLength = 400;

    const AppsServices& services() const { return services_; }

    const std::vector<InstalledApp>& apps() const { return *apps_; }
    // The same list, shared: a screen or a background task keeps it as it is now without
    // copying a few thousand records.
    std::shared_ptr<const std::vector<InstalledApp>> sharedApps() const { return apps_; }
    const std::unordered_map<std::string, uint64_t>& sizes() const { return sizes_; }
    uint64_t size(const std::string& path) const;
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    const std::vector<Leftovers::Orphan>& orphans() const { return orphans_; }
    bool orphansLoading() const { return orphansLoading_; }
    const std::vector<AppUpdate>& brewUpdates() const { return brewUpdates_; }
    const std::vector<AppUpdate>& sparkleUpdates() const { return sparkleUpdates_; }
    const std::optional<std::vector<AppUpdate>>& storeUpdates() const { return storeUpdates_; }
    bool updatesLoading() const { return updatesLoading_; }
    const std::set<std::string>& upgrading() const { return upgrading_; }
    const std::map<std::string, std::string>& upgradeMessages() const { return upgradeMessages_; }
    const std::vector<SystemExtensionItem>& extensions() const { return extensions_; }
    void setExtensions(std::vector<SystemExtensionItem> items);
    bool extensionsLoading() const { return extensionsLoading_; }

    // Homebrew's, then the feeds', then the App Store's.
    std::vector<AppUpdate> updates() const;

    // Each returns at once; `done` runs on the main thread when the operation has finished and
    // stored its results (at once when it does nothing).
    // Reads the inventory, then measures, checks for updates and looks for leftovers at once.
    void refresh(std::function<void()> done = {});
    void loadSizes(std::function<void()> done = {});
    void checkUpdates(std::function<void()> done = {});
    void loadOrphans(std::function<void()> done = {});
    void loadExtensions(std::function<void()> done = {});
    // Upgrades one Homebrew cask; an update without a cask token is left alone.
    void upgrade(const AppUpdate& update, std::function<void()> done = {});
    // Upgrades each of these one after the other, the next when the one before has ended,
    // whether it failed or not ("Update all").
    void upgradeInTurn(std::vector<AppUpdate> updates, std::function<void()> done = {});
    // Re-reads the inventory after the application folders changed (only after a first read and
    // while none runs), keeping everything when the set of apps is the same.
    void syncInventory(std::function<void()> done = {});
    void updateSummary();

    // The failure text of an upgrade: the error output, else the standard output, trimmed, at
    // most its last 400 characters.
    static std::string failureText(const ChildResult& result);

    // The application folders: their changes may change the inventory.
    static std::vector<std::string> applicationFolders();

    // The shell's side.
    std::optional<BackgroundJob> job() const override;
    bool isBusy() const override { return loading_; }
    std::vector<std::string> trackedPaths() const override;
    void prune(const std::unordered_set<std::string>& gone) override;
    std::vector<std::string> watchedFolders() const override { return applicationFolders(); }
    void foldersChanged(const std::vector<std::string>& changed, std::function<void()> done) override;
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    bool debugCommand(const QString& verb, const QString& argument) override;
    // The number of apps, how many of them are measured, and whether the inventory is in.
    QVariantMap debugState() const override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QString::fromStdString(homeSummary_); }
    bool homeAlert() const override { return homeAlert_; }

signals:
    void appsChanged();
    // Once per batch of measured apps, however many it holds.
    void sizesChanged();
    void loadingChanged();
    void loadedChanged();
    void orphansChanged();
    void orphansLoadingChanged();
    void brewUpdatesChanged();
    void sparkleUpdatesChanged();
    void storeUpdatesChanged();
    void updatesLoadingChanged();
    void upgradingChanged();
    void upgradeMessagesChanged();
    void extensionsChanged();
    void extensionsLoadingChanged();
    // The debug hook asks the uninstaller to start an uninstall (or a reset) of this app.
    void debugStartRequested(const QString& path, bool includeApp);

private:
    void setApps(std::vector<InstalledApp> apps);
    void setOrphans(std::vector<Leftovers::Orphan> orphans);
    void setBrewUpdates(std::vector<AppUpdate> updates);
    void setSparkleUpdates(std::vector<AppUpdate> updates);
    void setStoreUpdates(std::optional<std::vector<AppUpdate>> updates);
    void setFlag(bool& flag, bool value, void (AppsModel::*signal)());

    AppsServices services_;
    std::string homeSummary_ = initialSummary;
    bool homeAlert_ = false;
    std::shared_ptr<const std::vector<InstalledApp>> apps_ = std::make_shared<const std::vector<InstalledApp>>();
    std::unordered_map<std::string, uint64_t> sizes_;
    bool loading_ = false;
    bool loaded_ = false;
    std::vector<Leftovers::Orphan> orphans_;
    bool orphansLoading_ = false;
    std::vector<AppUpdate> brewUpdates_;
    std::vector<AppUpdate> sparkleUpdates_;
    std::optional<std::vector<AppUpdate>> storeUpdates_;
    bool updatesLoading_ = false;
    std::set<std::string> upgrading_;
    std::map<std::string, std::string> upgradeMessages_;
    std::vector<SystemExtensionItem> extensions_;
    bool extensionsLoading_ = false;
};

}  // namespace quillmar::app
