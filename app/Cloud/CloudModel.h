// The cloud section's model, as far as the shell uses it today: the progress counter of the
// cloud measurement, present while it runs. The measurement comes with the cloud screen.
#pragma once

#include "Bulk.h"
#include "FeatureModel.h"

namespace quillmar::app {

// What the cloud model asks of the core, as replaceable functions: the app uses `standard()`,
// tests put in fakes. The measurement adds its own here as it lands.
struct CloudServices {
    static CloudServices standard() { return {}; }
};

class CloudModel final : public FeatureModel {
    Q_OBJECT
public:
    explicit CloudModel(CloudServices services, QObject* parent = nullptr)
        : FeatureModel(Section::cloud, parent), services_(std::move(services)) {}

    WalkProgress* progress() const { return progress_; }
    void setProgress(WalkProgress* progress) {
        if (progress_ == progress) return;
        progress_ = progress;
        emit progressChanged();
        emit jobChanged();
    }

    std::optional<BackgroundJob> job() const override {
        if (!progress_) return std::nullopt;
        return BackgroundJob{"Measuring cloud files", progress_->files(), std::nullopt, std::nullopt};
    }

signals:
    void progressChanged();

private:
    CloudServices services_;
    WalkProgress* progress_ = nullptr;
};

}  // namespace quillmar::app
