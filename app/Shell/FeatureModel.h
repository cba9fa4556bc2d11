// What every feature model (the state behind one sidebar section beyond the storage screens)
// offers the shell, so that a new feature plugs in through its section's descriptor (Section.h)
// with no edit to the central model, live sync, the shell or Home:
// - its running job, for the sidebar ring, the footer and the quit guard;
// - the on-disk paths it shows, and how it drops the ones that went;
// - the folders live sync watches for it, and what it re-reads when something changed there;
// - its part in Run Care;
// - its Home card's summary line and alert, when the section has a Home card.
// The shell reaches a feature only through this class. A model lives on the main thread, keeps
// its state there and hands slow work to background tasks; it never refers to the central model.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "BackgroundJobs.h"
#include "Pruning.h"
#include "Section.h"

namespace quillmar::app {

// Not final: each feature derives its model from it.
class FeatureModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString homeSummary READ homeSummary NOTIFY homeChanged)
    Q_PROPERTY(bool homeAlert READ homeAlert NOTIFY homeChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY jobChanged)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit FeatureModel(Section section, QObject* parent = nullptr) : QObject(parent), section_(section) {}

    // The section the model stands behind; the registry's key.
    Section section() const { return section_; }

    // False while the feature's real work cannot run on this system (or has not been built):
    // its jobs then report, in words, that they could not run, instead of finishing on nothing.
    virtual bool available() const { return true; }

    // --- The running job ---------------------------------------------------------------------
    // The job to describe in the sidebar ring, the footer and the quit guard; absent when none
    // runs. Emit jobChanged() when a job starts or ends: progress counters are polled.
    virtual std::optional<BackgroundJob> job() const { return std::nullopt; }
    // Whether the section shows itself busy; by default while it describes a job.
    virtual bool isBusy() const { return job().has_value(); }

    // --- Paths on screen and pruning ---------------------------------------------------------
    // Every on-disk path the model shows, which live sync rechecks. Emit trackedPathsChanged()
    // when the list changes, so the watches follow.
    virtual std::vector<std::string> trackedPaths() const { return {}; }
    // Every path in `gone`, and everything below it, no longer exists: drop what they made
    // gone (entries, selections, totals). Called with the same set as every other model.
    virtual void prune(const std::unordered_set<std::string>& gone) { (void)gone; }
    // The contents of these folders changed while they stayed (emptied, something moved in or
    // out, an item restored): measure again, or re-read, what the model shows in or above them.
    // Comes with every broadcast, after prune().
    virtual void recheck(const std::unordered_set<std::string>& changed) { (void)changed; }

    // --- Live sync ---------------------------------------------------------------------------
    // Folders to watch whatever the model shows (an application folder, the quarantine folder).
    virtual std::vector<std::string> watchedFolders() const { return {}; }
    // Something changed at `changed` (each path lies in or at one of watchedFolders()): re-read
    // what depends on it. `done` runs on the main thread when that has finished.
    virtual void foldersChanged(const std::vector<std::string>& changed, std::function<void()> done) {
        (void)changed;
        done();
    }

    // --- Run Care ----------------------------------------------------------------------------
    // Whether Run Care starts this model's part.
    virtual bool takesPartInCare() const { return false; }
    // Runs the model's part of Run Care; `done` runs on the main thread when it has finished,
    // with the sentence that says why the part could not run, or nothing when it ran.
    virtual void care(std::function<void(std::optional<std::string> notRun)> done) { done(std::nullopt); }

    // --- Debug hook --------------------------------------------------------------------------
    // Runs a command of the debug hook whose verb the section's descriptor names (`hookVerbs`);
    // false when it is not one.
    virtual bool debugCommand(const QString& verb, const QString& argument) {
        (void)verb;
        (void)argument;
        return false;
    }
    // Figures of the model for the hook's `state:` report, beside its busy flag: enough for a
    // benchmark to tell where a job stands. Nothing by default.
    virtual QVariantMap debugState() const { return {}; }

    // --- Home ----------------------------------------------------------------------------------
    // Whether Home shows a card for this section (its title and symbol are the section's).
    virtual bool hasHomeCard() const { return false; }
    // The card's one detail line and whether it asks for attention. Emit homeChanged() when
    // either changes.
    virtual QString homeSummary() const { return {}; }
    virtual bool homeAlert() const { return false; }

signals:
    void jobChanged();
    void trackedPathsChanged();
    void homeChanged();
    // The model itself moved, removed or restored something (outside a clean): the shell passes
    // it on to every view as one broadcast.
    void changedOnDisk(const quillmar::app::PathChanges& changes);

private:
    const Section section_;
};

}  // namespace quillmar::app
