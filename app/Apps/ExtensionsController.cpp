/*
 * Turns the model's list of system add-ons into sections for QML and passes the user's choice on
 * to the review sheet. The controller holds no add-ons itself: state() and sections() read the
 * shared AppsModel on each call, and two of that model's signals are passed on as changed() so
 * that QML reads them again. remove() puts an add-on into AppModel's review items; once those are
 * unset again, the handler made in the constructor empties the listing and loads a new one.
 */
#include "ExtensionsController.h"

#include <map>

#include "AppIconProvider.h"
#include "AppModel.h"
#include "AppsModel.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileManager.h"

namespace quillmar::app {

std::vector<std::pair<std::string, std::vector<SystemExtensionItem>>> ExtensionSections::byKind(
    const std::vector<SystemExtensionItem>& items) {
    std::map<std::string, std::vector<SystemExtensionItem>> kinds;
    for (const SystemExtensionItem& item : items) kinds[item.kind].push_back(item);
    return {kinds.begin(), kinds.end()};
}

ExtensionsController::ExtensionsController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    connect(model_, &AppsModel::extensionsChanged, this, &ExtensionsController::changed);
    connect(model_, &AppsModel::extensionsLoadingChanged, this, &ExtensionsController::changed);
    AppModel* central = AppModel::shared();
    // Read at the start, so a review that is already open when the controller is created is still
    // noticed when it closes.
    reviewing_ = central->reviewItems().has_value();
    connect(central, &AppModel::reviewItemsChanged, this, [this, central] {
        const bool open = central->reviewItems().has_value();
        // The step from open to closed is what counts: swapping one set of review items for
        // another leaves reviewing_ true and loads nothing.
        if (reviewing_ && !open) {
            // What the review removed, or not, shows in a fresh listing.
            model_->setExtensions({});
            model_->loadExtensions();
        }
        reviewing_ = open;
    });
}

QString ExtensionsController::state() const {
    // Both conditions are needed: a load that runs while add-ons are held keeps the list on screen
    // instead of the waiting state.
    if (model_->extensionsLoading() && model_->extensions().empty()) return QStringLiteral("waiting");
    if (model_->extensions().empty()) return QStringLiteral("empty");
    return QStringLiteral("list");
}

QVariantList ExtensionsController::sections() const {
    QVariantList sections;
    for (const auto& [kind, items] : ExtensionSections::byKind(model_->extensions())) {
        QVariantList rows;
        for (const SystemExtensionItem& item : items) {
            const QString name = QString::fromStdString(item.name);
            const QString size = QString::fromStdString(Format::bytes(item.size));
            // What it says of itself (or whose it is) and its version, then where it lies.
            std::string about = item.detail.value_or("");
            // The detail "Acme" with version 2.1 gives "Acme · version 2.1"; without a detail it
            // is "version 2.1", and without either the text is empty.
            if (item.version) about += (about.empty() ? "" : " \u00b7 ") + std::string("version ") + *item.version;
            rows.append(QVariantMap{{"path", QString::fromStdString(item.path)},
                                    {"name", name},
                                    {"about", QString::fromStdString(about)},
                                    {"prettyPath", QString::fromStdString(Paths::pretty(item.path))},
                                    {"allUsers", item.isSystemWide},
                                    {"lockedHelp", item.isSystemWide ? lockedHelp(item) : QString()},
                                    {"agoText", QString::fromStdString(Format::ago(item.modified))},
                                    {"sizeText", size},
                                    {"accessibleName", name + QStringLiteral(", ") + size}});
        }
        sections.append(QVariantMap{{"kind", QString::fromStdString(kind)}, {"rows", rows}});
    }
    return sections;
}

QString ExtensionsController::lockedHelp(const SystemExtensionItem& item) {
    const bool here = item.kind == AppExtensions::gnomeShellKind || item.kind == AppExtensions::flatpakKind ||
                      item.kind == AppExtensions::browserKind;
    return QString::fromUtf8(here ? administratorHelp : allUsersHelp);
}

void ExtensionsController::shown() {
    if (model_->extensions().empty()) model_->loadExtensions();
}

void ExtensionsController::remove(const QString& path) {
    const std::string key = path.toStdString();
    for (const SystemExtensionItem& item : model_->extensions()) {
        // The path is looked up in the current listing, so one that has gone from it, or that
        // belongs to a system-wide add-on, does nothing even if QML asks.
        if (item.path != key || item.isSystemWide) continue;
        AppModel* central = AppModel::shared();
        central->setCleanResults({});
        central->setReviewItems(AppExtensions::items({item}));
        return;
    }
}

void ExtensionsController::reveal(const QString& path) { FileManager::reveal(path.toStdString()); }

void ExtensionsController::classBegin() { AppIconProvider::install(this); }

}  // namespace quillmar::app
