// The Applications screen's frame: the subtitle, the tab titles with their badges, the Refresh
// button's state and the first read of the inventory. Which tab shows is the view's own state.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmar::app {

class AppsModel;

// Not final: QML derives a wrapper from every type it creates.
class AppsScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
public:
    explicit AppsScreenController(QObject* parent = nullptr);

    // The tab titles, in order; also the names the debug hook selects them by.
    static QStringList tabTitles();

    QString subtitle() const;
    // {value, title, countText} per tab; countText empty for no badge.
    QVariantList tabs() const;
    bool loading() const;

    // The screen came on screen: reads the inventory the first time only.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void refresh();
    // The tab the debug hook asks for, when it names one; else the current one.
    Q_INVOKABLE QString debugTab(const QString& requested, const QString& current) const;

signals:
    void changed();

private:
    AppsModel* model_;
};

}  // namespace quillmar::app
