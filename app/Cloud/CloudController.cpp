/*
 * Shows the downloaded files of cloud folders, lets the user tick them and hands the ticked ones
 * to the app's shared review. CloudModel holds the scan, the providers, the focus and the ticks;
 * the controller forwards clicks to it and waits for its signals. A change of providers or focus
 * takes the visible files into the rows model again, while a change of ticks redraws the boxes
 * alone. A timer keeps the progress texts moving during a scan.
 */
#include "CloudController.h"

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "FileActions.h"
#include "Format.h"
#include "PathText.h"
#include "Platform/CloudEviction.h"
#include "Paths.h"
#include "ProgressText.h"
#include "TextFormat.h"

namespace quillmar::app {

// ---------------------------------------------------------------------------------------------
// CloudRowsModel

int CloudRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> CloudRowsModel::roleNames() const {
    return {{pathRole, "path"}, {nameRole, "name"}, {detailRole, "detail"}, {symbolRole, "symbol"},
            {agoRole, "ago"},   {sizeRole, "sizeText"}, {tickedRole, "ticked"}};
}

QVariant CloudRowsModel::data(const QModelIndex& index, int role) const {
    // model_ is null until the first rebuild, and the ticks cannot be read without it.
    if (!model_ || !index.isValid() || index.row() >= rowCount()) return {};
    const auto& [provider, file] = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        // The raw path, without display(), because QML passes it back to toggle(), quickLook() and
        // reveal() as the file's key. The name and detail below are for reading only.
        case pathRole: return QString::fromStdString(file->path);
        case nameRole: return display(Paths::lastComponent(file->path));
        case detailRole:
            return display(provider->name + " \u00b7 " + CloudController::relative(file->path, provider->root));
        case symbolRole: return display(FileKindInfo::symbol(FileKindInfo::of(file->path)));
        case agoRole: return display(Format::ago(dateFromSeconds(file->modTime)));
        case sizeRole: return display(Format::bytes(file->size));
        case tickedRole: return model_->selected().count(file->path) != 0;
        default: return {};
    }
}

void CloudRowsModel::rebuild(const CloudModel* model) {
    // The rows are what visible() returned at this moment, so a later change of providers or focus
    // shows up only through another rebuild. A null model gives an empty list.
    beginResetModel();
    model_ = model;
    rows_ = model_ ? model_->visible() : decltype(rows_){};
    endResetModel();
}

void CloudRowsModel::refresh() {
    // The rows stay the same and only the boxes change. An empty list has no valid first or last
    // index to announce.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {tickedRole});
}

// ---------------------------------------------------------------------------------------------
// CloudController

CloudController::CloudController(QObject* parent)
    : QObject(parent), app_(*AppModel::shared()), model_(*app_.feature<CloudModel>()) {
    auto relist = [this] {
        rows_.rebuild(&model_);
        emit listChanged();
        emit ticksChanged();
    };
    // The lambda takes a copy of relist, since the local variable is gone once the constructor
    // ends. The rows are filled before the screen state is announced, so the results view opens on
    // the new list.
    connect(&model_, &CloudModel::providersChanged, this, [this, relist] {
        relist();
        emit screenStateChanged();
    });
    connect(&model_, &CloudModel::focusChanged, this, relist);
    connect(&model_, &CloudModel::selectedChanged, this, [this] {
        rows_.refresh();
        emit ticksChanged();
    });
    connect(&model_, &CloudModel::progressChanged, this, [this] {
        emit screenStateChanged();
        emit progressChanged();
    });
    connect(&app_, &AppModel::cleaningChanged, this, [this] {
        // Lets only the end of a cleaning through, when files may have gone; the start of one
        // changes nothing here.
        if (!app_.cleaning()) model_.prune();
    });
    // Asks QML to read the counts and the path again four times a second, because they move on
    // during a scan without a signal for each file. The timer also runs between scans, when
    // progressPath() is simply empty.
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &CloudController::progressChanged);
    poll_.start();
    // The model belongs to the app and may already hold results, which would otherwise not show
    // until its next signal.
    rows_.rebuild(&model_);
}

QString CloudController::screenState() const {
    // A running scan comes first, so scanning again hides the older results. A finished scan that
    // found no provider still counts as "results", because the list exists even when it is empty.
    if (model_.progress()) return QStringLiteral("scanning");
    return model_.providers() ? QStringLiteral("results") : QStringLiteral("intro");
}

QString CloudController::progressCounts() const { return walkCountsText(model_.progress()); }

QString CloudController::progressPath() const {
    return model_.progress() ? display(Paths::pretty(model_.progress()->current())) : QString();
}

QString CloudController::filesText(size_t count) {
    // Only exactly 1 takes the singular: "1 downloaded file", but "0 downloaded files".
    return QString::number(count) + (count == 1 ? QStringLiteral(" downloaded file") : QStringLiteral(" downloaded files"));
}

QVariantList CloudController::tiles() const {
    QVariantList tiles;
    if (!model_.providers()) return tiles;
    uint64_t allBytes = 0;
    size_t allFiles = 0;
    for (const auto& provider : *model_.providers()) {
        allBytes += provider.downloadedBytes();
        allFiles += provider.files.size();
    }
    // The empty root marks the "All" tile, and focusOn() turns an empty root back into no focus.
    // Its sums cover every provider whatever the focus, so 2 files in one and 3 in another give "5
    // downloaded files".
    tiles.append(QVariantMap{{"root", QString()},
                             {"name", QStringLiteral("All")},
                             {"symbol", QStringLiteral("square.stack")},
                             {"bytes", display(Format::bytes(allBytes))},
                             {"count", filesText(allFiles)},
                             {"active", !model_.focus().has_value()}});
    for (const auto& provider : *model_.providers())
        tiles.append(QVariantMap{{"root", QString::fromStdString(provider.root)},
                                 {"name", display(provider.name)},
                                 {"symbol", display(provider.symbol)},
                                 {"bytes", display(Format::bytes(provider.downloadedBytes()))},
                                 {"count", filesText(provider.files.size())},
                                 {"active", model_.focus() == provider.root}});
    return tiles;
}

// The folder of a file as seen from its provider's root. With the root "/a/Drive", the file
// "/a/Drive/Docs/x.txt" has the folder "/a/Drive/Docs"; the 8 characters of the root and one slash
// are cut, which leaves "Docs". A file directly in the root gives "/", and a folder that does not
// start with the root is shown in full.
std::string CloudController::relative(const std::string& path, const std::string& root) {
    const std::string folder = Paths::parent(path);
    if (folder.rfind(root, 0) == 0) {
        if (folder == root) return "/";
        if (folder.size() > root.size() + 1) return folder.substr(root.size() + 1);
    }
    return Paths::pretty(folder);
}

QString CloudController::selectedCount() const { return QString::number(model_.items().size()) + " selected"; }

QString CloudController::selectedFrees() const {
    return QStringLiteral("frees ") + display(Format::bytes(model_.itemsBytes()));
}

QString CloudController::evictionNote() const {
    if (!model_.providers()) return {};
    QStringList clients;
    for (const auto& provider : *model_.providers()) {
        // Keeps the part before the separator, so "Drive · Work" and "Drive · Home" are named once
        // as "Drive". A name without a separator is kept whole, because substr() then runs to the
        // end.
        const QString name = display(provider.name.substr(0, provider.name.find(" \u00b7 ")));
        if (provider.syncClient && !clients.contains(name)) clients << name;
    }
    const auto reason = Platform::CloudEviction::unavailableReason();
    // The note needs both a sync client and a reason why eviction is unavailable; otherwise it is
    // empty.
    if (clients.isEmpty() || !reason) return {};
    // Joins the names as a sentence would: "A", "A and B", "A, B and C". The verb after them
    // follows the number, "keeps" for one and "keep" for more.
    const QString names = clients.size() == 1
                              ? clients.front()
                              : clients.mid(0, clients.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
                                    clients.back();
    return names + QStringLiteral(" keep") + (clients.size() == 1 ? QStringLiteral("s") : QString()) +
           QStringLiteral(" a full copy of every file here, and Quillmar cannot keep one only in the cloud: ") +
           QString::fromStdString(*reason) +
           QStringLiteral(". A file you remove goes to the Trash, and the client then deletes it from the cloud too.");
}

QString CloudController::reviewTitle() const {
    const auto items = model_.items();
    // all_of is true for an empty list, so the emptiness check keeps the Trash title away when
    // nothing is ticked. A single item with another action is enough for the other title.
    const bool allTrash = !items.empty() && std::all_of(items.begin(), items.end(), [](const CleanItem& item) {
        return std::holds_alternative<CleanAction::Trash>(item.action.value);
    });
    return allTrash ? QStringLiteral("Review & Move to Trash") : QStringLiteral("Review & Remove Downloads");
}

void CloudController::scan() { model_.scan(); }

void CloudController::cancel() {
    // Only asks the running scan to stop. The screen leaves "scanning" once the model has dropped
    // its progress.
    if (model_.progress()) model_.progress()->cancel();
}

void CloudController::focusOn(const QString& root) {
    model_.setFocus(root.isEmpty() ? std::nullopt : std::optional(root.toStdString()));
}

void CloudController::toggle(const QString& path) { model_.toggle(path.toStdString()); }

void CloudController::selectAll() {
    // Takes the files in view, so with a provider in focus the files of the others are not added.
    std::unordered_set<std::string> paths;
    for (const auto& [provider, file] : model_.visible()) paths.insert(file->path);
    model_.setSelected(std::move(paths));
}

void CloudController::clear() { model_.setSelected({}); }

void CloudController::review() {
    std::vector<CleanItem> items = model_.items();
    // Without items the review is not opened and earlier cleaning results stay as they are.
    if (items.empty()) return;
    app_.setCleanResults({});
    app_.setReviewItems(std::move(items));
}

void CloudController::quickLook(const QString& path) { FileActions::current().quickLook(path.toStdString()); }

void CloudController::reveal(const QString& path) { FileActions::current().reveal(path.toStdString()); }

}  // namespace quillmar::app
