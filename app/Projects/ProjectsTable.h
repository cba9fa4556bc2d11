// The Developer screen's per-project view: one row per project of the last scan that has
// reclaimable findings or is a git repository, sortable by its columns, as a list model.
#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "Model.h"
#include "Storage/Scan.h"

namespace quillmar::app {

class AppModel;

namespace ProjectsTable {

struct Row {
    ProjectInfo info;
    uint64_t reclaimable = 0;
    std::vector<CleanItem> items;  // its build output and git findings, in pool order

    const std::string& id() const { return info.path; }
    Date last() const;  // the last activity; the distant past without one
    std::string gitText() const;
};

// The project that owns a path: the longest project path equal to it or followed in it by "/"
// (the first in report order among equally long ones); empty when none does.
std::string owner(const std::string& path, const std::vector<ProjectInfo>& projects);

// The rows in report order, before sorting.
std::vector<Row> rows(const std::optional<ScanReport>& report, const std::vector<CleanItem>& items);

enum class Column { project, stack, lastActivity, git, reclaimable };
struct SortKey {
    Column column = Column::reclaimable;
    bool ascending = false;
};
// The order of the sortable columns: names by their text with digit runs compared by value and
// case ignored ("proj2" before "proj10"), dates and sizes by value. Stable: rows that compare
// equal keep report order. Earlier keys break the ties of later ones.
void sort(std::vector<Row>& rows, const std::vector<SortKey>& keys);
// A click on a column's header: it becomes the first key, or flips when it already is; the
// other keys stay behind it as tie-breakers.
std::vector<SortKey> clicked(std::vector<SortKey> keys, Column column);

// The build output a row hands to the review sheet: its items of the projects category.
std::vector<CleanItem> buildOutput(const Row& row);

}  // namespace ProjectsTable

// The table's rows with their texts formatted here, in the current order.
class ProjectsTableModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, nameRole, pathRole, stackRole, lastRole, dormantRole, gitRole, riskyRole, reclaimableRole, hasItemsRole };

    explicit ProjectsTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    QString sortColumn() const;
    bool sortAscending() const { return keys_.front().ascending; }
    const std::vector<ProjectsTable::Row>& rows() const { return rows_; }

    // A header click: "Project", "Last activity", "Git" or "Reclaimable"; others do nothing.
    Q_INVOKABLE void sortBy(const QString& title);
    // Double-click or Return on a row, and the context menu's entries; nothing for an unknown id.
    Q_INVOKABLE void reveal(const QString& id);
    Q_INVOKABLE void cleanBuildOutput(const QString& id);
    // Whether the context menu of a row has entries, and whether "Clean build output…" is on.
    Q_INVOKABLE bool hasRow(const QString& id) const;
    Q_INVOKABLE bool canClean(const QString& id) const;
    // The longest text of a column over all rows, by characters: the view sizes the column to it.
    QString longest(Role role) const;

signals:
    void countChanged();
    void sortChanged();

private:
    void refresh();
    const ProjectsTable::Row* find(const QString& id) const;

    AppModel* model_;
    std::vector<ProjectsTable::SortKey> keys_{{ProjectsTable::Column::reclaimable, false}};
    std::vector<ProjectsTable::Row> rows_;
};

// What the projects view draws and does: the rows (a list model), the sort column and
// direction, and the row actions.
// Not final: QML derives a wrapper from every type it creates.
class ProjectsTableController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
    // The longest last-activity and git texts of the rows: those columns are sized to them.
    Q_PROPERTY(QString longestLast READ longestLast NOTIFY rowsChanged)
    Q_PROPERTY(QString longestGit READ longestGit NOTIFY rowsChanged)

public:
    explicit ProjectsTableController(QObject* parent = nullptr);
    QString longestLast() const { return model_.longest(ProjectsTableModel::lastRole); }
    QString longestGit() const { return model_.longest(ProjectsTableModel::gitRole); }
    QObject* rows() { return &model_; }
    QString sortColumn() const { return model_.sortColumn(); }
    bool sortAscending() const { return model_.sortAscending(); }

    Q_INVOKABLE void sortBy(const QString& title) { model_.sortBy(title); }
    Q_INVOKABLE void reveal(const QString& id) { model_.reveal(id); }
    Q_INVOKABLE void cleanBuildOutput(const QString& id) { model_.cleanBuildOutput(id); }
    Q_INVOKABLE bool hasRow(const QString& id) const { return model_.hasRow(id); }
    Q_INVOKABLE bool canClean(const QString& id) const { return model_.canClean(id); }

signals:
    void sortChanged();
    void rowsChanged();

private:
    ProjectsTableModel model_;
};

}  // namespace quillmar::app
