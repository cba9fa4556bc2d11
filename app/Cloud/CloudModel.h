// The Cloud section's state: the cloud folders with their large downloaded files from the last
// measurement, the files ticked for removing their local copy, and the provider the list is
// narrowed to. Removing a local copy keeps the file in the cloud. Main thread only; `selected`
// and `focus` signal only on a real change, the provider list and the progress on every write.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Bulk.h"
#include "Clutter/CloudFiles.h"
#include "FeatureModel.h"
#include "Model.h"

namespace quillmar::app {

// What the cloud model asks of the core and the file system, as replaceable functions.
struct CloudServices {
    // On a pool thread.
    std::function<std::vector<CloudProvider>(uint64_t minSize, WalkProgress*)> scan;
    // Main thread: the file is still kept on this machine (a status query that follows no link
    // succeeds, the content is not left to the cloud only, and at least one block is allocated).
    std::function<bool(const std::string& path)> downloaded;

    static CloudServices standard();
};

class CloudModel final : public FeatureModel {
    Q_OBJECT
public:
    static constexpr uint64_t minimumSize = 10'485'760;

    explicit CloudModel(CloudServices services, QObject* parent = nullptr);
    ~CloudModel() override;

    const std::optional<std::vector<CloudProvider>>& providers() const { return providers_; }
    WalkProgress* progress() const { return progress_.get(); }
    const std::unordered_set<std::string>& selected() const { return selected_; }
    void setSelected(std::unordered_set<std::string> paths);
    void toggle(const std::string& path);
    // The root of the provider the list is narrowed to; absent for every provider.
    const std::optional<std::string>& focus() const { return focus_; }
    void setFocus(std::optional<std::string> root);

    // The listed files of the providers in focus, largest first (equal sizes keep provider order,
    // then the provider's own order).
    std::vector<std::pair<const CloudProvider*, const ClutterWalk::File*>> visible() const;
    // One item per ticked file of every provider, whatever the focus, provider by provider.
    std::vector<CleanItem> items() const;
    uint64_t itemsBytes() const;

    // Measures the cloud folders again; a request while a measurement runs is ignored. `done`
    // runs on the main thread once the result is stored (at once when ignored).
    void scan(std::function<void()> done = {});
    // Drops files that are no longer kept on this machine and narrows the ticks to what is still
    // listed under the current focus. Run after every clean.
    void prune();

    std::optional<BackgroundJob> job() const override;
    std::vector<std::string> trackedPaths() const override;
    void prune(const std::unordered_set<std::string>& gone) override;

signals:
    void providersChanged();
    void progressChanged();
    void selectedChanged();
    void focusChanged();

private:
    void setProgress(std::shared_ptr<WalkProgress> progress);
    void dropFiles(const std::function<bool(const std::string&)>& gone);

    CloudServices services_;
    std::optional<std::vector<CloudProvider>> providers_;
    std::shared_ptr<WalkProgress> progress_;
    std::unordered_set<std::string> selected_;
    std::optional<std::string> focus_;
};

}  // namespace quillmar::app
