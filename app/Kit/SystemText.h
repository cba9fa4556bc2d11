// How large the desktop wants its text: the factor by which the theme's type sizes grow, read
// from the application font the platform gives (the desktop's chosen text size) and followed
// when it changes.
#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillmar::app {

namespace TextScale {
// The desktop text size the theme's sizes are drawn for (a 10-point font: 13.3 pixels at the
// usual 96 dots per inch).
inline constexpr double designPoints = 10.0;
// The factor for a font: its size over the design size, never below 1 (the design's sizes are
// the smallest that stay readable) and at most 2 (beyond it the smallest window cannot hold a
// screen's controls). A font given in pixels counts at 96 dots per inch.
double of(const QFont& font);
}  // namespace TextScale

// The factor as QML sees it. It has no state of its own, so the instance QML makes is as good as
// any other.
class SystemText final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
public:
    explicit SystemText(QObject* parent = nullptr);
    double scale() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void scaleChanged();
};

}  // namespace quillmar::app
