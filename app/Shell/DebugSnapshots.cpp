#include "DebugSnapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJSEngine>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ActivityLog.h"
#include "AppModel.h"
#include "MenuBarGlyph.h"
#include "Bulk.h"
#include "DedupedSize.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"

namespace quillmar::app {

// --- DebugBus --------------------------------------------------------------------------------

DebugBus::DebugBus(int) {}

DebugBus& DebugBus::shared() {
    static DebugBus* bus = new DebugBus(0);  // lives for the whole process
    return *bus;
}

DebugBus* DebugBus::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void DebugBus::setTab(std::optional<QString> tab) {
    if (tab_ == tab) return;
    tab_ = std::move(tab);
    emit tabChanged();
}

// --- Switch and folder -------------------------------------------------------------------------

bool DebugSnapshots::enabled() {
    static const bool on = [] {
        const char* value = std::getenv("QUILLMAR_SNAPSHOTS");
        return value && std::string(value) == "1";
    }();
    return on;
}

std::optional<std::string> DebugSnapshots::folder() {
    // The temporary folder is shared by every user here, so the folder carries the user id and
    // is used only when it is a real folder of this user's.
    const std::string path =
        Paths::join(QDir::tempPath().toStdString(), "quillmar-snapshots-" + std::to_string(::getuid()));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return std::nullopt;
    return path;
}

QString DebugSnapshots::safe(const QString& name) {
    QList<char32_t> kept;
    for (char32_t scalar : name.toUcs4())
        if (scalar == U'-' || QChar::isLetterOrNumber(scalar)) kept.append(scalar);
    if (kept.isEmpty()) return QStringLiteral("snap");
    return QString::fromUcs4(kept.constData(), std::min<qsizetype>(kept.size(), 60));
}

namespace {
void writeImage(const QImage& image, const QString& name) {
    auto folder = DebugSnapshots::folder();
    if (!folder || image.isNull() || image.width() <= 10) return;
    // A reader polling for the file must never see half of it: the bytes go to a temporary file
    // that is renamed into place.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return;
    Platform::AtomicFile::write(*folder + "/" + DebugSnapshots::safe(name).toStdString() + ".png",
                                std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 0600);
}

// Frames drawn by the app's windows, so that a driving benchmark can tell a screen that sits
// still from one that keeps redrawing. A window is counted from the first time the hook sees it.
// A threaded render loop reports its frames from its own thread.
std::atomic<qint64>& framesDrawn() {
    static std::atomic<qint64> frames{0};
    return frames;
}
void countFrames() {
    static const char* const counted = "quillmarFramesCounted";
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || quick->property(counted).toBool()) continue;
        quick->setProperty(counted, true);
        QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [] { ++framesDrawn(); }, Qt::DirectConnection);
    }
}

// The state report: the section on screen, the frames drawn so far, the review and the clean,
// and for every feature its busy flag and figures.
void writeState(const QString& name, AppModel& model) {
    countFrames();
    // What the review sheet offers (its Clean button carries the size), and how far a clean is.
    const auto& review = model.reviewItems();
    const QJsonObject clean{{"reviewItems", review ? static_cast<qint64>(review->size()) : 0},
                            {"reviewBytes", review ? static_cast<qint64>(dedupedSize(*review)) : 0},
                            {"cleaning", model.cleaning()},
                            {"planned", static_cast<qint64>(model.cleanPlan().size())},
                            {"inFlight", static_cast<qint64>(model.cleanInFlight().size())},
                            {"finished", static_cast<qint64>(model.cleanResults().size())},
                            {"stopRequested", model.cleanStopRequested()}};
    QJsonObject features;
    for (const FeatureModel* feature : model.features()) {
        QJsonObject one = QJsonObject::fromVariantMap(feature->debugState());
        one.insert("busy", feature->isBusy());
        features.insert(QString::fromUtf8(SectionInfo::title(feature->section())), one);
    }
    DebugSnapshots::writeReport(name, {{"section", QString::fromUtf8(SectionInfo::title(model.section()))},
                                       {"frames", framesDrawn().load()},
                                       {"clean", clean},
                                       {"features", features}});
}

bool qualifies(const QWindow* window, int minimumWidth) {
    return window->isVisible() && window->width() > minimumWidth;
}

// Resizes the first visible window wider than 600 points; its top-left corner stays.
void resizeMainWindow(const QString& argument) {
    QList<double> numbers;
    for (const QString& piece : argument.split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok) numbers.append(number);
    }
    if (numbers.size() != 2) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!qualifies(window, 600)) continue;
        window->setGeometry(window->x(), window->y(), qRound(numbers[0]), qRound(numbers[1]));
        window->requestUpdate();
        return;
    }
}

// The menu-bar popover's content in a window of its own, written 1.5 s after it is shown.
void snapMenuBar(const QString& name) {
    auto* engine = new QQmlEngine();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Quillmar/MenuBarWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        delete engine;
        return;
    }
    window->setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->show();
    QTimer::singleShot(1500, window, [window, engine, name] {
        writeImage(window->grabWindow(), name);
        window->close();
        window->deleteLater();
        engine->deleteLater();
    });
}

// The menu-bar glyphs, normal and full, large and at their real size, on a light and a dark band.
void snapGlyphs(const QString& name) {
    QImage sheet(472, 352, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    struct Band { int top; QColor background; QColor ink; };
    for (const Band& band : {Band{0, QColor::fromRgbF(0.93f, 0.93f, 0.93f), Qt::black},
                             Band{176, QColor::fromRgbF(0.16f, 0.16f, 0.16f), Qt::white}}) {
        painter.fillRect(0, band.top, 472, 176, band.background);
        const int y = band.top;
        painter.drawImage(QRect(16, y + 16, 144, 144), MenuBarGlyph::image(false, 144, band.ink));
        painter.drawImage(QRect(192, y + 16, 144, 144), MenuBarGlyph::image(true, 144, band.ink));
        painter.drawImage(QRect(366, y + 70, 36, 36), MenuBarGlyph::image(false, 36, band.ink));
        painter.drawImage(QRect(416, y + 70, 36, 36), MenuBarGlyph::image(true, 36, band.ink));
    }
    painter.end();
    writeImage(sheet, name);
}
// Clicks the topmost shown, enabled control titled `name`: the windows' items are searched
// last-drawn first, so an open dialog comes before the screen behind it. False when none was found.
bool pressNamed(const QString& name) {
    std::function<bool(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible()) return false;
        const QList<QQuickItem*> children = item->childItems();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (visit(*child)) return true;
        // A control titled with the name that can be clicked: buttons, and rows that act like them.
        // A symbol-only button goes by the name a screen reader hears.
        if (!item->isEnabled() || item->metaObject()->indexOfSignal("clicked()") < 0) return false;
        if (item->property("text").toString() != name) {
            const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            if (!accessible || accessible->text(QAccessible::Name) != name) return false;
        }
        return QMetaObject::invokeMethod(item, "clicked");
    };
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && window->isVisible() && visit(quick->contentItem())) return true;
    }
    return false;
}
}  // namespace

void DebugSnapshots::writeReport(const QString& name, const QJsonObject& report) {
    const auto folder = DebugSnapshots::folder();
    if (!folder) return;
    const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Compact);
    Platform::AtomicFile::write(*folder + "/" + safe(name).toStdString() + ".json",
                                std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 0600);
}

void DebugSnapshots::snapWindows(const QString& name) {
    int written = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !qualifies(window, 200)) continue;
        writeImage(quick->grabWindow(), written == 0 ? name : name + QLatin1Char('-') + QString::number(written));
        ++written;
    }
}

// --- Commands --------------------------------------------------------------------------------

void DebugSnapshots::handle(const QString& command, AppModel& model) {
    // A verb, then at most one ":" and the argument; leading colons are skipped and the argument
    // keeps any colons of its own.
    qsizetype start = 0;
    while (start < command.size() && command[start] == QLatin1Char(':')) ++start;
    const qsizetype colon = command.indexOf(QLatin1Char(':'), start);
    const QString verb = command.mid(start, colon < 0 ? -1 : colon - start);
    const QString argument = colon < 0 ? QString() : command.mid(colon + 1);

    if (verb == QLatin1String("section")) {
        if (auto section = SectionInfo::fromTitle(argument.toStdString())) model.setSection(*section);
    } else if (verb == QLatin1String("tab")) {
        DebugBus::shared().setTab(argument);
    } else if (verb == QLatin1String("snap")) {
        snapWindows(argument);
    } else if (verb == QLatin1String("state")) {
        writeState(argument, model);
    } else if (verb == QLatin1String("menubar")) {
        snapMenuBar(argument);
    } else if (verb == QLatin1String("glyph")) {
        snapGlyphs(argument);
    } else if (verb == QLatin1String("scan")) {
        model.scan();
    } else if (verb == QLatin1String("map")) {
        const std::string path = argument.toStdString();
        model.scanMap(!path.empty() && Paths::isDir(path) ? std::optional(path) : std::nullopt);
    } else if (verb == QLatin1String("cleandemo")) {
        cleanDemo(model);
    } else if (verb == QLatin1String("stop")) {
        // Stops a clean, and whatever a feature runs.
        model.setCleanStopRequested(true);
        for (FeatureModel* feature : model.features()) feature->debugCommand(verb, argument);
    } else if (verb == QLatin1String("press")) {
        pressNamed(argument);
    } else if (verb == QLatin1String("size")) {
        resizeMainWindow(argument);
    } else {
        // The feature models' own commands.
        for (FeatureModel* feature : model.features())
            if (feature->debugCommand(verb, argument)) break;
    }
}

// --- Clean demo --------------------------------------------------------------------------------

namespace {
DebugSnapshots::DemoScale& demoScale() {
    static DebugSnapshots::DemoScale scale;
    return scale;
}
}  // namespace

void DebugSnapshots::setDemoScaleForTesting(DemoScale scale) { demoScale() = std::move(scale); }

std::string DebugSnapshots::demoFolder() {
    return Paths::inUserFolder(Paths::UserFolder::cache, "Quillmar/clean-demo");
}

void DebugSnapshots::cleanDemo(AppModel& model, std::function<void()> done) {
    // A clean runs already: the demo would only disturb it.
    if (model.cleaning()) {
        if (done) done();
        return;
    }
    const DemoScale& scale = demoScale();
    const std::string folder = demoFolder();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::vector<CleanItem> items;
    const std::string content(static_cast<size_t>(scale.fileBytes), 'a');
    for (int k = 0; k < scale.projects; ++k) {
        const std::string modules = folder + "/project-" + std::to_string(k) + "/node_modules";
        std::filesystem::create_directories(modules, ignored);
        const int files = scale.firstFiles + scale.moreFilesEach * k;
        for (int i = 0; i < files; ++i) std::ofstream(modules + "/f" + std::to_string(i), std::ios::binary) << content;
        items.push_back(CleanItem::create({.title = "Demo node_modules \u00b7 project-" + std::to_string(k),
                                           .category = Category::projects,
                                           .group = "demo",
                                           .path = modules,
                                           .size = Sizer::size(modules).bytes,
                                           .tier = Tier::safe,
                                           .explanation = "Demo",
                                           .action = CleanAction{CleanAction::Delete{{modules}}}}));
    }
    items.push_back(CleanItem::create({.title = "Demo tool step",
                                       .category = Category::packageCaches,
                                       .group = "demo",
                                       .size = 1073741824,
                                       .tier = Tier::safe,
                                       .explanation = "Demo",
                                       .action = CleanAction{CleanAction::Command{"/bin/sleep", {scale.toolSeconds}, {}}}}));
    // Nothing outside the demo folder may ever be handed to the cleaner from here.
    for (const CleanItem& item : items)
        if (item.path && item.path->rfind(folder + "/", 0) != 0) return;

    model.setCleanResults({});
    model.setReviewItems(items);
    std::unordered_set<std::string> ids;
    for (const CleanItem& item : items) ids.insert(item.id);
    model.clean(items, [ids, folder, done = std::move(done)] {
        ActivityLog::removeEntries([&](const ActionResult& result) { return ids.count(result.itemID) != 0; });
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (done) done();
    });
}

void DebugSnapshots::install(AppModel& model) {
    static DebugSnapshots* installed = nullptr;
    if (!enabled() || installed) return;
    installed = new DebugSnapshots(model);  // stays for the life of the process
    folder();
    countFrames();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString(), QStringLiteral("/com/vostrel/quillmar"), QStringLiteral("com.vostrel.quillmar"),
                QStringLiteral("debug"), installed, SLOT(onDebug(QString)));
}

void DebugSnapshots::onDebug(const QString& command) {
    // The session bus admits only processes of this user; a sender has usually left the bus by
    // the time its signal arrives (dbus-send does), so it is not asked about further.
    handle(command, model_);
}

}  // namespace quillmar::app
