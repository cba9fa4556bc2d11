#include "DebugHook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QJSEngine>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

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

bool DebugHook::enabled() {
    static const bool on = [] {
        const char* value = std::getenv("QUILLMAR_SNAPSHOTS");
        return value && std::string(value) == "1";
    }();
    return on;
}

std::optional<std::string> DebugHook::folder() {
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

QString DebugHook::safe(const QString& name) {
    QList<char32_t> kept;
    for (char32_t scalar : name.toUcs4())
        if (scalar == U'-' || QChar::isLetterOrNumber(scalar)) kept.append(scalar);
    if (kept.isEmpty()) return QStringLiteral("snap");
    return QString::fromUcs4(kept.constData(), std::min<qsizetype>(kept.size(), 60));
}

namespace {
bool writeImage(const QImage& image, const QString& name) {
    auto folder = DebugHook::folder();
    if (!folder || image.isNull() || image.width() <= 10) return false;
    // A reader polling for the file must never see half of it: the bytes go to a temporary file
    // that is renamed into place.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    return !Platform::AtomicFile::write(*folder + "/" + DebugHook::safe(name).toStdString() + ".png",
                                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 0600);
}

// Calls `then` once: with true as soon as the condition holds (checked now and every 10 ms while
// `context` lives), with false when it still does not after `timeoutMs`.
void whenTrue(QObject* context, std::function<bool()> condition, std::function<void(bool)> then, int timeoutMs = 5000) {
    if (condition()) {
        then(true);
        return;
    }
    auto* timer = new QTimer(context);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, context, [timer, clock, condition, then, timeoutMs] {
        const bool met = condition();
        if (!met && clock->elapsed() < timeoutMs) return;
        timer->stop();
        timer->deleteLater();
        then(met);
    });
    timer->start(10);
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

bool qualifies(const QWindow* window, int minimumWidth) {
    return window->isVisible() && window->width() > minimumWidth;
}

// The main window: the first visible window wider than 600 points.
QQuickWindow* mainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && qualifies(window, 600)) return quick;
    return nullptr;
}

// Frame timing for benchmarks ("frames:start", "frames:stop"). While it records, the main window
// is asked for a new frame every 16 ms, so frames follow each other as fast as the window can
// draw them, and a long gap between two frames is time in which the window could not draw at
// all: the user saw it frozen.
class FrameClock final {
public:
    static FrameClock& shared() {
        static FrameClock* clock = new FrameClock();  // lives for the whole process
        return *clock;
    }

    void start() {
        stop();
        QQuickWindow* window = mainWindow();
        if (!window) return;
        {
            std::lock_guard lock(mutex_);
            gaps_.clear();
            last_ = -1;
            recording_ = true;
        }
        clock_.start();
        // frameSwapped may come from a render thread: the gaps are guarded by the mutex.
        swapped_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { frame(); },
                                    Qt::DirectConnection);
        ticker_ = new QTimer(window);
        QObject::connect(ticker_, &QTimer::timeout, window, [window] { window->update(); });
        ticker_->start(16);
    }

    void stop() {
        QObject::disconnect(swapped_);
        delete ticker_.data();
        std::lock_guard lock(mutex_);
        recording_ = false;
    }

    // Frames counted; the gaps between two of them: the median, the 99th percentile, how many
    // lasted more than 100 ms, the most processor time the drawing thread spent within one, and
    // the five longest, each with the moment its frame came (since the start) and the drawing
    // thread's processor time within it; all in milliseconds.
    QJsonObject report() {
        std::lock_guard lock(mutex_);
        std::vector<Gap> sorted = gaps_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Gap& a, const Gap& b) { return a.length > b.length; });
        const auto percentile = [&](double share) {
            // sorted runs from the longest down
            return sorted.empty() ? 0.0
                                  : static_cast<double>(sorted[static_cast<size_t>((1 - share) * (sorted.size() - 1))].length);
        };
        QJsonArray longest;
        for (size_t i = 0; i < std::min<size_t>(5, sorted.size()); ++i)
            longest.append(QJsonObject{{"ms", static_cast<double>(sorted[i].length)},
                                       {"atMs", static_cast<double>(sorted[i].end)},
                                       {"workMs", static_cast<double>(sorted[i].work)}});
        const auto over = std::count_if(gaps_.begin(), gaps_.end(), [](const Gap& gap) { return gap.length > 100; });
        qint64 mostWork = 0;
        for (const Gap& gap : gaps_) mostWork = std::max(mostWork, gap.work);
        return {{"recording", recording_},
                {"frames", static_cast<double>(gaps_.size() + (last_ >= 0 ? 1 : 0))},
                {"medianMs", percentile(0.5)},
                {"p99Ms", percentile(0.99)},
                {"over100Ms", static_cast<double>(over)},
                {"mostWorkMs", static_cast<double>(mostWork)},
                {"longest", longest}};
    }

private:
    void frame() {
        std::lock_guard lock(mutex_);
        if (!recording_) return;
        const qint64 now = clock_.elapsed();
        const qint64 worked = threadMilliseconds();
        if (last_ >= 0) gaps_.push_back({now - last_, now, worked - lastWorked_});
        last_ = now;
        lastWorked_ = worked;
    }

    // The processor time of the thread that draws (in the software renderer, the main thread):
    // set beside a gap, it tells a window busy with its own work from one that other programs
    // kept off the processors.
    static qint64 threadMilliseconds() {
        timespec time{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
    }

    struct Gap {
        qint64 length = 0;
        qint64 end = 0;
        qint64 work = 0;  // processor time of the drawing thread within it
    };
    std::mutex mutex_;
    QElapsedTimer clock_;
    std::vector<Gap> gaps_;
    qint64 last_ = -1;
    qint64 lastWorked_ = 0;
    bool recording_ = false;
    QMetaObject::Connection swapped_;
    QPointer<QTimer> ticker_;
};

// The state report: the section on screen, the frames drawn so far, the review and the clean,
// for every feature its busy flag and figures, and the frame timing when it has been started.
bool writeState(const QString& name, AppModel& model) {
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
    return DebugHook::writeReport(name, {{"section", QString::fromUtf8(SectionInfo::title(model.section()))},
                                              {"frames", framesDrawn().load()},
                                              {"clean", clean},
                                              {"features", features},
                                              {"frameTiming", FrameClock::shared().report()}});
}

// Resizes the main window; its top-left corner stays. `settled` gets whether the window took
// the size (within its own limits) before long.
void resizeMainWindow(const QString& argument, std::function<void(bool)> settled) {
    QList<double> numbers;
    for (const QString& piece : argument.split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok) numbers.append(number);
    }
    QQuickWindow* window = mainWindow();
    if (numbers.size() != 2 || !window) return settled(false);
    window->setGeometry(window->x(), window->y(), qRound(numbers[0]), qRound(numbers[1]));
    window->requestUpdate();
    // The window system answers later; the window keeps to its minimum and maximum sizes.
    const QSize wanted =
        QSize(qRound(numbers[0]), qRound(numbers[1])).expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    whenTrue(window, [window, wanted] { return window->size() == wanted; }, std::move(settled));
}

// The menu-bar popover's content in a window of its own, written 1.5 s after it is shown;
// `written` gets whether it was.
void snapMenuBar(const QString& name, std::function<void(bool)> written) {
    auto* engine = new QQmlEngine();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Quillmar/MenuBarWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        delete engine;
        return written(false);
    }
    window->setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->show();
    QTimer::singleShot(1500, window, [window, engine, name, written = std::move(written)] {
        const bool ok = writeImage(window->grabWindow(), name);
        window->close();
        window->deleteLater();
        engine->deleteLater();
        written(ok);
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
// The topmost shown item titled `name`, by its text or else by the name a screen reader hears
// (a symbol-only button has only that): the windows' items are searched last-drawn first, so an
// open dialog comes before the screen behind it. With `clickable`, only enabled items that can be
// clicked count: buttons, and rows that act like them. Null when there is none.
QQuickItem* findShown(const QString& name, bool clickable) {
    std::function<QQuickItem*(QQuickItem*)> visit = [&](QQuickItem* item) -> QQuickItem* {
        if (!item->isVisible()) return nullptr;
        const QList<QQuickItem*> children = item->childItems();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (QQuickItem* found = visit(*child)) return found;
        if (clickable && (!item->isEnabled() || item->metaObject()->indexOfSignal("clicked()") < 0)) return nullptr;
        if (item->property("text").toString() == name) return item;
        const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        return accessible && accessible->text(QAccessible::Name) == name ? item : nullptr;
    };
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !window->isVisible()) continue;
        if (QQuickItem* found = visit(quick->contentItem())) return found;
    }
    return nullptr;
}

// Clicks the topmost shown, enabled control titled `name`; false when there is none.
bool pressNamed(const QString& name) {
    QQuickItem* control = findShown(name, true);
    return control && QMetaObject::invokeMethod(control, "clicked");
}
}  // namespace

bool DebugHook::writeReport(const QString& name, const QJsonObject& report) {
    const auto folder = DebugHook::folder();
    if (!folder) return false;
    const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Compact);
    return !Platform::AtomicFile::write(*folder + "/" + safe(name).toStdString() + ".json",
                                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 0600);
}

int DebugHook::snapWindows(const QString& name) {
    int written = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !qualifies(window, 200)) continue;
        if (writeImage(quick->grabWindow(), written == 0 ? name : name + QLatin1Char('-') + QString::number(written)))
            ++written;
    }
    return written;
}

void DebugHook::acknowledge(const QString& command, bool done) {
    const auto folder = DebugHook::folder();
    if (!folder) return;
    QString shown = command;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray line = (QLatin1String(done ? "done\t" : "refused\t") + shown + QLatin1Char('\n')).toUtf8();
    // Appended in one write, so a reader sees whole lines, or a last one without its line break
    // that it leaves for later.
    const int fd = ::open((*folder + "/acknowledged.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::close(fd);
}

// --- Commands --------------------------------------------------------------------------------

void DebugHook::handle(const QString& command, AppModel& model, std::function<void(bool)> acknowledge) {
    if (!acknowledge) acknowledge = [](bool) {};
    // A verb, then at most one ":" and the argument; leading colons are skipped and the argument
    // keeps any colons of its own.
    qsizetype start = 0;
    while (start < command.size() && command[start] == QLatin1Char(':')) ++start;
    const qsizetype colon = command.indexOf(QLatin1Char(':'), start);
    const QString verb = command.mid(start, colon < 0 ? -1 : colon - start);
    const QString argument = colon < 0 ? QString() : command.mid(colon + 1);

    if (verb == QLatin1String("section")) {
        const auto section = SectionInfo::fromTitle(argument.toStdString());
        if (section) model.setSection(*section);
        acknowledge(section.has_value());
    } else if (verb == QLatin1String("tab")) {
        DebugBus::shared().setTab(argument);
        acknowledge(true);
    } else if (verb == QLatin1String("snap")) {
        acknowledge(snapWindows(argument) > 0);
    } else if (verb == QLatin1String("state")) {
        acknowledge(writeState(argument, model));
    } else if (verb == QLatin1String("menubar")) {
        snapMenuBar(argument, std::move(acknowledge));
    } else if (verb == QLatin1String("glyph")) {
        snapGlyphs(argument);
        acknowledge(true);
    } else if (verb == QLatin1String("scan")) {
        model.scan();
        acknowledge(true);
    } else if (verb == QLatin1String("map")) {
        const std::string path = argument.toStdString();
        model.scanMap(!path.empty() && Paths::isDir(path) ? std::optional(path) : std::nullopt);
        acknowledge(true);
    } else if (verb == QLatin1String("cleandemo")) {
        const bool starts = !model.cleaning();
        cleanDemo(model);
        acknowledge(starts);
    } else if (verb == QLatin1String("stop")) {
        // Stops a clean, and whatever a feature runs.
        model.setCleanStopRequested(true);
        for (FeatureModel* feature : model.features()) feature->debugCommand(verb, argument);
        acknowledge(true);
    } else if (verb == QLatin1String("press")) {
        acknowledge(pressNamed(argument));
    } else if (verb == QLatin1String("shown")) {
        acknowledge(findShown(argument, false) != nullptr);
    } else if (verb == QLatin1String("size")) {
        resizeMainWindow(argument, std::move(acknowledge));
    } else if (verb == QLatin1String("frames")) {
        const bool known = argument == QLatin1String("start") || argument == QLatin1String("stop");
        if (argument == QLatin1String("start")) FrameClock::shared().start();
        else if (argument == QLatin1String("stop")) FrameClock::shared().stop();
        acknowledge(known);
    } else {
        // The feature models' own commands.
        bool taken = false;
        for (FeatureModel* feature : model.features())
            if ((taken = feature->debugCommand(verb, argument))) break;
        acknowledge(taken);
    }
}

// --- Clean demo --------------------------------------------------------------------------------

namespace {
DebugHook::DemoScale& demoScale() {
    static DebugHook::DemoScale scale;
    return scale;
}
}  // namespace

void DebugHook::setDemoScaleForTesting(DemoScale scale) { demoScale() = std::move(scale); }

std::string DebugHook::demoFolder() {
    return Paths::inUserFolder(Paths::UserFolder::cache, "Quillmar/clean-demo");
}

void DebugHook::cleanDemo(AppModel& model, std::function<void()> done) {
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

void DebugHook::install(AppModel& model) {
    static DebugHook* installed = nullptr;
    if (!enabled() || installed) return;
    installed = new DebugHook(model);  // stays for the life of the process
    folder();
    countFrames();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString(), QStringLiteral("/com/vostrel/quillmar"), QStringLiteral("com.vostrel.quillmar"),
                QStringLiteral("debug"), installed, SLOT(onDebug(QString)));
}

void DebugHook::onDebug(const QString& command) {
    // The session bus admits only processes of this user; a sender has usually left the bus by
    // the time its signal arrives (dbus-send does), so it is not asked about further.
    handle(command, model_, [command](bool done) { acknowledge(command, done); });
}

}  // namespace quillmar::app
