// The controller of the Cloud screen: its state, the progress pane's counts, the provider tiles
// with "All" first, the list of large downloaded files, and its own bottom bar that hands the
// ticked files to the review sheet. Texts are made here; the QML only draws. Results, ticks and
// the provider filter live in the cloud model.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <utility>
#include <vector>

#include "CloudModel.h"

namespace quillmar::app {

class AppModel;

// The visible files, largest first.
class CloudRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, nameRole, detailRole, symbolRole, agoRole, sizeRole, tickedRole };
    explicit CloudRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void rebuild(const CloudModel* model);
    void refresh();  // the ticks changed

private:
    const CloudModel* model_ = nullptr;
    std::vector<std::pair<const CloudProvider*, const ClutterWalk::File*>> rows_;
};

// Not final: QML derives a wrapper from every type it creates.
class CloudController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString screenState READ screenState NOTIFY screenStateChanged)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY screenStateChanged)
    Q_PROPERTY(QString progressCounts READ progressCounts NOTIFY progressChanged)
    Q_PROPERTY(QString progressPath READ progressPath NOTIFY progressChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY listChanged)
    Q_PROPERTY(bool listEmpty READ listEmpty NOTIFY listChanged)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString selectedCount READ selectedCount NOTIFY ticksChanged)
    Q_PROPERTY(QString selectedFrees READ selectedFrees NOTIFY ticksChanged)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY ticksChanged)
    Q_PROPERTY(QString evictionNote READ evictionNote NOTIFY listChanged)
    Q_PROPERTY(QString reviewTitle READ reviewTitle NOTIFY ticksChanged)

public:
    explicit CloudController(QObject* parent = nullptr);

    // "scanning", "intro" (never scanned or cancelled) or "results".
    QString screenState() const;
    bool scanEnabled() const { return model_.progress() == nullptr; }
    QString progressCounts() const;
    QString progressPath() const;
    // {root ("" for All), name, symbol, bytes, count, active}, "All" first.
    QVariantList tiles() const;
    bool listEmpty() const { return rows_.rowCount() == 0; }
    CloudRowsModel* rows() { return &rows_; }
    QObject* rowsObject() { return &rows_; }
    QString selectedCount() const;
    QString selectedFrees() const;
    bool hasItems() const { return !model_.items().empty(); }
    // Where sync clients' folders were found: why their files cannot be kept only in the cloud,
    // and what the screen does instead. Empty otherwise.
    QString evictionNote() const;
    // "Review & Move to Trash" when every ticked file goes to the Trash, else the eviction's title.
    QString reviewTitle() const;

    // The folder of a file below its provider's root: "/" for the root itself, the rest without
    // the root and its slash, or the "~" form of a folder outside the root.
    static std::string relative(const std::string& path, const std::string& root);
    // "1 downloaded file", "4 downloaded files".
    static QString filesText(size_t count);

    Q_INVOKABLE void scan();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void focusOn(const QString& root);  // "" for every provider
    Q_INVOKABLE void toggle(const QString& path);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void review();
    Q_INVOKABLE void quickLook(const QString& path);
    Q_INVOKABLE void reveal(const QString& path);

signals:
    void screenStateChanged();
    void progressChanged();
    void listChanged();
    void ticksChanged();

private:
    AppModel& app_;
    CloudModel& model_;
    CloudRowsModel rows_;
    QTimer poll_;
};

}  // namespace quillmar::app
