// The applications section's model, as far as the shell uses it today: reading the inventory
// and whether that runs. The inventory itself comes with the applications screens; until then
// a refresh runs the injected work.
#pragma once

#include <QObject>

#include <functional>

namespace quillmar::app {

class AppsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    explicit AppsModel(std::function<void()> readWork, QObject* parent = nullptr);

    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    // Returns at once; `done` runs on the main thread when the refresh has finished (at once
    // while a refresh already runs).
    void refresh(std::function<void()> done = {});

signals:
    void loadingChanged();
    void loadedChanged();

private:
    std::function<void()> readWork_;
    bool loading_ = false;
    bool loaded_ = false;
};

}  // namespace quillmar::app
