// The controller of the review-and-clean sheet, the single gate through which the app removes
// clean items. It shows the items handed to the central model for review, demands a tick when
// Careful items are among them, starts the clean, follows it live with Stop, and ends with the
// outcomes and the space freed. It writes nothing to the model but the clean's start, the stop
// request and the end of the review; every text it shows is formatted here.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "Model.h"

namespace quillmar::app {

class AppModel;

// Not final: QML derives a wrapper from every type it creates.
class ReviewSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool presented READ presented NOTIFY changed)
    Q_PROPERTY(QString face READ face NOTIFY changed)  // "plan", "running" or "finished"
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // The plan's rows, or the rows in flight followed by the results; each has a "kind".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool showsCarefulBox READ showsCarefulBox NOTIFY changed)
    Q_PROPERTY(QString carefulLabel READ carefulLabel NOTIFY changed)
    Q_PROPERTY(bool confirmedCareful READ confirmedCareful WRITE setConfirmedCareful NOTIFY changed)
    Q_PROPERTY(QString cleanTitle READ cleanTitle NOTIFY changed)
    Q_PROPERTY(bool cleanEnabled READ cleanEnabled NOTIFY changed)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY changed)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY changed)

public:
    explicit ReviewSheetController(QObject* parent = nullptr);

    bool presented() const { return presented_; }
    QString face() const;
    QString headline() const;
    // The plan's summary, the running clean's progress, or what the finished clean did.
    QString detailLine() const;
    QString percentText() const;
    double progress() const;
    QVariantList rows() const;
    QVariantList planRows() const;
    QVariantList inFlightRows() const;
    QVariantList resultRows() const;
    bool showsCarefulBox() const;
    QString carefulLabel() const;
    bool confirmedCareful() const { return confirmedCareful_; }
    void setConfirmedCareful(bool value);
    QString cleanTitle() const;
    bool cleanEnabled() const;
    QString stopTitle() const;
    bool stopEnabled() const;

    // The buttons: Clean, Stop, Cancel and Done; Escape (cancel) stops a running clean and closes
    // otherwise.
    Q_INVOKABLE void clean();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void close();
    Q_INVOKABLE void cancel();
    // Return: Clean on the plan, Done when finished.
    Q_INVOKABLE void confirm();

    // "Stopped. " and "Freed 3.1 GB" and the other texts, from the model's clean fields.
    static std::string summaryLine(const std::vector<CleanItem>& items);
    static int percent(double progress);

signals:
    void changed();

private:
    void reviewItemsChanged();
    bool showsProgress() const;
    size_t carefulCount() const;

    AppModel* model_;
    bool presented_ = false;
    std::vector<CleanItem> items_;
    bool started_ = false;
    bool confirmedCareful_ = false;
};

}  // namespace quillmar::app
