/*
 * Runs the injected work in the background, one refresh at a time, and reports its state through
 * loading and loaded.
 */
#include "Modules/AppsModel.h"

#include "Background.h"

namespace quillmar::app {

AppsModel::AppsModel(std::function<void()> readWork, QObject* parent)
    : QObject(parent), readWork_(std::move(readWork)) {}

void AppsModel::refresh(std::function<void()> done) {
    if (loading_) {
        if (done) done();
        return;
    }
    loading_ = true;
    emit loadingChanged();
    runInBackground(this, [work = readWork_] { if (work) work(); }, [this, done = std::move(done)] {
        // Cleared before done runs, so done may start another refresh. loaded stays true from the
        // first finish on.
        loading_ = false;
        emit loadingChanged();
        if (!loaded_) {
            loaded_ = true;
            emit loadedChanged();
        }
        if (done) done();
    });
}

}  // namespace quillmar::app
