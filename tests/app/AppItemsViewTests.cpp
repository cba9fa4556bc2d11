// The Developer screen as a user drives it, in the real main window offscreen: typing in the
// filter, Ctrl+Return, the inspector's copy button, and the projects view. Any QML warning fails.
#include <filesystem>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QQuickWindow>
#include <QThreadPool>

#include <memory>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DebugHook.h"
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

// Every visible item of that name under the item.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name && item->isVisible()) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

// The first visible line of a list whose "kind" is the one asked for.
QQuickItem* lineOf(QQuickItem* list, const char* kind) {
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* line : content->childItems())
        if (line->isVisible() && line->property("kind").toString() == QLatin1String(kind)) return line;
    return nullptr;
}

// Right-clicks the point and returns how far from it the named menu opened, in scene pixels.
QPointF menuOffset(QQuickWindow* window, const char* menuName, QPointF point) {
    QTest::mouseClick(window, Qt::RightButton, {}, point.toPoint());
    auto* menu = window->findChild<QObject*>(menuName);
    if (!menu || !QTest::qWaitFor([menu] { return menu->property("opened").toBool(); })) return {1e6, 1e6};
    auto* content = menu->property("contentItem").value<QQuickItem*>();
    const QPointF corner = content->parentItem()->mapToScene(QPointF(0, 0));
    QTest::keyClick(window, Qt::Key_Escape);
    if (!QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); })) return {1e6, 1e6};
    return corner - point;
}

}  // namespace

class AppItemsViewTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QuillmarApp> app;
    QQuickWindow* window = nullptr;

    std::function<void()> checkBar;

public slots:
    // Not a test (those are the private slots): called on every change of the review sheet's
    // progress bar.
    void checkProgressBar() {
        if (checkBar) checkBar();
    }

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
            made("thumbnails", Category::systemJunk, "thumbnails", 310'000'000, Tier::safe, home + "/.cache/thumbnails"),
            // A group of two with long names, for the widths of titles and group lines.
            made("Node dependencies \u00b7 node_modules", Category::projects, "webshop-storefront-redesign", 200'000'000,
                 Tier::review, home + "/webshop/node_modules"),
            made("Next.js build output \u00b7 .next", Category::projects, "webshop-storefront-redesign", 100'000'000,
                 Tier::review, home + "/webshop/.next")};
        core->report.projects = {
            ProjectInfo{.path = home + "/site", .name = "site", .kinds = {"Node"}, .git = GitState{.dirtyFiles = 3}},
            ProjectInfo{.path = home + "/api", .name = "api", .kinds = {"Rust"}}};
        // The app drops items whose folders are gone whenever it becomes active, so they must exist.
        for (const auto& item : core->report.items) std::filesystem::create_directories(*item.path);
        core->scanGate.open();
        defaults = fixtureDefaults(home + "/.config/Quillmar/defaults.json");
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
        failOnEveryWarning();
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

    // Regression: menus opened where the system last saw the pointer, up to 190 px away from the
    // row that was clicked, covering other rows.
    void contextMenusOpenAtTheClickedPoint() {
        QQuickItem* list = find(window, "itemList");
        QVERIFY(list);
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = lineOf(list, "item")));
        const QPointF point = row->mapToScene(QPointF(row->width() * 0.4, row->height() / 2));
        const QPointF offset = menuOffset(window, "itemMenu", point);
        QVERIFY2(std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3,
                 qPrintable(QString("item menu %1, %2 away").arg(offset.x()).arg(offset.y())));

        DebugBus::shared().setTab(QString("Projects"));
        QCoreApplication::processEvents();
        QQuickItem* projects = find(window, "projectsList");
        QVERIFY(projects && projects->isVisible());
        auto* content = projects->property("contentItem").value<QQuickItem*>();
        QQuickItem* project = nullptr;
        const auto firstRow = [&] {
            for (QQuickItem* line : content->childItems())
                if (line->property("rowId").isValid() && line->width() > 0) return line;
            return static_cast<QQuickItem*>(nullptr);
        };
        QTRY_VERIFY((project = firstRow()));
        const QPointF projectPoint = project->mapToScene(QPointF(project->width() * 0.3, project->height() / 2));
        const QPointF projectOffset = menuOffset(window, "projectMenu", projectPoint);
        QVERIFY2(std::abs(projectOffset.x()) <= 3 && std::abs(projectOffset.y()) <= 3,
                 qPrintable(QString("project menu %1, %2 away").arg(projectOffset.x()).arg(projectOffset.y())));
        DebugBus::shared().setTab(std::nullopt);
    }

    // Regression: the bar started full (left at 100% by the clean before), ran ahead of its
    // percentage and settled a second later; the spinner of a running row was a 2 px dot. The
    // bar's easing is what is tested, so motion is on here.
    void reviewProgressNeverShowsMoreThanItsPercentage() {
        defaults->set(SettingKeys::reduceMotion, false);
        const std::string base = environment->home() + "/progress";
        const auto folder = [&](const std::string& name, uint64_t size) {
            std::filesystem::create_directories(base + "/" + name);
            return made("progress " + name, Category::projects, "progress", size, Tier::safe, base + "/" + name);
        };
        QQuickItem* bar = nullptr;
        // Every value the bar takes is checked against the model's fraction, which the percentage
        // shows, as it is taken; and at each step of the test.
        QStringList overshoots;
        const auto check = [&] {
            if (bar && bar->property("value").toDouble() > model->cleanProgress() + 1e-9)
                overshoots.append(QString("bar %1, label %2").arg(bar->property("value").toDouble()).arg(model->cleanProgress()));
        };
        QMetaObject::Connection watching;
        const auto run = [&](const std::vector<CleanItem>& items) {
            model->setCleanResults({});
            model->setReviewItems(items);
            QQuickItem* clean = nullptr;
            QTRY_VERIFY((clean = find(window, "reviewClean")) && clean->isVisible() && clean->isEnabled());
            bar = find(window, "reviewProgress");
            QVERIFY(bar);
            disconnect(watching);
            watching = connect(bar, SIGNAL(valueChanged()), this, SLOT(checkProgressBar()));
            checkBar = check;
            click(window, clean);
            QTRY_VERIFY(model->cleaning() || !model->cleanResults().empty());
            check();
        };
        run({folder("first", 500)});
        QTRY_VERIFY(!model->cleaning());
        QTRY_COMPARE(bar->property("value").toDouble(), 1.0);
        click(window, find(window, "reviewDone"));
        QTRY_VERIFY(!model->reviewItems());

        core->executor.hold = true;
        const std::vector<CleanItem> items{folder("a", 400), folder("b", 300), folder("c", 200), folder("d", 100)};
        run(items);
        // Nothing has ended: the bar stands empty, not where the last clean left it.
        QCOMPARE(model->cleanProgress(), 0.0);
        QCOMPARE(bar->property("value").toDouble(), 0.0);
        QList<QQuickItem*> spinners;
        collect(window->contentItem(), "inFlightSpinner", spinners);
        QVERIFY(!spinners.isEmpty());
        for (QQuickItem* spinner : spinners) QVERIFY(spinner->width() >= 14 && spinner->height() >= 14);
        keep(window->grabWindow(), "review-running");
        for (const CleanItem& item : items) {
            core->executor.release(item.id);
            QTRY_VERIFY(std::any_of(model->cleanResults().begin(), model->cleanResults().end(),
                                    [&](const ActionResult& result) { return result.itemID == item.id; }));
            check();
        }
        QTRY_VERIFY(!model->cleaning());
        check();
        // It settles on the figure within the spring's time.
        QTRY_VERIFY_WITH_TIMEOUT(bar->property("value").toDouble() == model->cleanProgress(), 1500);
        disconnect(watching);
        checkBar = {};
        QVERIFY2(overshoots.isEmpty(), qPrintable(overshoots.join('\n')));
        core->executor.releaseAll();
        click(window, find(window, "reviewDone"));
        QTRY_VERIFY(!model->reviewItems());
        defaults->set(SettingKeys::reduceMotion, true);
    }

    // Regression: with a 16 px font, titles and group names were cut with room to spare, at the
    // smallest window the inspector kept its whole width, and the table cut git risks.
    void namesAreWholeWhereThereIsRoom() {
        const QFont before = QGuiApplication::font();
        QFont large = before;
        large.setPixelSize(16);
        QGuiApplication::setFont(large);
        const QSize size = window->size();
        const auto rebuild = [&] {
            model->setSection(Section::home);
            model->setSection(Section::developer);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(QQuickTest::qWaitForPolish(window));
        };
        rebuild();
        QList<QQuickItem*> titles;
        collect(window->contentItem(), "itemTitle", titles);
        collect(window->contentItem(), "groupTitle", titles);
        QVERIFY(titles.size() >= 4);
        for (QQuickItem* title : titles)
            QVERIFY2(!title->property("truncated").toBool(), qPrintable(title->property("text").toString()));
        keep(window->grabWindow(), "developer-16px");

        window->resize(window->minimumSize());
        QTRY_COMPARE(window->size(), window->minimumSize());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        keep(window->grabWindow(), "developer-16px-smallest");
        QQuickItem* inspector = find(window, "inspectorColumn");
        QVERIFY(inspector);
        QTRY_COMPARE(inspector->width(), 260.0);
        QQuickItem* review = find(window, "reviewAndClean");
        QVERIFY2(review->mapToScene(QPointF(review->width(), 0)).x() <= inspector->mapToScene(QPointF(0, 0)).x(),
                 qPrintable(QString("%1 %2").arg(review->mapToScene(QPointF(review->width(), 0)).x())
                                .arg(inspector->mapToScene(QPointF(0, 0)).x())));

        // Regression: a window grown while the projects table showed left the table at its full
        // width under the inspector that came back, which kept the place it had at the smallest
        // size. Beside the table at the smallest size the inspector steps aside; grown, it sits
        // right of the table again.
        DebugBus::shared().setTab(QString("Projects"));
        QTRY_VERIFY(!inspector->isVisible());
        window->resize(1400, 900);
        QQuickItem* table = find(window, "projectsList");
        QVERIFY(table);
        QTRY_VERIFY(inspector->isVisible());
        const auto tableRight = [&] { return table->mapToScene(QPointF(table->width(), 0)).x(); };
        const auto inspectorLeft = [&] { return inspector->mapToScene(QPointF(0, 0)).x(); };
        QTRY_VERIFY2(tableRight() <= inspectorLeft() && inspectorLeft() + inspector->width() <= window->width() + 1,
                     qPrintable(QString("table ends at %1, inspector from %2").arg(tableRight()).arg(inspectorLeft())));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QList<QQuickItem*> gits;
        collect(window->contentItem(), "projectGit", gits);
        QVERIFY(!gits.isEmpty());
        for (QQuickItem* git : gits)  // once the columns have taken the room the inspector left
            QTRY_VERIFY2(!git->property("truncated").toBool(), qPrintable(git->property("text").toString()));
        keep(window->grabWindow(), "projects-16px");
        DebugBus::shared().setTab(std::nullopt);

        QGuiApplication::setFont(before);
        window->resize(size);
        rebuild();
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
