// The Developer and Cleanup lists without drawing: grouping and order, filtering, the header
// tick rules, the selection bar and its hand-off to the review sheet, the inspector's texts and
// actions, the on-device explanation on a fake model, and the projects table.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "ItemList.h"
#include "ItemsController.h"
#include "ExplainButton.h"
#include "Platform/FileManager.h"
#include "ProjectsTable.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Builds an item whose title equals its id and whose explanation is "Why " plus the id, a text the
// prompt test spells out. Without a path the item's own path stays empty, yet the delete action
// still gets a target, "/" plus the id, so pathless items carry a complete action too.
CleanItem made(const std::string& id, Category category, const std::string& group, uint64_t size, Tier tier,
               std::optional<std::string> path = std::nullopt) {
    return CleanItem::create({.id = id, .title = id, .category = category, .group = group, .path = path,
                              .size = size, .tier = tier, .explanation = "Why " + id,
                              .action = CleanAction{CleanAction::Delete{{path.value_or("/" + id)}}}});
}

// Keeps the order of the items, so a comparison with an expected list checks the sorting as well
// as the membership.
std::vector<std::string> ids(const std::vector<CleanItem>& items) {
    std::vector<std::string> result;
    for (const CleanItem& item : items) result.push_back(item.id);
    return result;
}

// The same order-keeping list as Qt strings, for comparisons against a QStringList.
QStringList qids(const std::vector<CleanItem>& items) {
    QStringList result;
    for (const CleanItem& item : items) result.append(QString::fromStdString(item.id));
    return result;
}

// Leaving out git gives a project outside any repository, shown as "No git". Leaving out the
// activity gives one that is shown as "never" and sorts as the oldest.
ProjectInfo project(const std::string& path, const std::string& name, std::optional<GitState> git = std::nullopt,
                    std::optional<Date> activity = std::nullopt) {
    return ProjectInfo{.path = path, .name = name, .newestSourceChange = activity, .git = git};
}

// A language model that answers what the test says, when the test says so.
class FakeLanguageModel final : public LanguageModel {
public:
    bool isSupported = true;
    Availability state = Availability::available;
    Reply reply{std::string("A folder of build output."), {}};
    // Closed at the start, so a request stays in flight until the test opens it. That makes the
    // working state of the explain button observable without timing.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::string seenInstructions;
    std::string seenPrompt;

    bool supported() const override { return isSupported; }
    Availability availability() const override { return state; }
    // Records what it was asked before it waits at the gate, then hands back the prepared reply. A
    // test that calls this on its own thread has to open the gate first, or it would wait here for
    // good.
    Reply respond(const std::string& instructions, const std::string& prompt) override {
        seenInstructions = instructions;
        seenPrompt = prompt;
        gate->wait();
        return reply;
    }
};

}  // namespace

// Qt Test runs init() before and cleanup() after each test slot, so a test starts with its own
// core, defaults and model. The controllers and table models under test take no model as an
// argument; they work on the shared AppModel that init() installs, which is why a test can change
// the model and then read the result from a controller.
class AppItemListTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    // Declared before the model, which is built on a reference to it. Members are destroyed in
    // reverse order, so the defaults outlive the model.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;

    // A fresh central model holding a report of these items and projects.
    void useReport(std::vector<CleanItem> items, std::vector<ProjectInfo> projects = {}) {
        ScanReport report;
        report.items = std::move(items);
        report.projects = std::move(projects);
        model->setReport(report);
    }

private slots:
    // The order matters: the model needs the core's services and the defaults, the features are
    // registered on the finished model, and it becomes the shared one last, before a test creates
    // its first controller.
    void init() {
        failOnEveryWarning();
        core = std::make_unique<FakeCore>();
        defaults = std::make_unique<UserDefaults>(environment->home() + "/.config/Quillmar/defaults.json");
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        AppModel::setShared(model.get());
    }

    void cleanup() {
        // The gates open before the wait below, since a pool job still held at one would never
        // finish and waitForDone() would hang.
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        // Results that the finished jobs queued for this thread are delivered here, while the
        // model they concern still exists.
        QCoreApplication::processEvents();
        // Cleared before the model is destroyed, so the shared pointer never refers to a dead
        // object.
        AppModel::setShared(nullptr);
        model.reset();
        // The language model and the desktop handler are process-wide replacements. Left in place,
        // they would leak into the next test, and the handler captures locals of a test that has
        // already returned.
        LanguageModel::setSharedForTesting(nullptr);
        FileManager::setDesktopForTesting({});
    }

    void sectionsFollowCategoryOrderSizeAndGroups() {
        const std::vector<CleanItem> pool = {
            made("cache-a", Category::packageCaches, "npm", 10, Tier::safe),
            made("mods-small", Category::projects, "site", 5, Tier::safe),
            made("cache-b", Category::packageCaches, "npm", 30, Tier::review),
            made("mods-big", Category::projects, "app", 50, Tier::safe),
            made("equal-1", Category::projects, "site", 5, Tier::careful),
            made("pip", Category::packageCaches, "pip", 35, Tier::safe),
        };
        // The pool mixes the two categories and has three items in each, so grouping, size order
        // and tie order are all visible in one build.
        const auto sections = ItemList::build(pool);
        QCOMPARE(sections.size(), size_t(2));
        // Projects come before Package caches, whatever the pool's order.
        QCOMPARE(sections[0].category, Category::projects);
        // Largest first; equal sizes keep pool order.
        QCOMPARE(ids(sections[0].items), (std::vector<std::string>{"mods-big", "mods-small", "equal-1"}));
        // Groups are ordered by their total: "app" has 50 bytes, "site" has 5 + 5 = 10, so "app"
        // leads.
        QCOMPARE(sections[0].groups.size(), size_t(2));
        QCOMPARE(sections[0].groups[0].name, std::string("app"));
        // A group's id is the category's display name, a slash and the group name. The same form
        // is what toggleGroup() takes, so a change to it breaks the open and closed state of the
        // list too.
        QCOMPARE(sections[0].groups[1].id, std::string("Project build output/site"));
        QCOMPARE(ids(sections[0].groups[1].items), (std::vector<std::string>{"mods-small", "equal-1"}));
        QCOMPARE(sections[0].groups[1].size, uint64_t(10));
        // The map holds only tiers that occur in the group: Review is absent rather than present
        // with a count of 0.
        QCOMPARE(sections[0].groups[1].tierCounts, (std::map<Tier, int>{{Tier::safe, 1}, {Tier::careful, 1}}));
        // npm holds 40 bytes over pip's 35, so it leads although pip's item is larger.
        QCOMPARE(sections[1].groups[0].id, std::string("Package caches/npm"));
        // 10 + 30 for npm and 35 for pip.
        QCOMPARE(sections[1].size, uint64_t(75));
        QVERIFY(ItemList::build({}).empty());
    }

    void sectionSizesCountNestedItemsOnce() {
        // The inner path lies below the outer one, so deleting the outer folder already frees the
        // inner 40 bytes. The total is therefore 100, not 140, for the section and the group
        // alike.
        const auto sections = ItemList::build({made("outer", Category::projects, "p", 100, Tier::safe, "/h/p/node_modules"),
                                               made("inner", Category::projects, "p", 40, Tier::safe, "/h/p/node_modules/x")});
        QCOMPARE(sections[0].size, uint64_t(100));
        QCOMPARE(sections[0].groups[0].size, uint64_t(100));
    }

    void filterMatchesTitleGroupAndPathAsTyped() {
        const std::vector<CleanItem> pool = {
            made("Node modules", Category::projects, "site", 10, Tier::safe, "/home/me/site/node_modules"),
            made("pip", Category::packageCaches, "Python caches", 10, Tier::review, "/home/me/.cache/pip"),
            made("docker", Category::docker, "images", 10, Tier::careful),
        };
        struct Case {
            std::string search;
            std::optional<Tier> tier;
            std::vector<std::string> expected;
        };
        // Tier and text must both match, as "node" with Review shows: the title fits but the item
        // is Safe. The single space finds "Node modules" by its title and "pip" by its group
        // "Python caches". It does not find "docker", although that item's explanation "Why
        // docker" has a space, so explanations are not searched.
        const std::vector<Case> cases = {
            {"", std::nullopt, {"Node modules", "pip", "docker"}},
            {"NODE", std::nullopt, {"Node modules"}},            // case is ignored
            {"python", std::nullopt, {"pip"}},                    // the group counts
            {"/home/me/site", std::nullopt, {"Node modules"}},    // the path counts
            {"images", std::nullopt, {"docker"}},
            {" ", std::nullopt, {"Node modules", "pip"}},         // a space is searched as typed
            {"pip ", std::nullopt, {}},                           // trailing spaces are not trimmed
            {"", Tier::review, {"pip"}},
            {"node", Tier::review, {}},
            {"zzz", std::nullopt, {}},
        };
        for (const Case& c : cases)
            QVERIFY2(ids(ItemList::filtered(pool, c.tier, c.search)) == c.expected, c.search.c_str());
        // With a search text the message quotes it in curly quotes; with an empty one it speaks of
        // the filter, since there is nothing to quote.
        QCOMPARE(ItemList::nothingMatchesText("zzz"), std::string("No items match \u201czzz\u201d."));
        QCOMPARE(ItemList::nothingMatchesText(""), std::string("No items match this filter."));
    }

    void headerRulesTickAllButCarefulAndClearWhenAnyIsTicked() {
        const CleanItem safe = made("s", Category::projects, "g", 1, Tier::safe);
        const CleanItem review = made("r", Category::projects, "g", 1, Tier::review);
        const CleanItem careful = made("c", Category::projects, "g", 1, Tier::careful);
        // The state is what the header box shows, while changed and tick describe what a click
        // would do: which items are touched, and whether they become ticked or unticked.
        struct Case {
            const char* name;
            std::vector<CleanItem> items;
            std::unordered_set<std::string> selected;
            ItemList::Tick state;
            std::vector<std::string> changed;
            bool tick;
        };
        // The state is measured over all items of the header, Careful ones included. With only "c"
        // ticked out of three it is mixed, and the click returns all three with tick false. From
        // an empty state the click leaves "c" out, so a Careful item is ticked only by its own
        // box.
        const std::vector<Case> cases = {
            {"empty header ticks Safe and Review", {safe, review, careful}, {}, ItemList::Tick::off, {"s", "r"}, true},
            {"all Careful ticks nothing", {careful}, {}, ItemList::Tick::off, {}, true},
            {"partly ticked unticks all", {safe, review, careful}, {"c"}, ItemList::Tick::mixed, {"s", "r", "c"}, false},
            {"fully ticked unticks all", {safe, careful}, {"s", "c"}, ItemList::Tick::on, {"s", "c"}, false},
            {"ticks elsewhere do not count", {safe}, {"other"}, ItemList::Tick::off, {"s"}, true},
        };
        for (const Case& c : cases) {
            QVERIFY2(ItemList::headerTick(c.items, c.selected) == c.state, c.name);
            // headerClick() only reports the change and applies nothing, so the rule can be
            // checked here without a model.
            const auto change = ItemList::headerClick(c.items, c.selected);
            QVERIFY2(ids(change.items) == c.changed && change.tick == c.tick, c.name);
        }
    }

    void listLinesGroupOpenAndTick() {
        // "site" totals 70 bytes against 10 for "other", which fixes the row numbers used below:
        // header at 0, the "site" group at 1, "alone" at 2 while the group is closed.
        useReport({made("big", Category::projects, "site", 50, Tier::safe),
                   made("small", Category::projects, "site", 20, Tier::careful),
                   made("alone", Category::projects, "other", 10, Tier::review)});
        ItemsController controller;
        ItemRowsModel* rows = controller.rows();
        // Reads the rows anew at every call, so the same helper shows the list before and after a
        // toggle or a search.
        auto kinds = [&] {
            QStringList result;
            for (int row = 0; row < rows->rowCount(); ++row)
                result.append(rows->data(rows->index(row), ItemRowsModel::kindRole).toString());
            return result;
        };
        // The header, the closed group of two, and the group of one as its item alone.
        QCOMPARE(kinds(), (QStringList{"header", "group", "item"}));
        QCOMPARE(rows->data(rows->index(2), ItemRowsModel::itemIdRole).toString(), QString("alone"));
        QCOMPARE(rows->data(rows->index(1), ItemRowsModel::countTextRole).toString(), QString("2 items"));
        // Opening the group puts "big" at row 2 and "small" at row 3, and moves "alone" down to
        // row 4. The later clicks on row 3 depend on this.
        controller.toggleGroup("Project build output/site");
        QCOMPARE(kinds(), (QStringList{"header", "group", "item", "item", "item"}));
        // The group stays open across filter changes while the screen lives.
        controller.setSearch("s");
        // The search "s" matches both "site" items through their group name and drops "alone", so
        // the rows really change before the empty search brings them back.
        controller.setSearch("");
        QCOMPARE(kinds(), (QStringList{"header", "group", "item", "item", "item"}));

        // A group's box with nothing ticked ticks its items but the Careful one.
        model->setSelected(model->developerItems(), false);
        // Row 1 is the group line. "small" is Careful and stays unticked, so one of two in the
        // group and one of three in the section are ticked, and both boxes read mixed.
        controller.tick(1);
        QCOMPARE(model->selected(), (std::unordered_set<std::string>{"big"}));
        QCOMPARE(rows->data(rows->index(1), ItemRowsModel::tickRole).toString(), QString("mixed"));
        QCOMPARE(rows->data(rows->index(0), ItemRowsModel::tickRole).toString(), QString("mixed"));
        // Row 0 is the header. Its box is mixed, and a click on a mixed box clears instead of
        // completing the selection.
        controller.tick(0);
        QVERIFY(model->selected().empty());
        // An item's box toggles it and leaves the highlight alone; a click on the row highlights.
        controller.tick(3);
        // "small" is Careful, but its own box ticks it all the same; the exception for Careful
        // belongs to header and group boxes.
        QCOMPARE(model->selected(), (std::unordered_set<std::string>{"small"}));
        QVERIFY(!model->inspected());
        controller.highlight(3);
        QCOMPARE(model->inspected(), std::optional<std::string>("small"));
        controller.highlight(1);  // group lines never become the highlighted row
        QCOMPARE(model->inspected(), std::optional<std::string>("small"));
        QVERIFY(rows->data(rows->index(3), ItemRowsModel::highlightedRole).toBool());
    }

    void screenStatesChipsAndTexts() {
        ItemsController controller;
        // No report has been set yet, which is the "empty" state with an invitation to scan. It
        // differs from "nothing", where a report exists but has no item to show.
        QCOMPARE(controller.screenState(), QString("empty"));
        QCOMPARE(controller.emptyTitle(), QString("Find rebuildable space"));
        QCOMPARE(controller.subtitle(), QString());
        controller.setKind("system");
        QCOMPARE(controller.title(), QString("Cleanup"));
        QCOMPARE(controller.emptyTitle(), QString("Find junk"));
        QVERIFY(!controller.hasProjectsSwitch());

        // A report without items of this kind: "All" with 0 and nothing to show, said as such
        // rather than blamed on a filter that is not set.
        useReport({made("dev", Category::projects, "p", 10, Tier::safe)});
        QCOMPARE(controller.screenState(), QString("nothing"));
        QCOMPARE(controller.nothingTitle(), QString("All clean here"));
        QVERIFY(!controller.nothingText().contains("filter"));
        // A tier gets a chip only when the pool has items of that tier, so just "All" is left.
        QCOMPARE(controller.chips().size(), 1);
        QCOMPARE(controller.chips()[0].toMap()["countText"].toString(), QString("0"));

        controller.setKind("developer");
        useReport({made("a", Category::projects, "p", 10, Tier::safe), made("b", Category::projects, "p", 10, Tier::careful)});
        QCOMPARE(controller.screenState(), QString("list"));
        // The two items have no paths that could nest, so both count: 10 + 10. The Careful item is
        // part of the reclaimable sum.
        QCOMPARE(controller.subtitle(), QString("20 bytes reclaimable"));
        QStringList labels;
        for (const QVariant& chip : controller.chips()) labels.append(chip.toMap()["label"].toString());
        // No "Review" chip, because neither item has that tier.
        QCOMPARE(labels, (QStringList{"All", "Safe", "Careful"}));
        controller.setSearch("zzz");
        QCOMPARE(controller.screenState(), QString("nothing"));
        QCOMPARE(controller.nothingText(), QString("No items match \u201czzz\u201d."));
        controller.setSearch("");

        // Regression: the Careful filter outlived the last Careful item with no chip left to
        // undo it, and the list said "No items match this filter". All shows again instead.
        controller.chooseTier(static_cast<int>(Tier::careful));
        QCOMPARE(controller.tierFilter(), 2);
        useReport({made("a", Category::projects, "p", 10, Tier::safe)});
        // -1 stands for no tier filter. The controller falls back to it by itself when the new
        // report arrives, without a call from the test.
        QCOMPARE(controller.tierFilter(), -1);
        QCOMPARE(controller.chips().size(), 2);
        QVERIFY(controller.chips()[0].toMap()["selected"].toBool());
        QCOMPARE(controller.screenState(), QString("list"));

        controller.setShowProjects(true);
        // The switch alone decides this state: the current report was set without any projects.
        QCOMPARE(controller.screenState(), QString("projects"));
        // The gate is opened first so that the scan can run to its end. The checks right after
        // scan() still expect "scanning", which now takes precedence over the projects view; the
        // end of the scan shows up when QTRY_VERIFY lets the event loop run.
        core->scanGate.open();
        bool done = false;
        model->scan([&] { done = true; });
        QCOMPARE(controller.screenState(), QString("scanning"));
        QVERIFY(!controller.barVisible());
        QVERIFY(!controller.scanEnabled());
        QTRY_VERIFY(done);
    }

    void selectionBarActsOnItsOwnPoolOnly() {
        useReport({made("dev-safe", Category::projects, "p", 30, Tier::safe, "/h/p/build"),
                   made("dev-review", Category::packageCaches, "npm", 20, Tier::review, "/h/.npm"),
                   made("dev-nested", Category::projects, "p", 5, Tier::safe, "/h/p/build/cache"),
                   made("sys-safe", Category::systemJunk, "junk", 7, Tier::safe, "/h/.cache/x")});
        ItemsController controller;
        // Ticks one item outside the developer pool as a witness: "sys-safe" has to survive every
        // action of the developer bar below.
        model->setSelected(model->systemItems(), true);
        model->setSelected({model->developerItems()[1]}, true);

        // Sets the developer ticks to exactly the Safe items, so "dev-review", ticked just above,
        // is dropped, while the system tick stays.
        controller.selectSafe();
        QCOMPARE(model->selected(), (std::unordered_set<std::string>{"dev-safe", "dev-nested", "sys-safe"}));
        // Two ticked, the nested one counted once in the size.
        QCOMPARE(controller.selectedCountText(), QString("2 selected"));
        // "dev-nested" lies inside "/h/p/build", so its 5 bytes are already part of the 30. The 7
        // bytes of the ticked "sys-safe" belong to the other pool and are left out of both texts.
        QCOMPARE(controller.selectedSizeText(), QString("30 bytes"));

        // Review & Clean hands the ticked pool items over in pool order, results emptied first.
        model->setSelected({model->developerItems()[1]}, true);
        // A leftover result makes the emptying visible; with an empty list the check below would
        // prove nothing.
        model->setCleanResults({ActionResult{}});
        QStringList order;
        // Connected after the results were filled, so the list records only the signals that
        // reviewAndClean() causes. Their order is part of the contract: whoever reacts to the
        // review items must already find the old results gone.
        connect(model.get(), &AppModel::cleanResultsChanged, this, [&] { order.append("results"); });
        connect(model.get(), &AppModel::reviewItemsChanged, this, [&] { order.append("review"); });
        controller.reviewAndClean();
        QCOMPARE(order, (QStringList{"results", "review"}));
        QVERIFY(model->cleanResults().empty());
        QCOMPARE(qids(*model->reviewItems()), (QStringList{"dev-safe", "dev-review", "dev-nested"}));

        // Hidden by a filter, still counted and handed over.
        model->setReviewItems(std::nullopt);
        // "zzz" matches no row, yet the three ticks remain. The bar works from the ticks in the
        // pool, not from the visible rows.
        controller.setSearch("zzz");
        controller.reviewAndClean();
        QCOMPARE(model->reviewItems()->size(), size_t(3));

        controller.clear();
        QCOMPARE(model->selected(), (std::unordered_set<std::string>{"sys-safe"}));
        QCOMPARE(controller.selectedCountText(), QString("0 selected"));
        // Zero has its own wording and is not written as "0 bytes".
        QCOMPARE(controller.selectedSizeText(), QString("Zero KB"));
        QVERIFY(!controller.hasTicked());
        model->setReviewItems(std::nullopt);
        // "sys-safe" is still ticked in the model, but nothing in this pool is. The hand-over is
        // then skipped, and the review items stay unset rather than becoming an empty list.
        controller.reviewAndClean();
        QVERIFY(!model->reviewItems());
    }

    void inspectorFollowsTheItemsRealAction() {
        CleanItem trashed = made("old", Category::trash, "t", 10, Tier::careful, "/h/old");
        // Replaces the delete action that made() gives, so the text can only come from the action
        // itself and not from the category or tier.
        trashed.action = CleanAction{CleanAction::Trash{{"/h/old"}}};
        CleanItem command = made("brew", Category::packageCaches, "brew", 10, Tier::safe);
        command.action = CleanAction{CleanAction::Command{"brew", {"cleanup", "-s"}, std::nullopt}};
        command.rebuild = "brew install";
        command.path.reset();
        CleanItem deleted = made("mods", Category::projects, "p", 10, Tier::safe,
                                 environment->home() + "/site/node_modules");
        deleted.rebuild = "npm install";
        deleted.warnings = {"One", "Two"};
        useReport({trashed, command, deleted});
        ItemsController controller;
        QVERIFY(!controller.hasInspected());

        struct Case {
            std::string id;
            bool developer;
            QString whatHappens;
        };
        for (const Case& c : std::vector<Case>{{"old", false, "Moved to the Trash."},
                                               {"brew", true, "brew cleanup -s"},
                                               {"mods", true, "Delete"}}) {
            // The kind is set before the inspected id because the inspector looks the id up in the
            // pool of the current kind: "old" is a Trash item and is found only under "system".
            controller.setKind(c.developer ? "developer" : "system");
            model->setInspected(c.id);
            QVERIFY(controller.hasInspected());
            // A command is shown as its program and arguments joined by spaces, and a plain
            // deletion as "Delete".
            QCOMPARE(controller.inspector()["whatHappens"].toString(), c.whatHappens);
        }
        // Reads the state left by the last round of the loop, the "mods" item under the developer
        // kind. Reordering the cases would change what is checked here.
        const QVariantMap info = controller.inspector();
        QCOMPARE(info["tierMeaning"].toString(), QString("Rebuilt automatically or never needed again."));
        // The home folder is shortened to "~" for display; the reveal check below gets the full
        // path.
        QCOMPARE(info["location"].toString(), QString("~/site/node_modules"));
        QCOMPARE(info["warnings"].toStringList(), (QStringList{"One", "Two"}));

        // Copy puts the rebuild command on the clipboard, replacing what was there.
        QGuiApplication::clipboard()->setText("something else");
        controller.copyRebuild("mods");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("npm install"));

        std::vector<std::string> revealed;
        // Stands in for the desktop's file manager: it records the path and reports success in
        // showing the item, so no window opens.
        FileManager::setDesktopForTesting([&](const std::string& path) {
            revealed.push_back(path);
            return FileManager::Way::showItems;
        });
        controller.reveal("mods");
        controller.reveal("brew");  // no path: nothing to show
        QCOMPARE(revealed, (std::vector<std::string>{environment->home() + "/site/node_modules"}));
        QVERIFY(!controller.hasPath("brew"));
        QVERIFY(controller.hasRebuild("brew"));

        // Hands over this one item directly, by its id, without a tick being set for it first.
        controller.cleanOnly("mods");
        QCOMPARE(qids(*model->reviewItems()), QStringList{"mods"});

        // An item of the other kind is not in this pool: the placeholder shows.
        model->setInspected("old");
        QVERIFY(!controller.hasInspected());
    }

    void explainerPromptAndFixedAnswers() {
        CleanItem item = made("Node modules", Category::projects, "site", 2'000'000, Tier::safe,
                              environment->home() + "/site/node_modules");
        // Sizes use decimal units, so 2,000,000 bytes read "2 MB", and the home folder is
        // shortened to "~" here as well. The note is the explanation made() writes.
        QCOMPARE(Explainer::prompt(item), std::string("Name: Node modules\nPath: ~/site/node_modules\nKind: Project build output\n"
                                                      "Size: 2 MB\nQuillmar's note: Why Node modules"));
        item.path.reset();
        // A missing path is spelled out as "none", so the line stays in the prompt instead of
        // disappearing.
        QVERIFY(Explainer::prompt(item).find("\nPath: none\n") != std::string::npos);

        struct Case {
            bool supported;
            LanguageModel::Availability state;
            LanguageModel::Reply reply;
            std::string expected;
        };
        using A = LanguageModel::Availability;
        // Support is decided before availability: the first case is available but unsupported and
        // gets the unsupported text. In the next four the availability picks the text, and the
        // reply plays no part. Only then does the reply count: an error is quoted, a reply of
        // nothing but whitespace counts as none, and line breaks around an answer are trimmed.
        const std::vector<Case> cases = {
            {false, A::available, {}, "Explanations need macOS 26 with Apple Intelligence."},
            {true, A::deviceNotEligible, {}, "This computer doesn't support Apple Intelligence, so on-device explanations aren't available."},
            {true, A::intelligenceNotEnabled, {}, "Turn on Apple Intelligence in System Settings to get explanations here."},
            {true, A::modelNotReady, {}, "Apple Intelligence is still downloading its model. Try again in a little while."},
            {true, A::otherReason, {}, "Apple Intelligence isn't available right now."},
            {true, A::available, {std::nullopt, "The model stopped."}, "Couldn't get an explanation: The model stopped."},
            {true, A::available, {std::string(" \n\t\n"), {}}, "No explanation came back. Try again."},
            {true, A::available, {std::string("\n\nIt is a cache.\n\n"), {}}, "It is a cache."},
        };
        for (const Case& c : cases) {
            FakeLanguageModel fake;
            // explain() asks the model on this thread, so the gate has to be open before the call.
            fake.gate->open();
            fake.isSupported = c.supported;
            fake.state = c.state;
            fake.reply = c.reply;
            QCOMPARE(Explainer::explain(item, fake), c.expected);
        }
        // A separate run with the default reply, to check what reaches the model: the fixed
        // instructions and the item's prompt, each as its own argument.
        FakeLanguageModel fake;
        fake.gate->open();
        Explainer::explain(item, fake);
        QCOMPARE(fake.seenInstructions, std::string(Explainer::instructions));
        QCOMPARE(fake.seenPrompt, Explainer::prompt(item));
    }

    void explainButtonStatesAndTheStaleAnswerIsDropped() {
        useReport({made("first", Category::projects, "p", 10, Tier::safe), made("second", Category::projects, "p", 5, Tier::safe)});
        {
            // Lives in its own block, so it is gone before the fake is installed and sees only the
            // system's real state.
            ExplainController hidden;
            QVERIFY(!hidden.supported());  // this system has no on-device model
        }
        auto fake = std::make_shared<FakeLanguageModel>();
        // Set before the button is created, which then reports support.
        LanguageModel::setSharedForTesting(fake);
        ExplainController button;
        button.setItemId("first");
        QVERIFY(button.supported());
        QCOMPARE(button.buttonText(), QString("Explain with Apple Intelligence"));
        // The fake's gate is still closed, so the request cannot finish and the working state
        // holds for the checks that follow.
        button.ask();
        QVERIFY(button.working());
        QCOMPARE(button.buttonText(), QString("Thinking\u2026"));
        button.ask();  // a second click while working does nothing
        fake->gate->open();
        // The answer arrives from the background through the event loop, so the check keeps
        // processing events until it is there.
        QTRY_VERIFY(button.hasAnswer());
        QVERIFY(!button.working());
        QCOMPARE(button.answer(), QString("A folder of build output."));

        // Another item brings the button back.
        button.setItemId("second");
        QVERIFY(!button.hasAnswer());
        QCOMPARE(button.buttonText(), QString("Explain with Apple Intelligence"));

        // An answer about an item that is no longer shown never fills the box.
        auto slow = std::make_shared<FakeLanguageModel>();
        LanguageModel::setSharedForTesting(slow);
        button.ask();
        QVERIFY(button.working());
        // Switching the item ends the working state immediately, although the request for "second"
        // is still waiting at the gate.
        button.setItemId("first");
        QVERIFY(!button.working());
        slow->gate->open();
        // Lets the late answer arrive before the check. Without this step the box could be empty
        // merely because the answer was still on its way.
        takeBackgroundResults();
        QVERIFY(!button.hasAnswer());
    }

    void projectsOwnItemsUpToASlash() {
        const std::vector<ProjectInfo> projects = {project("/p", "p"), project("/p/sub", "sub"), project("/q", "q")};
        struct Case {
            std::string path;
            std::string owner;
        };
        // A project owns a path that equals its own or continues it after a slash, and the longest
        // such project wins. "/p/sub/target" fits both "/p" and "/p/sub", so the longer one takes
        // it; "/pq/build" fits neither "/p" nor "/q" and yields an empty owner.
        const std::vector<Case> cases = {
            {"/p", "/p"},                       // the project folder itself
            {"/p/node_modules", "/p"},
            {"/p/sub/target", "/p/sub"},        // the deepest project wins
            {"/p/subway/target", "/p"},         // "/p/sub" needs the slash after it
            {"/pq/build", ""},
            {"", ""},                           // no path, no project
        };
        for (const Case& c : cases) QVERIFY2(ProjectsTable::owner(c.path, projects) == c.owner, c.path.c_str());
        // Equally long paths: the first in report order.
        QCOMPARE(ProjectsTable::owner("/p/x", {project("/p", "first"), project("/p", "second")}), std::string("/p"));
    }

    void projectRowsKeepReclaimableOrGitProjects() {
        // Without a report there are no projects to attach items to, so even a matching item gives
        // no row.
        QVERIFY(ProjectsTable::rows(std::nullopt, {made("x", Category::projects, "p", 1, Tier::safe, "/a/x")}).empty());
        ScanReport report;
        // The four projects cover the cases: "a" has findings but no git, "b" has git but no
        // findings, "c" has neither, and "d" has both.
        report.projects = {project("/a", "a"), project("/b", "b", GitState{.hasUpstream = true}), project("/c", "c"),
                           project("/d", "d", GitState{.dirtyFiles = 2, .hasUpstream = true})};
        const std::vector<CleanItem> items = {
            made("a-out", Category::projects, "a", 10, Tier::safe, "/a/build"),
            made("a-in", Category::projects, "a", 4, Tier::safe, "/a/build/x"),
            made("a-cache", Category::packageCaches, "npm", 99, Tier::safe, "/a/.npm"),  // not a project category
            made("d-git", Category::git, "d", 3, Tier::review, "/d/.git/worktrees/w"),
            made("nowhere", Category::projects, "z", 7, Tier::safe),
        };
        const auto rows = ProjectsTable::rows(report, items);
        QStringList names;
        for (const auto& row : rows) names.append(QString::fromStdString(row.info.name));
        // c has neither findings nor git; b is a clean repository with nothing to give.
        QCOMPARE(names, (QStringList{"a", "b", "d"}));
        // "a-in" lies inside "/a/build", so the sum is 10 and not 14, and the 99 bytes of the
        // package cache are left out although its path is inside the project. Both build items are
        // still listed in the row.
        QCOMPARE(rows[0].reclaimable, uint64_t(10));
        QCOMPARE(ids(rows[0].items), (std::vector<std::string>{"a-out", "a-in"}));
        QCOMPARE(rows[1].gitText(), std::string("Clean"));
        QCOMPARE(rows[0].gitText(), std::string("No git"));
        QCOMPARE(rows[2].gitText(), std::string("2 uncommitted changes"));
        // Git findings are not build output.
        QVERIFY(ProjectsTable::buildOutput(rows[2]).empty());
        QCOMPARE(ids(ProjectsTable::buildOutput(rows[0])), (std::vector<std::string>{"a-out", "a-in"}));
    }

    void projectRowsSortByColumn() {
        // Taken once, so the activity times differ by exactly the hours given below.
        const Date now = std::chrono::system_clock::now();
        std::vector<ProjectsTable::Row> rows;
        // Each row gets its reclaimable size directly instead of through items, so sorting is
        // tested apart from the way rows are built.
        auto add = [&](const std::string& name, uint64_t size, std::optional<Date> activity) {
            rows.push_back({.info = project("/" + name, name, GitState{}, activity), .reclaimable = size});
        };
        add("proj10", 5, now);
        add("Proj2", 5, std::nullopt);
        add("alpha", 9, now - std::chrono::hours(48));
        add("proj1", 1, now - std::chrono::hours(1));
        using C = ProjectsTable::Column;
        auto namesAfter = [&](std::vector<ProjectsTable::SortKey> keys) {
            // Sorts a copy, so each check starts from the order in which the rows were added. Ties
            // such as "proj10" and "Proj2", both 5 bytes, can then be judged against that order.
            auto sorted = rows;
            ProjectsTable::sort(sorted, keys);
            QStringList names;
            for (const auto& row : sorted) names.append(QString::fromStdString(row.info.name));
            return names;
        };
        // Largest first at the start; equal sizes keep report order.
        QCOMPARE(namesAfter({{C::reclaimable, false}}), (QStringList{"alpha", "proj10", "Proj2", "proj1"}));
        // Natural order, case ignored.
        QCOMPARE(namesAfter({{C::project, true}}), (QStringList{"alpha", "proj1", "Proj2", "proj10"}));
        // Without activity a project is the oldest.
        QCOMPARE(namesAfter({{C::lastActivity, true}}), (QStringList{"Proj2", "alpha", "proj1", "proj10"}));

        // A click makes a column the first key, a second click flips it; others stay behind.
        auto keys = ProjectsTable::clicked({{C::reclaimable, false}}, C::project);
        // The new key goes in front and the old one stays as the tie-breaker: project ascending,
        // then reclaimable descending.
        QCOMPARE(keys.size(), size_t(2));
        QVERIFY(keys[0].column == C::project && keys[0].ascending);
        keys = ProjectsTable::clicked(keys, C::project);
        QVERIFY(keys[0].column == C::project && !keys[0].ascending);
        // Stack is not a sortable column: a click on it leaves both the number of keys and the
        // leading key as they were.
        QCOMPARE(ProjectsTable::clicked(keys, C::stack).size(), keys.size());
        QVERIFY(ProjectsTable::clicked(keys, C::stack)[0].column == C::project);
    }

    void projectsTableHandsOverBuildOutput() {
        ScanReport report;
        report.projects = {project("/w/site", "site"), project("/w/lib", "lib", GitState{.hasUpstream = true})};
        report.items = {made("site-out", Category::projects, "site", 10, Tier::safe, "/w/site/dist"),
                        made("lib-git", Category::git, "lib", 5, Tier::review, "/w/lib/.git/x")};
        model->setReport(report);
        ProjectsTableModel table;
        QCOMPARE(table.count(), 2);
        // The table starts sorted by reclaimable size, largest first, so "site" with 10 bytes
        // stands above "lib" with 5.
        QCOMPARE(table.data(table.index(0), ProjectsTableModel::nameRole).toString(), QString("site"));
        QCOMPARE(table.data(table.index(0), ProjectsTableModel::lastRole).toString(), QString("never"));
        // No known activity counts as dormant, in line with the "never" shown for the same row.
        QVERIFY(table.data(table.index(0), ProjectsTableModel::dormantRole).toBool());
        // The only finding of "lib" is a git item, which is not build output, so there is nothing
        // to clean even though the row shows reclaimable space.
        QVERIFY(!table.canClean("/w/lib"));
        QVERIFY(!table.hasRow("/w/none"));

        std::vector<std::string> revealed;
        FileManager::setDesktopForTesting([&](const std::string& path) {
            revealed.push_back(path);
            return FileManager::Way::openFolder;
        });
        table.reveal("/w/lib");
        // A path without a row is ignored, so the handler is called once.
        table.reveal("/w/none");
        QCOMPARE(revealed, std::vector<std::string>{"/w/lib"});

        // As with the selection bar, old results are put in place first, to show that handing over
        // build output empties them.
        model->setCleanResults({ActionResult{}});
        table.cleanBuildOutput("/w/site");
        QVERIFY(model->cleanResults().empty());
        QCOMPARE(qids(*model->reviewItems()), QStringList{"site-out"});

        // Columns are addressed by their header text. A newly chosen Project column starts
        // ascending, which moves "lib" above "site".
        table.sortBy("Project");
        QCOMPARE(table.sortColumn(), QString("Project"));
        QVERIFY(table.sortAscending());
        QCOMPARE(table.data(table.index(0), ProjectsTableModel::nameRole).toString(), QString("lib"));
        // Clicking the unsortable Stack column keeps Project as the sort column.
        table.sortBy("Stack");
        QCOMPARE(table.sortColumn(), QString("Project"));

        // The table follows the shared model by itself: dropping the report empties it without
        // creating a new table.
        model->setReport(std::nullopt);
        QCOMPARE(table.count(), 0);
    }
};

// The include after this line is needed because the Q_OBJECT class is defined in a source file and
// not in a header, so its generated meta-object code has to be compiled together with it.
QUILLMAR_APP_TEST_MAIN(AppItemListTests)
#include "AppItemListTests.moc"
