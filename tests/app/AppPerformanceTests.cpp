// The performance model and its texts on fake services, the tray's low-disk rules and glyph, and
// the Performance screen's memory hogs on the real system with a fixture process of the test's
// own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "Format.h"
#include "LowDisk.h"
#include "MenuBarController.h"
#include "MenuBarGlyph.h"
#include "Paths.h"
#include "PerformanceController.h"
#include "PerformanceModel.h"
#include "PerformanceText.h"
#include "ScreenCleaner.h"
#include "SettingKeys.h"
#include "ChildProcess.h"
#include "UserDefaults.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Fake services: every answer set by the test, every call recorded.
struct Fakes {
    // The lambdas in `services()` read these fields at the moment of each call, not when the
    // services are made. A test can therefore change a field between two refreshes of one model
    // and see the second refresh take the new answer.
    std::vector<LaunchItem> launchItems;
    Startup::LoginItemsResult loginItems;
    int snapshots = 0;
    MemoryPressure pressure = MemoryPressure::normal;
    // A default `ChildResult` stands for a tool that succeeded: `run` with `ChildResult{}` ends in
    // "Done." Tests set one of these three only when they want a failure or a cancellation.
    ChildResult taskResult;
    ChildResult switchResult;
    ChildResult removeResult;
    // The item is recorded before `removeResult` is returned, so this lists removals that were
    // asked for, including those the fake then reports as failed.
    std::vector<Startup::LoginItem> removed;
    std::optional<std::string> unavailable;
    ScheduledScan::State state = ScheduledScan::State::off;
    int scheduledSwitches = 0;
    // Process id and signal in the order of the calls. Nothing is sent to the system, which is why
    // tests can use made-up ids such as 100 and 101.
    std::vector<std::pair<int32_t, int>> sent;
    // A fixed clock, so that dates stored by the model can be compared for equality instead of
    // within a tolerance.
    Date now = dateFromSeconds(1800000000);

    // The lambdas capture `this`, so the object must stay where it is and outlive every model
    // built from the result. The tests declare `Fakes` before the model, which makes it the later
    // one to be destroyed.
    PerformanceServices services() {
        PerformanceServices s;
        // Each call makes new samplers, so two models built from two calls share no readings. A
        // test that needs an empty or made-up machine replaces this member afterwards, as
        // `withoutProcesses` does.
        s.sampling = std::make_shared<SharedSampling>();
        s.launchItems = [this] { return launchItems; };
        s.loginItems = [this] { return loginItems; };
        s.localSnapshotCount = [this] { return snapshots; };
        s.pressure = [this] { return pressure; };
        s.switchLaunchItem = [this](const LaunchItem&, bool) { return switchResult; };
        s.removeLoginItem = [this](const Startup::LoginItem& item) {
            removed.push_back(item);
            return removeResult;
        };
        s.runTask = [this](const MaintenanceTask&) { return taskResult; };
        s.scheduledScanState = [this] { return state; };
        s.scheduledScanUnavailable = [this] { return unavailable; };
        // The fake moves `state` along with the count, so `scheduledScanState` answers with the
        // new position after a switch. A test can then tell a switch that was carried out from one
        // that was ignored by looking at either.
        s.switchScheduledScan = [this](bool on) {
            ++scheduledSwitches;
            state = on ? ScheduledScan::State::on : ScheduledScan::State::off;
            return ChildResult{};
        };
        s.lastScanResult = [] { return std::nullopt; };
        // Of the identity only the process id is kept. The start and program that also belong to
        // it are checked through `PerformanceText::signalTargets` and in the regression test with
        // real processes.
        s.sendSignal = [this](const Platform::ProcessIdentity& process, int signal) {
            sent.emplace_back(process.pid, signal);
        };
        s.now = [this] { return now; };
        // The id that stands for this program in the fakes. Tests put 4242 into an entry's
        // processes to see that it is left out when the others are signalled.
        s.ownPid = 4242;
        return s;
    }
};

// Turns a call that reports its end through a callback into one that returns when it is done. The
// wait runs the event loop, which lets results queued for the main thread arrive; a callback made
// at once works too, because the flag is then set before the first check.
template <class Call>
void waitFor(Call call) {
    bool done = false;
    call([&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
}

// The entry's processes as a sample records them: all running the key's program, or, for a key
// that is no path (a process known only by name), a program that could not be read.
void setPids(AppUsage& app, std::vector<int32_t> pids) {
    // Each member holds an index into `executables`, with -1 for a program that could not be read.
    // A key such as "/bin/tool" gives one executable and index 0; "proc:kworker" gives an empty
    // list and -1.
    const bool program = app.key.starts_with('/');
    // All three lists are replaced, so the function can be called again on a copied entry.
    // `processCount` is left as it was: a test about the number shown sets it itself, as
    // `hogSubtitles` does with 3.
    app.pids = std::move(pids);
    app.executables.clear();
    if (program) app.executables.push_back(app.key);
    app.members.clear();
    for (const int32_t pid : app.pids) app.members.push_back({pid, 1000, program ? 0 : -1});
}

// Reduces identities to their ids in the given order, for tests in which the start and the program
// do not matter.
std::vector<int32_t> pidsOf(const std::vector<Platform::ProcessIdentity>& processes) {
    std::vector<int32_t> pids;
    for (const auto& process : processes) pids.push_back(process.pid);
    return pids;
}

// An entry with one process, id 100, and its key as its name. The key must be set before
// `setPids`, which decides from it whether the program is known. Without `bundle` the entry is a
// plain program, which other size rules apply to than to an app.
AppUsage usage(std::string key, uint64_t memory, std::optional<std::string> bundle = {}) {
    AppUsage app;
    app.key = key;
    app.name = key;
    app.bundlePath = std::move(bundle);
    app.memory = memory;
    app.processCount = 1;
    setPids(app, {100});
    return app;
}

// Leaving out `apps` and passing an empty list mean different things. Without it the sample says
// nothing about apps and the model keeps its list; an empty list is a measurement that found none,
// and the model's list becomes empty.
SharedSampling::Sample sample(double cpu, uint64_t used, uint64_t total, std::optional<std::vector<AppUsage>> apps = {}) {
    SharedSampling::Sample s;
    s.snapshot.cpu = cpu;
    s.snapshot.memoryUsed = used;
    s.snapshot.memoryTotal = total;
    s.apps = std::move(apps);
    return s;
}

// The file path follows from the label, so "d1" becomes "/fixture/d1.plist". The file need not
// exist, because the fakes hand the item over as it is.
LaunchItem launchItem(std::string label, LaunchItem::Scope scope) {
    LaunchItem item;
    item.label = label;
    item.plist = "/fixture/" + label + ".plist";
    item.scope = scope;
    return item;
}

std::string defaultsPath() { return environment->home() + "/.config/Quillmar/performance-tests.json"; }

// The macro is a string literal joined to the rest at compile time, so golden images are read from
// the source tree wherever the test is run, and writing them anew changes that tree.
QString golden(const QString& name) { return QStringLiteral(QUILLMAR_APP_SOURCE_DIR "/../tests/app/golden/") + name + ".png"; }

// A fixture image equals its golden file pixel for pixel; QUILLMAR_WRITE_GOLDEN=1 writes it anew.
void compareWithGolden(const QImage& image, const QString& name) {
    // In writing mode the function goes on to load and compare the file it has just saved, so a
    // run that writes goldens also checks that the image survives the trip through PNG.
    if (qEnvironmentVariable("QUILLMAR_WRITE_GOLDEN") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(golden(name)).path());
        QVERIFY(image.save(golden(name)));
    }
    // A file that is missing or cannot be read loads as a null image. Checking that first names
    // the path in the failure, where the comparison below would only report two different images.
    const QImage expected(golden(name));
    QVERIFY2(!expected.isNull(), qPrintable("missing golden " + golden(name)));
    // Both sides are brought to one pixel format first: `QImage` equality takes the format into
    // account, and an image loaded from a PNG need not have the format it was drawn in.
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}


// The fakes' services on a machine whose process table (under that folder of the test's root) is
// empty: no sample lists an app but those a test applies.
PerformanceServices withoutProcesses(Fakes& fakes, const std::string& folder) {
    // The `proc` folder is created but left empty, so reading the process table succeeds and finds
    // nothing. The returned services still point into `fakes`, which has to outlive them.
    const std::string root = environment->root() + "/" + folder;
    std::filesystem::create_directories(root + "/proc");
    PerformanceServices services = fakes.services();
    services.sampling = std::make_shared<SharedSampling>(root);
    return services;
}

// Tools that do nothing and succeed, in a folder of the test home that is the whole search path
// for the object's life.
struct ToolsOnPath {
    // Read by the member initialiser, which runs before the constructor's body changes the path.
    // Reading it any later would make the destructor put back the test's own folder.
    std::string before = ChildProcess::path();
    // Gathers the success of creating the folder and of each `chmod`. Tests check it right after
    // construction, so a fixture that could not be set up fails there and not as a missing row
    // later on.
    bool made = true;
    ToolsOnPath(const std::string& folder, std::initializer_list<const char*> names) {
        const std::string tools = environment->home() + "/" + folder;
        made = QDir().mkpath(QString::fromStdString(tools));
        for (const char* name : names) {
            // The stream on the next line is a temporary, closed at the end of that statement. The
            // script is thus fully written before it is made executable.
            const std::string path = tools + "/" + name;
            std::ofstream(path) << "#!/bin/sh\nexit 0\n";
            made = made && ::chmod(path.c_str(), 0755) == 0;
        }
        // The folder replaces the search path and is not put in front of it. Tools installed on
        // the machine are then not found, and the rows a test sees depend on the names it passed
        // alone.
        ChildProcess::setPathForTesting(tools);
    }
    ~ToolsOnPath() { ChildProcess::setPathForTesting(before); }
    // A copy would have its own destructor and put the old path back while the first object still
    // needs the tools folder.
    ToolsOnPath(const ToolsOnPath&) = delete;
    ToolsOnPath& operator=(const ToolsOnPath&) = delete;
};

// A card of the Performance screen, built from its view over a controller, in a window of its own.
// The views' theme reads the app's settings, so an app model stands behind it for its life.
struct CardWindow {
    // The order of these members counts. `app` is built from `core` and `appDefaults`, so it
    // follows them, and members are destroyed in reverse, which takes the window and the engine
    // away before the model and the core behind the theme.
    FakeCore core;
    UserDefaults appDefaults{environment->home() + "/.config/Quillmar/card-window.json"};
    AppModel app{core.services(), appDefaults};
    // Taken before the constructor's body makes `app` the shared model, so the destructor can
    // restore what was there, including null.
    AppModel* before = AppModel::shared();
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow window;

    CardWindow(const char* view, PerformanceController& controller) {
        core.openAll();
        // The shared model must be in place before the view is created, because the theme's
        // bindings read it as soon as they are first evaluated.
        AppModel::setShared(&app);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillmar/") + view));
        // The controller is handed over as an initial property, so it is there when the view's
        // bindings first run; setting it after creation would let them run once with no
        // controller. The view does not own it, so the caller's controller must outlive this
        // object.
        object.reset(component.createWithInitialProperties({{"controller", QVariant::fromValue(&controller)}}));
        if (!object) qWarning().noquote() << component.errorString();
        window.resize(760, 700);
        // Only the width is given, which leaves the card the height it chooses itself;
        // `theMemoryCardKeepsItsHeightAsTheListChanges` relies on that. `setParentItem` places the
        // card in the window for drawing, while ownership stays with `object`. If creation failed
        // there is no card, and the tests stop at their check of `card()`.
        if (auto* card = this->card()) {
            card->setParentItem(window.contentItem());
            card->setWidth(760);
        }
        window.show();
    }
    // The view goes first, while the model its theme reads is still the shared one. Then the
    // former model is put back before `app` is destroyed with the other members, so the shared
    // pointer is not left on a dead object.
    ~CardWindow() {
        object.reset();
        AppModel::setShared(before);
    }
    QQuickItem* card() const { return qobject_cast<QQuickItem*>(object.get()); }

    // Every item below `root` (the card when absent) for which `wanted` holds.
    std::vector<QQuickItem*> items(const std::function<bool(QQuickItem*)>& wanted, QQuickItem* root = nullptr) const {
        // Walks the tree depth first and lists a parent before its children, so the first match is
        // the outermost one. The start item is tested too. The lambda has to be a `std::function`
        // because it calls itself by name.
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (wanted(item)) found.push_back(item);
            // These are the visual children, hidden ones included. A caller that wants what the
            // user sees has to ask `isVisible()` in its own condition.
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(root ? root : card());
        return found;
    }
    // A pointer click in the middle of the item, as the user makes it.
    void click(QQuickItem* item) {
        // The middle is computed in the item's own coordinates and then mapped to the scene, which
        // matches the window's. A button 60 by 30 whose corner lies at (680, 100) is clicked at
        // (710, 115), so nesting and margins need no arithmetic in the tests.
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, middle.toPoint());
    }
};
}  // namespace

// QtTest runs each private slot as a test, in the order written. The class has no fields; what the
// tests do share is process-wide: the search path, environment variables, the shared `AppModel`
// and the `ScreenCleaner`. A test that changes one of these puts it back before it ends.
class AppPerformanceTests final : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test. It makes a view that cannot be loaded fail its test,
    // because `CardWindow` reports the component's errors through `qWarning`.
    void init() { failOnEveryWarning(); }

    // --- Texts -----------------------------------------------------------------------------------

    void gaugeFiguresRoundAndThePopoverCuts() {
        // The gauge rounds to the nearest percent: 0.996 is 99.6 and becomes 100, 0.994 becomes
        // 99, and 0.005 is half a percent and goes up to 1. The popover drops the fraction, so
        // 99.9 stays 99 there and 100% is kept for a processor that is fully busy.
        QCOMPARE(PerformanceText::cpuGauge(0.996), std::string("100%"));
        QCOMPARE(PerformanceText::cpuGauge(0.994), std::string("99%"));
        QCOMPARE(PerformanceText::cpuGauge(0.005), std::string("1%"));
        QCOMPARE(PerformanceText::cpuPopover(0.999), std::string("99%"));
    }

    void uptimeAndRateTexts() {
        // Below a day the text has hours and minutes, from 86400 seconds on it has days and hours.
        // 90061 seconds are one day, one hour and 61 seconds, and the odd minute is dropped.
        const std::map<double, std::string> uptimes = {
            {0, "0h 0m"}, {3599, "0h 59m"}, {86399, "23h 59m"}, {86400, "1d 0h"}, {90061, "1d 1h"}};
        for (const auto& [seconds, text] : uptimes) QCOMPARE(PerformanceText::uptimeText(seconds), text);
        // A negative rate reads as zero. A fraction of a byte is cut and not rounded, so 1500.9
        // gives the text for 1500.
        QCOMPARE(PerformanceText::rate(-5), Format::bytes(0) + "/s");
        QCOMPARE(PerformanceText::rate(1500.9), Format::bytes(1500) + "/s");
    }

    void quitIsOfferedByTheRulesAndNeverForThisProgram() {
        struct Case {
            const char* name;
            AppUsage usage;
            std::optional<int32_t> running;
            bool canQuit;
        };
        // These entries differ from each other in one respect at a time, so a failing case points
        // at one rule. The copies made below start from `program`, which passes every rule.
        AppUsage program = usage("/home/me/bin/tool", 500000000);
        AppUsage bundle = usage("/Apps/Editor.app", 500000000, "/Apps/Editor.app");
        AppUsage system = usage("/System/Apps/Mail.app", 500000000, "/System/Apps/Mail.app");
        AppUsage kernelName = usage("proc:kworker", 500000000);
        AppUsage other = program;
        other.ownedByUser = false;
        AppUsage withUs = program;
        // An entry may hold a foreign process and this program together. `canQuit` then refuses
        // the whole entry, while `signalTargets` still names process 100 and leaves out 4242. The
        // second is the guard for callers that go on without asking the first.
        setPids(withUs, {100, 4242});
        const std::vector<Case> cases = {
            {"own program", program, std::nullopt, true},
            {"app bundle", bundle, std::nullopt, true},
            {"under /System/", system, std::nullopt, false},
            {"under /System/ while its app runs", system, 77, true},
            {"known only by name", kernelName, std::nullopt, false},
            {"another user's", other, std::nullopt, false},
            {"holding this program", withUs, std::nullopt, false},
            {"the running app is this program", bundle, 4242, false},
        };
        for (const auto& c : cases) QVERIFY2(PerformanceText::canQuit(c.usage, c.running, 4242) == c.canQuit, c.name);
        QCOMPARE(pidsOf(PerformanceText::signalTargets(withUs, 4242)), std::vector<int32_t>{100});
        QCOMPARE(PerformanceText::signalTargets(withUs, 4242).front(),
                 (Platform::ProcessIdentity{100, 1000, "/home/me/bin/tool"}));
        // A member whose program could not be read cannot be told from a later process: never signalled.
        AppUsage unread = program;
        unread.members.front().executable = -1;
        QVERIFY(PerformanceText::signalTargets(unread, 4242).empty());
        // `signalTargets` is not told about a running app, so an entry under /System/ yields no
        // process here although `canQuit` accepts it in the case where its app runs as 77.
        QVERIFY(PerformanceText::signalTargets(system, 4242).empty());
        QVERIFY(PerformanceText::signalTargets(other, 4242).empty());
    }

    void hogSubtitles() {
        // The second argument says whether the app is open. It matters for an entry with a bundle
        // only: one that is not open is described as a background helper, while a plain program
        // such as /bin/tool gets its process count either way.
        AppUsage running = usage("/Apps/A.app", 1, "/Apps/A.app");
        running.cpu = 0.004;
        QCOMPARE(PerformanceText::hogSubtitle(running, true), std::string("1 process \u00b7 CPU 0%"));
        AppUsage tool = usage("/bin/tool", 1);
        tool.processCount = 3;
        // The processor share is counted in whole cores, so 2.5 reads as 250%; the figure is not
        // held to 100. At the other end 0.004 rounds to 0%.
        tool.cpu = 2.5;
        QCOMPARE(PerformanceText::hogSubtitle(tool, false), std::string("3 processes \u00b7 CPU 250%"));
        AppUsage helper = usage("/Apps/B.app", 1, "/Apps/B.app");
        QCOMPARE(PerformanceText::hogSubtitle(helper, false), std::string("Background helper; the app isn't open \u00b7 CPU 0%"));
        // With a known main process the sentence begins with its name; without one it speaks of a
        // background helper in general.
        helper.mainProcess = "Agent";
        QCOMPARE(PerformanceText::hogSubtitle(helper, false), std::string("Agent, a background helper; the app isn't open \u00b7 CPU 0%"));
    }

    void maintenanceOutcomes() {
        // The exit status decides first: status 0 is a success even with text on the error stream.
        // For other statuses the error text is searched for signs of a cancellation, in either
        // spelling and in capitals too. What is left is shown trimmed, or as "Failed." when it
        // holds nothing but white space.
        const std::vector<std::pair<ChildResult, std::pair<bool, std::string>>> cases = {
            {ChildResult{0, "", "warnings"}, {true, "Done."}},
            {ChildResult{1, "", "execution error: User canceled. (-128)"}, {false, "Cancelled."}},
            {ChildResult{126, "", "-128"}, {false, "Cancelled."}},
            {ChildResult{1, "", "Request CANCELLED by the user"}, {false, "Cancelled."}},
            {ChildResult{1, "", "  \n"}, {false, "Failed."}},
            {ChildResult{1, "", "\n tmutil: no such disk \n"}, {false, "tmutil: no such disk"}},
        };
        for (const auto& [result, expected] : cases) QCOMPARE(PerformanceText::outcome(result), expected);
    }

    void statusLines() {
        // The first task is the one whose line tells the number of snapshots; the second stands
        // for the tasks that describe themselves by `what`. The arguments after the task are the
        // last result, the snapshot count, the last run and the present time.
        const auto& all = MaintenanceTask::all();
        const Date now = dateFromSeconds(1800000000);
        QCOMPARE(PerformanceText::statusLine(all[0], std::nullopt, 0, std::nullopt, now), std::string("No local snapshots right now"));
        QCOMPARE(PerformanceText::statusLine(all[0], std::nullopt, 1, std::nullopt, now), std::string("1 local snapshot on this disk"));
        QCOMPARE(PerformanceText::statusLine(all[0], std::nullopt, 3, std::nullopt, now), std::string("3 local snapshots on this disk"));
        QCOMPARE(PerformanceText::statusLine(all[1], std::nullopt, 0, std::nullopt, now), all[1].what);
        // A last run 30 hours before `now` adds a sentence to the description and does not replace
        // it.
        QCOMPARE(PerformanceText::statusLine(all[1], std::nullopt, 0, now - std::chrono::hours(30), now),
                 all[1].what + " Last run yesterday.");
        // The result of a run just made outranks the description and the date, even with a last
        // run at this very moment. Otherwise a cancelled run would be hidden behind the date of an
        // earlier one.
        QCOMPARE(PerformanceText::statusLine(all[1], std::pair{false, std::string("Cancelled.")}, 0, now, now), std::string("Cancelled."));
    }

    // --- The model -------------------------------------------------------------------------------

    void theSamplersAreSharedAndCountTheirClients() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        // The returned number is the client's ticket and has to be given back to `stopSampling`.
        // `false` asks for the machine's figures alone, which spares the costlier walk through the
        // processes; that is why no process sampler exists yet.
        const int popover = model.startSampling(false);
        QCOMPARE(model.samplingClients(), 1);
        QVERIFY(!model.hasProcessSampler());
        QTRY_VERIFY_WITH_TIMEOUT(model.snapshot().has_value(), 20000);
        QVERIFY(model.topApps().empty());
        const int screen = model.startSampling(true);
        QCOMPARE(model.samplingClients(), 2);
        QVERIFY(model.hasProcessSampler());
        // On a quiet machine no program may be big enough for the list, so a second value in the
        // history counts as proof of a sample as well. Waiting for the list alone could time out
        // there.
        QTRY_VERIFY_WITH_TIMEOUT(!model.topApps().empty() || model.cpuHistory().size() >= 2, 20000);
        model.stopSampling(screen);
        QCOMPARE(model.samplingClients(), 1);
        // The process sampler stays although the client that asked for it has gone, because the
        // popover is still a client. It is dropped when the last one leaves.
        QVERIFY(model.hasProcessSampler());
        model.stopSampling(popover);
        QCOMPARE(model.samplingClients(), 0);
        QVERIFY(!model.hasProcessSampler());
        QVERIFY(model.snapshot().has_value());  // the last figures stay
    }

    void historiesKeepSixtyAndTopAppsFollowTheRules() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        // The 61 values run from 0.00 to 0.60. The history holds 60, so the first is pushed out
        // and 0.01 becomes the oldest.
        for (int i = 0; i < 61; ++i) model.applySample(sample(i / 100.0, 50, 100));
        QCOMPARE(model.cpuHistory().size(), size_t(60));
        QCOMPARE(model.cpuHistory().front(), 0.01);
        QCOMPARE(model.memoryHistory().size(), size_t(60));
        // A total of zero must not lead to a division by zero. With 7 bytes used the history gets
        // 7.0, the quotient for a total of 1.
        model.applySample(sample(0, 7, 0));
        QCOMPARE(model.memoryHistory().back(), 7.0);

        // 314572800 is 300 times 1024 times 1024. A plain program must be above that figure, so
        // the entry at exactly this size is left out and one byte more lets it in. An app with a
        // bundle is listed however small, here with 10 bytes, and the result is ordered by memory.
        std::vector<AppUsage> apps = {usage("/exactly", 314572800), usage("/one-more", 314572801),
                                      usage("/Apps/Small.app", 10, "/Apps/Small.app"), usage("/big", 900000000)};
        model.applySample(sample(0, 1, 1, apps));
        std::vector<std::string> keys;
        for (const auto& app : model.topApps()) keys.push_back(app.key);
        QCOMPARE(keys, (std::vector<std::string>{"/big", "/one-more", "/Apps/Small.app"}));
        model.applySample(sample(0, 1, 1));  // a sample without apps keeps them
        QCOMPARE(model.topApps().size(), size_t(3));
        std::vector<AppUsage> many;
        // Fourteen entries of equal size show the limit of ten and that the sort is stable. The
        // keys differ while the bundle path is the same, so entries are not merged by their
        // bundle.
        for (int i = 0; i < 14; ++i) many.push_back(usage("/Apps/" + std::to_string(i) + ".app", 5, "/Apps/x.app"));
        model.applySample(sample(0, 1, 1, many));
        QCOMPARE(model.topApps().size(), size_t(10));
        QCOMPARE(model.topApps().front().key, std::string("/Apps/0.app"));  // equal memory keeps the order
    }

    // After the first per-app sample an empty list is an answer, not a wait: the card says that no
    // app uses much memory and nothing on it spins (a spinning indicator redraws the window
    // without end).
    void withNoBigProcessTheHogsCardStopsMeasuringAfterTheFirstSample() {
        // A machine whose process table is empty: nothing can be big.
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(withoutProcesses(fakes, "no-processes"), defaults);
        PerformanceController controller(model);
        // The views' theme reads the app's settings.
        FakeCore core;
        core.openAll();
        UserDefaults appDefaults(environment->home() + "/.config/Quillmar/hogs-card-tests.json");
        AppModel app(core.services(), appDefaults);
        AppModel* before = AppModel::shared();
        AppModel::setShared(&app);
        // Puts the former model back even when a `QVERIFY` leaves the test early. Declared after
        // `app` and before the engine and the view, it runs once those are gone and while `app`
        // still exists.
        struct Restore {
            AppModel* model;
            ~Restore() { AppModel::setShared(model); }
        } restore{before};

        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/Quillmar/MemoryHogsSection.qml"));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"controller", QVariant::fromValue(&controller)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* card = qobject_cast<QQuickItem*>(object.get());
        QQuickWindow window;
        window.resize(700, 300);
        card->setParentItem(window.contentItem());
        card->setWidth(700);
        window.show();

        // Buttons and other controls have a `text` property as well, and each holds a label with
        // the same words. Asking for the `QQuickText` class keeps the search to the items that
        // draw the text.
        auto texts = [&](const QString& wanted) {
            std::vector<QQuickItem*> found;
            std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
                if (item->property("text").toString() == wanted && item->inherits("QQuickText")) found.push_back(item);
                for (QQuickItem* child : item->childItems()) visit(child);
            };
            visit(card);
            return found;
        };
        // The view may keep a sentence as a hidden item, so finding it in the tree proves nothing.
        // At least one match has to be visible.
        auto shown = [&](const QString& wanted) {
            const auto found = texts(wanted);
            return std::any_of(found.begin(), found.end(), [](QQuickItem* item) { return item->isVisible(); });
        };
        // Counts indicators that are running whether or not they can be seen, since being hidden
        // is no proof that one has stopped.
        auto spinning = [&] {
            int running = 0;
            std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
                if (item->inherits("QQuickBusyIndicator") && item->property("running").toBool()) ++running;
                for (QQuickItem* child : item->childItems()) visit(child);
            };
            visit(card);
            return running;
        };

        // Before the first sample has come back: measuring, with its indicator.
        QVERIFY(!model.appsSampled());
        QVERIFY(controller.measuring());
        QVERIFY(shown(QStringLiteral("Measuring…")));
        QCOMPARE(spinning(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(model.appsSampled(), 20000);
        QVERIFY(model.topApps().empty());
        QVERIFY(!controller.measuring());
        // The sentence is checked at the controller and then in the view, so a failure tells
        // whether the model's answer or the binding to it is wrong.
        QCOMPARE(controller.noHogsText(), QStringLiteral("No app is using much memory right now."));
        QVERIFY(!shown(QStringLiteral("Measuring…")));
        QVERIFY(shown(QStringLiteral("No app is using much memory right now.")));
        QCOMPARE(spinning(), 0);
        keep(window.grabWindow(), "hogs-card-none");

        // A later sample with a big process lists it and drops the sentence.
        model.applySample(sample(0, 1, 1, std::vector<AppUsage>{usage("/big", 900000000)}));
        QVERIFY(controller.noHogsText().isEmpty());
        QVERIFY(!shown(QStringLiteral("No app is using much memory right now.")));
        QVERIFY(!controller.measuring());
    }

    // Regression: a click on one routine's Run opened another routine's confirmation. A pointer
    // click on each routine's Run opens the confirmation that names that routine, and its Run
    // runs that routine.
    void eachRoutinesRunAsksAboutThatRoutine() {
        // Made before the model and the view, so the two tools are in place whenever those look
        // for them. They provide the font and the journal routine; the scripts do nothing, so
        // running a routine by mistake changes nothing on the machine.
        const ToolsOnPath tools("routine-tools", {"fc-cache", "journalctl"});
        QVERIFY(tools.made);
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        PerformanceController controller(model);
        CardWindow shown("MaintenanceSection.qml", controller);
        QVERIFY(shown.card());
        // A mouse event needs a window that is on screen and laid out. Before that the buttons may
        // not have their final positions and a click at a computed point could miss.
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        auto* confirmation = shown.object->findChild<QObject*>("taskConfirmation");
        QVERIFY(confirmation);

        // Finds the row by its data and then the button inside that row, so the result does not
        // depend on positions or on the order of the rows. It returns null when either is absent,
        // and the caller names the routine in its failure.
        auto runButtonOf = [&](const QString& id) -> QQuickItem* {
            const auto rows = shown.items([&](QQuickItem* item) {
                // An item without `modelData` gives an empty map and so an empty id, which matches
                // no routine. Items nested in a row may carry the same data; the outermost comes
                // first in the list and is the one used.
                return item->property("modelData").toMap().value("id").toString() == id;
            });
            if (rows.empty()) return nullptr;
            const auto buttons = shown.items(
                [](QQuickItem* item) {
                    return item->inherits("QQuickAbstractButton") && item->property("text").toString() == "Run" &&
                           item->isVisible();
                },
                rows.front());
            return buttons.empty() ? nullptr : buttons.front();
        };
        // The routines with a warning, in screen order; the thumbnails' needs no tool.
        const std::vector<std::pair<QString, QString>> routines{{"fontconfig", "Rebuild font caches"},
                                                                {"thumbnails", "Clear thumbnail cache"},
                                                                {"user-journal", "Trim your log history"}};
        for (const auto& [id, title] : routines) {
            QQuickItem* run = runButtonOf(id);
            QVERIFY2(run, qPrintable(id));
            shown.click(run);
            // `opened` turns true once the dialog has finished appearing, unlike `visible`, which
            // is true from the start. The title is read after that, when the dialog stands as the
            // user sees it.
            QTRY_VERIFY(confirmation->property("opened").toBool());
            QCOMPARE(confirmation->property("title").toString(), title);
            QCOMPARE(controller.taskConfirmId(), id);
            keep(shown.window.grabWindow(), "routine-confirmation-" + id);
            QMetaObject::invokeMethod(confirmation, "reject");
            // Waits until the dialog has left the screen. While it is still closing it could take
            // the click meant for the next row's button.
            QTRY_VERIFY(!confirmation->property("visible").toBool());
            QVERIFY(!controller.confirmingTask());
        }

        // The confirmation's Run runs the routine it names, and no other.
        shown.click(runButtonOf("thumbnails"));
        QTRY_VERIFY(confirmation->property("opened").toBool());
        auto* confirm = confirmation->findChild<QQuickItem*>("taskConfirmRun");
        QVERIFY(confirm);
        // A confirmation asked for another routine than the one shown runs nothing.
        controller.confirmRunTask("fontconfig");
        // The call with the other id has neither run a task nor closed the question: the
        // thumbnails confirmation is still pending, and the click that follows answers it.
        QVERIFY(controller.confirmingTask());
        shown.click(confirm);
        // The run ends in the background, so its result is waited for. Once it is there, the
        // missing result for the font routine shows that the earlier mismatched call had not
        // started it either.
        QTRY_VERIFY(model.taskResults().count("thumbnails") == 1);
        QCOMPARE(model.taskResults().count("fontconfig"), size_t(0));
        QTRY_VERIFY(!confirmation->property("visible").toBool());
    }

    // Regression: the screen moved 20 to 40 px every few seconds as the memory list changed, so
    // a click landed on another row's button. The memory card keeps one height from the first
    // "Measuring…" to any number of apps, so nothing below it moves.
    void theMemoryCardKeepsItsHeightAsTheListChanges() {
        // A machine whose process table is empty: only the samples the test applies list apps.
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(withoutProcesses(fakes, "steady-processes"), defaults);
        PerformanceController controller(model);
        CardWindow shown("MemoryHogsSection.qml", controller);
        QVERIFY(shown.card());
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // The sizes fall by 1000 bytes from entry to entry, so the order is fixed, and even the
        // tenth, with 899991000 bytes, is far above the limit for plain programs. Each entry
        // passed is therefore one the model lists.
        auto appsOf = [](size_t n) {
            std::vector<AppUsage> apps;
            for (size_t i = 0; i < n; ++i) apps.push_back(usage("/app" + std::to_string(i), 900000000 - i * 1000));
            return apps;
        };
        // Measured before any sample with apps has been applied, which makes the "Measuring…"
        // state the reference for all the later ones.
        const qreal height = shown.card()->height();
        QVERIFY(height > 0);
        // The counts jump up and down and include 0, where the card shows a sentence instead of
        // rows, and 10, the most the model keeps. A height that merely grew to a maximum and
        // stayed there would fail at the first larger count.
        for (const size_t n : {size_t(1), size_t(6), size_t(3), size_t(9), size_t(0), size_t(10), size_t(2)}) {
            model.applySample(sample(0.1, 1, 2, appsOf(n)));
            // Lets the view handle the change and lay itself out again. Read straight after
            // `applySample`, the height could still be the one from before and the comparison
            // would prove nothing.
            QCoreApplication::processEvents();
            QCOMPARE(shown.card()->height(), height);
        }
        // Shown all, it keeps room for the longest list instead, whatever the list holds.
        model.applySample(sample(0.1, 1, 2, appsOf(8)));
        controller.toggleShowAll();
        QCoreApplication::processEvents();
        // The taller card becomes the new reference. The counts tried against it again go up and
        // down, from 10 to 7 to 9.
        const qreal allHeight = shown.card()->height();
        QVERIFY(allHeight > height);
        for (const size_t n : {size_t(10), size_t(7), size_t(9)}) {
            model.applySample(sample(0.1, 1, 2, appsOf(n)));
            QCoreApplication::processEvents();
            QCOMPARE(shown.card()->height(), allHeight);
        }
        keep(shown.window.grabWindow(), "hogs-card-all");
    }

    void quittingSignalsTheEntryButNeverThisProgram() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        AppUsage hog = usage("/home/me/bin/hog", 500000000);
        // This program's id stands between the two others, so the test also shows that skipping it
        // does not end the loop: 101 is still signalled.
        setPids(hog, {100, 4242, 101});
        model.applySample(sample(0, 1, 1, std::vector<AppUsage>{hog}));
        QVERIFY(!model.canQuit(hog));
        // `quit` is called although `canQuit` has just said no, which tests its own guard. The
        // second argument chooses between the polite SIGTERM, as here, and a forced end. The entry
        // leaves the list at once, without waiting for the next sample.
        model.quit(hog, false);
        QCOMPARE(fakes.sent, (std::vector<std::pair<int32_t, int>>{{100, SIGTERM}, {101, SIGTERM}}));
        QVERIFY(model.topApps().empty());
        fakes.sent.clear();
        // For another user's entry no process is signalled, and asking with force does not get
        // round that.
        hog.ownedByUser = false;
        model.quit(hog, true);
        QVERIFY(fakes.sent.empty());
    }

    void refreshWritesTheSummary() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        // Before the first refresh the summary has no figures and describes what the screen holds.
        QCOMPARE(model.homeSummary(), QStringLiteral("Login items, background items, maintenance"));
        // One agent of the user and three daemons give "1 startup item", so daemons are not
        // counted. The different numbers make it plain which of the two was counted.
        fakes.launchItems = {launchItem("a", LaunchItem::Scope::userAgent), launchItem("d1", LaunchItem::Scope::daemon),
                             launchItem("d2", LaunchItem::Scope::daemon), launchItem("d3", LaunchItem::Scope::daemon)};
        waitFor([&](auto done) { model.refresh(done); });
        QVERIFY(model.loaded());
        QCOMPARE(model.homeSummary(), QStringLiteral("1 startup item"));
        QVERIFY(!model.homeAlert());
        // Each part of the summary appears only when it has something to say: with no snapshots
        // and normal pressure the text ended after the startup items. Critical pressure also
        // raises the alert.
        fakes.snapshots = 2;
        fakes.pressure = MemoryPressure::critical;
        waitFor([&](auto done) { model.refresh(done); });
        QCOMPARE(model.homeSummary(), QStringLiteral("1 startup item \u00b7 2 local snapshots \u00b7 memory pressure critical"));
        QVERIFY(model.homeAlert());

        // A refusal by the system carries a finished sentence that is shown unchanged. A failure
        // carries a bare reason, which gets "Couldn't read login items: " in front.
        fakes.loginItems = {Startup::LoginItemsResult::Kind::notAuthorized, {}, std::string(Startup::automationRefused)};
        waitFor([&](auto done) { model.refresh(done); });
        QVERIFY(model.loginItems().empty());
        QCOMPARE(model.loginItemsMessage(), std::optional<std::string>(Startup::automationRefused));
        fakes.loginItems = {Startup::LoginItemsResult::Kind::failed, {}, "boom"};
        waitFor([&](auto done) { model.refresh(done); });
        QCOMPARE(model.loginItemsMessage(), std::optional<std::string>("Couldn't read login items: boom"));
    }

    // The maintenance rows named the other desktop system and ran its tools, none of which is here:
    // a row is listed only where its tools are, with the password lock where it asks for one.
    void maintenanceRowsAreOnlyTheRoutinesWhoseToolsAreHere() {
        // `journalctl` is missing here on purpose, so the journal routine must not be listed. The
        // thumbnails routine is, because it needs no tool.
        const ToolsOnPath tools("maintenance-tools", {"fc-cache", "resolvectl"});
        QVERIFY(tools.made);
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        PerformanceController controller(model);
        QStringList ids;
        for (const QVariant& row : controller.tasks()) {
            const QVariantMap map = row.toMap();
            ids << map["id"].toString();
            for (const char* key : {"title", "tooltip", "status"})
                QVERIFY2(!map[key].toString().contains("Mac"), qPrintable(map[key].toString()));
            // Of these three rows the resolver's is the one that asks for a password. `last` marks
            // the final row and so moves with the list: it has to sit on the thumbnails here,
            // whatever rows come before.
            QCOMPARE(map["needsAdmin"].toBool(), map["id"].toString() == "resolved-dns");
            QCOMPARE(map["last"].toBool(), map["id"].toString() == "thumbnails");
        }
        QCOMPARE(ids, (QStringList{"resolved-dns", "fontconfig", "thumbnails"}));
    }

    // A unit's row names its other names, so an alias is found under the unit it belongs to.
    void aUnitRowNamesItsAliases() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        PerformanceController controller(model);
        LaunchItem backup = launchItem("backup.service", LaunchItem::Scope::userAgent);
        // Both paths lie in the test's home, which the row shortens to "~". The subtitle is then
        // built in the order program, when it runs, other names, joined by middle dots.
        backup.plist = environment->home() + "/.config/systemd/user/backup.service";
        backup.program = environment->home() + "/bin/backup";
        backup.runAtLoad = true;
        backup.aliases = {"backupd.service", "nightly.service"};
        fakes.launchItems = {backup};
        waitFor([&](auto done) { model.refresh(done); });
        QCOMPARE(controller.yourAgents().size(), 1);
        QCOMPARE(controller.yourAgents().at(0).toMap()["subtitle"].toString(),
                 QStringLiteral("~/bin/backup \u00b7 runs at login \u00b7 also named backupd.service, nightly.service"));
    }

    // System Events' login items are known by name alone: removing one takes every row of it.
    void removingALoginItemRemovesEveryEntryOfItsNameAndAFailureSaysWhy() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        // The items have a name and no file, so nothing tells the two "Notes" apart. Removing one
        // takes both and leaves "Chat".
        fakes.loginItems = {Startup::LoginItemsResult::Kind::items, {{"Notes"}, {"Chat"}, {"Notes"}}, ""};
        waitFor([&](auto done) { model.refresh(done); });
        waitFor([&](auto done) { model.removeLoginItem({"Notes"}, done); });
        QCOMPARE(model.loginItems(), std::vector<Startup::LoginItem>{{"Chat"}});
        // After a failure the row stays, the error names the item with the tool's text trimmed,
        // and the item is no longer busy. Were it left busy, the row would go on looking as if its
        // removal were under way.
        fakes.removeResult = ChildResult{1, "", " not allowed \n"};
        waitFor([&](auto done) { model.removeLoginItem({"Chat"}, done); });
        QCOMPARE(model.loginItems(), std::vector<Startup::LoginItem>{{"Chat"}});
        QCOMPARE(model.lastError(), std::optional<std::string>("Couldn't remove Chat: not allowed"));
        QVERIFY(model.busyItems().empty());
    }

    // Two login items of one name: the row's Remove acts on that row's entry alone, named by its
    // file; a row whose file could not be read shows why and offers no Remove.
    void removeActsOnTheRowsOwnEntryNotTheFirstOfItsName() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        PerformanceController controller(model);
        const std::string home = Paths::home();
        // The first two share the name "Sync" and differ in their file, which is what identifies
        // an entry here. The third carries the reason why its file could not be read; that text
        // replaces the path on its line.
        const Startup::LoginItem nextcloud{"Sync", home + "/.config/autostart/a-nextcloud.desktop", std::nullopt};
        const Startup::LoginItem updater{"Sync", home + "/.config/autostart/z-updater.desktop", std::nullopt};
        const Startup::LoginItem unread{"mine", home + "/.config/autostart/mine.desktop", "It could not be read."};
        fakes.loginItems = {Startup::LoginItemsResult::Kind::items, {nextcloud, updater, unread}, ""};
        waitFor([&](auto done) { model.refresh(done); });
        const QVariantList rows = controller.loginItems();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].toMap()["line"].toString(), QStringLiteral("~/.config/autostart/z-updater.desktop"));
        QCOMPARE(rows[1].toMap()["canRemove"].toBool(), true);
        QCOMPARE(rows[2].toMap()["line"].toString(), QStringLiteral("It could not be read."));
        QCOMPARE(rows[2].toMap()["canRemove"].toBool(), false);
        // The row is named by its id and not by its position, so the removal would still hit the
        // right entry if the list had changed since it was drawn. The second "Sync" is chosen
        // because a search by name would find the first.
        controller.removeLoginItem(rows[1].toMap()["id"].toString());
        // This call takes no callback, so the emptied list of busy items is the sign that the
        // removal has ended.
        QTRY_VERIFY_WITH_TIMEOUT(model.busyItems().empty(), 20000);
        // What was asked of the system and what is left in the list are checked apart: the list
        // alone could be right while the wrong file had been removed.
        QCOMPARE(fakes.removed, std::vector<Startup::LoginItem>{updater});
        QCOMPARE(model.loginItems(), (std::vector<Startup::LoginItem>{nextcloud, unread}));
        QCOMPARE(controller.loginItems().size(), 2);
    }

    void maintenanceRunsStoreTheirOutcomeAndDate() {
        Fakes fakes;
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        const auto& purge = MaintenanceTask::all()[0];
        // A cancelled run stores its outcome but no date, so the screen does not claim that the
        // routine was run.
        fakes.taskResult = ChildResult{1, "", "User canceled (-128)"};
        waitFor([&](auto done) { model.run(purge, done); });
        QCOMPARE(model.taskResults().at("purgeable"), (std::pair<bool, std::string>{false, "Cancelled."}));
        QVERIFY(!model.lastRun(purge));
        fakes.taskResult = ChildResult{};
        // Changed before the successful run to show that the model counts the snapshots again
        // afterwards. That count may arrive later than the end of the run, hence the wait for it.
        fakes.snapshots = 5;
        waitFor([&](auto done) { model.run(purge, done); });
        QTRY_COMPARE_WITH_TIMEOUT(model.snapshotCount(), 5, 20000);
        QCOMPARE(model.taskResults().at("purgeable"), (std::pair<bool, std::string>{true, "Done."}));
        QCOMPARE(model.lastRun(purge), std::optional<Date>(fakes.now));
        // Under the key earlier versions stored it by, so their dates still read.
        QVERIFY(defaults.contains("maintenance.lastRun.purgeable"));
        // A run does not write the home summary, which still has its text from before any refresh
        // although five snapshots are now known.
        QCOMPARE(model.homeSummary(), QStringLiteral("Login items, background items, maintenance"));
        QVERIFY(model.runningTasks().empty());
    }

    void theWeeklyScanSwitchIsIgnoredWhileUnavailable() {
        Fakes fakes;
        fakes.unavailable = "No service manager here.";
        UserDefaults defaults(defaultsPath());
        PerformanceModel model(fakes.services(), defaults);
        // The callback is made even when the switch is ignored; without that, `waitFor` would run
        // into its timeout here. A caller that shows progress can rely on the same.
        waitFor([&](auto done) { model.setScheduledScan(true, done); });
        QCOMPARE(fakes.scheduledSwitches, 0);
        QCOMPARE(model.scheduledScan(), ScheduledScan::State::off);

        // A second model with its own fakes but the same settings makes the switch work, so it was
        // the reported unavailability that stopped the first one.
        Fakes available;
        PerformanceModel other(available.services(), defaults);
        waitFor([&](auto done) { other.setScheduledScan(true, done); });
        QCOMPARE(available.scheduledSwitches, 1);
        QCOMPARE(other.scheduledScan(), ScheduledScan::State::on);
    }

    // The weekly-scan switch on the real scheduled scan, with a user service manager of the
    // test's own (a fake systemctl that enables timers as systemd does, and the manager's socket
    // in the runtime folder): on writes the units and enables the timer that list-timers shows,
    // off takes both away again.
    void theWeeklySwitchWritesAndRemovesTheUserTimer() {
        const std::string root = environment->root() + "/weekly";
        for (const char* folder : {"/tools", "/runtime/systemd", "/config"}) QVERIFY(QDir().mkpath(QString::fromStdString(root + folder)));
        auto script = [](const std::string& path, const std::string& body) {
            std::ofstream(path) << "#!/bin/sh\n" << body;
            ::chmod(path.c_str(), 0755);
        };
        // Opening the stream is enough to create the file. It is an ordinary empty file and
        // nothing listens on it; for the scheduled scan to count as available, its being there is
        // enough.
        std::ofstream(root + "/runtime/systemd/private") << "";
        // The script gets `--user` as `$1`, the verb as `$2` and the unit as `$4`. `enable` fails
        // when the unit's file does not exist, so the test also demands that the units are written
        // before the timer is enabled. The commands inside have full paths because the search path
        // holds just this folder.
        script(root + "/tools/systemctl",
               "units=\"$XDG_CONFIG_HOME/systemd/user\"\n"
               "case \"$2\" in\n"
               "  enable) [ -f \"$units/$4\" ] || exit 1; /bin/mkdir -p \"$units/timers.target.wants\"; "
               "/bin/ln -sf \"$units/$4\" \"$units/timers.target.wants/$4\" ;;\n"
               "  disable) /bin/rm -f \"$units/timers.target.wants/$4\" ;;\n"
               "  list-timers) /bin/ls \"$units/timers.target.wants\" 2>/dev/null ;;\n"
               // --user show --property=LoadState --value -- UNIT…
               "  show) shift 5; for unit; do echo \"${LOAD_STATE:-loaded}\"; done ;;\n"
               "esac\n");
        // The program that the written units are to start. It does nothing, and the test does not
        // start it.
        const std::string tool = root + "/tools/quillmar";
        script(tool, "exit 0\n");
        // Put back whatever way the test ends.
        struct Restore {
            // These members take their values when the object is declared, which is before the
            // calls below that change the environment.
            QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            QByteArray config = qgetenv("XDG_CONFIG_HOME");
            std::string path = ChildProcess::path();
            ~Restore() {
                ChildProcess::setPathForTesting(path);
                qputenv("XDG_RUNTIME_DIR", runtime);
                qputenv("XDG_CONFIG_HOME", config);
            }
        } restore;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(root + "/runtime"));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
        ChildProcess::setPathForTesting(root + "/tools");
        // Asks the fake manager directly and not through the model, so the answer shows what is
        // enabled on disk. Each enabled timer is one line, and no timer gives an empty text.
        auto listTimers = [] { return ChildProcess::run("systemctl", {"--user", "list-timers"}, std::nullopt, 10).stdout; };
        {
            UserDefaults defaults(defaultsPath());
            PerformanceModel model(PerformanceServices::standard(tool), defaults);
            QVERIFY(!model.scheduledScanUnavailable());
            QCOMPARE(model.scheduledScan(), ScheduledScan::State::off);
            // The state, the timer's link and the unit file are checked one by one, since a switch
            // that changed its own state alone would satisfy the first check.
            waitFor([&](auto done) { model.setScheduledScan(true, done); });
            QCOMPARE(model.scheduledScan(), ScheduledScan::State::on);
            QCOMPARE(listTimers(), std::string("quillmar-scan.timer\n"));
            QVERIFY(QFile::exists(QString::fromStdString(root + "/config/systemd/user/quillmar-scan.service")));
            waitFor([&](auto done) { model.setScheduledScan(false, done); });
            QCOMPARE(model.scheduledScan(), ScheduledScan::State::off);
            QCOMPARE(listTimers(), std::string());
            QVERIFY(!QFile::exists(QString::fromStdString(root + "/config/systemd/user/quillmar-scan.timer")));
            QVERIFY(!model.lastError());

            // Regression: a unit that systemd would not load turned the switch on without a word.
            qputenv("LOAD_STATE", "bad-setting");
            waitFor([&](auto done) { model.setScheduledScan(true, done); });
            qunsetenv("LOAD_STATE");
            // The failure must leave no trace: the state is off, the message names the unit and
            // the state it is held in, and no timer has been enabled.
            QCOMPARE(model.scheduledScan(), ScheduledScan::State::off);
            QVERIFY(model.lastError());
            QCOMPARE(*model.lastError(),
                     std::string("The weekly scan couldn't be switched on: systemd did not accept quillmar-scan.service (it "
                                 "holds it as \"bad-setting\"); \"journalctl --user\" tells why."));
            QCOMPARE(listTimers(), std::string());
        }
    }

    // The popover before and after a scan: "Not scanned", then the Safe total; "Clean Safe
    // items…" hands exactly the report's Safe items to review (after clearing the last clean's
    // results) and removes nothing itself.
    void thePopoverHandsTheSafeItemsToReview() {
        FakeCore core;
        UserDefaults defaults(environment->home() + "/.config/Quillmar/popover-tests.json");
        AppModel model(core.services(), defaults);
        core.registerFeatures(model);
        AppModel* before = AppModel::shared();
        AppModel::setShared(&model);
        {
            // The popover lives in an inner block, so it is gone before the shared model is
            // replaced at the end.
            MenuBarController popover;
            QCOMPARE(popover.reclaimable(), QStringLiteral("Not scanned"));
            QVERIFY(!popover.canClean());
            // The safe items are 100 and 7 bytes, which gives the 107 below; the 50 bytes marked
            // for review are not in that figure. The item to be left out stands between the two
            // others, so the hand-over is a real selection and keeps the report's order.
            core.report.items = {item("/p/node_modules", Category::projects, Tier::safe, 100),
                                 item("/p/build", Category::projects, Tier::review, 50),
                                 item("/junk", Category::systemJunk, Tier::safe, 7)};
            core.scanGate.open();
            bool scanned = false;
            model.scan([&] { scanned = true; });
            QTRY_VERIFY(scanned);
            QVERIFY(popover.canClean());
            QCOMPARE(popover.reclaimable(), QString::fromStdString(Format::bytes(107)));
            // `true` opens the main window with the safe items put up for review; `false` just
            // opens it. The scan count stays at 1 through both.
            popover.openMain(true);
            QVERIFY(model.reviewItems());
            std::vector<std::string> paths;
            for (const auto& entry : *model.reviewItems()) paths.push_back(entry.path.value_or(""));
            QCOMPARE(paths, (std::vector<std::string>{"/p/node_modules", "/junk"}));
            QVERIFY(model.cleanResults().empty());
            QCOMPARE(core.scans.load(), 1);
            popover.openMain(false);  // a report exists: no new scan
            QCOMPARE(core.scans.load(), 1);
        }
        core.openAll();
        // Work still on the thread pool may use the fake core and the model, both of which are
        // destroyed when the test returns. It is let through and waited for while they exist.
        QThreadPool::globalInstance()->waitForDone();
        AppModel::setShared(before);
    }

    // Regression: the popover showed "CPU 0%" while the machine was busy. It joined the samplers
    // the Performance screen was using and took its own sample a moment after theirs, a
    // difference of two readings with nothing between them. It shows the shared figure.
    void thePopoverShowsTheSharedProcessorFigure() {
        const std::string root = environment->home() + "/popover-system";
        std::filesystem::create_directories(root + "/proc");
        // Writes the processor line with busy time in the first column and idle time in the
        // fourth, the two that matter here. The load is worked out from the difference between two
        // readings, so one file alone says nothing about it.
        const auto ticks = [&](int busy, int idle) {
            std::ofstream(root + "/proc/stat") << "cpu  " << busy << " 0 0 " << idle << " 0 0 0 0 0 0\n";
        };
        std::ofstream(root + "/proc/meminfo") << "MemTotal: 1000 kB\nMemAvailable: 500 kB\n";
        ticks(1000, 9000);
        FakeCore core;
        // The sampling reads the files under `root`, and the long interval of two seconds leaves
        // time for the popover to join between two samples, which is the situation the figure used
        // to go wrong in.
        core.sampling = std::make_shared<SharedSampling>(root, std::chrono::milliseconds(2000));
        UserDefaults defaults(environment->home() + "/.config/Quillmar/popover-cpu-tests.json");
        AppModel model(core.services(), defaults);
        core.registerFeatures(model);
        AppModel* before = AppModel::shared();
        AppModel::setShared(&model);
        PerformanceModel& performance = *model.feature<PerformanceModel>();
        {
            const int screen = performance.startSampling(true);  // the Performance screen is open
            ticks(1300, 9700);                                   // 30% busy since
            // From 1000 busy and 9000 idle to 1300 and 9700 makes 300 busy ticks out of 1000, so
            // 0.3. The file does not change after this: a reading the popover took for itself
            // would find no difference at all and could not come to 30%.
            QTRY_VERIFY_WITH_TIMEOUT(performance.snapshot() && performance.snapshot()->cpu == 0.3, 20000);
            MenuBarController popover;
            // Set up before the popover becomes active, so that a sample announced straight away
            // is counted as well.
            QSignalSpy sampled(&performance, &PerformanceModel::sampleChanged);
            popover.setActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(sampled.count() >= 1, 20000);
            QCOMPARE(popover.cpu(), QStringLiteral("30%"));
            popover.setActive(false);
            performance.stopSampling(screen);
        }
        core.openAll();
        QThreadPool::globalInstance()->waitForDone();
        AppModel::setShared(before);
    }

    // --- The tray --------------------------------------------------------------------------------

    void theLowDiskNotificationWaitsADay() {
        const Date now = dateFromSeconds(1800000000);
        QVERIFY(LowDisk::mayNotify(std::nullopt, now));
        // The day is counted in seconds: 86399 after the last notification is too early, 86400 is
        // enough.
        QVERIFY(!LowDisk::mayNotify(now - std::chrono::seconds(86399), now));
        QVERIFY(LowDisk::mayNotify(now - std::chrono::seconds(86400), now));
        QVERIFY(!LowDisk::mayNotify(now + std::chrono::seconds(10), now));  // the clock was set back
        // The warning level is in decimal gigabytes and the level itself is not low: 20000000000
        // bytes pass at 20 GB, one byte less does not.
        QVERIFY(!LowDisk::isLow(20000000000ULL, 20));
        QVERIFY(LowDisk::isLow(19999999999ULL, 20));
        QCOMPARE(LowDisk::body(12345678901ULL, 20),
                 Format::bytes(12345678901ULL) + " free, below your 20 GB warning. Open Quillmar to see what's safe to reclaim.");

        UserDefaults defaults(environment->home() + "/.config/Quillmar/lowdisk-tests.json");
        int posted = 0;
        bool take = false;
        const LowDisk::Poster fake = [&](const std::string& title, const std::string&, std::function<void(bool)> answered) {
            QCOMPARE(title, std::string("Disk space is low"));
            ++posted;
            // The answer tells whether the notification was taken. The date is stored on `true`
            // alone, so a refused one does not use up the day.
            answered(take);
        };
        LowDisk::notifyIfNeeded(1, 20, defaults, now, fake);  // refused: nothing remembered
        QVERIFY(!defaults.contains(LowDisk::lastNotifiedKey));
        take = true;
        LowDisk::notifyIfNeeded(1, 20, defaults, now, fake);
        LowDisk::notifyIfNeeded(1, 20, defaults, now + std::chrono::seconds(86399), fake);
        LowDisk::notifyIfNeeded(1, 20, defaults, now + std::chrono::seconds(86400), fake);
        // Of the four calls the one after 86399 seconds posts nothing: the refused one, the first
        // taken one and the one a full day later make three.
        QCOMPARE(posted, 3);
        // The date moves on with each notification that is taken, so the next day is counted from
        // the latest one. It is stored as ISO text and parsed back here.
        QCOMPARE(parseISODate(defaults.text(LowDisk::lastNotifiedKey, "")), std::optional<Date>(now + std::chrono::seconds(86400)));
    }

    // The tray's check: low below the warning level (equal is not low), with the hover text and
    // the name a screen reader hears following it, and one notification while it stays low.
    void theTrayFollowsTheFreeSpace() {
        UserDefaults defaults(environment->home() + "/.config/Quillmar/tray-tests.json");
        uint64_t free = 20000000000ULL;
        int posted = 0;
        Date now = dateFromSeconds(1800000000);
        // The three callbacks supply the disk's figures, the notification and the clock. They
        // capture the variables above by reference, so the test changes the world by assigning to
        // `free` and `now` and then calling `check()`.
        LowDiskWatch watch({[&] { return DiskSpace{500000000000ULL, free}; },
                            [&](const std::string&, const std::string&, std::function<void(bool)> answered) {
                                ++posted;
                                answered(true);
                            },
                            [&] { return now; }},
                           defaults);
        QVERIFY(!watch.low());
        QCOMPARE(watch.toolTip(), QStringLiteral("Quillmar"));
        QCOMPARE(watch.accessibleName(), QStringLiteral("Quillmar"));
        // One byte below the level is low. The spy is made after the watch exists, so it counts
        // changes from here on.
        free -= 1;
        QSignalSpy changed(&watch, &LowDiskWatch::lowChanged);
        watch.check();
        QVERIFY(watch.low());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(watch.toolTip(), QStringLiteral("Free space is below 20 GB"));
        QCOMPARE(watch.accessibleName(), QStringLiteral("Quillmar, free space is low"));
        // Ten minutes later the space is still low. The check neither posts again nor announces a
        // change, because the state is the same as before.
        now += std::chrono::seconds(600);
        watch.check();
        QCOMPARE(posted, 1);
        // Lowering the level to 10 GB ends the warning without any change on the disk, so the
        // setting is read anew at each check. This is the second change of state.
        defaults.set(SettingKeys::lowDiskWarningGB, 10);
        watch.check();
        QVERIFY(!watch.low());
        QCOMPARE(changed.count(), 2);
    }

    void theGlyphsMatchTheirGoldenImages() {
        for (const bool full : {false, true})
            for (const int scale : {1, 2}) {
                // Both states are drawn at 18 and 36 pixels, which makes four images, from
                // "glyph-normal-1x" to "glyph-full-2x". The larger one has a golden of its own
                // because it is drawn at that size and not scaled up.
                const QImage glyph = MenuBarGlyph::image(full, 18 * scale);
                QCOMPARE(glyph.size(), QSize(18 * scale, 18 * scale));
                compareWithGolden(glyph, QStringLiteral("glyph-%1-%2x").arg(full ? "full" : "normal").arg(scale));
            }
    }

    // --- The real system ---------------------------------------------------------------------------

    // A process of this test's own, using 400 MB and shrugging off the polite signal, shows among
    // the memory hogs; "Quit" asks and signals it, "Force Quit" ends it.
    void aFixtureHogShowsAndQuitThenForceQuitEndIt() {
        // The hog is this test program under another path. Entries are keyed by the program's
        // path, so the copy gets an entry apart from the test's own, which must not be offered for
        // quitting.
        const QString copy = QString::fromStdString(environment->root()) + "/quillmar-hog-fixture";
        QVERIFY(QFile::copy(QFileInfo("/proc/self/exe").symLinkTarget(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess hog;
        hog.start(copy, {"--hog"});
        QByteArray said;
        const auto hogSaid = [&](const QByteArray& line) {
            // Output is gathered over all calls, because one read may bring half a line or several
            // lines at once. A line that has been seen is found again later on, so "ready" and
            // "shrugged" have to be different words.
            said += hog.readAllStandardOutput();
            return said.contains(line);
        };
        // The hog reports "ready" after it has written to its memory, so from here on a sample
        // sees its full size.
        QTRY_VERIFY_WITH_TIMEOUT(hogSaid("ready\n"), 30000);
        // The sample names a program by its real path. If the test's root is reached through a
        // symbolic link, the unresolved path would not match that key.
        const std::string key = std::filesystem::canonical(copy.toStdString());

        UserDefaults defaults(defaultsPath());
        PerformanceModel model(PerformanceServices::standard("/nonexistent/quillmar"), defaults);
        PerformanceController controller(model);
        auto find = [&]() -> std::optional<AppUsage> {
            for (const auto& app : model.topApps())
                if (app.key == key) return app;
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(find().has_value(), 30000);
        // The hog takes 419430400 bytes, so this bound leaves some room below what it really
        // holds.
        QVERIFY(find()->memory >= 400000000ULL);
        QVERIFY(model.canQuit(*find()));

        // The live figures agree with the kernel's.
        std::ifstream meminfo("/proc/meminfo");
        std::map<std::string, uint64_t> kib;
        // Reads a name, its number and then skips the rest of the line with the unit. The names
        // keep their colon, hence the keys "MemTotal:" and "MemAvailable:" below.
        for (std::string name; meminfo >> name;) {
            uint64_t value = 0;
            meminfo >> value;
            meminfo.ignore(64, '\n');
            kib[name] = value;
        }
        const double total = kib["MemTotal:"] * 1024.0;
        const double used = total - kib["MemAvailable:"] * 1024.0;
        QVERIFY(model.snapshot());
        QCOMPARE(double(model.snapshot()->memoryTotal), total);
        // The model's sample and this reading are from different moments, so the memory in use may
        // differ by up to a twentieth of the total. The total itself does not change and is
        // compared exactly.
        QVERIFY2(std::abs(double(model.snapshot()->memoryUsed) - used) < 0.05 * total, "memory in use differs from /proc");
        const QVariantMap memoryTile = controller.gauges().at(1).toMap();
        QCOMPARE(memoryTile["value"].toString(), QString::fromStdString(Format::bytes(model.snapshot()->memoryUsed)));

        // This only opens the question; the signal goes out with `confirmHogQuit`.
        controller.quitHog(QString::fromStdString(key));
        QVERIFY(controller.confirmingHog());
        QVERIFY(controller.hogConfirmOffersQuit());
        QVERIFY(controller.hogConfirmTitle().startsWith("Quit "));
        controller.confirmHogQuit();
        // The entry goes as soon as the signal is sent, before anyone knows whether the process
        // obeys. This one does not, so a later sample brings it back, which is waited for below.
        QVERIFY(!find());
        // It got the polite signal and shrugged it off.
        QTRY_VERIFY_WITH_TIMEOUT(hogSaid("shrugged\n"), 20000);
        QCOMPARE(hog.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(find().has_value(), 30000);
        controller.forceQuitHog(QString::fromStdString(key));
        QVERIFY(controller.confirmingHog());
        controller.confirmHogForceQuit();
        QVERIFY(hog.waitForFinished(20000));
        // QProcess reports a process ended by a signal as a crash. The hog handles SIGTERM and
        // stays, so this end came from the forced signal.
        QCOMPARE(hog.exitStatus(), QProcess::CrashExit);

        // This program's own processes are never offered, nor signalled.
        AppUsage self = usage(QFileInfo("/proc/self/exe").symLinkTarget().toStdString(), 500000000);
        setPids(self, {static_cast<int32_t>(::getpid())});
        QVERIFY(!model.canQuit(self));
        QVERIFY(PerformanceText::signalTargets(self, model.ownPid()).empty());
    }

    // The Force Quit confirmation kept the row's process ids: the hog ended, its id went to an
    // unrelated program, and Force Quit ended that program. Here the test's own copies of sleep
    // play the hog and the later program, which is handed the hog's id.
    void regressionForceQuitSignalsOnlyTheProcessesTheRowSaw() {
        const std::string folder = environment->root() + "/signal-fixture";
        std::filesystem::create_directories(folder);
        const std::string hogProgram = folder + "/hog";
        const std::string editorProgram = folder + "/editor";
        for (const auto& copy : {hogProgram, editorProgram})
            std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
        // True when the process now runs this program. Passing the error code makes a process that
        // has gone, or whose link cannot be read, a plain "no" instead of an exception.
        auto runs = [](const QProcess& process, const std::string& program) {
            std::error_code error;
            return std::filesystem::read_symlink("/proc/" + std::to_string(process.processId()) + "/exe", error) ==
                   program;
        };

        UserDefaults defaults(defaultsPath());
        PerformanceModel model(PerformanceServices::standard("/nonexistent/quillmar"), defaults);
        // The two cases take one clue each. In the first the program differs; in the second the
        // path is the same and just the start of the process tells the two apart.
        const std::vector<std::pair<const char*, std::string>> cases{
            {"another program", editorProgram},
            {"the same program started later", hogProgram},
        };
        for (const auto& [what, laterProgram] : cases) {
            QProcess hog;
            hog.start(QString::fromStdString(hogProgram), {"300"});
            QVERIFY(hog.waitForStarted());
            QTRY_VERIFY(runs(hog, hogProgram));
            const auto hogPid = static_cast<int32_t>(hog.processId());
            std::optional<AppUsage> row;
            ProcessSampler sampler;
            // The sampler is used directly and all its groups are searched, because `sleep` is far
            // too small for the model's list. The group is copied, since the row must keep what it
            // saw after the process is gone.
            for (const AppUsage& group : sampler.sample())
                if (std::find(group.pids.begin(), group.pids.end(), hogPid) != group.pids.end()) row = group;
            QVERIFY2(row, what);
            hog.kill();
            QVERIFY(hog.waitForFinished());

            QProcess later;
            later.start(QString::fromStdString(laterProgram), {"300"});
            QVERIFY(later.waitForStarted());
            QTRY_VERIFY(runs(later, laterProgram));
            // The row's process id now names the later program, as after the system reused it.
            const auto laterPid = static_cast<int32_t>(later.processId());
            // The id occurs in both lists and is replaced in both. The start and the program
            // recorded for the member remain the hog's, which is just what a stale row looks like
            // after its id has been given away.
            std::replace(row->pids.begin(), row->pids.end(), hogPid, laterPid);
            for (auto& member : row->members)
                if (member.pid == hogPid) member.pid = laterPid;
            model.quit(*row, true);
            // `waitForFinished` returns false when the process is still running after 300
            // milliseconds, so the later program was not ended. Without that pause a signal on its
            // way could go unnoticed.
            QVERIFY2(!later.waitForFinished(300), what);
            later.kill();
            later.waitForFinished();
        }
    }

    // --- Screen cleaning ---------------------------------------------------------------------------

    void screenCleaningCountsDownAndLeavesOnHeldEsc() {
        ScreenCleaner& cleaner = ScreenCleaner::shared();
        // The test's own clock, which stands still unless `at` moves it. The two minutes of a
        // cleaning pass without any waiting.
        ScreenCleaner::Clock::time_point now{};
        int covered = 0;
        bool grab = false;
        // The callbacks say whether secure input is on, cover the screens, uncover them and give
        // the time. Covering succeeds only while `grab` is true and then raises `covered`, so that
        // counter has to be back at 0 after each end or refusal.
        cleaner.setDesktopForTesting(ScreenCleaner::Desktop{
            [] { return false; }, [&](ScreenCleaner&) { return grab && ++covered; }, [&](ScreenCleaner&) { --covered; },
            [&] { return now; }});
        QCOMPARE(cleaner.start(), std::optional<std::string>(ScreenCleaner::grabText));
        QVERIFY(!cleaner.running());
        QCOMPARE(covered, 0);
        grab = true;
        QCOMPARE(cleaner.start(), std::nullopt);
        QCOMPARE(cleaner.start(), std::nullopt);  // already running: one set of windows
        QCOMPARE(covered, 1);
        // Moves the clock to this many seconds from its zero, not by that many, and then lets the
        // cleaner notice. The cleaner was started at zero, so up to 66.5 the argument is also the
        // time it has been running.
        auto at = [&](double seconds) {
            now = ScreenCleaner::Clock::time_point{} + std::chrono::duration_cast<ScreenCleaner::Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
            cleaner.tick();
        };
        // The time left is rounded up to whole seconds: 119.9 reads as 2:00 and 59.5 as 1:00. The
        // display thus starts at the full two minutes and does not show zero while time is left.
        at(0.1);
        QCOMPARE(cleaner.countdown(), QStringLiteral("2:00"));
        at(60.5);
        QCOMPARE(cleaner.countdown(), QStringLiteral("1:00"));
        cleaner.escDown();
        QCOMPARE(cleaner.hint(), QStringLiteral("Keep holding Esc…"));
        at(63.4);
        cleaner.escUp();  // 2.9 s: not long enough
        // Three seconds after Esc went down at 60.5. The key was let go at 2.9 seconds, so the
        // hold is void and the cleaner runs on; had `escUp` not ended it, it would stop here.
        at(63.5);
        QVERIFY(cleaner.running());
        cleaner.escDown();
        at(66.4);
        cleaner.escDown();  // a key repeat does not restart the hold
        // The second hold began at 63.5, so it reaches three seconds now. Counted from the repeat
        // at 66.4 it would be a tenth of a second.
        at(66.5);
        QVERIFY(!cleaner.running());
        QCOMPARE(covered, 0);
        // Started again at 66.5, the countdown begins afresh: 119.2 seconds later 0.8 are left and
        // read as 0:01, and at 120.1 it has ended without any key.
        QCOMPARE(cleaner.start(), std::nullopt);
        QCOMPARE(cleaner.countdown(), QStringLiteral("2:00"));
        at(66.5 + 119.2);
        QCOMPARE(cleaner.countdown(), QStringLiteral("0:01"));
        at(66.5 + 120.1);
        QVERIFY(!cleaner.running());
        // With secure input on, the start is refused before anything is covered; covering would
        // have succeeded here, so the counter would show it.
        cleaner.setDesktopForTesting(ScreenCleaner::Desktop{[] { return true; }, [&](ScreenCleaner&) { return ++covered > 0; },
                                                            [&](ScreenCleaner&) { --covered; }, [&] { return now; }});
        QCOMPARE(cleaner.start(), std::optional<std::string>(ScreenCleaner::secureInputText));
        QCOMPARE(covered, 0);
        // The cleaner is one object for the whole process, and the callbacks refer to this
        // function's variables. They have to be taken out before it returns.
        cleaner.setDesktopForTesting(std::nullopt);
    }

    // The real desktop: whether the grab is given or refused (as offscreen may), nothing is left
    // behind: no covering window, no hidden pointer.
    void screenCleaningOnTheRealDesktopLeavesNothingBehind() {
        ScreenCleaner& cleaner = ScreenCleaner::shared();
        // Offscreen has no grab, no raising and so on, and says so each time: those complaints of
        // the platform are allowed here, nothing else.
        static QStringList messages;
        // The message handler is a plain function pointer, so its lambda cannot capture anything
        // and writes to a static list. The list outlives the call and is therefore emptied first.
        messages.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
        const auto refusal = cleaner.start();
        if (!refusal) cleaner.stop();
        // The former handler is back before the checks begin, so what they print themselves goes
        // where it normally does and is not added to the list.
        qInstallMessageHandler(previous);
        for (const QString& text : messages) QVERIFY2(text.startsWith("This plugin does not support"), qPrintable(text));
        if (refusal) QCOMPARE(*refusal, std::string(ScreenCleaner::grabText));
        QCOMPARE(cleaner.windowCount(), size_t(0));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!cleaner.running());
    }
};

// The fixture hog: 400 MB in use, and a polite request to stop is shrugged off, saying so.
int hog() {
    // Empty braces set every field to zero, so no flags and no blocked signals are left to chance.
    struct sigaction shrug {};
    shrug.sa_handler = [](int) {
        static const char said[] = "shrugged\n";
        // `write` may be called from a signal handler, which the buffered output functions may
        // not. The length leaves out the closing zero byte, and the result is kept in a variable
        // because the call may be marked as one whose result must not be ignored.
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said, sizeof said - 1);
    };
    ::sigaction(SIGTERM, &shrug, nullptr);
    // 400 times 1048576 is 419430400 bytes, a little more than the 400000000 the test asks for.
    const size_t bytes = size_t(400) << 20;
    // Every page is written through a volatile pointer: an optimiser may drop a buffer that is
    // only filled and never read, but never a volatile write, so the pages are really in use.
    volatile char* memory = static_cast<char*>(std::malloc(bytes));
    if (!memory) return 1;
    // One byte every 4096 is enough: the kernel gives out memory by whole pages, and on systems
    // with larger pages this step still reaches each of them.
    for (size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
    std::fputs("ready\n", stdout);
    // Output to a pipe is held back until its buffer is full or the program exits. This one does
    // not exit by itself, so without the flush the test would wait for "ready" in vain.
    std::fflush(stdout);
    // `pause` returns after a handled signal, so the loop is what keeps the process alive once it
    // has shrugged one off.
    for (;;) ::pause();
}

int main(int argc, char** argv) {
    // Decided before the test environment and the application are set up, so the fixture process
    // is nothing but its memory and its signal handler.
    if (argc > 1 && std::strcmp(argv[1], "--hog") == 0) return hog();
    quillmar::app::testing::AppTestEnvironment testEnvironment;
    // The fixtures above find the test's home and root through this pointer, so it is set before
    // any test runs. The environment is declared before the application and is therefore destroyed
    // after it.
    quillmar::app::testing::environment = &testEnvironment;
    QApplication application(argc, argv);
    AppPerformanceTests tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "AppPerformanceTests.moc"
