/*
 * Turns the app model's state into the texts, figures and lists of the home screen, and passes the
 * user's actions back to the model. The getters read the model afresh on each call, and one
 * changed() signal tells the screen to read them all again. Pure functions at the top do the
 * arithmetic and wording on plain values: the disk bar and its legend both go through splitDisk(),
 * while the module cards are built by facts() and then moduleCards(). Nothing is removed from disk
 * here; cleanSafe() only hands items to the model for review.
 */
#include "HomeController.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "DedupedSize.h"
#include "DiskSpace.h"
#include "Format.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
std::string bytes(uint64_t count) { return Format::bytes(count); }
}  // namespace

// --- Pure figures -------------------------------------------------------------------------------

std::string Greeting::forHour(int hour) {
    if (hour >= 5 && hour <= 11) return "Good morning";
    if (hour >= 12 && hour <= 16) return "Good afternoon";
    if (hour >= 17 && hour <= 21) return "Good evening";
    // Reached for 22 to 23 and 0 to 4, and also for the -1 that an invalid time gives as its hour.
    return "Working late";
}

std::string Greeting::now() { return forHour(QTime::currentTime().hour()); }

// Shares the used space out among the tiers, each taking at most what the ones before it left. The
// four parts therefore add up to used() and no subtraction can wrap below zero. With 100 used and
// tiers of 60, 50 and 20, the result is safe 60, review 40, careful 0 and in use 0.
DiskSplit splitDisk(const DiskSpace& disk, uint64_t safe, uint64_t review, uint64_t careful) {
    DiskSplit split;
    uint64_t rest = disk.used();
    split.safe = std::min(rest, safe);
    rest -= split.safe;
    split.review = std::min(rest, review);
    rest -= split.review;
    split.careful = std::min(rest, careful);
    rest -= split.careful;
    split.inUse = rest;
    return split;
}

std::string capitalizedFirst(const std::string& text) {
    if (text.empty()) return text;
    const QString whole = q(text);
    // One user-perceived first letter; surrogate pairs stay together.
    const qsizetype firstLength = whole.at(0).isHighSurrogate() && whole.size() > 1 ? 2 : 1;
    // Upper-casing a string instead of one character lets it grow where the language needs it:
    // "ßa" becomes "SSa". The rest of the text keeps its case.
    return (whole.left(firstLength).toUpper() + whole.mid(firstLength)).toStdString();
}

// Builds the cards in display order: Developer, Cleanup, the features as listed in the facts, then
// Map. A missing value means there is no figure yet, which differs from a figure of zero: a report
// with nothing in it still gives Developer and Cleanup a value, and a map of 0 bytes still counts
// as mapped.
std::vector<ModuleCard> moduleCards(const ModuleFacts& facts) {
    std::vector<ModuleCard> cards;
    auto add = [&](Section section, std::string title, std::optional<std::string> value, const std::string& detail,
                   bool alert) {
        cards.push_back({section, std::move(title), std::move(value), capitalizedFirst(detail), alert});
    };
    add(Section::developer, "Developer",
        facts.hasReport ? std::optional(bytes(facts.developerBytes)) : std::nullopt,
        facts.hasReport ? Text::counted(int64_t(facts.projects), "project", "projects") + " · " +
                              Text::counted(int64_t(facts.developerItems), "item", "items")
                        : "Build output, caches, Docker, worktrees",
        false);
    add(Section::cleanup, "Cleanup", facts.hasReport ? std::optional(bytes(facts.systemBytes)) : std::nullopt,
        "Caches, logs, Trash, installers, backups", false);
    for (const FeatureCardFacts& feature : facts.features)
        add(feature.section, std::string(feature.section.title()), std::nullopt, feature.summary,
            feature.alert);
    add(Section::map, "Map", facts.mapBytes ? std::optional(bytes(*facts.mapBytes)) : std::nullopt,
        facts.mapBytes ? "Mapped " + Paths::pretty(facts.mapRoot) : "See where your space went", false);
    return cards;
}

// --- Controller ---------------------------------------------------------------------------------

HomeController::HomeController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    // The shared model has to exist before this controller is built; release builds do not check
    // it.
    Q_ASSERT(model_);
    // The whole screen hangs on this list. A getter that starts to read other model state needs
    // that state's signal added here, or the screen keeps showing the old value.
    for (auto signal : {&AppModel::scanningChanged, &AppModel::scanFilesChanged, &AppModel::reportChanged,
                        &AppModel::diskChanged, &AppModel::cleaningChanged, &AppModel::mapChanged,
                        &AppModel::mapRootChanged, &AppModel::developerItemsChanged, &AppModel::systemItemsChanged,
                        &AppModel::featureHomeChanged, &AppModel::featuresChanged, &AppModel::careNotRunChanged})
        connect(model_, signal, this, &HomeController::changed);
}

// Callers pass 0 for safe, 1 for review and 2 for careful, and the number is cast to Tier
// unchecked, so it must follow that enum's order. Without a report every tier totals 0.
uint64_t HomeController::tierTotal(int tier) const {
    const auto& report = model_->report();
    return report ? report->total(static_cast<Tier>(tier)) : 0;
}

// The order of the tests matters: a running scan wins over a report that is still there from
// before. "nothing" needs a report without a single item, so one whose items all need review is
// still "report".
QString HomeController::heroState() const {
    if (model_->scanning()) return QStringLiteral("scanning");
    if (!model_->hasReport()) return QStringLiteral("welcome");
    return foundNothing() ? QStringLiteral("nothing") : QStringLiteral("report");
}

bool HomeController::foundNothing() const {
    const auto& report = model_->report();
    return report && report->items.empty();
}

bool HomeController::scanning() const { return model_->scanning(); }

QString HomeController::kicker() const {
    if (model_->scanning()) return QStringLiteral("Reading your disk");
    // Has to come before the hasReport() test, which an empty report passes too.
    if (foundNothing()) return QStringLiteral("Scan finished");
    if (model_->hasReport()) return QStringLiteral("Safe to reclaim now");
    return q(Greeting::now());
}

QString HomeController::scanFilesText() const { return groupedNumber(model_->scanFiles()); }

// Gives -1 when no share can be told: no job, no file count, or an expected count below 1, which
// would also make the division meaningless. The expected count can be exceeded, so the result
// stops at 0.99: 1,200 files of 1,000 expected give 0.99, not 1.2.
double HomeController::scanFraction() const {
    const auto job = model_->job(Section::home);
    if (!job || !job->files || !job->expected || *job->expected < 1) return -1;
    return std::min(static_cast<double>(*job->files) / static_cast<double>(*job->expected), 0.99);
}

QString HomeController::estimateText() const {
    // No time is given without a fraction, so the two appear and vanish together.
    if (scanFraction() < 0) return {};
    const auto job = model_->job(Section::home);
    const auto text = job ? job->estimateText() : std::nullopt;
    return text ? q(*text) : QString();
}

QString HomeController::safeText() const { return q(bytes(tierTotal(0))); }

QString HomeController::takesYouText() const {
    const uint64_t safe = tierTotal(0);
    if (safe == 0) return {};
    const uint64_t free = model_->disk().free;
    return q("That takes you from " + bytes(free) + " to " + bytes(free + safe) + " of free space.");
}

QString HomeController::detailsText() const {
    const auto& report = model_->report();
    if (!report) return {};
    // An empty home gets a sentence, not a row of zeros.
    if (report->items.empty())
        return q("Nothing was found that could be cleaned: no build output, dependency folders, caches or junk "
                 "in your home folder.");
    return q(bytes(tierTotal(1)) + " more needs a look, and " + bytes(tierTotal(2)) +
             " might hold the only copy of something. ") +
           foundLine(static_cast<int64_t>(report->projects.size()), report->duration);
}

// Only what is so: no "across 0 projects" when none was found, and no "0 seconds" for a scan
// that took less than one.
QString HomeController::foundLine(int64_t projects, double seconds) {
    QString line = QStringLiteral("Found");
    if (projects > 0)
        line += QStringLiteral(" across ") + groupedNumber(projects) + (projects == 1 ? QStringLiteral(" project")
                                                                                       : QStringLiteral(" projects"));
    // Rounded before the test, so 0.4 seconds reads "in under a second" while 0.5 already reads
    // "in 1 second".
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    return line + (whole < 1 ? QStringLiteral(" in under a second.") : q(" in " + Text::counted(whole, "second", "seconds") + "."));
}

bool HomeController::canCleanSafe() const { return model_->hasReport() && tierTotal(0) > 0; }

QString HomeController::welcomeText() const {
    return q("You have " + bytes(model_->disk().free) +
             " of free space. Scanning only reads; nothing is removed until you review it.");
}

QString HomeController::volumeName() const { return q(model_->homeVolumeName()); }

QString HomeController::diskFigures() const {
    return q(bytes(model_->disk().free) + " free of " + bytes(model_->disk().total));
}

QVariantList HomeController::diskSegments() const {
    const DiskSpace& disk = model_->disk();
    const DiskSplit split = splitDisk(disk, tierTotal(0), tierTotal(1), tierTotal(2));
    // A disk of unknown size reports 0; dividing by 1 instead keeps the fractions finite.
    const double total = disk.total == 0 ? 1 : static_cast<double>(disk.total);
    QVariantList segments;
    // The bar runs from space in use to safe, the reverse of the order in which splitDisk() hands
    // out space. Free space gets no segment: the fractions are of the whole disk, so 60 used of
    // 100 fill 0.6 of the bar.
    for (const auto& [part, tone] : {std::pair{split.inUse, "used"}, std::pair{split.careful, "careful"},
                                     std::pair{split.review, "review"}, std::pair{split.safe, "safe"}})
        segments.append(QVariantMap{{"fraction", static_cast<double>(part) / total}, {"tone", tone}});
    return segments;
}

QVariantList HomeController::legend() const {
    const DiskSpace& disk = model_->disk();
    const DiskSplit split = splitDisk(disk, tierTotal(0), tierTotal(1), tierTotal(2));
    auto entry = [](const char* label, uint64_t value, const char* tone) {
        return QVariantMap{{"label", label}, {"value", q(bytes(value))}, {"tone", tone}};
    };
    QVariantList entries{entry("In use", split.inUse, "used")};
    // Before the first report the tier totals are 0 and "In use" already holds all the used space,
    // so the tier rows are left out instead of shown as zeros.
    if (model_->hasReport()) {
        entries.append(entry("Safe", split.safe, "safe"));
        entries.append(entry("Review", split.review, "review"));
        entries.append(entry("Careful", split.careful, "careful"));
    }
    entries.append(entry("Free", disk.free, "free"));
    return entries;
}

ModuleFacts HomeController::facts() const {
    ModuleFacts facts;
    if (const auto& report = model_->report()) {
        facts.hasReport = true;
        facts.projects = report->projects.size();
        facts.developerItems = model_->developerItems().size();
        // The sidebar's badges show the same figures.
        facts.developerBytes = model_->badge(Section::developer).value_or(0);
        facts.systemBytes = model_->badge(Section::cleanup).value_or(0);
    }
    // Stays unset without a map, which is how moduleCards() chooses between the figure and the
    // invitation to map.
    if (const auto& map = model_->map()) facts.mapBytes = map->size;
    facts.mapRoot = model_->mapRootPath();
    // Texts are copied into plain strings, so moduleCards() works without the model. Features
    // without a home card are skipped and the others keep the model's order.
    for (const FeatureModel* feature : model_->features())
        if (feature->hasHomeCard())
            facts.features.push_back({feature->section(), feature->homeSummary().toStdString(), feature->homeAlert()});
    return facts;
}

QVariantList HomeController::modules() const {
    QVariantList cards;
    for (const ModuleCard& card : moduleCards(facts())) {
        const std::string_view symbol = model_->descriptor(card.section).symbol;
        // QML gets an empty string for a missing value, so hasValue carries the difference.
        cards.append(QVariantMap{{"section", q(card.section.title())},
                                 {"symbol", q(symbol)},
                                 {"title", q(card.title)},
                                 {"value", q(card.value.value_or(""))},
                                 {"hasValue", card.value.has_value()},
                                 {"detail", q(card.detail)},
                                 {"alert", card.alert}});
    }
    return cards;
}

// True when moduleCards() can give at least one card a value: Developer and Cleanup need a report,
// Map needs a map. Keep the two in step.
bool HomeController::reservesValueRow() const { return model_->hasReport() || model_->map() != nullptr; }

// Freed and trashed bytes are told apart, giving three wordings: freed only, moved only, or both
// joined by "and". A clean that did neither, or no clean at all, gives an empty text.
QString HomeController::lastCleanText() const {
    const uint64_t freed = model_->lastFreed().value_or(0);
    const uint64_t trashed = model_->lastTrashed();
    if (freed == 0 && trashed == 0) return {};
    if (trashed == 0) return q("Last clean freed " + bytes(freed) + ".");
    // Moved is not freed: it still takes its space in the Trash.
    const std::string moved = "moved " + bytes(trashed) + " to the Trash; empty the Trash to free it.";
    return q(freed == 0 ? "Last clean " + moved : "Last clean freed " + bytes(freed) + " and " + moved);
}

QString HomeController::careNoteText() const {
    const auto& notRun = model_->careNotRun();
    if (notRun.empty()) return {};
    std::string text = "Run Care scanned your storage but could not do everything.";
    // The model's sentences are joined as they come, with a space before each, so each must bring
    // its own full stop.
    for (const std::string& sentence : notRun) text += " " + sentence;
    return q(text);
}

// Offers the safe items for review and does nothing when their total is 0, the same condition
// canCleanSafe() reports. The items are copied, so the report stays whole while the review list
// goes to the model.
void HomeController::cleanSafe() {
    const auto& report = model_->report();
    if (!report || tierTotal(0) == 0) return;
    std::vector<CleanItem> safe;
    for (const CleanItem& item : report->items)
        if (item.tier == Tier::safe) safe.push_back(item);
    // Cleared first, so that earlier results are gone by the time the new review items arrive.
    model_->setCleanResults({});
    model_->setReviewItems(std::move(safe));
}

void HomeController::reviewEverything() { model_->setSection(Section::developer); }

// Takes the section's title as its key, the same string modules() puts under "section" on each
// card.
void HomeController::open(const QString& sectionTitle) { model_->setSectionTitle(sectionTitle); }

void HomeController::scan() { model_->scan(); }
void HomeController::care() { model_->care(); }

}  // namespace quillmar::app
