#include "UninstallerController.h"

#include <algorithm>
#include <utility>

#include "AppIconProvider.h"
#include "AppModel.h"
#include "AppsModel.h"
#include "Format.h"
#include "Platform/FileManager.h"

namespace quillmar::app {

namespace Uninstaller {

std::vector<Row> rows(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes,
                      const Options& options, Date now) {
    const QString search = QString::fromStdString(options.search);
    auto contains = [&search](const std::string& text) {
        return QString::fromStdString(text).contains(search, Qt::CaseInsensitive);
    };
    std::vector<Row> rows;
    for (const InstalledApp& app : apps) {
        if (!search.isEmpty() && !contains(app.name) && !(app.bundleID && contains(*app.bundleID))) continue;
        if (options.unusedOnly && !app.isUnused(unusedDays, now)) continue;
        const auto size = sizes.find(app.path);
        rows.push_back({app, size == sizes.end() ? 0 : size->second});
    }
    // Apps never used sort as the oldest.
    auto last = [](const Row& row) { return row.app.lastUsed.value_or(Date::min()); };
    auto before = [&](const Row& a, const Row& b) {
        switch (options.sort) {
        case SortKey::name: return a.app.name < b.app.name;
        case SortKey::size: return a.size < b.size;
        case SortKey::last: return last(a) < last(b);
        case SortKey::source:
            return AppSourceInfo::rawValue(a.app.source) < AppSourceInfo::rawValue(b.app.source);
        }
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return options.ascending ? before(a, b) : before(b, a); });
    return rows;
}

std::string header(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes) {
    uint64_t total = 0;
    for (const InstalledApp& app : apps)
        if (const auto size = sizes.find(app.path); size != sizes.end()) total += size->second;
    return std::to_string(apps.size()) + " apps \u00b7 " + Format::bytes(total);
}

}  // namespace Uninstaller

namespace {
const std::vector<std::pair<Uninstaller::SortKey, QString>>& columns() {
    static const std::vector<std::pair<Uninstaller::SortKey, QString>> list{
        {Uninstaller::SortKey::name, QStringLiteral("Name")},
        {Uninstaller::SortKey::size, QStringLiteral("Size")},
        {Uninstaller::SortKey::last, QStringLiteral("Last used")},
        {Uninstaller::SortKey::source, QStringLiteral("Source")}};
    return list;
}
}  // namespace

UninstallerController::UninstallerController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    for (auto signal : {&AppsModel::appsChanged, &AppsModel::sizesChanged, &AppsModel::loadingChanged})
        connect(model_, signal, this, &UninstallerController::rowsChanged);
    connect(model_, &AppsModel::appsChanged, this, &UninstallerController::selectionChanged);
    connect(this, &UninstallerController::optionsChanged, this, &UninstallerController::rowsChanged);
    connect(model_, &AppsModel::debugStartRequested, this, [this](const QString& path, bool includeApp) {
        pendingPath_ = path;
        pendingKind_ = includeApp ? QStringLiteral("uninstall") : QStringLiteral("reset");
        setSelection(path);
        emit pendingChanged();
    });
}

void UninstallerController::setSearch(const QString& text) {
    if (text.toStdString() == options_.search) return;
    options_.search = text.toStdString();
    emit optionsChanged();
}

void UninstallerController::setUnusedOnly(bool value) {
    if (value == options_.unusedOnly) return;
    options_.unusedOnly = value;
    emit optionsChanged();
}

QString UninstallerController::sortColumn() const {
    for (const auto& [key, title] : columns())
        if (key == options_.sort) return title;
    return {};
}

void UninstallerController::sortBy(const QString& column) {
    for (const auto& [key, title] : columns()) {
        if (title != column) continue;
        if (key == options_.sort) options_.ascending = !options_.ascending;
        else options_.sort = key, options_.ascending = true;
        emit optionsChanged();
        return;
    }
}

QVariantList UninstallerController::rows() const {
    QVariantList list;
    const Date now = std::chrono::system_clock::now();
    for (const Uninstaller::Row& row : Uninstaller::rows(model_->apps(), model_->sizes(), options_, now)) {
        const QString name = QString::fromStdString(row.app.name);
        const QString size = row.size > 0 ? QString::fromStdString(Format::bytes(row.size)) : QStringLiteral("…");
        list.append(QVariantMap{
            {"path", QString::fromStdString(row.app.path)},
            {"name", name},
            {"sizeText", size},
            {"measured", row.size > 0},
            {"lastText", QString::fromStdString(Format::ago(row.app.lastUsed))},
            {"source", QString::fromUtf8(AppSourceInfo::rawValue(row.app.source).data())},
            {"unused", row.app.isUnused(Uninstaller::unusedDays, now)},
            {"accessibleName", name + QStringLiteral(", ") + size},
        });
    }
    return list;
}

QString UninstallerController::header() const {
    return QString::fromStdString(Uninstaller::header(model_->apps(), model_->sizes()));
}

bool UninstallerController::waiting() const { return model_->loading() && model_->apps().empty(); }

void UninstallerController::setSelection(const QString& path) {
    if (path == selection_) return;
    selection_ = path;
    emit selectionChanged();
}

bool UninstallerController::hasDetail() const {
    const std::string path = selection_.toStdString();
    return std::any_of(model_->apps().begin(), model_->apps().end(),
                       [&](const InstalledApp& app) { return app.path == path; });
}

QString UninstallerController::takePending(const QString& path) {
    if (path != pendingPath_) return {};
    pendingPath_.clear();
    return std::exchange(pendingKind_, QString());
}

void UninstallerController::reveal(const QString& path) { FileManager::reveal(path.toStdString()); }

void UninstallerController::classBegin() { AppIconProvider::install(this); }

}  // namespace quillmar::app
