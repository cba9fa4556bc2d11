// The applications section on fake services: the model's load order, summary, upgrades,
// pruning and inventory sync; the detail pane's start sequence (not running, quitting, not
// quitting, owned by another user); the leftovers tab's grouping and group boxes; the
// uninstaller's rows; the updates tab's links and "Update all".
#include <QFile>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "AppDetailController.h"
#include "AppIconProvider.h"
#include "AppModel.h"
#include "ActivityLog.h"
#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "AppsModel.h"
#include "ExtensionsController.h"
#include "FakeCore.h"
#include "Format.h"
#include "OrphansController.h"
#include "Platform/SystemRoot.h"
#include "ReviewSheetController.h"
#include "ChildProcess.h"
#include "Platform/Workspace.h"
#include "UninstallerController.h"
#include "UpdatesController.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// A system root of the test's own in front of the system's folders, and the desktop's shared
// data folders left at their defaults below it: no test sees the machine's installed apps.
struct FixtureSystem {
    // The member initialiser copies XDG_DATA_DIRS before the body unsets it, so the destructor can
    // put the machine's value back. Tests hold this as a named local: an unnamed temporary would
    // be destroyed at the end of its own statement and undo the setup at once.
    explicit FixtureSystem(const std::string& root) : saved(qgetenv("XDG_DATA_DIRS")) {
        std::filesystem::create_directories(root);
        SystemRoot::setRootForTesting(root);
        qunsetenv("XDG_DATA_DIRS");
    }
    ~FixtureSystem() {
        SystemRoot::setRootForTesting("");
        // A null array means the variable did not exist before, so it stays unset. A variable that
        // was set but empty gives a non-null empty array and is put back as it was.
        if (!saved.isNull()) qputenv("XDG_DATA_DIRS", saved);
    }
    QByteArray saved;
};

}  // namespace

// POSIX leaves it to the program to declare environ. The declaration stands at global scope,
// between the two unnamed namespaces, because inside one it would name a variable internal to this
// file and not the C library's.
extern char** environ;

namespace {

// Starts a program the test owns; the caller ends it.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args) {
    // The first entry is the program's own path, as argv[0] by convention. The pointers borrow the
    // caller's strings, which outlive the call. The casts only satisfy posix_spawn's parameter
    // type; the function does not write to the strings.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so any non-zero result becomes
    // -1 here. A caller tests for a positive pid before relying on it.
    return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Derives the path from the name, so "Alpha" gives "/Applications/Alpha.app", and tests can key
// sizes and prune paths by that text. No such folder has to exist, because the fake services
// answer from their own tables. Whatever is not set here keeps its default, for instance a
// last-used date.
InstalledApp installedApp(const std::string& name, std::optional<std::string> bundleID = std::nullopt) {
    InstalledApp installed;
    installed.path = "/Applications/" + name + ".app";
    installed.name = name;
    installed.bundleID = std::move(bundleID);
    return installed;
}

// A pending Homebrew update from version 1 to 2. The name doubles as the token, and tests look up
// the state of its upgrade under "Homebrew:" plus that token, such as "Homebrew:bad".
AppUpdate cask(const std::string& token) {
    AppUpdate update;
    update.name = token;
    update.caskToken = token;
    update.installed = "1";
    update.latest = "2";
    update.channel = AppUpdate::Channel::homebrew;
    return update;
}

// An update with a path and no cask token. The path equals the one installedApp() makes from the
// same name, which is how pruning that app also drops this update. The missing token means
// upgrade() has no command to run for it.
AppUpdate feed(const std::string& name) {
    AppUpdate update;
    update.name = name;
    update.appPath = "/Applications/" + name + ".app";
    update.channel = AppUpdate::Channel::sparkle;
    return update;
}

Leftovers::Orphan orphan(const std::string& path, const std::string& bundleID, uint64_t size) {
    return Leftovers::Orphan{path, bundleID, "Cache", size, std::nullopt};
}

// Services whose answers the test sets, each held at its own gate until the test opens it, and
// which note the order in which they were asked.
struct FakeApps {
    // The answers down to the orphans are read on worker threads after the matching gate opens and
    // without the mutex. A test therefore sets an answer before it opens that gate, or before it
    // starts the work when the gate is already open.
    std::vector<InstalledApp> inventory;
    std::unordered_map<std::string, uint64_t> sizes;
    std::vector<AppUpdate> brew;
    std::vector<AppUpdate> sparkle;
    // An optional, because this service can give no answer at all as well as an empty list. The
    // summary tests cover both, and neither adds to the update count.
    std::optional<std::vector<AppUpdate>> store;
    std::vector<Leftovers::Orphan> orphans;
    std::vector<Leftover> leftovers;
    std::vector<SystemExtensionItem> extensions;
    // Atomic because the listing service counts on a worker thread while the test polls the number
    // from the main one.
    std::atomic<int> extensionListings{0};
    // Each command succeeds with no output unless a test puts its own function here. It receives
    // the arguments without the tool's name, so args.back() is the cask token in the upgrade
    // tests.
    std::function<ChildResult(const std::vector<std::string>&)> run = [](const std::vector<std::string>&) {
        return ChildResult{0, "", ""};
    };
    // How many more polls the app's processes stay; negative: they never end.
    int pollsUntilQuit = 0;
    bool running = false;
    bool writable = true;
    bool deletable = true;

    Gate inventoryGate, sizesGate, brewGate, sparkleGate, storeGate, orphansGate;
    // Guards the three records below and the extensions list. It is not held while a service waits
    // at its gate or while the run function executes.
    std::mutex mutex;
    std::vector<std::string> asked;
    std::vector<std::vector<std::string>> measured;
    std::vector<std::vector<std::string>> runs;
    int quitRequests = 0;
    // When set, the start sequence looks at and signals real processes.
    std::function<std::vector<BundleProcess>(const std::string&)> realProcessesInside;
    std::function<void(const BundleProcess&)> realAskToQuit;

    void note(const std::string& what) {
        std::lock_guard lock(mutex);
        asked.push_back(what);
    }

    // The lambdas capture this object, so it must outlive each model built on the returned
    // services. makeModels() and cleanupTestCase() destroy the central model first for that
    // reason.
    AppsServices services() {
        AppsServices services;
        services.inventory = [this] {
            // Noted before the wait, here and in the other noting services, so a test can see that
            // a service was asked while its gate is still closed.
            note("inventory");
            inventoryGate.wait();
            return inventory;
        };
        services.sizes = [this](const std::vector<std::string>& paths) {
            note("sizes");
            {
                // The inner block ends the lock before the gate wait. Holding it there would block
                // note() in the other services, and a test waiting for them to be asked before it
                // opens this gate would never get that far.
                std::lock_guard lock(mutex);
                measured.push_back(paths);
            }
            sizesGate.wait();
            // A path without an entry is left out of the answer and not reported as zero, so the
            // model has to cope with an app whose size is unknown.
            std::unordered_map<std::string, uint64_t> result;
            for (const auto& path : paths)
                if (sizes.contains(path)) result[path] = sizes.at(path);
            return result;
        };
        services.homebrew = [this] {
            note("homebrew");
            brewGate.wait();
            return brew;
        };
        services.sparkle = [this](const std::vector<InstalledApp>&) {
            note("sparkle");
            sparkleGate.wait();
            return sparkle;
        };
        services.appStore = [this] {
            note("appStore");
            storeGate.wait();
            return store;
        };
        // This platform's package channels: none here, answering with Homebrew.
        services.packages = [this] {
            // Shares the Homebrew gate, so one open() releases both checks. It makes no note,
            // which is why the refresh test expects six questions and not seven.
            brewGate.wait();
            return std::vector<Updates::ChannelCheck>{};
        };
        services.orphans = [this](const std::vector<InstalledApp>&) {
            note("orphans");
            orphansGate.wait();
            return orphans;
        };
        services.extensions = [this] {
            // Counted as the listing starts and before its answer is ready, so a test that waits
            // for this number must still wait separately for the rows to arrive. This service has
            // no gate.
            ++extensionListings;
            std::lock_guard lock(mutex);
            return extensions;
        };
        services.run = [this](const std::string& tool, const std::vector<std::string>& args, double) {
            // Tool and arguments are recorded as one flat list, such as brew, upgrade, --cask, --,
            // bad, so a test can compare the whole command exactly. The timeout argument is
            // ignored.
            std::vector<std::string> line{tool};
            line.insert(line.end(), args.begin(), args.end());
            {
                std::lock_guard lock(mutex);
                runs.push_back(line);
            }
            return run(args);
        };
        services.leftovers = [this](const InstalledApp&) { return leftovers; };
        services.processesInside = [this](const std::string& bundle) {
            if (realProcessesInside) return realProcessesInside(bundle);
            std::vector<BundleProcess> processes;
            if (!running) return processes;
            // Countdown starts with the first quit request; until then the process stays. With
            // pollsUntilQuit at 1, the first poll after the request lowers it to 0 and still
            // reports the process, and the next one clears running and reports none. At -1 neither
            // branch applies, so the process stays for good.
            if (quitRequests > 0 && pollsUntilQuit == 0) {
                running = false;
                return processes;
            }
            if (quitRequests > 0 && pollsUntilQuit > 0) --pollsUntilQuit;
            // An invented process whose executable lies inside the bundle. Its pid is not
            // signalled, because without realAskToQuit a quit request is just counted.
            processes.push_back(BundleProcess{4242, bundle + "/Contents/MacOS/app", bundle, "id"});
            return processes;
        };
        services.askToQuit = [this](const BundleProcess& process) {
            // Counted before the real function is called, so a count of zero proves that nothing
            // was asked to quit in either mode.
            ++quitRequests;
            if (realAskToQuit) realAskToQuit(process);
        };
        services.writable = [this](const std::string&) { return writable; };
        services.deletable = [this](const std::string&) { return deletable; };
        return services;
    }

    // Opens each gate so that no worker stays blocked. Needed before any wait for the thread pool,
    // which would otherwise not return, and used by loaded() to let a refresh run through.
    void openAll() {
        for (Gate* gate : {&inventoryGate, &sizesGate, &brewGate, &sparkleGate, &storeGate, &orphansGate}) gate->open();
    }
};

}  // namespace

// Qt Test runs the private slots one after another on the main thread, calling init() before each
// test. The core and the home folder are shared by all tests, while the central model, the
// applications model and the fake services are new each time. Anything a test changes in shared or
// static state has to be put back by that test.
class AppsTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> central;
    std::unique_ptr<FakeApps> fake;
    // Borrowed: the central model owns the applications model once it is registered. The pointer
    // is replaced whenever the central model is, and must not be used after central.reset().
    AppsModel* apps = nullptr;

    // A central model with an applications model on fresh fake services.
    void makeModels() {
        // The order matters. Opening the gates frees workers of the previous test, waiting lets
        // them finish, and processing events delivers their results while the old models still
        // exist. Only then is the central model destroyed, and after it the fake services its
        // lambdas point to.
        if (fake) fake->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        central.reset();
        fake = std::make_unique<FakeApps>();
        defaults = std::make_unique<UserDefaults>(environment->home() + "/.config/Quillmar/defaults.json");
        central = std::make_unique<AppModel>(core->services(), *defaults);
        // The controllers in these tests are built without arguments and find the central model
        // through this shared pointer, so it has to be set before any controller is constructed.
        AppModel::setShared(central.get());
        auto model = std::make_unique<AppsModel>(fake->services());
        // Taken before the move, because the unique_ptr is empty once ownership has gone to the
        // central model.
        apps = model.get();
        central->registerFeature(std::move(model));
    }

    // A central model whose executor really removes, and an applications model on the real
    // services, its first refresh read to the end.
    void readWithTheRealServices() {
        // The executor belongs to the core, which all tests share, so the setting outlives this
        // function. The tests that call this turn it off again once their last cleaning is done.
        core->executor.real = true;
        // Destroys the old central model before the next is built. The assignment alone would
        // construct the new one first, and two would exist for a moment.
        central.reset();
        central = std::make_unique<AppModel>(core->services(), *defaults);
        AppModel::setShared(central.get());
        auto model = std::make_unique<AppsModel>(AppsServices::standard());
        apps = model.get();
        central->registerFeature(std::move(model));
        bool done = false;
        apps->refresh([&] { done = true; });
        // When this fails it returns from the helper alone, not from the test that called it.
        // Callers therefore check currentTestFailed() right after. The long limit allows for real
        // services that read the disk.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    }

    // An inventory read to the end.
    void loaded(std::vector<InstalledApp> inventory) {
        // The callback comes after sizes, updates and leftovers as well as the inventory, so a
        // test can check any of them on return. The gates stay open, which means later refreshes
        // in the same test are not held back.
        fake->inventory = std::move(inventory);
        fake->openAll();
        bool done = false;
        apps->refresh([&] { done = true; });
        QTRY_VERIFY(done);
    }

private slots:
    void initTestCase() { core = std::make_unique<FakeCore>(); }
    void init() {
        failOnEveryWarning();
        makeModels();
    }
    void cleanupTestCase() {
        fake->openAll();
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // Done by hand because the fake services are declared after the central model and would be
        // destroyed before it, leaving the model's services pointing at a dead object. The gates
        // were opened first so the pool could drain.
        central.reset();
    }

    // --- The model ------------------------------------------------------------------------------

    void refreshReadsTheInventoryFirstThenTheRestSideBySide() {
        // The gates start closed and are opened one at a time, which turns the load order into
        // fixed steps: what is true while a gate is closed cannot depend on that service's answer.
        fake->inventory = {installedApp("Alpha"), installedApp("Beta")};
        fake->sizes = {{"/Applications/Alpha.app", 1000}, {"/Applications/Beta.app", 2000}};
        fake->brew = {cask("alpha")};
        fake->sparkle = {feed("Beta")};
        fake->store = std::vector<AppUpdate>{};
        std::vector<std::string> stored;
        connect(apps, &AppsModel::brewUpdatesChanged, this, [&] { stored.push_back("brew"); });
        connect(apps, &AppsModel::sparkleUpdatesChanged, this, [&] { stored.push_back("sparkle"); });
        connect(apps, &AppsModel::storeUpdatesChanged, this, [&] { stored.push_back("store"); });
        bool done = false;
        apps->refresh([&] { done = true; });
        QVERIFY(apps->loading());
        QVERIFY(apps->job());
        QCOMPARE(apps->job()->title, std::string("Reading applications"));
        // A second refresh while the first reads does nothing.
        bool second = false;
        // The callback of the refused refresh runs before the call returns, so a caller waiting on
        // it is not left hanging. The final count of inventory reads confirms that nothing was
        // started.
        apps->refresh([&] { second = true; });
        QVERIFY(second);

        // Opening just this gate shows that the list and its count are usable as soon as the
        // inventory is in, with sizes, updates and leftovers still pending.
        fake->inventoryGate.open();
        QTRY_VERIFY(apps->loaded());
        QVERIFY(!apps->loading());
        QCOMPARE(apps->apps().size(), size_t(2));
        QCOMPARE(apps->homeSummary(), QString("2 apps"));
        // Inventory, sizes, homebrew, sparkle, appStore and orphans. Five of these are still held
        // at closed gates, so none of them can have waited for another to answer.
        QTRY_COMPARE(fake->asked.size(), size_t(6));
        QVERIFY(apps->updatesLoading());
        QVERIFY(apps->orphansLoading());

        // The App Store answers first and the feeds next: still stored in channel order. Each
        // answer comes in through a future watcher of the model's; a count connected after the
        // model's own handler moves once that handler has run.
        int answersTaken = 0;
        for (QFutureWatcherBase* watcher : apps->findChildren<QFutureWatcherBase*>())
            connect(watcher, &QFutureWatcherBase::finished, this, [&] { ++answersTaken; });
        fake->storeGate.open();
        fake->sparkleGate.open();
        // Waits until both answers have been handled before checking that nothing was stored.
        // Without this the next check would also pass when the answers had simply not arrived yet.
        QTRY_COMPARE(answersTaken, 2);
        QVERIFY(stored.empty());
        fake->brewGate.open();
        QTRY_COMPARE(stored, (std::vector<std::string>{"brew", "sparkle", "store"}));
        QTRY_VERIFY(!apps->updatesLoading());
        // One cask and one feed make two; the empty store answer adds nothing.
        QCOMPARE(apps->homeSummary(), QString("2 apps · 2 updates"));
        QVERIFY(apps->homeAlert());
        // Sizes and leftovers are still held, so the refresh as a whole is not finished although
        // each update channel has answered.
        QVERIFY(!done);
        fake->orphans = {orphan("/h/Library/Caches/com.gone.Tool", "com.gone.Tool", 5'000'000)};
        fake->orphansGate.open();
        fake->sizesGate.open();
        QTRY_VERIFY(done);
        // The second refresh, asked while the first read, never read the inventory again.
        takeBackgroundResults();
        QCOMPARE(std::count(fake->asked.begin(), fake->asked.end(), "inventory"), 1);
        QCOMPARE(apps->size("/Applications/Beta.app"), uint64_t(2000));
        QCOMPARE(apps->homeSummary(), QString("2 apps · 2 updates · 5 MB leftovers"));

        // A later refresh reads the inventory again and measures only the new app.
        fake->inventory.push_back(installedApp("Gamma"));
        fake->sizes["/Applications/Gamma.app"] = 3000;
        done = false;
        apps->refresh([&] { done = true; });
        QTRY_VERIFY(done);
        // Sizes already known are kept, so the second measurement is asked for Gamma alone and not
        // for all three apps.
        QCOMPARE(fake->measured.back(), std::vector<std::string>{"/Applications/Gamma.app"});
    }

    void summaryTexts() {
        QCOMPARE(apps->homeSummary(), QString("Uninstall, leftovers, updates"));
        // Recomputing the summary before any inventory was read must keep the introductory text
        // and not turn it into a count of zero apps.
        apps->updateSummary();
        QCOMPARE(apps->homeSummary(), QString("Uninstall, leftovers, updates"));
        QVERIFY(!apps->homeAlert());

        struct Case {
            std::vector<AppUpdate> brew;
            std::vector<AppUpdate> sparkle;
            std::optional<std::vector<AppUpdate>> store;
            std::vector<Leftovers::Orphan> orphans;
            QString summary;
            bool alert;
        };
        // The alert follows updates and not leftovers: 1.2 MB of leftovers appears in the text
        // without raising it. A leftover of zero bytes adds no text, and a missing store answer
        // reads the same as an empty one.
        const std::vector<Case> cases{
            {{}, {}, std::nullopt, {}, "1 apps", false},
            {{cask("a")}, {}, std::nullopt, {}, "1 apps · 1 update", true},
            {{cask("a")}, {feed("B")}, std::vector<AppUpdate>{cask("c")}, {}, "1 apps · 3 updates", true},
            {{}, {}, std::vector<AppUpdate>{}, {orphan("/x", "com.a.b", 0)}, "1 apps", false},
            {{}, {}, std::nullopt, {orphan("/x", "com.a.b", 1'200'000)}, "1 apps · 1.2 MB leftovers", false},
        };
        for (const Case& c : cases) {
            // Each case needs models of its own; the previous case's updates, leftovers and sizes
            // would otherwise carry over into the next summary.
            makeModels();
            fake->brew = c.brew;
            fake->sparkle = c.sparkle;
            fake->store = c.store;
            fake->orphans = c.orphans;
            loaded({installedApp("Only")});
            QCOMPARE(apps->homeSummary(), c.summary);
            QCOMPARE(apps->homeAlert(), c.alert);
        }
    }

    void upgradeFailureTextAndSuccess() {
        struct Case {
            const char* what;
            ChildResult result;
            std::string message;
        };
        // The cut falls exactly between the letters: the last 400 characters are all b, and
        // keeping one more would bring in an a.
        const std::string thousand = std::string(600, 'a') + std::string(400, 'b');
        // Error output is chosen whenever it is not empty, even if trimming then leaves nothing,
        // as with the lone line break. The accented case has 410 characters in 412 bytes. Its last
        // 400 characters drop just the ten x, while its last 400 bytes would drop two of the a as
        // well.
        const std::vector<Case> cases{
            {"error output wins", {1, "progress", "  Error: no such cask\n"}, "Error: no such cask"},
            {"an error of only a line break", {1, "plenty of output", "\n"}, ""},
            {"standard output without error output", {1, "\tout only \n", ""}, "out only"},
            {"the last 400 characters", {1, "", thousand}, std::string(400, 'b')},
            {"characters, not bytes", {1, "", std::string(10, 'x') + std::string(200, 'a') + "\u00e9\u00e9" +
                                                  std::string(198, 'c')},
             std::string(200, 'a') + "\u00e9\u00e9" + std::string(198, 'c')},
            {"no Homebrew", {127, "", "brew: not found"}, "brew: not found"},
        };
        for (const Case& c : cases) QCOMPARE(AppsModel::failureText(c.result), c.message);

        fake->brew = {cask("good"), cask("bad")};
        fake->run = [](const std::vector<std::string>& args) {
            return args.back() == "bad" ? ChildResult{1, "", "Error: bad is broken\n"} : ChildResult{0, "ok", ""};
        };
        loaded({installedApp("Only")});
        QCOMPARE(apps->homeSummary(), QString("1 apps · 2 updates"));

        bool done = false;
        apps->upgrade(cask("bad"), [&] { done = true; });
        // Checked before any event is processed: the update is marked as running inside the call
        // itself, so a view can disable its button at once.
        QVERIFY(apps->upgrading().contains("Homebrew:bad"));
        QTRY_VERIFY(done);
        QVERIFY(apps->upgrading().empty());
        QCOMPARE(apps->upgradeMessages().at("Homebrew:bad"), std::string("Error: bad is broken"));
        // A failed upgrade leaves the update in the list with its message, so it can be tried
        // again.
        QCOMPARE(apps->brewUpdates().size(), size_t(2));
        QCOMPARE(fake->runs.back(), (std::vector<std::string>{"brew", "upgrade", "--cask", "--", "bad"}));

        // A new attempt clears the old message first.
        fake->run = [](const std::vector<std::string>&) { return ChildResult{0, "", ""}; };
        done = false;
        apps->upgrade(cask("bad"), [&] { done = true; });
        // The message is gone as soon as the new attempt starts, before its result is known, so an
        // old error is not shown beside a running upgrade.
        QVERIFY(!apps->upgradeMessages().contains("Homebrew:bad"));
        QTRY_VERIFY(done);
        // A successful upgrade takes its entry out of the list without asking Homebrew again, and
        // the summary and alert follow once the last one is gone.
        QCOMPARE(apps->brewUpdates().size(), size_t(1));
        done = false;
        apps->upgrade(cask("good"), [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(apps->brewUpdates().empty());
        QCOMPARE(apps->homeSummary(), QString("1 apps"));
        QVERIFY(!apps->homeAlert());

        // Without a cask token nothing runs and nothing is noted.
        const size_t runs = fake->runs.size();
        done = false;
        apps->upgrade(feed("Beta"), [&] { done = true; });
        // With nothing to run, the callback comes before upgrade() returns. This is a plain check
        // with no waiting for that reason.
        QVERIFY(done);
        QCOMPARE(fake->runs.size(), runs);
        QVERIFY(apps->upgradeMessages().empty());
    }

    // Cask names come from brew's own answer: a name that begins with "-" would be read as an
    // option (brew upgrade --cask --force), so it is never passed, and "--" ends the options
    // before every name that is.
    void regressionCaskNamesNeverReachBrewAsOptions() {
        fake->run = [](const std::vector<std::string>&) { return ChildResult{0, "", ""}; };
        loaded({installedApp("Only")});
        for (const std::string token : {"--force", "--appdir=/tmp/elsewhere", "-v"}) {
            const size_t runs = fake->runs.size();
            bool done = false;
            apps->upgrade(cask(token), [&] { done = true; });
            QTRY_VERIFY(done);
            // Three things hold for a refused name: no command ran, it is no longer marked as
            // upgrading, and a message is kept under its key so the user sees why nothing
            // happened.
            QCOMPARE(fake->runs.size(), runs);
            QVERIFY(apps->upgrading().empty());
            QVERIFY2(apps->upgradeMessages().contains("Homebrew:" + token), token.c_str());
        }
        bool done = false;
        // A hyphen inside the name is fine; the rule looks at the first character.
        apps->upgrade(cask("good-app"), [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(fake->runs.back(), (std::vector<std::string>{"brew", "upgrade", "--cask", "--", "good-app"}));
    }

    void pruneAndSync() {
        fake->sparkle = {feed("Beta")};
        fake->brew = {cask("alpha")};
        fake->orphans = {orphan("/h/Library/Caches/com.gone.Tool", "com.gone.Tool", 5'000'000)};
        loaded({installedApp("Alpha"), installedApp("Beta")});
        // Apps come first and leftovers after them. Updates contribute no paths of their own.
        QCOMPARE(apps->trackedPaths(), (std::vector<std::string>{"/Applications/Alpha.app", "/Applications/Beta.app",
                                                                 "/h/Library/Caches/com.gone.Tool"}));
        // One path names an app exactly and the other is a parent folder of the leftover, so both
        // kinds of match are covered. Beta's feed update goes along with the app. The cask update
        // has no path and stays, which the summary then shows.
        apps->prune({"/Applications/Beta.app", "/h/Library/Caches"});
        QCOMPARE(apps->apps().size(), size_t(1));
        QVERIFY(apps->orphans().empty());
        QVERIFY(apps->sparkleUpdates().empty());
        QCOMPARE(apps->brewUpdates().size(), size_t(1));
        QCOMPARE(apps->homeSummary(), QString("1 apps · 1 update"));

        // An app removed outside the app leaves the list; the same set changes nothing.
        fake->inventory = {installedApp("Alpha")};
        // Connected after the prune, so it counts signals of the inventory sync alone. The first
        // sync finds the same single app and must not emit, since a needless signal would make the
        // views update.
        QSignalSpy appsChanged(apps, &AppsModel::appsChanged);
        bool done = false;
        apps->syncInventory([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(appsChanged.count(), 0);
        fake->inventory = {};
        done = false;
        apps->syncInventory([&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(apps->apps().empty());
        // The sync touches the app list and not the updates, so the cask is still counted with no
        // app left.
        QCOMPARE(apps->homeSummary(), QString("0 apps · 1 update"));
    }

    // --- The detail pane's start sequence ----------------------------------------------------------

    void startSequence_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("pollsUntilQuit");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not running") << false << 0 << true;
        QTest::newRow("running, quits") << true << 1 << true;
        QTest::newRow("running, does not quit") << true << -1 << false;
    }
    void startSequence() {
        QFETCH(bool, running);
        QFETCH(int, pollsUntilQuit);
        QFETCH(bool, opens);
        // This size appears again as the first review item's size, which shows that the detail
        // pane hands over the measured value of the app.
        fake->sizes = {{"/Applications/Editor.app", 9000}};
        // One leftover of each tier. The pane's text adds both, 500 + 20 = 520 bytes, and both end
        // up in the review.
        fake->leftovers = {{"/h/Library/Caches/com.maker.Editor", "Cache", 500, Tier::safe},
                           {"/h/Library/Preferences/com.maker.Editor.plist", "Preferences", 20, Tier::review}};
        loaded({installedApp("Editor", "com.maker.Editor")});
        fake->running = running;
        fake->pollsUntilQuit = pollsUntilQuit;

        AppDetailController detail;
        // Keeps the case that does not quit well inside the five seconds QTRY_VERIFY waits by
        // default.
        detail.setQuitTimeoutForTesting(1.5);
        QVERIFY(!detail.canUninstall());
        detail.setPath("/Applications/Editor.app");
        QTRY_VERIFY(detail.leftoversReady());
        QVERIFY(detail.canUninstall());
        QVERIFY(detail.canReset());
        QCOMPARE(detail.leftoversText(), QString("520 bytes"));

        detail.start(true);
        // With nothing running, start() finishes inside the call and working is already false.
        // With a running app it has to poll, so it is still working on return.
        QCOMPARE(detail.working(), running);
        QTRY_VERIFY(!detail.working());
        // One request, however many polls follow it. Repeated requests could bring up the app's
        // save dialog again and again.
        QCOMPARE(fake->quitRequests, running ? 1 : 0);
        if (!opens) {
            QCOMPARE(detail.message(), QString("Editor didn't quit. Save your work and quit it, then try again."));
            // When the app stays open nothing is handed to the review, so its files cannot be
            // removed from under it.
            QVERIFY(!central->reviewItems());
            return;
        }
        QVERIFY(detail.message().isEmpty());
        QVERIFY(central->reviewItems());
        const auto& items = *central->reviewItems();
        // The app and its two leftovers. The app comes first, and the prefixes app: and leftover:
        // keep the two kinds of ids apart.
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[0].id, std::string("app:/Applications/Editor.app"));
        QCOMPARE(items[0].size, uint64_t(9000));
        QCOMPARE(items[1].id, std::string("leftover:/h/Library/Caches/com.maker.Editor"));
        QCOMPARE(items[2].id, std::string("leftover:/h/Library/Preferences/com.maker.Editor.plist"));
    }

    // ~/Applications/Utilities.app, a link to a folder of ordinary programs, was listed as an app,
    // and pressing "Uninstall…" asked every program running from that folder to quit before any
    // review. The programs here are the test's own copy of sleep in a stand-in folder.
    void regressionUninstallSignalsNothingOutsideARealBundle() {
        const std::string home = environment->home();
        const std::string programs = home + "/stand-in/usr/bin";
        const std::string link = home + "/Applications/Utilities.app";
        std::filesystem::create_directories(programs);
        std::filesystem::create_directories(home + "/Applications");
        std::filesystem::copy_file("/bin/sleep", programs + "/sleep", std::filesystem::copy_options::overwrite_existing);
        // A link left by an earlier run would make create_directory_symlink throw, so it is
        // removed first. Removing it does not touch the folder it points to.
        std::filesystem::remove(link);
        std::filesystem::create_directory_symlink(programs, link);
        const pid_t tool = spawnProgram(programs + "/sleep", {"300"});
        struct Cleanup {
            pid_t pid;
            std::string link;
            ~Cleanup() {
                int status = 0;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                std::filesystem::remove(link);
            }
        } cleanup{tool, link};
        QVERIFY(tool > 0);
        // Waits until the kernel shows the copied program as this process's executable. Before
        // that a search by path could not find it, and the later checks would pass without having
        // tested anything.
        QTRY_COMPARE(std::filesystem::read_symlink("/proc/" + std::to_string(tool) + "/exe").string(),
                     programs + "/sleep");

        const auto listed = AppInventory::bundlePaths();
        QVERIFY(std::find(listed.begin(), listed.end(), link) == listed.end());

        // Even a record of it from before starts its uninstall without signalling anything.
        const AppsServices standard = AppsServices::standard();
        // The real lookup and the real quit request are used through the fake, which still counts
        // the requests. The functions are copied into the fake and do not refer back to the local
        // services object.
        fake->realProcessesInside = standard.processesInside;
        fake->realAskToQuit = standard.askToQuit;
        InstalledApp linked = installedApp("Utilities", "com.test.utilities");
        linked.path = link;
        // Puts the link into the inventory by hand, since the listing above leaves it out.
        loaded({linked});
        AppDetailController detail;
        detail.setQuitTimeoutForTesting(1.0);
        detail.setPath(QString::fromStdString(link));
        QTRY_VERIFY(detail.leftoversReady());
        detail.start(true);
        QTRY_VERIFY(!detail.working());
        QCOMPARE(fake->quitRequests, 0);
        // The sequence still reaches the review. The link is treated as an app with no processes,
        // not as an error.
        QVERIFY(central->reviewItems());
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child has not ended. Had it been asked to quit
        // and done so, its pid would come back instead.
        QCOMPARE(::waitpid(tool, &status, WNOHANG), 0);
    }

    void startWarnsOfAnotherOwnerAndResetSkipsQuittingWithoutAnIdentifier() {
        fake->leftovers = {{"/h/Library/Caches/Tool", "Cache", 500, Tier::safe}};
        loaded({installedApp("Tool"), installedApp("Locked", "com.root.Locked")});
        fake->running = true;
        fake->pollsUntilQuit = -1;
        {
            // Tool has no bundle identifier and its process would not quit, so any attempt to end
            // it would time out. start(false), the reset, finishes inside the call and hands over
            // the one leftover without the app. The block destroys this controller before the next
            // part begins.
            AppDetailController detail;
            detail.setPath("/Applications/Tool.app");
            QTRY_VERIFY(detail.leftoversReady());
            detail.start(false);
            QVERIFY(!detail.working());
            QCOMPARE(fake->quitRequests, 0);
            QCOMPARE(central->reviewItems()->size(), size_t(1));
        }
        // Clears the first part's review so that the check below cannot be met by items left over
        // from it.
        central->setReviewItems(std::nullopt);
        fake->running = false;
        fake->writable = false;
        fake->deletable = false;
        AppDetailController detail;
        detail.setPath("/Applications/Locked.app");
        QTRY_VERIFY(detail.leftoversReady());
        detail.start(true);
        // A warning and not a refusal: the message is shown and the review still opens, with the
        // app as its first item.
        QCOMPARE(detail.message(), QString("Locked is owned by another user (often root), so moving it to the Trash "
                                           "may fail. If it does, move it to the Trash in your file manager."));
        QVERIFY(central->reviewItems());
        QCOMPARE(central->reviewItems()->front().id, std::string("app:/Applications/Locked.app"));
    }

    void uninstallOfTheFixtureAppGoesToTheTrashWithHistoryLines() {
        const std::string home = environment->home();
        // An empty system root limits the listing to the fixture in the test's home, which makes
        // exact counts possible with the real services.
        const FixtureSystem system(environment->root() + "/empty-system");
        AppsFixture::make(home);
        readWithTheRealServices();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(apps->apps().size(), size_t(2));
        const std::string fixture = home + "/Applications/Fixture.app";
        QVERIFY(apps->size(fixture) > 3'000'000);
        QCOMPARE(apps->orphans().size(), size_t(2));
        QCOMPARE(apps->brewUpdates().size(), size_t(2));

        AppDetailController detail;
        detail.setPath(QString::fromStdString(fixture));
        QTRY_VERIFY_WITH_TIMEOUT(detail.leftoversReady(), 30000);
        QCOMPARE(detail.leftovers()->size(), size_t(2));
        detail.start(true);
        QTRY_VERIFY(central->reviewItems());
        // A copy, so the existence checks after cleaning do not depend on the model still holding
        // these items.
        const std::vector<CleanItem> items = *central->reviewItems();
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[0].title, std::string("Fixture.app"));

        // Earlier tests may have written to the same history, so the test compares the growth: one
        // line for each of the three items, all marked ok.
        const size_t historyBefore = ActivityLog::load().size();
        bool cleaned = false;
        central->clean(items, [&] { cleaned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(cleaned, 60000);
        // Set back at once, since later tests share this executor.
        core->executor.real = false;
        for (const CleanItem& item : items) QVERIFY2(!std::filesystem::exists(*item.path), item.path->c_str());
        QVERIFY(std::filesystem::exists(home + "/.local/share/Trash/files/Fixture.app/Contents/Info.plist"));
        const auto history = ActivityLog::load();
        QCOMPARE(history.size(), historyBefore + 3);
        for (size_t i = historyBefore; i < history.size(); ++i) QVERIFY(history[i].ok);
        // The central model's prune takes the app out of the inventory.
        QCOMPARE(apps->apps().size(), size_t(1));
        QCOMPARE(apps->apps().front().name, std::string("Other"));
    }

    // This platform's apps through the Applications screen's controllers, on a fixture system:
    // the tabs list them, a program in the home folder goes to the Trash with its data (one history
    // line each), and a system package's removal names its exact command before the administrator
    // prompt runs it.
    void desktopAppsAreListedAndUninstalledTheirOwnWay() {
        const std::string home = environment->home();
        const std::string root = environment->root() + "/desktop-system";
        const FixtureSystem system(root);
        AppsFixture::desktop(home, root);
        const std::string tools = home + "/.local/bin";
        // The script takes the place of the administrator prompt and runs nothing. printf repeats
        // its format for each argument and ends each with a NUL byte, so an argument that contains
        // spaces can still be told from several arguments.
        AppsFixture::write(tools + "/pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + home + "/.prompted'\n");
        ::chmod((tools + "/pkexec").c_str(), 0755);
        ChildProcess::setPathForTesting(tools);
        ChildProcess::setAdminPromptForTesting(tools + "/pkexec");
        ChildProcess::setAlwaysPromptForTesting(true);
        // These settings are static and would reach later tests. A destructor restores them on
        // every way out, including the early return of a failed QVERIFY.
        struct Restore {
            ~Restore() {
                ChildProcess::setPathForTesting("");
                ChildProcess::setAdminPromptForTesting("");
                ChildProcess::setAlwaysPromptForTesting(false);
            }
        } restore;

        readWithTheRealServices();
        if (QTest::currentTestFailed()) return;

        UninstallerController table;
        QStringList names;
        // Entries without a desktop ID are skipped for the comparison of names, while the table's
        // header counts the whole inventory. The names are sorted because their order is not what
        // is tested.
        for (const InstalledApp& app : apps->apps())
            if (app.desktopID) names << QString::fromStdString(app.name);
        names.sort();
        QCOMPARE(names, QStringList({"My Tool", "Notes", "Sketch", "Text Editor"}));
        QVERIFY(table.header().contains(QString::number(apps->apps().size()) + " apps"));
        // Returns a copy, so the result stays valid when a cleaning changes the inventory. An
        // unknown name gives a default-constructed app, whose values then fail the comparison that
        // uses it.
        auto appNamed = [&](const std::string& name) {
            for (const InstalledApp& app : apps->apps())
                if (app.name == name) return app;
            return InstalledApp{};
        };
        QCOMPARE(QString::fromUtf8(AppSourceInfo::rawValue(appNamed("Sketch").source).data()), QString("AppImage"));
        QCOMPARE(QString::fromUtf8(AppSourceInfo::rawValue(appNamed("Notes").source).data()), QString("Flatpak (yours)"));
        // An exact figure, 2048 × 1024 = 2,097,152 bytes, while the AppImage below is checked
        // against a lower bound.
        QCOMPARE(apps->size(appNamed("Text Editor").path), uint64_t(2048) * 1024);
        QVERIFY(apps->size(appNamed("Sketch").path) >= 2'500'000);
        OrphansController leftovers;
        QTRY_VERIFY(leftovers.state() == QLatin1String("list"));
        std::vector<std::string> orphansHere;
        for (const auto& orphan : apps->orphans())
            if (orphan.path.starts_with(home + "/.")) orphansHere.push_back(orphan.path);
        QCOMPARE(orphansHere, std::vector<std::string>{home + "/.config/oldapp"});

        // A program in the home folder: its entry, its folder and its data go to the Trash.
        {
            AppDetailController detail;
            detail.setPath(QString::fromStdString(appNamed("My Tool").path));
            QCOMPARE(detail.removalText(), QString("Moves its files in your home to the Trash."));
            QTRY_VERIFY_WITH_TIMEOUT(detail.leftoversReady(), 30000);
            QCOMPARE(detail.leftovers()->size(), size_t(2));
            detail.start(true);
            QTRY_VERIFY(central->reviewItems());
        }
        const std::vector<CleanItem> items = *central->reviewItems();
        // The desktop entry, the program's folder and the two leftovers found above.
        QCOMPARE(items.size(), size_t(4));
        const size_t historyBefore = ActivityLog::load().size();
        bool cleaned = false;
        central->clean(items, [&] { cleaned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(cleaned, 60000);
        for (const CleanItem& item : items) QVERIFY2(!std::filesystem::exists(*item.path), item.path->c_str());
        QVERIFY(std::filesystem::exists(home + "/.local/share/Trash/files/mytool.desktop"));
        QCOMPARE(ActivityLog::load().size(), historyBefore + items.size());
        QVERIFY(std::none_of(apps->apps().begin(), apps->apps().end(),
                             [](const InstalledApp& app) { return app.name == "My Tool"; }));
        // The package part below waits for review items to appear; these must be gone first or
        // that wait would end on the old list.
        central->setReviewItems(std::nullopt);

        // A system package: the sheet names the command, and the prompt gets it word by word.
        {
            AppDetailController detail;
            detail.setPath(QString::fromStdString(appNamed("Text Editor").path));
            QCOMPARE(detail.removalText(), QString("Runs apt-get remove -y gedit, which asks for your password."));
            QCOMPARE(detail.packageText(), QString("gedit"));
            QTRY_VERIFY_WITH_TIMEOUT(detail.leftoversReady(), 30000);
            detail.start(true);
            QTRY_VERIFY(central->reviewItems());
            QCOMPARE(detail.message(), QString());
        }
        const std::vector<CleanItem> package = *central->reviewItems();
        // One item stands for the whole removal, because the package manager deletes the files
        // itself.
        QCOMPARE(package.size(), size_t(1));
        // Opening the review must not run the prompt. The script writes this file as soon as it is
        // started, so its absence proves that it was not.
        QVERIFY(!std::filesystem::exists(home + "/.prompted"));
        ReviewSheetController sheet;
        QCOMPARE(sheet.rows().size(), 1);
        QCOMPARE(sheet.rows().front().toMap()["action"].toString(), QString("apt-get remove -y gedit"));
        cleaned = false;
        central->clean(package, [&] { cleaned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(cleaned, 60000);
        core->executor.real = false;
        QVERIFY(central->cleanResults().front().ok);
        // A missing file gives an empty array, which splits into one word and fails the count
        // below, so no separate check is needed. The lambda's scope closes the file.
        const QByteArray prompted = [&] {
            QFile file(QString::fromStdString(home + "/.prompted"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const QList<QByteArray> words = prompted.split('\0');
        QCOMPARE(words.size(), 4);  // three arguments, each ended by a NUL byte
        QCOMPARE(words[0], QByteArray("/bin/sh"));
        QCOMPARE(words[1], QByteArray("-c"));
        // The command reaches the shell as one argument with each word in single quotes. The tool
        // appears with its full path in the test's folder, where setPathForTesting() made the
        // lookup search.
        QCOMPARE(words[2], QByteArray::fromStdString("'" + tools + "/apt-get' 'remove' '-y' 'gedit'"));
    }

    void iconsComeFromTheBundleOnceAndElseFromTheTheme() {
        const std::string bundle = environment->home() + "/Icons/Tinted.app";
        // The colour is chosen so that the centre pixel can identify the icon: red at 200 shows
        // that the image came from this bundle and not from the theme.
        AppsFixture::bundle(bundle, "com.quillmar.tinted", "Tinted", "1", 10, QColor(200, 20, 20));
        QCOMPARE(AppIconProvider::bundleIconFile(bundle), std::optional<std::string>(bundle + "/Contents/Resources/AppIcon.png"));
        const QImage first = AppIconProvider::icon(bundle, 64);
        QVERIFY(!first.isNull());
        QCOMPARE(first.pixelColor(first.width() / 2, first.height() / 2).red(), 200);
        // Copies of a QImage share their cache key, while an image loaded again gets a new one.
        // Equal keys therefore show that the second request was served from memory.
        QCOMPARE(AppIconProvider::icon(bundle, 64).cacheKey(), first.cacheKey());
        const QImage generic = AppIconProvider::icon(environment->home() + "/Icons/None.app", 64);
        QVERIFY(!generic.isNull());
    }

    // --- Leftovers tab ---------------------------------------------------------------------------

    void orphanGroupsAndTheirBoxes() {
        // The three tool entries add up to 60 + 30 + 10 = 100 MB and stand between Big with 120 MB
        // and Small with 5 MB. The entry with org.vendor.tool.agent joins them although its
        // identifier has another prefix and a suffix. The input is interleaved so that grouping
        // cannot rely on neighbours.
        const std::vector<Leftovers::Orphan> orphans{
            orphan("/l/a1", "com.small.Small", 5'000'000),
            orphan("/l/b1", "com.vendor.tool", 60'000'000),
            orphan("/l/c1", "com.big.Big", 120'000'000),
            orphan("/l/b2", "org.vendor.tool.agent", 30'000'000),
            orphan("/l/b3", "com.vendor.tool", 10'000'000),
        };
        const auto groups = OrphanGroups::groups(orphans);
        QCOMPARE(groups.size(), size_t(3));
        QCOMPARE(groups[0].name, std::string("Big"));
        QCOMPARE(groups[1].name, std::string("tool"));
        QCOMPARE(groups[1].orphans.size(), size_t(3));
        QCOMPARE(groups[1].orphans.front().bundleID, std::string("com.vendor.tool"));
        QCOMPARE(groups[2].name, std::string("Small"));

        const auto& tool = groups[1];
        // With one of three ticked the box is mixed, and a click clears the group instead of
        // filling it. From off a click ticks all three, and from on it clears them again.
        std::set<std::string> picked{"/l/b2"};
        QCOMPARE(OrphanGroups::boxState(tool, picked), OrphanGroups::BoxState::mixed);
        OrphanGroups::clickBox(tool, picked);
        QVERIFY(picked.empty());
        QCOMPARE(OrphanGroups::boxState(tool, picked), OrphanGroups::BoxState::off);
        OrphanGroups::clickBox(tool, picked);
        QCOMPARE(picked, (std::set<std::string>{"/l/b1", "/l/b2", "/l/b3"}));
        QCOMPARE(OrphanGroups::boxState(tool, picked), OrphanGroups::BoxState::on);
        OrphanGroups::clickBox(tool, picked);
        QVERIFY(picked.empty());
    }

    void orphansReviewAndReload() {
        fake->orphans = {orphan("/l/b1", "com.vendor.tool", 60'000'000), orphan("/l/b2", "com.vendor.tool", 30)};
        loaded({installedApp("Only")});
        OrphansController tab;
        QCOMPARE(tab.state(), QString("list"));
        // Nothing is ticked at first; the user has to choose what goes. A total of zero is written
        // as "Zero KB".
        QCOMPARE(tab.selectedText(), QString("0 selected · Zero KB to the Trash"));
        QVERIFY(!tab.hasSelection());
        tab.selectAll();
        // 60,000,000 + 30 bytes, rounded in the text to 60 MB.
        QCOMPARE(tab.selectedText(), QString("2 selected · 60 MB to the Trash"));
        tab.reviewAndClean();
        QVERIFY(central->reviewItems());
        QCOMPARE(central->reviewItems()->size(), size_t(2));
        QCOMPARE(central->reviewItems()->front().id, std::string("orphan:/l/b1"));
        // The sheet closes after one file went: the other stays ticked.
        fake->orphans = {orphan("/l/b2", "com.vendor.tool", 30)};
        central->setReviewItems(std::nullopt);
        QTRY_COMPARE(tab.picked(), (std::set<std::string>{"/l/b2"}));
    }

    // --- Extensions tab --------------------------------------------------------------------------

    // The tab lists the add-ons the first time it is shown and never again while it holds some,
    // by kind in plain text order; only the user's own add-on goes to the review sheet, and the
    // list is read afresh once the sheet closes.
    void extensionsListedOnceByKindAndReviewed() {
        const SystemExtensionItem pane{"/h/Library/PreferencePanes/Pane.prefPane", "Pane", "Preference pane", 2'000'000};
        const SystemExtensionItem look{"/h/Library/QuickLook/Look.qlgenerator", "Look", "Quick Look plugin", 1'000};
        const SystemExtensionItem shared{"/Library/PreferencePanes/Shared.prefPane", "Shared", "Preference pane", 5'000,
                                         std::nullopt, true};
        // The Quick Look plugin comes first here and second in the tab, which shows that the
        // sections are sorted by kind and do not follow the order of the listing.
        fake->extensions = {look, pane, shared};
        const std::atomic<int>& listings = fake->extensionListings;
        ExtensionsController tab;
        QSignalSpy changed(&tab, &ExtensionsController::changed);
        // Constructing the tab reads nothing. The listing starts with shown(), so a user who does
        // not open the tab does not pay for it.
        QCOMPARE(tab.state(), QString("empty"));
        tab.shown();
        QCOMPARE(tab.state(), QString("waiting"));
        QTRY_COMPARE(tab.state(), QString("list"));
        // At least two changes: one when the wait begins and one when the list arrives.
        QVERIFY(changed.count() >= 2);
        QCOMPARE(listings.load(), 1);
        tab.shown();  // shown again while it holds add-ons: no new listing
        // Gives a second listing, if one had been started by mistake, the time to run and be
        // counted before the number is checked.
        takeBackgroundResults();
        QCOMPARE(listings.load(), 1);

        const QVariantList sections = tab.sections();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].toMap().value("kind").toString(), QString("Preference pane"));
        QCOMPARE(sections[1].toMap().value("kind").toString(), QString("Quick Look plugin"));
        const QVariantList panes = sections[0].toMap().value("rows").toList();
        QCOMPARE(panes.size(), 2);
        QCOMPARE(panes[0].toMap().value("name").toString(), QString("Pane"));
        QCOMPARE(panes[0].toMap().value("sizeText").toString(), QString("2 MB"));
        QCOMPARE(panes[0].toMap().value("accessibleName").toString(), QString("Pane, 2 MB"));
        QVERIFY(!panes[0].toMap().value("allUsers").toBool());
        QCOMPARE(panes[1].toMap().value("name").toString(), QString("Shared"));
        QVERIFY(panes[1].toMap().value("allUsers").toBool());

        // The add-on of all users is not handed over; the user's own is, to the Trash.
        tab.remove(QString::fromStdString(shared.path));
        QVERIFY(!central->reviewItems());
        tab.remove("/h/Library/PreferencePanes/NotListed.prefPane");
        QVERIFY(!central->reviewItems());
        tab.remove(QString::fromStdString(pane.path));
        QVERIFY(central->reviewItems());
        QCOMPARE(central->reviewItems()->size(), size_t(1));
        QCOMPARE(central->reviewItems()->front().id, "ext:" + pane.path);
        QCOMPARE(central->reviewItems()->front().action, (CleanAction{CleanAction::Trash{{pane.path}}}));

        // The sheet closes with the pane gone: the tab lists again.
        {
            // Held because a listing on a worker thread reads this list under the same mutex.
            std::lock_guard lock(fake->mutex);
            fake->extensions = {look, shared};
        }
        central->setReviewItems(std::nullopt);
        QTRY_COMPARE(listings.load(), 2);
        QTRY_COMPARE(tab.sections().size(), 2);
        // The number of sections is two both before and after, so it cannot show that the new list
        // has arrived. The first section going from two rows to one does.
        QTRY_COMPARE(tab.sections()[0].toMap().value("rows").toList().size(), 1);
    }

    // --- Uninstaller tab -------------------------------------------------------------------------

    void uninstallerRowsFilterSearchAndSort() {
        // One fixed moment is used for the dates and passed to rows(), so the 90-day limit is
        // tested exactly. 91 days counts as unused, exactly 90 days does not, and an app without a
        // date counts as unused.
        const Date now = std::chrono::system_clock::now();
        InstalledApp never = installedApp("zeta", "org.example.NeverOpened");
        InstalledApp old = installedApp("Alpha", "com.example.alpha");
        old.lastUsed = now - std::chrono::hours(24 * 91);
        InstalledApp recent = installedApp("Zed");
        recent.lastUsed = now - std::chrono::hours(24 * 90);
        const std::vector<InstalledApp> inventory{old, recent, never};
        // Zed has no size on purpose. It sorts behind the measured apps and adds nothing to the
        // header, which shows 10 + 30 = 40 bytes for three apps.
        const std::unordered_map<std::string, uint64_t> sizes{{old.path, 10}, {never.path, 30}};
        auto names = [&](const Uninstaller::Options& options) {
            std::vector<std::string> list;
            for (const auto& row : Uninstaller::rows(inventory, sizes, options, now)) list.push_back(row.app->name);
            return list;
        };
        using K = Uninstaller::SortKey;
        // The default order is by size, largest first: 30, then 10, then the unmeasured app.
        QCOMPARE(names({}), (std::vector<std::string>{"zeta", "Alpha", "Zed"}));
        // The word occurs in the bundle identifier and not in the name zeta, so the search covers
        // both and ignores case.
        QCOMPARE(names({.search = "NEVER"}), std::vector<std::string>{"zeta"});
        QCOMPARE(names({.search = "z"}), (std::vector<std::string>{"zeta", "Zed"}));
        QCOMPARE(names({.unusedOnly = true}), (std::vector<std::string>{"zeta", "Alpha"}));
        QCOMPARE(names({.sort = K::name, .ascending = true}), (std::vector<std::string>{"Alpha", "Zed", "zeta"}));
        // Ascending by last use puts the app without a date first, then the one used 91 days ago,
        // then the one used 90 days ago.
        QCOMPARE(names({.sort = K::last, .ascending = true}), (std::vector<std::string>{"zeta", "Alpha", "Zed"}));
        QCOMPARE(Uninstaller::header(inventory, sizes), std::string("3 apps · 40 bytes"));
    }

    // A few thousand apps once froze the window for minutes: every measured app was a change of
    // its own, and every change rebuilt the whole table. A batch of sizes is now one change, and
    // the table updates the rows in place unless their order changes.
    void uninstallerRowsGetTheirSizesInOneUpdate_data() {
        QTest::addColumn<QString>("sortColumn");
        QTest::addColumn<int>("moves");
        // By size, largest first: the sizes reorder the rows, which move once.
        QTest::newRow("by size") << QString() << 1;
        // By name: the rows keep their places and are updated where they stand.
        QTest::newRow("by name") << QString("Name") << 0;
    }
    void uninstallerRowsGetTheirSizesInOneUpdate() {
        QFETCH(QString, sortColumn);
        QFETCH(int, moves);
        constexpr int count = 1500;
        std::vector<InstalledApp> inventory;
        for (int i = 0; i < count; ++i) {
            char name[16];
            // Zero padding makes text order equal number order; without it "App 10" would sort
            // before "App 9".
            std::snprintf(name, sizeof name, "App %04d", i);
            inventory.push_back(installedApp(name));
            // Later apps are larger, so the size order is the reverse of the name order.
            fake->sizes[inventory.back().path] = 4096 + static_cast<uint64_t>(i) * 1000;
        }
        // Every gate except the one for sizes is opened, so the table fills with unmeasured rows
        // and the arrival of the sizes can be watched by itself.
        fake->inventory = inventory;
        fake->inventoryGate.open();
        fake->brewGate.open();
        fake->sparkleGate.open();
        fake->storeGate.open();
        fake->orphansGate.open();

        UninstallerController tab;
        if (!sortColumn.isEmpty()) tab.sortBy(sortColumn);
        UninstallerRowsModel& rows = *tab.rows();
        QSignalSpy measured(apps, &AppsModel::sizesChanged);
        bool done = false;
        apps->refresh([&] { done = true; });
        QTRY_COMPARE(rows.rowCount(), count);
        QCOMPARE(rows.data(rows.index(0), UninstallerRowsModel::sizeTextRole).toString(), QString("…"));
        QCOMPARE(tab.header(), QString::fromStdString("1500 apps · " + Format::bytes(0)));

        // Filling the table may already have counted as a rebuild, so the test takes the number
        // now and compares later. The spies are connected at this point for the same reason.
        const int rebuildsBefore = rows.rebuilds();
        QSignalSpy updated(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(&rows, &QAbstractItemModel::layoutChanged);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        // A row the user has selected in a view follows its app.
        const QPersistentModelIndex chosen(rows.index(0));
        const QString chosenPath = rows.data(chosen, UninstallerRowsModel::pathRole).toString();
        QSignalSpy figures(&tab, &UninstallerController::figuresChanged);
        fake->sizesGate.open();
        QTRY_VERIFY(done);
        QTRY_COMPARE(rows.data(rows.index(count - 1), UninstallerRowsModel::measuredRole).toBool(), true);

        QCOMPARE(measured.count(), 1);
        QCOMPARE(rows.rebuilds(), rebuildsBefore);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(moved.count(), moves);
        QCOMPARE(rows.moves(), moves);
        QCOMPARE(figures.count(), 1);
        // Every row changed: one run, in the rows' new places.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(rows.data(chosen, UninstallerRowsModel::pathRole).toString(), chosenPath);
        // The sizes are 4096 + 1000 × i for i from 0 to 1499, together 6,144,000 + 1,124,250,000 =
        // 1,130,394,000 bytes. The ull suffixes matter: 1000 × 1499 × 1500 does not fit a 32-bit
        // int.
        QCOMPARE(tab.header(), QString::fromStdString("1500 apps · " + Format::bytes(1500ull * 4096 + 1000ull * 1499 * 1500 / 2)));
        for (int i = 0; i < count; ++i) {
            const QString path = rows.data(rows.index(i), UninstallerRowsModel::pathRole).toString();
            const uint64_t size = fake->sizes.at(path.toStdString());
            QCOMPARE(rows.data(rows.index(i), UninstallerRowsModel::sizeTextRole).toString(),
                     QString::fromStdString(Format::bytes(size)));
            // Row to path and path to row must agree for each row after the move, or an action on
            // a row would reach a different app.
            QCOMPARE(tab.rowOf(path), i);
            QCOMPARE(tab.pathAt(i), path);
        }
        const QString first = rows.data(rows.index(0), UninstallerRowsModel::nameRole).toString();
        QCOMPARE(first, sortColumn.isEmpty() ? QString("App 1499") : QString("App 0000"));
        QCOMPARE(rows.data(rows.index(0), UninstallerRowsModel::accessibleNameRole).toString(),
                 first + ", " + rows.data(rows.index(0), UninstallerRowsModel::sizeTextRole).toString());
        // An unknown path gives -1 and a row just past the end gives an empty text, so callers can
        // test for both.
        QCOMPARE(tab.rowOf("/Applications/Nothing.app"), -1);
        QCOMPARE(tab.pathAt(count), QString());
    }

    // --- Updates tab -------------------------------------------------------------------------------

    void updateLinksAndUpdateAllGoesOnAfterAFailure() {
        QCOMPARE(UpdateLinks::storePage(std::string("497799835")),
                 std::optional<std::string>("macappstore://apps.apple.com/app/id497799835"));
        // An identifier must consist of digits; anything else gives no link, so text from a store
        // answer cannot reshape the address.
        QCOMPARE(UpdateLinks::storePage(std::string("12/../x")), std::nullopt);
        QCOMPARE(UpdateLinks::storePage(std::nullopt), std::nullopt);
        QCOMPARE(UpdateLinks::releaseNotes(std::string("https://example.test/notes")),
                 std::optional<std::string>("https://example.test/notes"));
        // Release notes are opened for https addresses that name a host. Plain http, script and
        // file addresses are refused, and so is the bare scheme.
        for (const char* refused : {"http://example.test/notes", "javascript:alert(1)", "file:///etc/passwd", "https://"})
            QCOMPARE(UpdateLinks::releaseNotes(std::string(refused)), std::nullopt);

        fake->brew = {cask("one"), cask("two"), cask("three")};
        AppUpdate store;
        store.name = "Pages";
        store.channel = AppUpdate::Channel::appStore;
        store.masID = "361309726";
        fake->store = std::vector<AppUpdate>{store};
        InstalledApp one = installedApp("One");
        one.caskToken = "one";
        loaded({one});
        // The icon is found through the app's cask token and not by its name. No app carries the
        // token "two", so that update has no icon path.
        QCOMPARE(UpdateLinks::iconPath(cask("one"), apps->apps()), std::optional<std::string>("/Applications/One.app"));
        QCOMPARE(UpdateLinks::iconPath(cask("two"), apps->apps()), std::nullopt);

        std::vector<std::string> opened;
        // Records each address and reports success, so nothing opens on the desktop. The function
        // refers to a local vector, so it is taken out again before the comparison below, which
        // may leave the test early.
        Workspace::setDesktopForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        fake->run = [](const std::vector<std::string>& args) {
            return args.back() == "two" ? ChildResult{1, "", "Error: two failed\n"} : ChildResult{0, "", ""};
        };
        UpdatesController tab;
        tab.open("App Store:Pages");
        tab.openStoreUpdates();
        Workspace::setDesktopForTesting({});
        QCOMPARE(opened, (std::vector<std::string>{"macappstore://apps.apple.com/app/id361309726",
                                                   "macappstore://showUpdatesPage"}));

        tab.updateAll();
        // Already false when updateAll() returns, so a second press cannot start the same upgrades
        // again.
        QVERIFY(!tab.canUpdateAll());
        // Both conditions are needed: an empty set of running upgrades does not by itself show
        // that all three commands have been run.
        QTRY_VERIFY(apps->upgrading().empty() && fake->runs.size() == 3);
        QTRY_COMPARE(apps->brewUpdates().size(), size_t(1));
        QCOMPARE(apps->brewUpdates().front().name, std::string("two"));
        QCOMPARE(apps->upgradeMessages().at("Homebrew:two"), std::string("Error: two failed"));
        // The third command ran after the second one had failed, which shows that a failure does
        // not end the series. The failed cask stays in the list, and that makes "Update all"
        // available again.
        QCOMPARE(fake->runs[2].back(), std::string("three"));
        QVERIFY(tab.canUpdateAll());
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header; without it the test's meta-object code would be missing at link time.
QUILLMAR_APP_TEST_MAIN(AppsTests)
#include "AppsTests.moc"
