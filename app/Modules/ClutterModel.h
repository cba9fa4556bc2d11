// The clutter section's model, as far as the shell uses it today: the progress counters of its
// three finders, present while that finder runs. The finders come with the clutter screen.
#pragma once

#include <QObject>

#include "Bulk.h"

namespace quillmar::app {

class ClutterModel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    WalkProgress* largeProgress() const { return largeProgress_; }
    WalkProgress* dupProgress() const { return dupProgress_; }
    WalkProgress* similarProgress() const { return similarProgress_; }
    void setProgress(WalkProgress* large, WalkProgress* duplicates, WalkProgress* similar) {
        largeProgress_ = large;
        dupProgress_ = duplicates;
        similarProgress_ = similar;
        emit progressChanged();
    }

signals:
    void progressChanged();

private:
    WalkProgress* largeProgress_ = nullptr;
    WalkProgress* dupProgress_ = nullptr;
    WalkProgress* similarProgress_ = nullptr;
};

}  // namespace quillmar::app
