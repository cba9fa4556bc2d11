#include "AppsModel.h"

#include "Background.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"

namespace quillmar::app {

AppsServices AppsServices::standard() {
    AppsServices services;
    return services;
}

AppsModel::AppsModel(AppsServices services, QObject* parent)
    : FeatureModel(Section::apps, parent), services_(std::move(services)) {}

std::vector<std::string> AppsModel::applicationFolders() {
    return {SystemRoot::path(SystemRoot::Location::applications), Paths::inHome("Applications")};
}

std::optional<BackgroundJob> AppsModel::job() const {
    if (!loading_) return std::nullopt;
    return BackgroundJob{"Reading applications", std::nullopt, std::nullopt, std::nullopt};
}

std::string AppsModel::unavailableText() const {
    if (available()) return {};
    return "Reading the installed applications is not available in this version yet.";
}

void AppsModel::care(std::function<void(std::optional<std::string>)> done) {
    if (!available()) {
        done(unavailableText());
        return;
    }
    refresh([done = std::move(done)] { done(std::nullopt); });
}

void AppsModel::refresh(std::function<void()> done) {
    if (loading_ || !available()) {
        if (done) done();
        return;
    }
    loading_ = true;
    emit loadingChanged();
    emit jobChanged();
    runInBackground(this, [work = services_.readInventory] { if (work) work(); }, [this, done = std::move(done)] {
        loading_ = false;
        emit loadingChanged();
        emit jobChanged();
        if (!loaded_) {
            loaded_ = true;
            emit loadedChanged();
        }
        if (done) done();
    });
}

}  // namespace quillmar::app
