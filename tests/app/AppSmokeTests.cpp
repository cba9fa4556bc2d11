// Every view of the app, built offscreen with the software renderer: each QML file loads, the
// main window shows every section, and not one QML warning or error appears along the way.
#include <QAccessible>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "ActivityLog.h"
#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "CloudController.h"
#include "ClutterController.h"
#include "DiskSpace.h"
#include "FakeCore.h"
#include "Format.h"
#include "PerformanceController.h"
#include "Platform/Trash.h"
#include "PrivacyController.h"
#include "ProtectionModel.h"
#include "ProtectionOverviewController.h"
#include "ProtectionScreen.h"
#include "QuarantineController.h"
#include "ScanResultsController.h"
#include "StartupItemsController.h"
#include "QuillmarApp.h"
#include "ShellController.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// The title goes over with its explicit length, so the conversion doesn't rely on a terminating
// zero.
QString titleOf(Section section) { return QString::fromUtf8(section.title().data(), section.title().size()); }

// Every warning, critical or fatal message of Qt and QML lands here.
QMutex messagesLock;
// Guarded by messagesLock, because Qt calls the message handler on whichever thread logs, and pool
// threads and render code log too. Read it through takeMessages, not directly.
QStringList messages;
QtMessageHandler previousHandler = nullptr;

// Filters by type first, then lets one exact text pass; a message that merely contains that text
// is still collected. Whatever the type, the message then goes on to the handler that was there
// before, so the usual output stays complete. The lock ends with the inner block, before that
// call, so a handler that logs in turn can't block on it.
void collectMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && text != QLatin1String(qtPausedAnimationWarning)) {
        QMutexLocker lock(&messagesLock);
        messages.append(text);
    }
    if (previousHandler) previousHandler(type, context, text);
}

// Copies and clears under one lock, so a message from another thread lands either in this batch or
// in the next, never between them. Taking is destructive: what a test takes itself, cleanup no
// longer sees.
QStringList takeMessages() {
    QMutexLocker lock(&messagesLock);
    QStringList taken = messages;
    messages.clear();
    return taken;
}


// The first item below `root`, in drawing order, with that object name.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // Depth first, with the parent tested before its children, so an outer item wins over an inner
    // one of the same name. Visibility plays no part: a hidden item is returned too, and callers
    // that need it on screen check that themselves.
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// One node of the accessible tree, as a screen reader sees it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    QString description;
    QStringList actions;
    // Not owned here: Qt keeps the interface while its object lives. The other fields are a
    // snapshot from the moment of the walk, so after the interface changes, take a new tree before
    // checking names or descriptions.
    QAccessibleInterface* node;
};

// The visible part of the accessible tree below `root`, depth first.
void walk(QAccessibleInterface* root, std::vector<AccessibleNode>& nodes, int depth = 0) {
    // An invisible node ends the walk for its whole subtree, so a visible child of a hidden parent
    // is not listed. The depth limit bounds the recursion: the root counts as 0 and nodes deeper
    // than 80 are left out.
    if (!root || !root->isValid() || depth > 80 || root->state().invisible) return;
    QStringList actions;
    if (QAccessibleActionInterface* action = root->actionInterface()) actions = action->actionNames();
    // Taking the focus is no use of its own.
    actions.removeAll(QAccessibleActionInterface::setFocusAction());
    // The parent is stored before its children, which fixes the order findNode searches in.
    nodes.push_back({root->role(), root->text(QAccessible::Name), root->text(QAccessible::Description), actions, root});
    for (int i = 0; i < root->childCount(); ++i) walk(root->child(i), nodes, depth + 1);
}

std::vector<AccessibleNode> accessibleTree(QQuickWindow* window) {
    // If the window has no accessible interface, walk returns at once and the list is empty, so a
    // findNode on it gives null and the checks of the callers fail.
    std::vector<AccessibleNode> nodes;
    walk(QAccessible::queryAccessibleInterface(window), nodes);
    return nodes;
}

// Controls a user operates: each needs a name, and all but the ones edited in place an action.
bool isControl(QAccessible::Role role) {
    // List items, menu bar titles, spin boxes and text fields are not in this set. The tests still
    // check the names of such nodes when they offer an action, and the settings check counts the
    // two field roles on its own.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
        return true;
    default:
        return false;
    }
}

// The first node of that role whose name starts with `name`.
const AccessibleNode* findNode(const std::vector<AccessibleNode>& nodes, QAccessible::Role role, const QString& name) {
    // The result points into `nodes`, so the vector must outlive it. Passing a temporary tree, as
    // in press(findNode(accessibleTree(window), ...)), works because the temporary lives until the
    // full expression ends; storing the pointer from such a call would leave it dangling. As names
    // match by their start, "/home/.cache/pip" finds "/home/.cache/pip, 800 MB".
    for (const AccessibleNode& node : nodes)
        if (node.role == role && node.name.startsWith(name)) return &node;
    return nullptr;
}

QString describe(const AccessibleNode& node);

// Presses the node, as a screen reader does.
void press(const AccessibleNode* node) {
    // The check macros return from this helper only: the test is marked as failed, but the calling
    // function goes on with its next line.
    QVERIFY(node);
    QAccessibleActionInterface* action = node->node->actionInterface();
    QVERIFY(action);
    // Asked again from the live interface instead of using the snapshot, as the actions may have
    // changed since the walk. Press is tried before toggle, so a node that offers both is pressed,
    // and one with only toggle, as a check box may be, still works.
    const QStringList names = action->actionNames();
    for (const QString& name : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
        if (names.contains(name)) {
            action->doAction(name);
            return;
        }
    }
    QFAIL(qPrintable("nothing to press on " + describe(*node)));
}

QString describe(const AccessibleNode& node) {
    // The last three values are filled in by one call, in a single pass, so a percent sign
    // followed by a digit in a name or description is kept as text and not taken for a
    // placeholder.
    return QStringLiteral("role %1 \"%2\" (%3) [%4]").arg(int(node.role)).arg(node.name, node.description, node.actions.join(", "));
}

void click(QQuickWindow* window, QQuickItem* item) {
    // Covers a failed search as well as a hidden item, so the result of findItem can be passed in
    // directly.
    QVERIFY(item && item->isVisible());
    // Clicks the middle of the item, turned into scene coordinates because the event goes to the
    // window: an item of 100 by 30 is hit at its own (50, 15), wherever its parents place it.
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}


// Rows and panes are loaded alone here: they get sample values for what their list or screen
// sets (views of a feature screen take its controller), so they draw with data.
QVariantMap sampleProperties(const QObject& view, ClutterController& clutter, CloudController& cloud) {
    // Keyed by property name and used only for views that declare a property of that name.
    // "modelData" is the nested case, for rows that read their values from a single object.
    static const QVariantMap samples{
        {"path", "/nowhere/sample.jpg"}, {"name", "sample.jpg"}, {"title", "sample.jpg"}, {"folder", "~/Pictures"},
        {"kind", "set"}, {"symbol", "doc"}, {"ago", "1 year ago"}, {"sizeText", "60 MB"}, {"detail", "2 copies"},
        {"frees", "frees 2 MB"}, {"hash", "1f"}, {"ticked", true}, {"included", true}, {"kept", false},
        {"shares", true}, {"selected", true}, {"index", 1},
        {"modelData", QVariantMap{{"path", "/nowhere/sample.jpg"}, {"name", "sample.jpg"},
                                  {"caption", "2.4 MB · 12.2 MP"}, {"marked", true}}}};
    QVariantMap properties;
    // Starting at propertyOffset skips what the base types declare, so the inherited properties of
    // an Item are neither taken for controllers nor filled with samples.
    const QMetaObject* meta = view.metaObject();
    bool ofAScreen = false;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        // The type name is searched rather than compared, because it may carry a namespace and a
        // pointer star around the class name.
        const QByteArray type = meta->property(i).typeName();
        const QString name = QString::fromLatin1(meta->property(i).name());
        if (type.contains("ClutterController")) properties[name] = QVariant::fromValue(&clutter);
        else if (type.contains("CloudController")) properties[name] = QVariant::fromValue(&cloud);
        else continue;
        ofAScreen = true;
    }
    // Without a clutter or cloud controller among its properties the view gets nothing from here,
    // and the caller's own properties stay as they were.
    if (!ofAScreen) return properties;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QString name = QString::fromLatin1(meta->property(i).name());
        // Naming a property the view doesn't have, or one that is read-only, would make setting
        // the initial properties complain, and here a complaint is a failure. So both are checked
        // first.
        if (meta->property(i).isWritable() && samples.contains(name)) properties[name] = samples[name];
    }
    return properties;
}

}  // namespace

// One core, one set of defaults and one model serve the whole run, and Qt Test runs the slots in
// the order they are declared. What a test leaves behind, such as an open gate, the chosen section
// or a flag, is what the next one starts with, so tests put back what later ones depend on.
class AppSmokeTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    // Built from the core's services and a reference to the defaults, so it is declared after both
    // and is destroyed before them.
    std::unique_ptr<AppModel> model;

private slots:
    void initTestCase() {
        previousHandler = qInstallMessageHandler(collectMessages);
        core = std::make_unique<FakeCore>();
        core->disk = DiskSpace{500'000'000'000, 45'000'000'000};  // 9 % free: the footer warns
        // Later tests look these items up by name and size: the 800'000'000 bytes of pip must read
        // as "800 MB" and the 2'400'000'000 of node_modules as "2.4 GB". The second project item
        // lies inside the first, so its path starts with the same text. Change a value here and
        // those checks change with it.
        core->report.items = {item("/home/p/node_modules", Category::projects, Tier::safe, 2'400'000'000),
                              item("/home/p/node_modules/x", Category::projects, Tier::safe, 100'000'000),
                              item("/home/.cache/pip", Category::packageCaches, Tier::review, 800'000'000),
                              item("/home/.cache/thumbnails", Category::systemJunk, Tier::safe, 310'000'000)};
        defaults = fixtureDefaults(environment->home() + "/.config/Quillmar/defaults.json");
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        // Every showing of the Performance screen reads its start-up items until one read has ended:
        // held reads would take the pool threads that the software renderer needs.
        core->performanceGate.open();
        // The shared model is global to the process. busyRowsShowTheirRings replaces it for a
        // while and sets this one again at its end.
        AppModel::setShared(model.get());
    }

    void cleanup() {
        // Qt Test calls this after each test function, also after one that failed. Taking the
        // messages before checking them empties the list, so one test's complaint isn't blamed on
        // the next.
        const QStringList seen = takeMessages();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
    }

    void cleanupTestCase() {
        // The gates open before the wait: a worker still held at one would never end, and
        // waitForDone has no time limit here.
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        // Results the workers queued for the main thread are delivered now, while the model they
        // belong to still exists.
        QCoreApplication::processEvents();
        qInstallMessageHandler(previousHandler);
        model.reset();
    }

    // The collector must see QML's complaints, or a clean run proves nothing.
    void aBadViewIsCaught() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The URL only gives the inline source a name for messages; nothing is read from it. The
        // failing binding is a warning at run time and not a load error, so the object is still
        // created.
        component.setData("import QtQuick\nItem { width: noSuchThing.width }", QUrl("qrc:/Bad.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        // Takes the warning that was provoked on purpose, or cleanup would fail this test for it.
        const QStringList seen = takeMessages();
        QVERIFY2(seen.join('\n').contains("noSuchThing"), qPrintable(seen.join('\n')));
    }

    void everyViewLoads() {
        // The engine is declared before the controllers and the window, and the views are
        // destroyed at the end of each round, so it outlives all that it created.
        QQmlEngine engine;
        ShellController shell;
        ClutterController clutter;
        CloudController cloud;
        // The Performance screen's parts draw from the screen's controller, handed to each.
        PerformanceController performance;
        // Matched against the file name without its suffix, so a new part that takes the
        // performance controller has to be added by name, or it is created without one.
        const QStringList performanceParts = {"LaunchRow", "MaintenanceSection", "MemoryHogsSection",
                                              "RoutinesCard", "ScreenCleaningCard", "StartupSection"};
        // So do the Protection screen's tabs, each from the controller of its tab.
        ProtectionScreenController protectionScreen;
        ProtectionOverviewController protectionOverview;
        StartupItemsController startupItems;
        ScanResultsController scanResults;
        PrivacyController privacy;
        QuarantineController quarantine;
        // Two of these parts share the overview controller. Each value is set under the property
        // name "protection", whatever the type of controller behind it.
        const std::map<QString, QObject*> protectionParts = {
            {"PrivacyView", &privacy},         {"ProtectionOverview", &protectionOverview},
            {"QuarantineView", &quarantine},   {"ScanResultsView", &scanResults},
            {"SigningInspectorCard", &protectionOverview}, {"StartupDetail", &startupItems},
            {"StartupItemsView", &startupItems}};
        // A view that is an Item can't draw by itself; it is hung into this window for its round.
        QQuickWindow host;
        host.resize(1000, 700);
        host.show();
        QStringList views;
        // Without a flag for subdirectories only the files directly in this resource folder are
        // listed.
        QDirIterator files(":/Quillmar", {"*.qml"}, QDir::Files);
        while (files.hasNext()) views.append(files.next());
        views.sort();
        // Guards the loop itself: if the resource folder were empty or had moved, no view would be
        // loaded and the test would pass without proving anything.
        QVERIFY(views.size() > 25);
        for (const QString& view : views) {
            // The listed path already starts with a colon, so ":/Quillmar/RootView.qml" becomes
            // "qrc:/Quillmar/RootView.qml".
            QQmlComponent component(&engine, QUrl("qrc" + view));
            QVariantMap properties;
            if (view.endsWith("/RootView.qml")) properties["shell"] = QVariant::fromValue(&shell);
            if (performanceParts.contains(QFileInfo(view).baseName()))
                properties["controller"] = QVariant::fromValue(&performance);
            // LaunchRow is also in performanceParts, so it gets its controller above and its row
            // data here.
            if (view.endsWith("/LaunchRow.qml"))
                properties["modelData"] = QVariantMap{{"label", "backup"}, {"plist", "/fixture/backup.service"},
                                                      {"subtitle", "~/bin/backup · runs at login"}, {"symbol", "bolt.horizontal.circle"},
                                                      {"disabled", false}, {"busy", false}, {"hasSwitch", true},
                                                      {"switchTip", "Turn off to stop it and keep it from starting."}};
            if (const auto part = protectionParts.find(QFileInfo(view).baseName()); part != protectionParts.end())
                properties["protection"] = QVariant::fromValue(part->second);
            if (view.endsWith("/ProtectionOverview.qml")) properties["screen"] = QVariant::fromValue(&protectionScreen);
            // Creation is split in two because sampleProperties has to look at the real object to
            // learn which properties it declares. The values are then set before completeCreate,
            // so required properties are filled and bindings first run with data. Setting them
            // after a plain create would be too late for both.
            std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
            // Null when the file doesn't parse or one of its types is missing; the component's
            // error text then says where.
            QVERIFY2(object, qPrintable(view + ": " + component.errorString()));
            // Views that are a list's rows or a screen's panes get what their list or screen gives.
            for (const auto& [name, value] : sampleProperties(*object, clutter, cloud).toStdMap()) properties[name] = value;
            component.setInitialProperties(object.get(), properties);
            component.completeCreate();
            // Some errors appear only on completion, such as a required property that nobody set,
            // so the state is checked again.
            QVERIFY2(!component.isError(), qPrintable(view + ": " + component.errorString()));
            if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
                // Sets only the visual parent. The unique pointer still owns the view and removes
                // it from the host at the end of the round, so views don't pile up on each other.
                item->setParentItem(host.contentItem());
                // A view without an implicit size would be drawn at zero size and prove nothing.
                // Width and height fall back separately: an implicit size of 250 by 0 gives 250 by
                // 300.
                item->setSize(QSizeF(item->implicitWidth() > 0 ? item->implicitWidth() : 400,
                                     item->implicitHeight() > 0 ? item->implicitHeight() : 300));
                QCoreApplication::processEvents();
                // The picture is dropped: the grab is there to make the view lay out and paint, so
                // that its complaints come out. Only views that are windows must also show
                // something.
                host.grabWindow();
            } else if (auto* window = qobject_cast<QQuickWindow*>(object.get())) {
                window->show();
                QCoreApplication::processEvents();
                QVERIFY2(showsSomething(window->grabWindow()), qPrintable(view));
                window->close();
            }
            // Checked within the round so that a failure names the view it came from.
            QVERIFY2(takeMessages().isEmpty(), qPrintable(view));
        }
    }

    // The kit with data in it: every block bound to real values draws without complaint.
    void kitDrawsWithData() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Several values sit at or beyond the edges on purpose: a bar segment of 0.001, a meter at
        // 0, sparkline values of 1.5 and -0.2 among ones between 0 and 1, a ring with no fraction,
        // a card without symbol or content, and a tab with an empty count.
        component.setData(R"(
import QtQuick
import Quillmar
Rectangle {
    width: 900; height: 640; color: Theme.background
    Column {
        x: 20; y: 20; spacing: 14; width: 420
        Wordmark { size: 40; working: true }
        Row { spacing: 12
            QuillmarMark { size: 96; tile: true }
            QuillmarMark { size: 96 }
            QuillmarMark { size: 12; tile: true }
            SymbolChip { symbol: "sparkles"; size: 40 }
        }
        SegmentedTabs {
            items: [{ value: "a", title: "Uninstaller", countText: "" },
                    { value: "b", title: "Updates", countText: "1,234" },
                    { value: "c", title: "Leftovers", countText: "3" }]
            selection: "b"; segmentWidth: 120
        }
        SegmentedTabs { compact: true; items: [{ value: 1, title: "One" }, { value: 2, title: "Two" }]; selection: 1 }
        Row { spacing: 8
            TickBox { tickState: "on" } TickBox { tickState: "off" } TickBox { tickState: "mixed" }
            TierBadge { tier: 0 } TierBadge { tier: 1 } TierBadge { tier: 2 }
            SizeText { bytesText: "3.1 GB"; estimate: true }
        }
        StackedBar { width: 400; barHeight: 10
            segments: [{ fraction: 0.3, color: Theme.safe }, { fraction: 0.001, color: Theme.review },
                       { fraction: 0.2, color: Theme.careful }] }
        Legend { dotColor: Theme.safe; label: "Safe"; value: "1.2 GB" }
        Meter { width: 400; fraction: 0.6; barHeight: 8 }
        Meter { width: 400; fraction: 0; barHeight: 8; fillColor: Theme.review }
        Sparkline { width: 400; height: 40; values: [0.1, 0.5, 1.5, -0.2, 0.7] }
        Row { spacing: 10
            ProgressRing { size: 28; lineWidth: 3; fraction: 0.37 }
            ProgressRing { size: 28; lineWidth: 3 }
            SidebarAccessory { entry: ({ busy: false, badge: "2.4 GB" }) }
        }
    }
    Column {
        x: 460; y: 20; spacing: 14; width: 420
        SectionCard { width: 420; title: "Memory"; symbol: "vm.swapusage"; subtitle: "Last 2 minutes"
            Text { text: "Body" } }
        SectionCard { width: 420; title: "No symbol" }
        HeroCard { width: 420; height: 140; Text { text: "Hero" } }
        EmptyState { width: 420; height: 220; symbol: "tray"; title: "Nothing here"
            message: "Scan to find what can go."; actionTitle: "Scan"; hasAction: true }
        ScanningState { width: 420; height: 160; title: "Scanning storage"; filesText: "48,120 files read" }
    }
}
)", QUrl("qrc:/Quillmar/KitGallery.qml"));
        // Declared before the object, so the object is destroyed first and leaves the window's
        // content item while that still exists.
        QQuickWindow window;
        window.resize(900, 640);
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* item = qobject_cast<QQuickItem*>(object.get());
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A grab lays the scene out first.
        const QImage image = window.grabWindow();
        QVERIFY(showsSomething(image));
        keep(image, "kit");
    }

    // Regression: a disabled kit control read as enabled on the accessibility bus (Qt 6.4 does not
    // pass the state on), and a press through the bus clicked it all the same.
    void disabledKitControlsSayItAndIgnorePresses() {
        // Offscreen there is no screen reader to switch accessibility on. It is set before
        // anything is created because Qt Quick's controls prepare their accessible side only while
        // it is active.
        QAccessible::setActive(true);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The six controls count into one shared number, so a single comparison shows whether each
        // press got through. `live` switches them all at once.
        component.setData(R"(
import QtQuick
import Quillmar
Column {
    property bool live: false
    property int presses: 0
    PushButton { text: "Push"; enabled: parent.live; onClicked: parent.presses++ }
    ActionButton { text: "Action"; enabled: parent.live; onClicked: parent.presses++ }
    ToolbarButton { text: "Toolbar"; symbol: "arrow.clockwise"; enabled: parent.live; onClicked: parent.presses++ }
    IconButton { Accessible.name: "Icon"; enabled: parent.live; onClicked: parent.presses++ }
    ToggleSwitch { Accessible.name: "Switch"; enabled: parent.live; onToggled: parent.presses++ }
    MenuEntry { text: "Entry"; enabled: parent.live; onTriggered: parent.presses++ }
}
)", QUrl("qrc:/Quillmar/DisabledKit.qml"));
        QQuickWindow window;
        window.resize(300, 300);
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        qobject_cast<QQuickItem*>(object.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The role is part of the check: the switch has to read as a check box and the menu entry
        // as a menu item, or findNode doesn't find them.
        const QList<std::pair<QAccessible::Role, QString>> controls = {
            {QAccessible::Button, "Push"}, {QAccessible::Button, "Action"}, {QAccessible::Button, "Toolbar"},
            {QAccessible::Button, "Icon"}, {QAccessible::CheckBox, "Switch"}, {QAccessible::MenuItem, "Entry"}};
        // The same controls go from disabled to enabled, so the second round also proves that
        // "Unavailable" disappears again and that the earlier presses left nothing behind.
        for (const bool live : {false, true}) {
            object->setProperty("live", live);
            object->setProperty("presses", 0);
            // Taken anew in each round, as the descriptions in a tree are those of the moment it
            // was walked.
            const auto nodes = accessibleTree(&window);
            for (const auto& [role, name] : controls) {
                const AccessibleNode* node = findNode(nodes, role, name);
                QVERIFY2(node, qPrintable(name));
                QCOMPARE(node->description, live ? QString() : QString("Unavailable"));
                // press fails if the node offers neither press nor toggle. A disabled control
                // therefore has to keep its action listed and ignore it when it is called.
                press(node);
            }
            // Six controls pressed once each give 6 when live; when disabled the count has to stay
            // at 0.
            QCOMPARE(object->property("presses").toInt(), live ? int(controls.size()) : 0);
        }
    }

    void mainWindowShowsEverySection() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QString("Quillmar"));
        QCOMPARE(window->size(), QSize(1180, 760));
        QCOMPARE(window->minimumSize(), QSize(980, 640));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Goes through the sections in the model's own order, so a new section is covered without
        // a change here. A failed check inside leaves only this lambda; the test carries on with
        // the next step.
        auto grabSections = [&](const QString& prefix, QSize size = QSize(1180, 760)) {
            for (const SectionDescriptor* row : model->sections()) {
                model->setSection(row->section);
                QCoreApplication::processEvents();
                const QImage image = window->grabWindow();
                // grabWindow returns device pixels, so comparing with the window's size holds for
                // a device pixel ratio of 1.
                QCOMPARE(image.size(), size);
                QVERIFY(showsSomething(image));
                keep(image, prefix + titleOf(row->section));
            }
        };
        grabSections("before-");

        // A finished scan fills the badges; a running one draws the rings.
        core->scanGate.open();
        bool finished = false;
        // The result arrives through the event loop, which QTRY_VERIFY keeps running while it
        // waits for the flag.
        model->scan([&] { finished = true; });
        QTRY_VERIFY(finished);
        model->setSection(Section::home);
        QCoreApplication::processEvents();
        keep(window->grabWindow(), "scanned");
        grabSections("scanned-");
        model->setHasFullDiskAccess(false);
        QCoreApplication::processEvents();
        keep(window->grabWindow(), "banner");
        // Put back because later tests use the same model and would otherwise run with the banner
        // showing.
        model->setHasFullDiskAccess(true);

        // Exactly the minimum size checked above, where the layout has the least room.
        window->resize(980, 640);
        QCoreApplication::processEvents();
        const QImage smallest = window->grabWindow();
        QCOMPARE(smallest.size(), QSize(980, 640));
        keep(smallest, "smallest");
        grabSections("smallest-", QSize(980, 640));

        // Every screen with a larger default font, at both sizes: it must still draw without a
        // complaint (and a person looks at the grabs for cut-off text).
        const QFont before = QGuiApplication::font();
        QFont large = before;
        large.setPixelSize(16);
        QGuiApplication::setFont(large);
        // The window is still at its smallest from the step before, so the larger font meets the
        // tightest case first; then the window grows back to its starting size.
        grabSections("16px-smallest-", QSize(980, 640));
        window->resize(1180, 760);
        QCoreApplication::processEvents();
        grabSections("16px-");
        // The font belongs to the whole application, so without this later tests would draw with
        // the larger one.
        QGuiApplication::setFont(before);
    }

    // Each screen through the accessibility tree, as a screen reader walks it: every control has
    // a name and an action, the sidebar entries and tabs work when pressed by name, and the
    // scanned items read with their title and size.
    void everyScreenIsUsableThroughTheAccessibilityTree() {
        QAccessible::setActive(true);
        {
            // The inner block destroys the app and its windows before accessibility is switched
            // off below.
            QuillmarApp app(*model);
            QVERIFY(app.load());
            QQuickWindow* window = app.mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            core->scanGate.open();
            bool finished = false;
            model->scan([&] { finished = true; });
            QTRY_VERIFY(finished);

            for (const SectionDescriptor* row : model->sections()) {
                model->setSection(row->section);
                QCoreApplication::processEvents();
                const auto nodes = accessibleTree(window);
                const QString title = titleOf(row->section);
                for (const AccessibleNode& node : nodes) {
                    // Only a node that is neither a control nor has an action is skipped. A
                    // sidebar entry is a list item and not a control by role, but its action
                    // brings it under the name check.
                    if (!isControl(node.role) && node.actions.isEmpty()) continue;
                    // Trimmed, so a name made of spaces counts as no name.
                    QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(title + ": an unnamed " + describe(node)));
                    if (isControl(node.role))
                        QVERIFY2(!node.actions.isEmpty(), qPrintable(title + ": no action on " + describe(node)));
                }
                // The sidebar: every section, pressable.
                for (const SectionDescriptor* entry : model->sections()) {
                    const QString entryTitle = titleOf(entry->section);
                    const AccessibleNode* row = findNode(nodes, QAccessible::ListItem, entryTitle);
                    QVERIFY2(row && !row->actions.isEmpty(), qPrintable(title + ": sidebar entry " + entryTitle));
                }
            }

            // Home's buttons and cards, and the sidebar, by name.
            model->setSection(Section::home);
            QCoreApplication::processEvents();
            press(findNode(accessibleTree(window), QAccessible::Button, "Applications"));
            // Compared without running events in between: the press has to change the section at
            // once.
            QCOMPARE(model->section(), AppsFeature::section);
            press(findNode(accessibleTree(window), QAccessible::ListItem, "Developer"));
            QCOMPARE(model->section(), Section::developer);
            QCoreApplication::processEvents();

            // The scanned item reads as its title and size; pressing it highlights it.
            auto nodes = accessibleTree(window);
            const AccessibleNode* item = findNode(nodes, QAccessible::ListItem, "/home/.cache/pip");
            QVERIFY(item);
            QCOMPARE(item->name, QString("/home/.cache/pip, 800 MB"));
            press(item);
            // Pressing the row only inspects the item. The next check makes sure it was not
            // selected as well; that takes the row's check box, pressed after it.
            QCOMPARE(model->inspected().value_or(""), std::string("/home/.cache/pip"));
            QVERIFY(!model->selected().count("/home/.cache/pip"));
            press(findNode(nodes, QAccessible::CheckBox, "/home/.cache/pip"));
            QVERIFY(model->selected().count("/home/.cache/pip"));
            // A closed group opens when pressed, and shows its items.
            QVERIFY(!findNode(nodes, QAccessible::ListItem, "/home/p/node_modules"));
            press(findNode(nodes, QAccessible::ListItem, ", 2 items"));
            QCoreApplication::processEvents();
            nodes = accessibleTree(window);
            // The comma matters: names match by their start, and "/home/p/node_modules" alone
            // would also fit the item "/home/p/node_modules/x".
            QVERIFY(findNode(nodes, QAccessible::ListItem, "/home/p/node_modules, 2.4 GB"));

            // A tab pressed by name switches the view.
            press(findNode(nodes, QAccessible::PageTab, "Projects"));
            QCoreApplication::processEvents();
            QVERIFY(findNode(accessibleTree(window), QAccessible::ColumnHeader, "Project"));

            // The settings window, opened from the File menu by name: every control and field
            // in it is named, and the buttons and steppers act.
            // A menu's title in the menu bar carries the bar's role.
            press(findNode(accessibleTree(window), QAccessible::MenuBar, "File"));
            // The menu needs a moment to open, so each try walks a fresh tree; one taken
            // beforehand would never contain the entry.
            QTRY_VERIFY(findNode(accessibleTree(window), QAccessible::MenuItem, "Settings"));
            press(findNode(accessibleTree(window), QAccessible::MenuItem, "Settings"));
            QQuickWindow* settings = nullptr;
            // The settings are a top-level window of their own and not part of the main window's
            // tree. Visibility is asked too, since a window can exist before it is shown.
            const auto shownSettings = [&] {
                for (QWindow* top : QGuiApplication::topLevelWindows())
                    if (top->title() == QLatin1String("Settings") && top->isVisible())
                        settings = qobject_cast<QQuickWindow*>(top);
                return settings != nullptr;
            };
            QTRY_VERIFY(shownSettings());
            QVERIFY(QTest::qWaitForWindowExposed(settings));
            const auto settingsNodes = accessibleTree(settings);
            // Counting the fields keeps the loop below from passing on a tree that is empty or
            // half built.
            int fields = 0;
            for (const AccessibleNode& node : settingsNodes) {
                const bool field = node.role == QAccessible::SpinBox || node.role == QAccessible::EditableText;
                if (!field && !isControl(node.role) && node.actions.isEmpty()) continue;
                fields += field ? 1 : 0;
                QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable("Settings: an unnamed " + describe(node)));
            }
            // The two steppers, the extra folders and the command line.
            QVERIFY2(fields >= 4, qPrintable(QString::number(fields)));
            QVERIFY(findNode(settingsNodes, QAccessible::SpinBox, "A project is dormant after"));
            settings->close();
            // Complaints of the walk are caught here, while those from closing the app come
            // afterwards and are left for cleanup.
            QVERIFY(takeMessages().isEmpty());
        }
        QAccessible::setActive(false);
    }

    // Every tab of the Protection screen through the accessibility tree, with a quarantined file
    // listed: every control is named and pressable, and the delete confirmation's buttons too.
    void protectionTabsAreUsableThroughTheAccessibilityTree() {
        const std::string file = environment->home() + "/Downloads/flagged.bin";
        std::filesystem::create_directories(environment->home() + "/Downloads");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before it is quarantined.
        std::ofstream(file) << "x";
        auto* protection = model->feature<ProtectionModel>();
        protection->quarantineDetection(Detection{file, "ClamAV", "Test.Marker", Date{}, 1});
        // Read straight after the call with no events run, so the file has to be in the list by
        // the time quarantineDetection returns.
        QCOMPARE(protection->quarantine().size(), size_t(1));
        QAccessible::setActive(true);
        {
            QuillmarApp app(*model);
            QVERIFY(app.load());
            QQuickWindow* window = app.mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            model->setSection(ProtectionFeature::section);
            QCoreApplication::processEvents();
            // Applies the naming rule of the test above to the window as it stands now; `where`
            // only serves the failure message.
            auto allNamed = [&](const QString& where) {
                for (const AccessibleNode& node : accessibleTree(window)) {
                    if (!isControl(node.role) && node.actions.isEmpty()) continue;
                    QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(where + ": an unnamed " + describe(node)));
                    if (isControl(node.role))
                        QVERIFY2(!node.actions.isEmpty(), qPrintable(where + ": no action on " + describe(node)));
                }
            };
            // "Overview" comes last because the next step presses a button on that tab. The button
            // shares its name with the "Quarantine" tab, and only the role tells the two apart.
            for (const QString tab : {"Startup items", "Scan results", "Privacy", "Quarantine", "Overview"}) {
                press(findNode(accessibleTree(window), QAccessible::PageTab, tab));
                QCoreApplication::processEvents();
                allNamed(tab);
            }
            // The quarantined file's row, its buttons and the confirmation, all by name.
            press(findNode(accessibleTree(window), QAccessible::Button, "Quarantine"));
            QCoreApplication::processEvents();
            auto nodes = accessibleTree(window);
            QVERIFY(findNode(nodes, QAccessible::ListItem, "flagged.bin, "));
            QVERIFY(findNode(nodes, QAccessible::Button, "Restore"));
            press(findNode(nodes, QAccessible::Button, "Delete…"));
            QTRY_VERIFY(findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            allNamed("The delete confirmation");
            press(findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            QTRY_VERIFY(!findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            // "Delete…" is lettered in the warning colour, as every destructive button is, and
            // the keyboard presses it too.
            QQuickItem* deleteButton = findItem(window->contentItem(), "deleteButton");
            QVERIFY(deleteButton);
            // Evaluated in the button's own QML context, so `Theme` resolves as it does in the
            // button's file and the expected colour isn't repeated here as a number.
            QQmlExpression careful(qmlContext(deleteButton), deleteButton, "Theme.careful");
            const auto* lettering = deleteButton->property("contentItem").value<QQuickItem*>();
            QVERIFY(lettering);
            // As drawn: the colour's representation may differ on its way through the palette.
            QCOMPARE(lettering->property("color").value<QColor>().rgba(), careful.evaluate().value<QColor>().rgba());
            // The space key goes to the item with active focus, so the focus is set explicitly;
            // giving the tab key as the reason makes it count as keyboard focus.
            deleteButton->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window, Qt::Key_Space);
            QTRY_VERIFY(findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            press(findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            QTRY_VERIFY(!findNode(accessibleTree(window), QAccessible::Button, "Cancel"));
            // The dialog was opened twice, once by a press and once by key, and cancelled both
            // times, so the file has to be still listed.
            QCOMPARE(protection->quarantine().size(), size_t(1));
            QVERIFY(takeMessages().isEmpty());
        }
        QAccessible::setActive(false);
        // Takes the file out of quarantine again, as the model is shared with later tests, and
        // proves on the way that the file returns to its old path.
        bool restored = false;
        protection->restore(protection->quarantine().front(), [&] { restored = true; });
        QTRY_VERIFY(restored);
        QVERIFY(std::filesystem::exists(file));
    }

    // The sheet on three fixture folders, removed for real: two deleted, one trashed.
    void reviewSheetCleansFixtureFolders() {
        const std::string base = environment->home() + "/sheet";
        for (const char* name : {"a", "b", "c"}) {
            std::filesystem::create_directories(base + "/" + name);
            // 5000 bytes of content per folder, the same number the plan states as the size, so
            // three folders make the 15 KB on the button.
            std::ofstream(base + "/" + name + "/data") << std::string(5000, 'x');
        }
        auto folder = [&](const char* name, Tier tier, CleanAction action) {
            return CleanItem::create({.title = std::string("Folder ") + name, .path = base + "/" + name, .size = 5000,
                                      .tier = tier, .action = std::move(action)});
        };
        const std::vector<CleanItem> items{
            folder("a", Tier::safe, CleanAction{CleanAction::Delete{{base + "/a"}}}),
            folder("b", Tier::safe, CleanAction{CleanAction::Delete{{base + "/b"}}}),
            folder("c", Tier::careful, CleanAction{CleanAction::Trash{{base + "/c"}}})};
        // Tests before this one may have logged entries, so only the difference of three is
        // checked.
        const size_t historyBefore = ActivityLog::load().size();
        // The removals have to reach the disk here. The paths in the plan all lie under the test's
        // own home folder.
        core->executor.real = true;

        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Clears results of an earlier clean, so that the wait for three results below can't be
        // met by old ones.
        model->setCleanResults({});
        model->setReviewItems(items);
        QQuickItem* content = window->contentItem();
        QQuickItem* cleanButton = nullptr;
        // The sheet appears only after the items are set, so each try searches again and keeps
        // what it finds. A null result ends the expression before isVisible is called.
        QTRY_VERIFY((cleanButton = findItem(content, "reviewClean")) && cleanButton->isVisible());
        // Folder "c" is Careful, so cleaning stays locked until its box is ticked.
        QVERIFY(!cleanButton->isEnabled());
        QCOMPARE(cleanButton->property("text").toString(), QString("Clean 15 KB"));
        QQuickItem* carefulBox = findItem(content, "reviewCarefulBox");
        QVERIFY(carefulBox);
        QCOMPARE(carefulBox->property("text").toString(), QString("I checked the 1 Careful item"));
        keep(window->grabWindow(), "review-plan");
        click(window, carefulBox);
        QTRY_VERIFY(cleanButton->isEnabled());
        click(window, cleanButton);
        // Waits for both conditions: three results alone could arrive while the clean is still
        // finishing. The limit is longer than the default because files really are removed.
        QTRY_VERIFY_WITH_TIMEOUT(!model->cleaning() && model->cleanResults().size() == 3, 20000);
        for (const ActionResult& result : model->cleanResults()) QVERIFY2(result.ok, result.message.value_or("").c_str());
        for (const char* name : {"a", "b", "c"}) QVERIFY(!std::filesystem::exists(base + "/" + name));
        const std::string trash = Platform::Trash::folder(Paths::home());
        // A trashed folder leaves two traces: its content under files and a record of the same
        // name, ending in .trashinfo, under info.
        QVERIFY(std::filesystem::exists(trash + "/files/c/data"));
        QVERIFY(std::filesystem::exists(trash + "/info/c.trashinfo"));
        QCOMPARE(ActivityLog::load().size(), historyBefore + 3);
        QQuickItem* headline = findItem(content, "reviewHeadline");
        QVERIFY(headline);
        // Freed is what the removals measured as they acted: the files' allocation, at least
        // their content, not the size the plan was given. What went to the Trash is told apart:
        // it frees nothing until the Trash is emptied.
        uint64_t freed = 0;
        uint64_t moved = 0;
        for (const ActionResult& result : model->cleanResults()) {
            // A lower bound and not an exact value, since the allocation on disk depends on the
            // file system: 5000 bytes take 8192 where blocks are 4096.
            QVERIFY(result.size >= 5000);
            freed += result.freedBytes();
            moved += result.trashedBytes();
        }
        // The two deleted folders give at least 2 × 5000 freed, and the trashed one at least 5000
        // moved.
        QVERIFY(freed >= 10000 && moved >= 5000);
        QTRY_COMPARE(headline->property("text").toString(),
                     QString::fromStdString("Freed " + Format::bytes(freed) + ", moved " + Format::bytes(moved) +
                                            " to the Trash"));
        keep(window->grabWindow(), "review-finished");
        click(window, findItem(content, "reviewDone"));
        QTRY_VERIFY(!model->reviewItems());
        // Later tests use the same core, so the executor's flag goes back.
        core->executor.real = false;
    }

    void menusSwitchSectionsScanAndGuardQuitting() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Shortcuts work only in the active window, so the keys below would be lost without this.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Ctrl+1 to Ctrl+9 pick the first nine sections in order, Ctrl+0 the tenth.
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(model->section(), Section::activity);
        QTest::keyClick(window, Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(model->section(), AppsFeature::section);
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(model->section(), Section::home);

        // Opens every gate, so the scan and the audit started by the shortcuts can run to their
        // end.
        core->openAll();
        const int scansBefore = core->scans;
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
        // Compared with the count from before, since earlier tests have scanned with the same
        // core. The wait for the scan to end keeps the next shortcut from meeting a running one.
        QTRY_COMPARE(core->scans.load(), scansBefore + 1);
        QTRY_VERIFY(!model->scanning());
        const int auditsBefore = core->audits;
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(core->audits.load(), auditsBefore + 1);
        QTRY_VERIFY(!model->scanning() && !model->feature<ProtectionModel>()->auditing() && !model->feature<AppsModel>()->loading());

        // While a clean runs, quitting asks first; "Keep Cleaning" keeps the app.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        // Set by hand in place of a real clean, so the state holds for as long as the dialog is
        // being checked.
        CleanGuard::active = true;
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        auto* confirmation = window->findChild<QObject*>("quitConfirmation");
        QVERIFY(confirmation);
        QTRY_VERIFY(confirmation->property("visible").toBool());
        QCOMPARE(confirmation->property("title").toString(), QString("Quillmar is still cleaning"));
        // Open once its entrance has ended.
        QTRY_VERIFY(confirmation->property("opened").toBool());
        keep(window->grabWindow(), "quit-confirmation");
        // Rejecting the dialog is the answer that keeps the app running.
        QMetaObject::invokeMethod(confirmation, "reject");
        QTRY_VERIFY(!confirmation->property("visible").toBool());
        // A static flag, so if it stayed set, quitting would also be held up in the tests that
        // follow.
        CleanGuard::active = false;
        QCOMPARE(quitting.count(), 0);
    }

    void reducedMotionKeepsTheMarkStill() {
        // The component may go once the object is made, but the engine may not. That is why the
        // caller passes it in and declares it before the mark.
        const auto makeMark = [](QQmlEngine& engine) {
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nimport Quillmar\nQuillmarMark { size: 64; working: true; tile: true }",
                              QUrl("qrc:/Quillmar/MarkCheck.qml"));
            return std::unique_ptr<QObject>(component.create());
        };
        // Set before the mark is created, so each mark starts under the setting it is checked
        // with.
        defaults->setFlag("reduceMotion", false);
        {
            QQmlEngine engine;
            const auto mark = makeMark(engine);
            QVERIFY(mark);
            QVERIFY(mark->property("animating").toBool());
            // Proves that `lift` really moves when motion is allowed; otherwise the check for 0 at
            // the end would hold for a mark that never animates.
            QTRY_VERIFY(mark->property("lift").toDouble() > 0.0);
        }
        // Reduced, its animations never run, so it never leaves its rest.
        defaults->setFlag("reduceMotion", true);
        QQmlEngine engine;
        const auto mark = makeMark(engine);
        QVERIFY(mark);
        QVERIFY(!mark->property("animating").toBool());
        // Looks for any descendant with a `running` property instead of naming the animations, so
        // one added later is covered too.
        for (QObject* child : mark->findChildren<QObject*>())
            if (const int running = child->metaObject()->indexOfProperty("running"); running >= 0)
                QVERIFY2(!child->metaObject()->property(running).read(child).toBool(), child->metaObject()->className());
        QCOMPARE(mark->property("lift").toDouble(), 0.0);
    }

    // Regression: the tab marker, meters and progress rings sprang to a new value even where
    // motion is reduced, so a picture taken at once showed them on their way; and a settling
    // figure started its frame animation for every rise only to stop it at once, which Qt
    // answered with a warning.
    void reducedMotionPutsTabsMetersAndRingsInPlaceAtOnce() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The aliases and read-only properties bring the inner values out to where the test can
        // read them. The Connections block counts only changes to running, so an animation that is
        // started and stopped at once still shows as a start.
        component.setData(R"(
import QtQuick
import Quillmar
Column {
    id: root
    property alias selection: tabs.selection
    property real fraction: 0
    readonly property real meterShown: meter.shown
    readonly property real ringShown: ring.shownFraction
    readonly property real settled: settling.value
    property int settlingStarts: 0
    SegmentedTabs { id: tabs; items: [{value: 0, title: "A"}, {value: 1, title: "B"}, {value: 2, title: "C"}]; selection: 0 }
    Meter { id: meter; width: 200; fraction: parent.fraction }
    ProgressRing { id: ring; fraction: parent.fraction }
    SettlingValue { id: settling; target: root.fraction }
    Connections {
        target: settling.frames
        function onRunningChanged() { if (settling.frames.running) ++settlingStarts }
    }
}
)", QUrl("qrc:/Quillmar/MotionCheck.qml"));
        // The tab marker: the child of the tabs that knows which segment it marks.
        const auto markerX = [](QObject* root) {
            // Finds the marker by its shape: an item with an `index` whose parent has a
            // `segmentWidth`. If either property is renamed, the result is -1, which the first
            // check in the loop catches.
            for (QQuickItem* item : root->findChildren<QQuickItem*>())
                if (item->metaObject()->indexOfProperty("index") >= 0 && item->parentItem() &&
                    item->parentItem()->metaObject()->indexOfProperty("segmentWidth") >= 0)
                    return item->x();
            return -1.0;
        };
        double placed = -1;  // where the marker of the third tab stands
        // Reduced motion has to come first: it places the marker at once, and that position is
        // what the animated round must arrive at.
        for (const bool reduced : {true, false}) {
            defaults->setFlag("reduceMotion", reduced);
            // A new object for each round, so it starts from the first tab and a fraction of 0.
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            const double firstX = markerX(object.get());
            QVERIFY(firstX >= 0);
            object->setProperty("selection", 2);
            object->setProperty("fraction", 0.5);
            if (reduced) {
                // Read directly after the properties are set, with no events run, so a value that
                // is still moving would be caught.
                placed = markerX(object.get());
                QVERIFY(placed > firstX);
                QCOMPARE(object->property("meterShown").toDouble(), 0.5);
                QCOMPARE(object->property("ringShown").toDouble(), 0.5);
                QCOMPARE(object->property("settled").toDouble(), 0.5);
                QCOMPARE(object->property("settlingStarts").toInt(), 0);
            } else {
                // With motion they start where they were and get there on their springs.
                QCOMPARE(markerX(object.get()), firstX);
                QVERIFY(object->property("meterShown").toDouble() < 0.5);
                QVERIFY(object->property("ringShown").toDouble() < 0.5);
                QTRY_COMPARE(markerX(object.get()), placed);
                QTRY_COMPARE(object->property("meterShown").toDouble(), 0.5);
                QTRY_COMPARE(object->property("ringShown").toDouble(), 0.5);
                // One change of the target may start the frame animation once; a higher count
                // would mean that it restarts on the way.
                QCOMPARE(object->property("settlingStarts").toInt(), 1);
                QTRY_COMPARE(object->property("settled").toDouble(), 0.5);
            }
        }
        defaults->setFlag("reduceMotion", true);
    }

    void busyRowsShowTheirRings() {
        // A core of its own, whose gates are still closed, so the work started below stays running
        // while the rows are looked at.
        FakeCore busy;
        const auto store = fixtureDefaults(environment->home() + "/busy.json");
        store->setInteger("estimate.storage", 20);
        AppModel busyModel(busy.services(), *store);
        busy.registerFeatures(busyModel);
        AppModel::setShared(&busyModel);
        // However the test ends, no pool thread stays held at a gate of the fake core.
        const std::unique_ptr<FakeCore, void (*)(FakeCore*)> release(&busy, [](FakeCore* core) {
            core->openAll();
            QThreadPool::globalInstance()->waitForDone();
        });
        {
            QuillmarApp app(busyModel);
            QVERIFY(app.load());
            QQuickWindow* window = app.mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            busyModel.care();
            busyModel.scanMap(std::nullopt);
            // Each busy section's row shows a ring, and tells a screen reader what runs there;
            // every other row shows none.
            std::vector<Section> busySections;
            // The list comes from the model, so sections that happen to be busy as well are
            // covered; the three checks below only make sure that the expected ones are among
            // them.
            for (const SectionDescriptor* row : busyModel.sections())
                if (busyModel.isBusy(row->section)) busySections.push_back(row->section);
            QVERIFY(std::count(busySections.begin(), busySections.end(), Section::map));
            QVERIFY(std::count(busySections.begin(), busySections.end(), Section::developer));
            QVERIFY(std::count(busySections.begin(), busySections.end(), AppsFeature::section));
            QAccessible::setActive(true);
            // Compares the whole name, unlike findNode, and then the description with the help
            // text of the job running there. A row that isn't found counts as not busy.
            const auto rowSaysItIsBusy = [&](Section section) {
                const QString title = titleOf(section);
                for (const AccessibleNode& node : accessibleTree(window))
                    if (node.role == QAccessible::ListItem && node.name == title)
                        return node.description == QString::fromStdString(busyModel.job(section)->help());
                return false;
            };
            for (const Section section : busySections) QTRY_VERIFY2(rowSaysItIsBusy(section), qPrintable(titleOf(section)));
            // The rings shown at the sidebar's row ends (an accessory has an entry and a badge).
            // Rows are made by repeaters, which do not parent them as objects: the item tree is
            // walked.
            const auto visibleRings = [&] {
                // Counts a visible ring only when it is a direct child of an accessory, so rings
                // elsewhere in the window don't matter. Hidden items end the search for everything
                // below them.
                int rings = 0;
                std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
                    if (!item->isVisible()) return;
                    const QMetaObject* meta = item->metaObject();
                    const bool accessory = meta->indexOfProperty("entry") >= 0 && meta->indexOfProperty("badge") >= 0;
                    for (QQuickItem* child : item->childItems()) {
                        if (accessory && child->metaObject()->indexOfProperty("determinate") >= 0 && child->isVisible())
                            ++rings;
                        visit(child);
                    }
                };
                visit(window->contentItem());
                return rings;
            };
            // Equal counts prove both halves: the busy rows have their rings and the idle rows
            // have none.
            QTRY_COMPARE(visibleRings(), int(busySections.size()));
            keep(window->grabWindow(), "busy");
            busy.openAll();
            QTRY_VERIFY(!busyModel.scanning() && !busyModel.mapScanning() && !busyModel.feature<AppsModel>()->loading());
            // The model being idle doesn't mean the worker threads have returned, so the pool is
            // waited for too before the rings have to be gone.
            QThreadPool::globalInstance()->waitForDone();
            QTRY_COMPARE(visibleRings(), 0);
            QAccessible::setActive(false);
        }
        // busyModel ends with this function, so the shared pointer must not go on pointing at it.
        AppModel::setShared(model.get());
    }
};

QUILLMAR_APP_TEST_MAIN(AppSmokeTests)
#include "AppSmokeTests.moc"
