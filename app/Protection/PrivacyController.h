// The Protection screen's Privacy tab: the browsers' traces by browser, measured on request,
// with their ticks and the hand-off of the ticked ones to review. The ticks start afresh each
// time the tab is shown; a list left open through a clean is measured again when the clean ends.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <string>

namespace quillmar::app {

class ProtectionModel;

// Not final: QML derives a wrapper from every type it creates.
class PrivacyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantMap privacy READ privacy NOTIFY privacyChanged)
public:
    explicit PrivacyController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit PrivacyController(ProtectionModel& model, QObject* parent = nullptr);

    // Whether the tab is on screen; leaving it forgets the ticks.
    bool active() const { return active_; }
    void setActive(bool active);
    QVariantMap privacy() const { return privacy_; }

    Q_INVOKABLE void checkPrivacy();
    Q_INVOKABLE void togglePrivacy(const QString& id);
    Q_INVOKABLE void selectCaches();
    Q_INVOKABLE void reviewPrivacy();

signals:
    void activeChanged();
    void privacyChanged();

private:
    void refreshPrivacy();

    ProtectionModel& model_;
    bool active_ = true;
    QVariantMap privacy_;
    std::set<std::string> privacySelected_;
};

}  // namespace quillmar::app
