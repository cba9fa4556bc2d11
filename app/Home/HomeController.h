// The Home dashboard: the greeting, the hero's three states, the home volume split by safety
// tier, the module cards (storage ones and one per feature model that has a card) and the last-clean note. Every text is made here; HomeView.qml
// only draws. The figures are pure functions over plain values, so they test without a window.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiskSpace.h"
#include "Map/MapScanner.h"
#include "Paths.h"
#include "Section.h"

namespace quillmar::app {

class AppModel;

namespace Greeting {
// "Good morning" 5–11, "Good afternoon" 12–16, "Good evening" 17–21, else "Working late".
std::string forHour(int hour);
// For the current hour of the local clock.
std::string now();
}  // namespace Greeting

// The used space of the volume, filled Safe first, then Review, then Careful; the rest is plain
// in use, so the parts never add up to more than the used space.
struct DiskSplit {
    uint64_t inUse = 0;
    uint64_t careful = 0;
    uint64_t review = 0;
    uint64_t safe = 0;
    bool operator==(const DiskSplit&) const = default;
};
DiskSplit splitDisk(const DiskSpace& disk, uint64_t safe, uint64_t review, uint64_t careful);

struct ModuleCard {
    Section section = Section::home;
    std::string title;
    std::optional<std::string> value;
    std::string detail;  // first letter already upper-cased
    bool alert = false;
};

// A feature model's Home card: its section's title and symbol, its summary and alert.
struct FeatureCardFacts {
    Section section = Section::home;
    std::string summary;
    bool alert = false;
};

// What the cards are made from.
struct ModuleFacts {
    bool hasReport = false;
    size_t projects = 0;
    size_t developerItems = 0;
    uint64_t developerBytes = 0;  // nested items counted once
    uint64_t systemBytes = 0;
    std::optional<uint64_t> mapBytes;  // present once a map exists
    std::string mapRoot;
    // The registered feature models with a Home card, in registration order.
    std::vector<FeatureCardFacts> features;
};
// Developer and Cleanup, then the feature cards, then Map.
std::vector<ModuleCard> moduleCards(const ModuleFacts& facts);

// The detail line as a card shows it: the first character upper-cased, the rest unchanged.
std::string capitalizedFirst(const std::string& text);

// Not final: QML derives a wrapper from every type it creates.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString heroState READ heroState NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString kicker READ kicker NOTIFY changed)
    Q_PROPERTY(QString scanFilesText READ scanFilesText NOTIFY changed)
    Q_PROPERTY(double scanFraction READ scanFraction NOTIFY changed)
    Q_PROPERTY(QString estimateText READ estimateText NOTIFY changed)
    Q_PROPERTY(QString safeText READ safeText NOTIFY changed)
    Q_PROPERTY(QString takesYouText READ takesYouText NOTIFY changed)
    Q_PROPERTY(QString detailsText READ detailsText NOTIFY changed)
    Q_PROPERTY(bool canCleanSafe READ canCleanSafe NOTIFY changed)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY changed)
    Q_PROPERTY(QString volumeName READ volumeName CONSTANT)
    Q_PROPERTY(QString diskFigures READ diskFigures NOTIFY changed)
    Q_PROPERTY(QVariantList diskSegments READ diskSegments NOTIFY changed)
    Q_PROPERTY(QVariantList legend READ legend NOTIFY changed)
    Q_PROPERTY(QVariantList modules READ modules NOTIFY changed)
    Q_PROPERTY(bool reservesValueRow READ reservesValueRow NOTIFY changed)
    Q_PROPERTY(QString lastCleanText READ lastCleanText NOTIFY changed)
    Q_PROPERTY(QString careNoteText READ careNoteText NOTIFY changed)

public:
    explicit HomeController(QObject* parent = nullptr);

    QString heroState() const;  // "scanning", "report", "nothing" (a report without items) or "welcome"
    bool scanning() const;
    QString kicker() const;
    QString scanFilesText() const;
    double scanFraction() const;  // -1 while the bar cannot know how far the scan is
    QString estimateText() const;
    QString safeText() const;
    QString takesYouText() const;  // empty when nothing is Safe
    QString detailsText() const;
    // The end of the details line: "Found across 3 projects in 12 seconds.", without the parts
    // that would be zero.
    static QString foundLine(int64_t projects, double seconds);
    bool canCleanSafe() const;
    QString welcomeText() const;
    QString volumeName() const;
    QString diskFigures() const;
    QVariantList diskSegments() const;  // {fraction, tone}; tone "used", "careful", "review", "safe"
    QVariantList legend() const;        // {label, value, tone}
    QVariantList modules() const;       // {section, symbol, title, value, hasValue, detail, alert}
    bool reservesValueRow() const;
    QString lastCleanText() const;  // empty when there is no note
    // What the last Run Care could not do, in words; empty when it did everything.
    QString careNoteText() const;

    // Hands every Safe item of the report to the review sheet.
    Q_INVOKABLE void cleanSafe();
    Q_INVOKABLE void reviewEverything();
    Q_INVOKABLE void open(const QString& sectionTitle);
    Q_INVOKABLE void scan();
    Q_INVOKABLE void care();

    ModuleFacts facts() const;

signals:
    void changed();

private:
    uint64_t tierTotal(int tier) const;
    bool foundNothing() const;
    AppModel* model_;
};

}  // namespace quillmar::app
