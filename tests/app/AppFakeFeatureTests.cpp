// A made-up feature added as the app adds one: its folder (FakeFeature/, with its descriptor,
// model and view) and one line in the list of sections. Nothing else is told of it, yet the
// sidebar, the "Go" menu, the debug hook, Home and Run Care must all take it in.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "AlmanacFeature.h"
#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DebugHook.h"
#include "FakeCore.h"
#include "Features.h"
#include "HomeController.h"
#include "QuillmarApp.h"
#include "ShellController.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Runs a hook command and tells whether it was done.
bool run(AppModel& model, const QString& command) {
    std::optional<bool> answer;
    DebugHook::handle(command, model, [&](bool done) { answer = done; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) return false;
    return answer.value_or(false);
}

QStringList titles(const QVariantList& rows) {
    QStringList found;
    for (const QVariant& row : rows) found.append(row.toMap().value("title").toString());
    return found;
}

}  // namespace

class AppFakeFeatureTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;

    AlmanacModel& almanac() { return *model->feature<AlmanacModel>(); }

private slots:
    void init() {
        failOnEveryWarning();
        core = std::make_unique<FakeCore>();
        defaults = fixtureDefaults(environment->home() + "/.config/Quillmar/defaults.json");
        model = std::make_unique<AppModel>(core->services(), *defaults);
        // The one line: the feature's place in the "Go" order, before Activity.
        SectionList sections = Features::standard();
        sections.insert(sections.end() - 1, &AlmanacFeature::descriptor());
        model->setSections(sections);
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

    void theShellTakesTheFeatureInFromItsDescriptor() {
        QVERIFY(model->feature(AlmanacFeature::section) == &almanac());

        // The sidebar: a row of its group, in the "Go" order, with its symbol.
        ShellController shell;
        QVariantMap maintain;
        for (const QVariant& group : shell.sidebarGroups())
            if (group.toMap().value("title") == QLatin1String("Maintain")) maintain = group.toMap();
        const QVariantList rows = maintain.value("rows").toList();
        QCOMPARE(titles(rows), (QStringList{"Applications", "Protection", "Performance", "Almanac", "Activity"}));
        QCOMPARE(rows[3].toMap().value("symbol").toString(), QStringLiteral("calendar.badge.clock"));
        // The "Go" menu's entries.
        QCOMPARE(shell.sectionTitles(), (QStringList{"Home", "Developer", "Cleanup", "Map", "Clutter", "Applications",
                                                     "Protection", "Performance", "Cloud", "Almanac", "Activity"}));

        // The window: the sidebar row and the "Go" menu's item are there, and the hook shows the
        // feature's own view.
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(run(*model, "shown:Almanac"));
        QObject* goMenu = nullptr;
        for (QObject* child : window->findChildren<QObject*>())
            if (child->property("title").toString() == QLatin1String("&Go")) goMenu = child;
        QVERIFY(goMenu);
        QCOMPARE(goMenu->property("count").toInt(), 11);
        QQuickItem* entry = nullptr;
        QVERIFY(QMetaObject::invokeMethod(goMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 9)));
        QVERIFY(entry);
        QCOMPARE(entry->property("text").toString(), QStringLiteral("Almanac"));

        QVERIFY(!run(*model, "shown:The almanac is open"));
        QVERIFY(run(*model, "section:Almanac"));
        QCOMPARE(model->section(), AlmanacFeature::section);
        QVERIFY(run(*model, "shown:The almanac is open"));

        // The hook: its verb reaches its model, and the state report names it with its figures.
        QVERIFY(run(*model, "turn:on"));
        QCOMPARE(almanac().pages, 1);
        QVERIFY(model->isBusy(AlmanacFeature::section));
        QVERIFY(shell.accessories().value("Almanac").toMap().value("busy").toBool());
        QVERIFY(run(*model, "state:almanac"));
        QFile report(QString::fromStdString(*DebugHook::folder()) + "/almanac.json");
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(report.readAll()).object();
        QCOMPARE(state.value("section").toString(), QStringLiteral("Almanac"));
        const QJsonObject figures = state.value("features").toObject().value("Almanac").toObject();
        QCOMPARE(figures.value("busy").toBool(), true);
        QCOMPARE(figures.value("pages").toInt(), 1);
        QVERIFY(run(*model, "turn:off"));
        QVERIFY(!model->isBusy(AlmanacFeature::section));
    }

    void runCareAndHomeTakeTheFeatureInFromItsDescriptor() {
        core->openAll();
        bool cared = false;
        model->care([&] { cared = true; });
        QTRY_VERIFY(cared);
        QCOMPARE(almanac().cares, 1);
        QCOMPARE(model->careNotRun(), std::vector<std::string>{});
        // Home: its card comes after the standard features' (its care order is the highest),
        // before the map's.
        HomeController home;
        QStringList cards;
        QVariantMap almanacCard;
        for (const QVariant& card : home.modules()) {
            cards.append(card.toMap().value("title").toString());
            if (cards.back() == QLatin1String("Almanac")) almanacCard = card.toMap();
        }
        QCOMPARE(cards, (QStringList{"Developer", "Cleanup", "Protection", "Applications", "Performance", "Almanac",
                                     "Map"}));
        QCOMPARE(almanacCard.value("symbol").toString(), QStringLiteral("calendar.badge.clock"));
        QCOMPARE(almanacCard.value("detail").toString(), QStringLiteral("0 pages turned"));
    }

    // No two sections claim the same settings, nor the same hook verb.
    void descriptorsClaimSettingsAndVerbsOnce() {
        std::vector<std::pair<std::string_view, std::string_view>> keys, verbs;
        for (const SectionDescriptor* row : model->sections()) {
            for (std::string_view key : row->settingKeys) keys.emplace_back(key, row->section.title());
            for (std::string_view verb : row->hookVerbs) verbs.emplace_back(verb, row->section.title());
        }
        QVERIFY(!keys.empty() && !verbs.empty());
        for (const auto& [key, owner] : keys)
            for (const auto& [other, otherOwner] : keys)
                if (owner != otherOwner)
                    QVERIFY2(!key.starts_with(other), qPrintable(QString::fromUtf8(key.data(), key.size())));
        for (const auto& [verb, owner] : verbs)
            for (const auto& [other, otherOwner] : verbs)
                QVERIFY2(owner == otherOwner || verb != other, qPrintable(QString::fromUtf8(verb.data(), verb.size())));
    }
};

QUILLMAR_APP_TEST_MAIN(AppFakeFeatureTests)
#include "AppFakeFeatureTests.moc"
