#include "TerminationBridge.h"

#include "AppModel.h"
#include "Platform/TerminationSignals.h"

namespace quillmar::app {

namespace Signals = Platform::TerminationSignals;

TerminationBridge::TerminationBridge(AppModel& model, std::function<void(int)> end, QObject* parent)
    : QObject(parent), model_(model), end_(std::move(end)) {
    if (!Signals::catchAll() || Signals::wakeDescriptor() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(Signals::wakeDescriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (const int signal = Signals::drain()) requested(signal);
    });
    connect(&model_, &AppModel::cleaningChanged, this, &TerminationBridge::cleaningChanged);
}

void TerminationBridge::requested(int signal) {
    if (asked_ != 0) return;  // already stopping: the removals under way still finish
    if (!model_.cleaning()) {
        end_(signal);
        return;
    }
    asked_ = signal;
    model_.setCleanStopRequested(true);
}

void TerminationBridge::cleaningChanged() {
    if (asked_ == 0 || model_.cleaning()) return;
    // Every removal the clean started is recorded by now. The clean still finishes its own
    // steps after saying it has ended, so the app ends only once control is back in the loop.
    QMetaObject::invokeMethod(
        this, [this] { end_(asked_); }, Qt::QueuedConnection);
}

}  // namespace quillmar::app
