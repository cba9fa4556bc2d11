// The applications section's model, as far as the shell uses it today: reading the inventory
// and whether that runs. The inventory itself comes with the applications screens; until then
// the standard services have no reader, and the model says it is not available instead of
// finishing a refresh that read nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FeatureModel.h"

namespace quillmar::app {

// What the applications model asks of the core, as replaceable functions: the app uses
// `standard()`, tests put in fakes. Each may run on a pool thread.
struct AppsServices {
    // Reads the installed applications; absent where that cannot be done yet.
    std::function<void()> readInventory;

    static AppsServices standard();
};

class AppsModel final : public FeatureModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    explicit AppsModel(AppsServices services, QObject* parent = nullptr);

    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    // Returns at once; `done` runs on the main thread when the refresh has finished (at once
    // while a refresh already runs, or when the model is not available).
    void refresh(std::function<void()> done = {});

    // The application folders: their changes may change the inventory.
    static std::vector<std::string> applicationFolders();

    bool available() const override { return static_cast<bool>(services_.readInventory); }
    std::string unavailableText() const override;
    std::optional<BackgroundJob> job() const override;
    bool isBusy() const override { return loading_; }
    std::vector<std::string> watchedFolders() const override { return applicationFolders(); }
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QStringLiteral("Uninstall, leftovers, updates"); }

signals:
    void loadingChanged();
    void loadedChanged();

private:
    AppsServices services_;
    bool loading_ = false;
    bool loaded_ = false;
};

}  // namespace quillmar::app
