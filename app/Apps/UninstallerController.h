// The Uninstaller tab: the installed apps as a searchable, sortable table with their size, last
// use and source, the "not used in 90 days" filter, the header figures and the selected app.
// The rows are worked out again from the model after every change of it; the table then updates
// only the rows that changed or moved, and rebuilds itself only when apps come or go.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Apps/AppInventory.h"
#include "Model.h"

namespace quillmar::app {

class AppsModel;

namespace Uninstaller {

enum class SortKey { name, size, last, source };

// A row points into the list of apps it was made from, which must outlive it.
struct Row {
    const InstalledApp* app = nullptr;
    uint64_t size = 0;  // 0 while not measured
};

struct Options {
    std::string search;
    bool unusedOnly = false;
    SortKey sort = SortKey::size;
    bool ascending = false;
};

constexpr int64_t unusedDays = 90;

// The apps kept by the search (name or bundle id, ignoring case) and the filter, sorted stably
// by the key, so equal keys keep the inventory's order.
std::vector<Row> rows(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes,
                      const Options& options, Date now);

// "<n> apps · <size>" of the whole inventory.
std::string header(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes);

}  // namespace Uninstaller

// The table's rows. Given a fresh list of rows, it tells the view only what differs: the rows
// whose figures changed, and when the same apps come in another order, that they moved. Only
// when apps come or go is the whole list replaced.
class UninstallerRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, nameRole, sizeTextRole, measuredRole, lastTextRole, sourceRole,
                unusedRole, accessibleNameRole };
    explicit UninstallerRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows made from `apps`, which the model keeps as long as it shows them.
    void update(std::shared_ptr<const std::vector<InstalledApp>> apps, std::vector<Uninstaller::Row> rows, Date now);
    const std::vector<Uninstaller::Row>& rows() const { return rows_; }
    // How often the whole list was replaced, and how often its rows moved (for tests).
    int rebuilds() const { return rebuilds_; }
    int moves() const { return moves_; }

private:
    std::shared_ptr<const std::vector<InstalledApp>> apps_;
    std::vector<Uninstaller::Row> rows_;
    Date now_{};
    int rebuilds_ = 0;
    int moves_ = 0;
};

// Not final: QML derives a wrapper from every type it creates.
class UninstallerController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY optionsChanged)
    Q_PROPERTY(bool unusedOnly READ unusedOnly WRITE setUnusedOnly NOTIFY optionsChanged)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY optionsChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY optionsChanged)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString header READ header NOTIFY figuresChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY figuresChanged)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY selectionChanged)
public:
    explicit UninstallerController(QObject* parent = nullptr);

    // Its rows draw icons, so the icon provider is there before the first one.
    void classBegin() override;
    void componentComplete() override {}

    QString search() const { return QString::fromStdString(options_.search); }
    void setSearch(const QString& text);
    bool unusedOnly() const { return options_.unusedOnly; }
    void setUnusedOnly(bool value);
    QString sortColumn() const;
    bool sortAscending() const { return options_.ascending; }
    UninstallerRowsModel* rows() { return &rows_; }
    QObject* rowsObject() { return &rows_; }
    QString header() const;
    bool waiting() const;
    QString selection() const { return selection_; }
    void setSelection(const QString& path);
    // The selected app is still in the inventory.
    bool hasDetail() const;

    // The row of the app at this path, -1 when it is not listed; the path of the row at this
    // index, empty past the end. For moving the selection with the arrow keys.
    Q_INVOKABLE int rowOf(const QString& path) const;
    Q_INVOKABLE QString pathAt(int index) const;
    // A column title: the first click sorts by it, the next reverses it.
    Q_INVOKABLE void sortBy(const QString& column);
    Q_INVOKABLE void reveal(const QString& path);
    // What the debug hook asked of this app's pane ("uninstall", "reset" or nothing); asking
    // takes it, so it runs once.
    Q_INVOKABLE QString takePending(const QString& path);

signals:
    void optionsChanged();
    // The header figures or the waiting state.
    void figuresChanged();
    void selectionChanged();
    // The debug hook asked for an uninstall or a reset of the app it selected.
    void pendingChanged();

private:
    // Works the rows out again now (the user changed the search, filter or sort).
    void refreshRows();
    // After a change of the model: once, when the changes that came together are all in.
    void scheduleRefresh();

    AppsModel* model_;
    UninstallerRowsModel rows_;
    bool refreshPending_ = false;
    Uninstaller::Options options_;
    QString selection_;
    QString pendingPath_;
    QString pendingKind_;
};

}  // namespace quillmar::app
