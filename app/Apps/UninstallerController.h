// The Uninstaller tab: the installed apps as a searchable, sortable table with their size, last
// use and source, the "not used in 90 days" filter, the header figures and the selected app.
// The rows are rebuilt from the model on every change; nothing of them is stored.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Apps/AppInventory.h"
#include "Model.h"

namespace quillmar::app {

class AppsModel;

namespace Uninstaller {

enum class SortKey { name, size, last, source };

struct Row {
    InstalledApp app;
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

// Not final: QML derives a wrapper from every type it creates.
class UninstallerController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY optionsChanged)
    Q_PROPERTY(bool unusedOnly READ unusedOnly WRITE setUnusedOnly NOTIFY optionsChanged)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY optionsChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString header READ header NOTIFY rowsChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY rowsChanged)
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
    QVariantList rows() const;
    QString header() const;
    bool waiting() const;
    QString selection() const { return selection_; }
    void setSelection(const QString& path);
    // The selected app is still in the inventory.
    bool hasDetail() const;

    // A column title: the first click sorts by it, the next reverses it.
    Q_INVOKABLE void sortBy(const QString& column);
    Q_INVOKABLE void reveal(const QString& path);
    // What the debug hook asked of this app's pane ("uninstall", "reset" or nothing); asking
    // takes it, so it runs once.
    Q_INVOKABLE QString takePending(const QString& path);

signals:
    void optionsChanged();
    void rowsChanged();
    void selectionChanged();
    // The debug hook asked for an uninstall or a reset of the app it selected.
    void pendingChanged();

private:
    AppsModel* model_;
    Uninstaller::Options options_;
    QString selection_;
    QString pendingPath_;
    QString pendingKind_;
};

}  // namespace quillmar::app
