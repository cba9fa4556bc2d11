// The clutter section's model, as far as the shell uses it today: the progress counters of its
// three finders, present while that finder runs. The finders come with the clutter screen.
#pragma once

#include "Bulk.h"
#include "FeatureModel.h"

namespace quillmar::app {

// What the clutter model asks of the core, as replaceable functions: the app uses `standard()`,
// tests put in fakes. The finders add theirs here as they land.
struct ClutterServices {
    static ClutterServices standard() { return {}; }
};

class ClutterModel final : public FeatureModel {
    Q_OBJECT
public:
    explicit ClutterModel(ClutterServices services, QObject* parent = nullptr)
        : FeatureModel(Section::clutter, parent), services_(std::move(services)) {}

    WalkProgress* largeProgress() const { return largeProgress_; }
    WalkProgress* dupProgress() const { return dupProgress_; }
    WalkProgress* similarProgress() const { return similarProgress_; }
    void setProgress(WalkProgress* large, WalkProgress* duplicates, WalkProgress* similar) {
        largeProgress_ = large;
        dupProgress_ = duplicates;
        similarProgress_ = similar;
        emit progressChanged();
        emit jobChanged();
    }

    // While one of the finders runs, looked at in the order large, duplicates, look-alikes.
    std::optional<BackgroundJob> job() const override {
        WalkProgress* progress = largeProgress_ ? largeProgress_ : dupProgress_ ? dupProgress_ : similarProgress_;
        if (!progress) return std::nullopt;
        return BackgroundJob{"Looking for clutter", progress->files(), std::nullopt, std::nullopt};
    }

signals:
    void progressChanged();

private:
    ClutterServices services_;
    WalkProgress* largeProgress_ = nullptr;
    WalkProgress* dupProgress_ = nullptr;
    WalkProgress* similarProgress_ = nullptr;
};

}  // namespace quillmar::app
