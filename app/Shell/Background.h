// Hands slow work to the thread pool and its result back to the main thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace quillmar::app {

// Runs `work` on a thread of `pool`; `done` gets its result on the thread of `context`, and is
// dropped when the context is gone by then.
template <class Work, class Done>
void runInBackground(QObject* context, Work work, Done done, QThreadPool* pool = QThreadPool::globalInstance()) {
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         if constexpr (std::is_void_v<Result>) done();
                         // Moved out, not copied: a result may be a list of thousands.
                         else done(watcher->future().takeResult());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

}  // namespace quillmar::app
