// The Clutter section's state: which pane shows, the large and old files with their two filters
// and ticks, the sets of identical files with the copy to keep in each and the sets taking part,
// one extra folder for the duplicate search, the look-alike photos with the ones marked for
// removal, and one progress counter per finder while it runs. The finders run in the
// background; their results come back to the main thread. Nothing is kept between runs of the
// app. Main thread only; each field signals only on a real change, except the three result
// lists, which signal on every write.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Bulk.h"
#include "Clutter/ClutterWalk.h"
#include "Clutter/Duplicates.h"
#include "Clutter/SimilarImages.h"
#include "Date.h"
#include "FeatureModel.h"
#include "Model.h"

namespace quillmar::app {

// What the clutter model asks of the core and the file system, as replaceable functions: the
// app uses `standard()`, tests put in fakes. The finders run on a pool thread.
struct ClutterServices {
    std::function<std::vector<ClutterWalk::File>(uint64_t minSize, const std::string& root, WalkProgress*)> findLarge;
    std::function<std::vector<std::string>()> duplicateRoots;
    std::function<std::vector<DuplicateGroup>(const std::vector<std::string>& roots, uint64_t minSize, WalkProgress*)>
        findDuplicates;
    std::function<std::vector<std::string>()> similarRoots;
    std::function<std::vector<SimilarGroup>(const std::vector<std::string>& roots, float threshold, int64_t cap,
                                            WalkProgress*)>
        findSimilar;
    // Main thread.
    std::function<std::string()> home;
    std::function<bool(const std::string& path)> exists;
    std::function<Date()> now;
    // Empties the look-alike thumbnails, so images of an earlier result never show.
    std::function<void()> clearThumbnails;

    static ClutterServices standard();
};

class ClutterModel final : public FeatureModel {
    Q_OBJECT
public:
    enum class Tab { large, duplicates, similar };
    static constexpr std::array<Tab, 3> allTabs{Tab::large, Tab::duplicates, Tab::similar};
    // The pane's title: "Large & old", "Duplicates", "Similar photos".
    static std::string tabTitle(Tab tab);
    static std::optional<Tab> tabFromTitle(std::string_view title);  // exact comparison

    static constexpr uint64_t largeMinimum = 52'428'800;    // what the large-file walk looks at
    static constexpr uint64_t duplicateMinimum = 1'048'576;
    static constexpr int64_t similarCap = 4'000;
    static constexpr float similarThreshold = SimilarImages::defaultThreshold;

    explicit ClutterModel(ClutterServices services, QObject* parent = nullptr);
    ~ClutterModel() override;

    Tab tab() const { return tab_; }
    void setTab(Tab tab);

    // --- Large and old files -------------------------------------------------------------------
    const std::optional<std::vector<ClutterWalk::File>>& large() const { return large_; }
    int64_t largeMinMB() const { return largeMinMB_; }
    void setLargeMinMB(int64_t megabytes);  // negative values count as 0
    int64_t largeAge() const { return largeAge_; }
    void setLargeAge(int64_t days);         // negative values count as 0
    const std::unordered_set<std::string>& largeSelected() const { return largeSelected_; }
    void setLargeSelected(std::unordered_set<std::string> paths);
    void toggleLarge(const std::string& path);
    WalkProgress* largeProgress() const { return largeProgress_.get(); }

    // The large files that pass both filters, in the finder's order.
    std::vector<ClutterWalk::File> visibleLarge() const;
    // One item per ticked file of the whole list (filters do not apply), in the list's order.
    std::vector<CleanItem> largeItems() const;
    // The bytes of the ticked files of the whole list.
    uint64_t largeSelectedBytes() const;

    // --- Duplicates --------------------------------------------------------------------------
    const std::optional<std::vector<DuplicateGroup>>& duplicates() const { return duplicates_; }
    const std::unordered_map<std::string, std::string>& keep() const { return keep_; }
    void setKeep(const std::string& hash, const std::string& path);
    const std::unordered_set<std::string>& dupIncluded() const { return dupIncluded_; }
    void toggleIncluded(const std::string& hash);
    const std::optional<std::string>& dupExtraRoot() const { return dupExtraRoot_; }
    void setDupExtraRoot(std::optional<std::string> folder);
    WalkProgress* dupProgress() const { return dupProgress_.get(); }

    // The copy that stays in a set: the user's choice, else the suggested one.
    std::string keptPath(const DuplicateGroup& group) const;
    // The roots the next duplicate search walks: the default folders, then the extra folder
    // unless it is one of them.
    std::vector<std::string> duplicateRoots() const;
    // Every copy but the kept one of the included sets, set by set.
    std::vector<CleanItem> dupItems() const;

    // --- Look-alike photos -------------------------------------------------------------------
    const std::optional<std::vector<SimilarGroup>>& similar() const { return similar_; }
    const std::unordered_set<std::string>& similarRemove() const { return similarRemove_; }
    void toggleSimilar(const std::string& path);
    WalkProgress* similarProgress() const { return similarProgress_.get(); }

    // The marked photos as items, or why they cannot go: a group may never lose every photo, so
    // a plan that would leave a group without one unmarked photo still on disk is refused.
    struct SimilarPlan {
        std::vector<CleanItem> items;
        std::optional<std::string> refusal;
    };
    SimilarPlan similarPlan() const;

    // --- The finders (a request while the same finder runs is ignored) ----------------------
    // `done` runs on the main thread once the result is stored (at once when ignored).
    void scanLarge(std::function<void()> done = {});
    void scanDuplicates(std::function<void()> done = {});
    void scanSimilar(std::function<void()> done = {});

    // Drops every file, copy and photo that no longer exists, groups left with fewer than two,
    // and ticks of paths that are gone. Run after every clean.
    void prune();

    // --- The shell's side --------------------------------------------------------------------
    std::optional<BackgroundJob> job() const override;
    std::vector<std::string> trackedPaths() const override;
    void prune(const std::unordered_set<std::string>& gone) override;
    QVariantMap debugState() const override;

signals:
    void tabChanged();
    void largeChanged();
    void largeMinMBChanged();
    void largeAgeChanged();
    void largeSelectedChanged();
    void largeProgressChanged();
    void duplicatesChanged();
    void keepChanged();
    void dupIncludedChanged();
    void dupExtraRootChanged();
    void dupProgressChanged();
    void similarChanged();
    void similarRemoveChanged();
    void similarProgressChanged();

private:
    void pruneWith(const std::function<bool(const std::string&)>& gone);
    void setLargeProgress(std::shared_ptr<WalkProgress> progress);
    void setDupProgress(std::shared_ptr<WalkProgress> progress);
    void setSimilarProgress(std::shared_ptr<WalkProgress> progress);
    void setSimilarRemove(std::unordered_set<std::string> paths);

    ClutterServices services_;
    Tab tab_ = Tab::large;
    std::optional<std::vector<ClutterWalk::File>> large_;
    int64_t largeMinMB_ = 50;
    int64_t largeAge_ = 0;
    std::unordered_set<std::string> largeSelected_;
    std::shared_ptr<WalkProgress> largeProgress_;
    std::optional<std::vector<DuplicateGroup>> duplicates_;
    std::unordered_map<std::string, std::string> keep_;
    std::unordered_set<std::string> dupIncluded_;
    std::optional<std::string> dupExtraRoot_;
    std::shared_ptr<WalkProgress> dupProgress_;
    std::optional<std::vector<SimilarGroup>> similar_;
    std::unordered_set<std::string> similarRemove_;
    std::shared_ptr<WalkProgress> similarProgress_;
};

}  // namespace quillmar::app
