// A feature model made up here, registered with one line, must be taken in by the whole shell
// through the feature-model contract alone: pruned with everything else, watched by live sync,
// shown busy in the sidebar, run by Run Care and summarised on Home.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "FeatureModel.h"
#include "Features.h"
#include "HomeController.h"
#include "LiveSync.h"
#include "ShellController.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

std::string homePath(const std::string& relative) { return environment->home() + "/" + relative; }

// Stands in the clutter section's place; every call the shell makes is recorded.
class FakeFeature final : public FeatureModel {
    Q_OBJECT
public:
    explicit FakeFeature(std::string folder) : FeatureModel(ClutterFeature::section), folder_(std::move(folder)) {}

    std::vector<std::string> paths;
    std::vector<std::unordered_set<std::string>> pruned;
    std::vector<std::vector<std::string>> changes;
    int cares = 0;
    std::optional<std::string> careRefusal;

    void setRunning(bool value) {
        running_ = value;
        emit jobChanged();
    }
    void setSummary(QString text, bool alert) {
        summary_ = std::move(text);
        alert_ = alert;
        emit homeChanged();
    }
    void setPaths(std::vector<std::string> value) {
        paths = std::move(value);
        emit trackedPathsChanged();
    }

    std::optional<BackgroundJob> job() const override {
        if (!running_) return std::nullopt;
        return BackgroundJob{"Counting fakes", 12, std::nullopt, std::nullopt};
    }
    std::vector<std::string> trackedPaths() const override { return paths; }
    void prune(const std::unordered_set<std::string>& gone) override {
        pruned.push_back(gone);
        std::erase_if(paths, [&](const std::string& path) { return gone.count(path) != 0; });
    }
    std::vector<std::string> watchedFolders() const override { return {folder_}; }
    void foldersChanged(const std::vector<std::string>& changed, std::function<void()> done) override {
        changes.push_back(changed);
        done();
    }
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override {
        ++cares;
        done(careRefusal);
    }
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return summary_; }
    bool homeAlert() const override { return alert_; }

private:
    std::string folder_;
    bool running_ = false;
    QString summary_ = QStringLiteral("Nothing counted yet");
    bool alert_ = false;
};

}  // namespace

class AppFeatureModelTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;

private slots:
    void init() {
        failOnEveryWarning();
        core = std::make_unique<FakeCore>();
        defaults = std::make_unique<UserDefaults>(homePath("defaults.json"));
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        AppModel::setShared(model.get());
    }

    void cleanup() {
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
        defaults.reset();
        core.reset();
    }

    void registeredModelIsPrunedWatchedShownBusyAndSummarised() {
        const std::string folder = homePath("fakes");
        std::filesystem::create_directories(folder + "/kept");
        std::filesystem::create_directories(folder + "/gone");
        auto owned = std::make_unique<FakeFeature>(folder);
        FakeFeature& fake = *owned;
        model->registerFeature(std::move(owned));
        QCOMPARE(model->feature(ClutterFeature::section), &fake);
        QVERIFY(!model->feature<ClutterModel>());  // the stub of that section is replaced

        // Pruned: its paths are tracked, and the one broadcast of gone paths reaches it.
        fake.setPaths({folder + "/kept", folder + "/gone"});
        const auto tracked = model->trackedPaths();
        QVERIFY(std::count(tracked.begin(), tracked.end(), folder + "/gone"));
        std::filesystem::remove(folder + "/gone");
        bool done = false;
        model->revalidate(std::nullopt, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(fake.pruned.size(), size_t(1));
        QCOMPARE(fake.pruned[0], std::unordered_set<std::string>{folder + "/gone"});
        QCOMPARE(fake.paths, std::vector<std::string>{folder + "/kept"});

        // Watched: live sync watches its folder and tells it what changed there.
        model->startLiveSync();
        QVERIFY(model->liveSync()->running());
        const auto watched = model->liveSync()->baseFolders();
        QVERIFY(std::count(watched.begin(), watched.end(), folder));
        // The watches are set up on a later turn of the event loop.
        QTRY_VERIFY(model->liveSync()->watchCount() > 0);
        std::ofstream(folder + "/new-file") << "x";
        QTRY_VERIFY_WITH_TIMEOUT(!fake.changes.empty(), 5000);
        QCOMPARE(fake.changes.back(), std::vector<std::string>{folder + "/new-file"});

        // Shown busy: the section's ring and help follow its job.
        ShellController shell;
        QSignalSpy accessories(&shell, &ShellController::accessoriesChanged);
        QVERIFY(!model->isBusy(ClutterFeature::section));
        fake.setRunning(true);
        QVERIFY(model->isBusy(ClutterFeature::section));
        QCOMPARE(model->job(ClutterFeature::section)->title, std::string("Counting fakes"));
        QCOMPARE(accessories.count(), 1);
        const QVariantMap ring = shell.accessories().value("Clutter").toMap();
        QVERIFY(ring.value("busy").toBool());
        QCOMPARE(ring.value("help").toString(), QString("Counting fakes · 12 files"));
        fake.setRunning(false);
        QVERIFY(!shell.accessories().value("Clutter").toMap().value("busy").toBool());

        // Run Care starts its part with the storage scan and ends when both have.
        core->openAll();
        bool cared = false;
        model->care([&] { cared = true; });
        QTRY_VERIFY(cared);
        QCOMPARE(fake.cares, 1);

        // Summarised on Home: a card of its own, after the other features' cards, that follows
        // its summary and alert.
        HomeController home;
        QSignalSpy changed(&home, &HomeController::changed);
        auto cardOf = [&]() -> QVariantMap {
            for (const QVariant& card : home.modules())
                if (card.toMap().value("section") == "Clutter") return card.toMap();
            return {};
        };
        QCOMPARE(cardOf().value("title").toString(), QString("Clutter"));
        QCOMPARE(cardOf().value("detail").toString(), QString("Nothing counted yet"));
        QVERIFY(!cardOf().value("alert").toBool());
        QCOMPARE(home.modules().last().toMap().value("title").toString(), QString("Map"));
        fake.setSummary("3 fakes to look at", true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cardOf().value("detail").toString(), QString("3 fakes to look at"));
        QVERIFY(cardOf().value("alert").toBool());

        // A part of Run Care that cannot run says so, in words, after the scan.
        fake.careRefusal = "Counting fakes is not available.";
        cared = false;
        model->care([&] { cared = true; });
        QTRY_VERIFY(cared);
        QCOMPARE(model->careNotRun(), std::vector<std::string>{"Counting fakes is not available."});
        QVERIFY(home.careNoteText().endsWith("Counting fakes is not available."));
    }

    // Every standard model is a real one, none a stand-in that says it cannot run: Run Care scans
    // the storage and runs each of them (on the real services, not the fakes), and none is left
    // out of it.
    void standardModelsAreRealAndRunCareRunsThemAll() {
        AppModel standard(core->services(), *defaults);
        standard.registerFeatures();
        AppModel::setShared(&standard);
        core->openAll();
        bool cared = false;
        standard.care([&] { cared = true; });
        // The real audit, inventory and start-up reads: on a loaded machine they take a while.
        QTRY_VERIFY_WITH_TIMEOUT(cared, 120000);
        QCOMPARE(core->scans.load(), 1);
        QVERIFY(standard.hasReport());
        QCOMPARE(core->audits.load() + core->appReads.load() + core->performanceRefreshes.load(), 0);
        QCOMPARE(standard.careNotRun(), std::vector<std::string>{});
        // Every standard model is real now: none stands in any more.
        for (Section section : {AppsFeature::section, PerformanceFeature::section, ProtectionFeature::section, ClutterFeature::section,
                                CloudFeature::section}) {
            QVERIFY(standard.feature(section)->available());
            QVERIFY(!standard.isBusy(section));
        }
        HomeController home;
        QCOMPARE(home.careNoteText(), QString());
        // Home's feature cards are the models' own summaries.
        QStringList details;
        for (const QVariant& card : home.modules()) details.append(card.toMap().value("detail").toString());
        // Run Care's audit of the start-up items counts them on the protection card.
        QVERIFY(details.indexOf(QRegularExpression("\\d+ startup items.*")) >= 0);
        AppModel::setShared(model.get());
    }
};

QUILLMAR_APP_TEST_MAIN(AppFeatureModelTests)
#include "AppFeatureModelTests.moc"
