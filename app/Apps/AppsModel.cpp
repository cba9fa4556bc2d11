/*
 * Slow reads run in the background through copies of the functions in services_, and their results
 * come back to setters that store and signal only what differs. A refresh reads the inventory
 * first, because the searches for sizes, feed updates and leftovers all work from that list. The
 * home summary is then derived from the stored apps, updates and leftovers, so it is rebuilt after
 * those change. The app list is replaced as a whole and never edited, which lets a running task
 * keep reading the one it started with.
 */
#include "AppsModel.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "Background.h"
#include "Bulk.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Pruning.h"
#include "Text.h"

namespace quillmar::app {

AppsServices AppsServices::standard() {
    AppsServices services;
    services.inventory = [] { return AppInventory::list(); };
    services.sizes = [](const std::vector<std::string>& paths) {
        // Only the byte count of each result is kept. A path the sizer gives no result for stays
        // absent, which loadSizes() takes as not measured.
        std::unordered_map<std::string, uint64_t> bytes;
        for (const auto& [path, result] : Sizer::sizes(paths)) bytes[path] = result.bytes;
        return bytes;
    };
    services.homebrew = [] { return Updates::homebrew(); };
    services.sparkle = [](const std::vector<InstalledApp>& apps) { return Updates::sparkle(apps); };
    services.appStore = [] { return Updates::appStore(); };
    services.orphans = [](const std::vector<InstalledApp>& apps) { return Leftovers::orphans(apps); };
    services.extensions = [] { return AppExtensions::list(); };
    services.run = [](const std::string& tool, const std::vector<std::string>& args, double timeout) {
        return ChildProcess::run(tool, args, std::nullopt, timeout);
    };
    services.leftovers = [](const InstalledApp& app) { return Leftovers::find(app); };
    services.processesInside = [](const std::string& bundle) { return AppInventory::processesInside(bundle); };
    services.askToQuit = [](const BundleProcess& process) { Platform::RunningApps::askToQuit(process); };
    services.writable = [](const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; };
    // Moving a bundle to the Trash needs the right to write into its folder and into the bundle
    // itself (its entries are moved with it, never one by one).
    services.deletable = [](const std::string& path) {
        // For /Applications/A.app the first check is on /Applications, where both writing and
        // searching are needed to take an entry out. A path that does not exist fails the check
        // too.
        return ::access(Paths::parent(path).c_str(), W_OK | X_OK) == 0 && ::access(path.c_str(), W_OK) == 0;
    };
    return services;
}

AppsServices AppsServices::none() {
    AppsServices services;
    services.inventory = [] { return std::vector<InstalledApp>{}; };
    services.sizes = [](const std::vector<std::string>&) { return std::unordered_map<std::string, uint64_t>{}; };
    services.homebrew = [] { return std::vector<AppUpdate>{}; };
    services.sparkle = [](const std::vector<InstalledApp>&) { return std::vector<AppUpdate>{}; };
    // An unset list, not an empty one: updates() skips it, and storeUpdates() keeps telling the
    // two apart.
    services.appStore = [] { return std::optional<std::vector<AppUpdate>>{}; };
    services.orphans = [](const std::vector<InstalledApp>&) { return std::vector<Leftovers::Orphan>{}; };
    services.extensions = [] { return std::vector<SystemExtensionItem>{}; };
    services.run = [](const std::string& tool, const std::vector<std::string>&, double) {
        // 127 is the shell's status for a command that was not found. As it is not zero, upgrade()
        // treats it as a failure and shows "brew: not found" as its message.
        return ChildResult{127, "", tool + ": not found"};
    };
    services.leftovers = [](const InstalledApp&) { return std::vector<Leftover>{}; };
    services.processesInside = [](const std::string&) { return std::vector<BundleProcess>{}; };
    services.askToQuit = [](const BundleProcess&) {};
    services.writable = [](const std::string&) { return true; };
    services.deletable = [](const std::string&) { return true; };
    return services;
}

AppsModel::AppsModel(AppsServices services, QObject* parent)
    : FeatureModel(Section::apps, parent), services_(std::move(services)) {}

std::vector<std::string> AppsModel::applicationFolders() {
    return {SystemRoot::path(SystemRoot::Location::applications), Paths::inHome("Applications")};
}

// 0 stands both for an app not yet measured and for one measured as empty. Where the difference
// matters, look the path up in sizes(), as debugState() does.
uint64_t AppsModel::size(const std::string& path) const {
    const auto found = sizes_.find(path);
    return found == sizes_.end() ? 0 : found->second;
}

// Builds a new list on each call, so the caller may keep it while the three stored lists change. A
// store list that is unset adds nothing.
std::vector<AppUpdate> AppsModel::updates() const {
    std::vector<AppUpdate> all = brewUpdates_;
    all.insert(all.end(), sparkleUpdates_.begin(), sparkleUpdates_.end());
    if (storeUpdates_) all.insert(all.end(), storeUpdates_->begin(), storeUpdates_->end());
    return all;
}

// --- Field writes --------------------------------------------------------------------------------

void AppsModel::setFlag(bool& flag, bool value, void (AppsModel::*signal)()) {
    // `flag` refers to the member itself. It is written before the signal goes out, so a slot that
    // calls the getter already sees the new value.
    if (flag == value) return;
    flag = value;
    emit(this->*signal)();
}

void AppsModel::setApps(std::vector<InstalledApp> apps) {
    if (apps == *apps_) return;
    // A new vector takes the place of the old one. Whoever holds the earlier pointer from
    // sharedApps(), or a background task started with it, goes on reading an unchanged list.
    apps_ = std::make_shared<const std::vector<InstalledApp>>(std::move(apps));
    emit appsChanged();
    // trackedPaths() is built from apps, leftovers and add-ons, so the setters of these three
    // lists send this second signal. The update lists add no tracked paths and their setters do
    // without it.
    emit trackedPathsChanged();
}

void AppsModel::setOrphans(std::vector<Leftovers::Orphan> orphans) {
    if (orphans == orphans_) return;
    orphans_ = std::move(orphans);
    emit orphansChanged();
    emit trackedPathsChanged();
}

void AppsModel::setExtensions(std::vector<SystemExtensionItem> items) {
    if (items == extensions_) return;
    extensions_ = std::move(items);
    emit extensionsChanged();
    emit trackedPathsChanged();
}

void AppsModel::setBrewUpdates(std::vector<AppUpdate> updates) {
    if (updates == brewUpdates_) return;
    brewUpdates_ = std::move(updates);
    emit brewUpdatesChanged();
}

void AppsModel::setSparkleUpdates(std::vector<AppUpdate> updates) {
    if (updates == sparkleUpdates_) return;
    sparkleUpdates_ = std::move(updates);
    emit sparkleUpdatesChanged();
}

void AppsModel::setStoreUpdates(std::optional<std::vector<AppUpdate>> updates) {
    // Going from unset to an empty list counts as a change here, since an empty optional never
    // equals one that holds a list.
    if (updates == storeUpdates_) return;
    storeUpdates_ = std::move(updates);
    emit storeUpdatesChanged();
}

// --- Operations ----------------------------------------------------------------------------------

void AppsModel::refresh(std::function<void()> done) {
    // A second call during the inventory read does not wait for the first: its `done` runs at
    // once, before new results are stored. loading_ covers the inventory read only, so a call
    // during the later stages starts a full new refresh.
    if (loading_) {
        if (done) done();
        return;
    }
    setFlag(loading_, true, &AppsModel::loadingChanged);
    emit jobChanged();
    // The function is copied into the task, so the background thread does not touch the model's
    // own services_.
    runInBackground(this, [read = services_.inventory] { return read(); },
                    [this, done = std::move(done)](std::vector<InstalledApp> apps) mutable {
                        setApps(std::move(apps));
                        // Must come before updateSummary(), which does nothing until loaded_ is
                        // true. It is never set back, so a later refresh leaves the old list on
                        // show while it reads.
                        setFlag(loaded_, true, &AppsModel::loadedChanged);
                        setFlag(loading_, false, &AppsModel::loadingChanged);
                        emit jobChanged();
                        updateSummary();
                        // Sizes, updates and leftovers run side by side; the summary is made
                        // once more when all three are in.
                        auto left = std::make_shared<int>(3);
                        // The copies of this callback share one counter, which goes 3, 2, 1, 0;
                        // only the last stage to end gets past the check. A plain int is enough
                        // because the stages report on the main thread.
                        auto stageDone = [this, left, done = std::move(done)] {
                            if (--*left > 0) return;
                            updateSummary();
                            if (done) done();
                        };
                        loadSizes(stageDone);
                        checkUpdates(stageDone);
                        loadOrphans(stageDone);
                    });
}

void AppsModel::loadSizes(std::function<void()> done) {
    std::vector<std::string> missing;
    // Sizes are kept by path and an app with a known size is not asked for again, not even by
    // refresh(). After one new app among 300, only that one is measured.
    for (const InstalledApp& app : *apps_)
        if (!sizes_.contains(app.path)) missing.push_back(app.path);
    runInBackground(this, [measure = services_.sizes, missing] {
        // With nothing missing the service is not called, yet the result still takes the
        // background route, so `done` runs later and not inside this call.
        return missing.empty() ? std::unordered_map<std::string, uint64_t>{} : measure(missing);
    }, [this, missing, done = std::move(done)](std::unordered_map<std::string, uint64_t> measured) {
        // One change for the whole batch: every notice rebuilds what shows the sizes, and one per
        // app froze the window for minutes with a few thousand apps.
        bool changed = false;
        for (const std::string& path : missing) {
            const auto found = measured.find(path);
            // A path without an answer is left out of sizes_, so the next call asks for it again.
            if (found == measured.end()) continue;
            const auto stored = sizes_.find(path);
            // Two overlapping calls can measure the same app. The second then finds an equal value
            // stored and causes no signal.
            if (stored != sizes_.end() && stored->second == found->second) continue;
            sizes_[path] = found->second;
            changed = true;
        }
        if (changed) emit sizesChanged();
        if (done) done();
    });
}

void AppsModel::checkUpdates(std::function<void()> done) {
    setFlag(updatesLoading_, true, &AppsModel::updatesLoadingChanged);
    // Holds the list as it is now for the feed check, even if setApps() puts another in its place
    // meanwhile.
    const auto apps = apps_;
    // Each list is stored as soon as it and the ones before it are in.
    struct Pending {
        std::optional<std::vector<AppUpdate>> brew;
        std::optional<std::vector<AppUpdate>> sparkle;
        // The outer optional tells whether the answer has come, the inner one is the answer
        // itself, which may be unset. With a single level, an unset answer would look like one
        // still awaited and the last step would never run.
        std::optional<std::optional<std::vector<AppUpdate>>> store;
        int stored = 0;
        std::function<void()> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto flush = [this, pending] {
        // `stored` counts the lists already taken over, and the steps are separate ifs so one call
        // can pass several. If the store answers first, it waits at 0; Homebrew then moves the
        // count to 1; the feeds move it to 2 and the waiting store list follows in the same call,
        // making 3. As the count only rises, no list is moved from twice.
        if (pending->stored == 0 && pending->brew) {
            setBrewUpdates(std::move(*pending->brew));
            pending->stored = 1;
        }
        if (pending->stored == 1 && pending->sparkle) {
            setSparkleUpdates(std::move(*pending->sparkle));
            pending->stored = 2;
        }
        if (pending->stored == 2 && pending->store) {
            setStoreUpdates(std::move(*pending->store));
            pending->stored = 3;
            setFlag(updatesLoading_, false, &AppsModel::updatesLoadingChanged);
            updateSummary();
            // Runs last, when the lists, the flag and the summary are all up to date, so the
            // caller can read any of them.
            if (pending->done) pending->done();
        }
    };
    runInBackground(this, [check = services_.homebrew] { return check(); },
                    [pending, flush](std::vector<AppUpdate> found) {
                        pending->brew = std::move(found);
                        flush();
                    });
    runInBackground(this, [check = services_.sparkle, apps] { return check(*apps); },
                    [pending, flush](std::vector<AppUpdate> found) {
                        pending->sparkle = std::move(found);
                        flush();
                    });
    runInBackground(this, [check = services_.appStore] { return check(); },
                    [pending, flush](std::optional<std::vector<AppUpdate>> found) {
                        pending->store = std::move(found);
                        flush();
                    });
}

void AppsModel::loadOrphans(std::function<void()> done) {
    setFlag(orphansLoading_, true, &AppsModel::orphansLoadingChanged);
    // Leftovers are judged against the apps known at this moment, which is why refresh() starts
    // this only after setApps().
    runInBackground(this, [find = services_.orphans, apps = apps_] { return find(*apps); },
                    [this, done = std::move(done)](std::vector<Leftovers::Orphan> found) {
                        setOrphans(std::move(found));
                        setFlag(orphansLoading_, false, &AppsModel::orphansLoadingChanged);
                        updateSummary();
                        if (done) done();
                    });
}

// Not part of refresh(), so whoever shows the add-ons has to call it. The summary does not count
// them and needs no update here. During a running read, `done` comes at once, before that read has
// stored its list.
void AppsModel::loadExtensions(std::function<void()> done) {
    if (extensionsLoading_) {
        if (done) done();
        return;
    }
    setFlag(extensionsLoading_, true, &AppsModel::extensionsLoadingChanged);
    runInBackground(this, [list = services_.extensions] { return list(); },
                    [this, done = std::move(done)](std::vector<SystemExtensionItem> found) {
                        setExtensions(std::move(found));
                        setFlag(extensionsLoading_, false, &AppsModel::extensionsLoadingChanged);
                        if (done) done();
                    });
}

std::string AppsModel::failureText(const ChildResult& result) {
    const std::string& chosen = result.stderr.empty() ? result.stdout : result.stderr;
    const QString text = QString::fromStdString(std::string(Text::trimmed(chosen))).trimmed();
    // Characters, not bytes: a cut never splits one.
    const QList<uint> characters = text.toUcs4();
    // Counted in code points: an emoji is one here but two units in a QString. A text of 450
    // characters loses its first 50, since the end of a tool's output is the part kept.
    if (characters.size() <= static_cast<qsizetype>(upgradeMessageLength)) return text.toStdString();
    const QList<uint> tail = characters.mid(characters.size() - static_cast<qsizetype>(upgradeMessageLength));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size()).toStdString();
}

void AppsModel::upgrade(const AppUpdate& update, std::function<void()> done) {
    if (!update.caskToken) {
        if (done) done();
        return;
    }
    // A copy, because the caller's update may sit in brewUpdates_, which can be replaced before
    // brew ends. The same id is the key in upgrading_ and upgradeMessages_.
    const std::string id = update.id();
    // The token comes from brew's own answer; one that begins with "-" would be read as an option.
    if (update.caskToken->starts_with('-')) {
        upgradeMessages_[id] = "Homebrew named this cask \"" + *update.caskToken +
                               "\", which brew would read as an option, so it was not upgraded. Upgrade it in a "
                               "terminal if you trust the name.";
        emit upgradeMessagesChanged();
        if (done) done();
        return;
    }
    upgrading_.insert(id);
    emit upgradingChanged();
    // A new attempt clears the message of the last one, so an old failure is not shown beside a
    // running upgrade.
    if (upgradeMessages_.erase(id) > 0) emit upgradeMessagesChanged();
    runInBackground(this, [run = services_.run, token = *update.caskToken] {
        // The "--" ends brew's options, so the token can only be read as a name.
        return run("brew", {"upgrade", "--cask", "--", token}, upgradeTimeout);
    }, [this, id, done = std::move(done)](ChildResult result) {
        // Taken out before the status is looked at, so a failed upgrade also stops showing as
        // running.
        upgrading_.erase(id);
        emit upgradingChanged();
        if (result.status != 0) {
            upgradeMessages_[id] = failureText(result);
            emit upgradeMessagesChanged();
        } else {
            // The entry is removed without asking brew again. The filter works on the list as it
            // is now, so results that checkUpdates() stored during the upgrade are kept.
            std::vector<AppUpdate> left;
            for (const AppUpdate& update : brewUpdates_)
                if (update.id() != id) left.push_back(update);
            setBrewUpdates(std::move(left));
            updateSummary();
        }
        if (done) done();
    });
}

void AppsModel::upgradeInTurn(std::vector<AppUpdate> updates, std::function<void()> done) {
    if (updates.empty()) {
        if (done) done();
        return;
    }
    // A copy, not a reference: after the erase, a reference to the front would no longer name this
    // update. For A, B, C this call upgrades A and its callback calls again with B, C, until the
    // empty list runs `done`. upgrade() runs its callback on each of its ways out, so a skipped or
    // failed cask does not stop the chain.
    const AppUpdate next = updates.front();
    updates.erase(updates.begin());
    upgrade(next, [this, updates = std::move(updates), done = std::move(done)]() mutable {
        upgradeInTurn(std::move(updates), std::move(done));
    });
}

void AppsModel::syncInventory(std::function<void()> done) {
    // Before the first read there is nothing to bring up to date, and a read already under way
    // will store its own list.
    if (!loaded_ || loading_) {
        if (done) done();
        return;
    }
    runInBackground(this, [read = services_.inventory] { return read(); },
                    [this, done = std::move(done)](std::vector<InstalledApp> apps) mutable {
                        auto paths = [](const std::vector<InstalledApp>& list) {
                            std::set<std::string> set;
                            for (const InstalledApp& app : list) set.insert(app.path);
                            return set;
                        };
                        // Compared as sets of paths, so a different order alone counts as no
                        // change and nothing is stored or signalled.
                        if (paths(apps) == paths(*apps_)) {
                            if (done) done();
                            return;
                        }
                        setApps(std::move(apps));
                        updateSummary();
                        // Measures just the apps that are new. `done` is handed on and runs once
                        // their sizes are in.
                        loadSizes(std::move(done));
                    });
}

void AppsModel::updateSummary() {
    if (!loaded_) return;
    // Parts that would be zero are left out: 12 apps with one update and no leftover bytes give
    // "12 apps · 1 update". The alert follows the updates alone; leftovers do not raise it.
    std::vector<std::string> parts{std::to_string(apps_->size()) + " apps"};
    const size_t updateCount = updates().size();
    if (updateCount > 0) parts.push_back(std::to_string(updateCount) + (updateCount == 1 ? " update" : " updates"));
    uint64_t leftoverBytes = 0;
    for (const auto& orphan : orphans_) leftoverBytes += orphan.size;
    if (leftoverBytes > 0) parts.push_back(Format::bytes(leftoverBytes) + " leftovers");
    std::string summary;
    for (const std::string& part : parts) summary += (summary.empty() ? "" : " \u00b7 ") + part;
    const bool alert = updateCount > 0;
    if (summary == homeSummary_ && alert == homeAlert_) return;
    homeSummary_ = std::move(summary);
    homeAlert_ = alert;
    emit homeChanged();
}

// --- The shell's side ----------------------------------------------------------------------------

std::optional<BackgroundJob> AppsModel::job() const {
    // The answer depends on loading_, so refresh() sends jobChanged after each change of that
    // flag.
    if (!loading_) return std::nullopt;
    return BackgroundJob{"Reading applications", std::nullopt, std::nullopt, std::nullopt};
}

std::vector<std::string> AppsModel::trackedPaths() const {
    std::vector<std::string> paths;
    for (const auto& app : *apps_) paths.push_back(app.path);
    for (const auto& orphan : orphans_) paths.push_back(orphan.path);
    for (const auto& item : extensions_) paths.push_back(item.path);
    return paths;
}

void AppsModel::prune(const std::unordered_set<std::string>& gone) {
    const size_t before = apps_->size() + orphans_.size() + extensions_.size();
    // Takes its list by value and returns the filtered copy. The setter can then compare it with
    // the stored list, and stays silent when nothing was dropped.
    auto kept = [&gone](auto list, auto pathOf) {
        std::erase_if(list, [&](const auto& entry) {
            const std::optional<std::string> path = pathOf(entry);
            return path && Pruning::isGone(*path, gone);
        });
        return list;
    };
    auto itsPath = [](const auto& entry) { return std::optional<std::string>(entry.path); };
    // An update may have no app path. Nothing ties it to a removed path then, so it is kept.
    auto appPath = [](const AppUpdate& update) { return update.appPath; };
    setApps(kept(*apps_, itsPath));
    setOrphans(kept(orphans_, itsPath));
    setExtensions(kept(extensions_, itsPath));
    setBrewUpdates(kept(brewUpdates_, appPath));
    setSparkleUpdates(kept(sparkleUpdates_, appPath));
    // An unset store list has to stay unset, so it is not passed through the filter.
    if (storeUpdates_) setStoreUpdates(kept(*storeUpdates_, appPath));
    if (apps_->size() + orphans_.size() + extensions_.size() != before) updateSummary();
}

// Which folders changed makes no difference: the whole inventory is read again.
void AppsModel::foldersChanged(const std::vector<std::string>&, std::function<void()> done) {
    syncInventory(std::move(done));
}

void AppsModel::care(std::function<void(std::optional<std::string>)> done) {
    // `done` is called without a check, so it must hold a function. It always gets nullopt, as
    // refresh() reports no errors.
    refresh([done = std::move(done)] { done(std::nullopt); });
}

QVariantMap AppsModel::debugState() const {
    // Counts over the current apps, since sizes_ also keeps entries of apps no longer in the list.
    const auto measured = std::count_if(apps_->begin(), apps_->end(),
                                        [this](const InstalledApp& app) { return sizes_.contains(app.path); });
    return {{"loaded", loaded_}, {"apps", static_cast<int>(apps_->size())}, {"measured", static_cast<int>(measured)}};
}

bool AppsModel::debugCommand(const QString& verb, const QString& argument) {
    if (verb == QLatin1String("updateall")) {
        // Nothing is started while an upgrade runs. The list is passed as a copy, because each
        // success replaces brewUpdates_ while the chain is still working.
        if (upgrading_.empty()) upgradeInTurn(brewUpdates_);
        return true;
    }
    const bool uninstall = verb == QLatin1String("uninstall");
    if (!uninstall && verb != QLatin1String("reset")) return false;
    // The app by its name or its path.
    for (const InstalledApp& app : *apps_)
        if (QString::fromStdString(app.name) == argument || QString::fromStdString(app.path) == argument) {
            // Just the first match is used, so with two apps of one name the path is the sure way
            // to pick. The flag is true for "uninstall" and false for "reset".
            emit debugStartRequested(QString::fromStdString(app.path), uninstall);
            break;
        }
    // True says that the verb belongs to this section, even when no app matched.
    return true;
}

}  // namespace quillmar::app
