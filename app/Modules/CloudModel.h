// The cloud section's model, as far as the shell uses it today: the progress counter of the
// cloud measurement, present while it runs. The measurement comes with the cloud screen.
#pragma once

#include <QObject>

#include "Bulk.h"

namespace quillmar::app {

class CloudModel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    WalkProgress* progress() const { return progress_; }
    void setProgress(WalkProgress* progress) {
        if (progress_ == progress) return;
        progress_ = progress;
        emit progressChanged();
    }

signals:
    void progressChanged();

private:
    WalkProgress* progress_ = nullptr;
};

}  // namespace quillmar::app
