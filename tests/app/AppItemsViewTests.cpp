// The Developer screen as a user drives it, in the real main window offscreen: typing in the
// filter, Ctrl+Return, the inspector's copy button, and the projects view. Any QML warning fails.
#include <filesystem>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>

#include <memory>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DebugSnapshots.h"
#include "FakeCore.h"
#include "QuillmarApp.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

CleanItem made(const std::string& id, Category category, const std::string& group, uint64_t size, Tier tier,
               const std::string& path, std::optional<std::string> rebuild = std::nullopt) {
    return CleanItem::create({.id = id, .title = id, .category = category, .group = group, .path = path,
                              .size = size, .tier = tier, .explanation = "Found by the test.", .rebuild = rebuild,
                              .action = CleanAction{CleanAction::Delete{{path}}}});
}

// Items a Loader made are not QObject children of it: walk the visual tree.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name)) return found;
    return nullptr;
}
QQuickItem* find(QQuickWindow* window, const char* name) { return findIn(window->contentItem(), name); }

void click(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}  // namespace

class AppItemsViewTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QuillmarApp> app;
    QQuickWindow* window = nullptr;

private slots:
    void initTestCase() {
        core = std::make_unique<FakeCore>();
        const std::string home = environment->home();
        core->report.items = {
            made("site/node_modules", Category::projects, "site", 2'400'000'000, Tier::safe, home + "/site/node_modules",
                 "npm install"),
            made("site/dist", Category::projects, "site", 300'000'000, Tier::review, home + "/site/dist"),
            made("api/target", Category::projects, "api", 900'000'000, Tier::safe, home + "/api/target", "cargo build"),
            made("npm cache", Category::packageCaches, "npm", 800'000'000, Tier::careful, home + "/.npm"),
            made("thumbnails", Category::systemJunk, "thumbnails", 310'000'000, Tier::safe, home + "/.cache/thumbnails")};
        core->report.projects = {
            ProjectInfo{.path = home + "/site", .name = "site", .kinds = {"Node"}, .git = GitState{.dirtyFiles = 3}},
            ProjectInfo{.path = home + "/api", .name = "api", .kinds = {"Rust"}}};
        // The app drops items whose folders are gone whenever it becomes active, so they must exist.
        for (const auto& item : core->report.items) std::filesystem::create_directories(*item.path);
        core->scanGate.open();
        defaults = std::make_unique<UserDefaults>(home + "/.config/Quillmar/defaults.json");
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        AppModel::setShared(model.get());
        bool scanned = false;
        model->scan([&] { scanned = true; });
        QTRY_VERIFY(scanned);
        app = std::make_unique<QuillmarApp>(*model);
        QVERIFY(app->load());
        window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Shortcuts answer only in the active window.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void init() {
        QTest::failOnWarning(QRegularExpression(".*"));
        model->setSection(Section::home);
        model->setSection(Section::developer);
        QCoreApplication::processEvents();
        // Screens left behind go now, or their shortcuts would stay registered beside the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() {
        app.reset();
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        AppModel::setShared(nullptr);
        model.reset();
    }

    void developerListShowsGroupsAndChips() {
        QQuickItem* list = find(window, "itemList");
        QVERIFY(list && list->isVisible());
        QVERIFY(find(window, "chip-Careful"));
        QVERIFY(find(window, "chip-Review"));
        keep(window->grabWindow(), "developer-list");
    }

    void typingAFilterThatMatchesNothingSaysSo() {
        QQuickItem* field = find(window, "filterField");
        QVERIFY(field);
        click(window, field);
        for (char letter : std::string("zzz")) QTest::keyClick(window, letter);
        QCoreApplication::processEvents();
        QQuickItem* nothing = find(window, "nothingState");
        QVERIFY(nothing && nothing->isVisible());
        QCOMPARE(nothing->property("message").toString(), QString("No items match \u201czzz\u201d."));
        QCOMPARE(nothing->property("title").toString(), QString("Nothing here"));
        keep(window->grabWindow(), "developer-nothing");
    }

    void ctrlReturnHandsTheTickedItemsOverInPoolOrder() {
        model->setReviewItems(std::nullopt);
        model->setSelected(model->developerItems(), false);
        // Ticked in the opposite order of the pool; one of the other screen's items as well.
        const auto& pool = model->developerItems();
        model->setSelected({pool[3]}, true);
        model->setSelected({pool[0]}, true);
        model->setSelected(model->systemItems(), true);
        QCoreApplication::processEvents();
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(model->reviewItems());
        QCOMPARE(model->reviewItems()->size(), size_t(2));
        QCOMPARE((*model->reviewItems())[0].id, pool[0].id);
        QCOMPARE((*model->reviewItems())[1].id, pool[3].id);
        QVERIFY(model->cleanResults().empty());
        model->setReviewItems(std::nullopt);
    }

    void inspectorCopiesTheRebuildCommand() {
        model->setInspected("api/target");
        QCoreApplication::processEvents();
        QQuickItem* copy = find(window, "copyRebuild");
        QVERIFY(copy && copy->isVisible());
        QGuiApplication::clipboard()->setText("before");
        click(window, copy);
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("cargo build"));
        QCOMPARE(find(window, "whatHappens")->property("text").toString(), QString("Delete"));
        // No on-device model here: the explanation button stays hidden.
        QVERIFY(!find(window, "explainButton")->isVisible());
        keep(window->grabWindow(), "developer-inspector");
    }

    void projectsViewAndCleanupScreen() {
        DebugBus::shared().setTab(QString("Projects"));
        QCoreApplication::processEvents();
        QQuickItem* projects = find(window, "projectsList");
        QVERIFY(projects && projects->isVisible());
        QCOMPARE(projects->property("count").toInt(), 2);
        keep(window->grabWindow(), "developer-projects");
        DebugBus::shared().setTab(std::nullopt);

        model->setSection(Section::cleanup);
        QCoreApplication::processEvents();
        QCOMPARE(find(window, "screenTitle")->property("text").toString(), QString("Cleanup"));
        keep(window->grabWindow(), "cleanup-list");
    }
};

QUILLMAR_APP_TEST_MAIN(AppItemsViewTests)
#include "AppItemsViewTests.moc"
