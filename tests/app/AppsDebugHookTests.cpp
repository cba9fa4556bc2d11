// The Applications screen from the outside: the real program on the fixture home, driven over
// a session bus of the test's own, writing snapshots of every tab at the default and the
// smallest window size, of the review sheet an uninstall opens, and of the Updates tab after
// "Update all" went through one failing cask.
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

// One command, acknowledged as done.
void run(const QString& command) { QVERIFY2(DrivenApp::command(command), qPrintable(command)); }
QImage snap(const QString& name) { return DrivenApp::snap(name); }
bool shown(const QString& text) { return DrivenApp::waitUntilShown(text, 60000); }

}  // namespace

class AppsDebugHookTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }

    void everyTabOnTheFixtureHome() {
        const std::string home = environment->home();
        AppsFixture::make(home);
        QVERIFY(app.start(true));
        QVERIFY(app.waitUntilListening());

        run("frames:start");
        run("section:Applications");
        // The first visit reads the inventory and then asks Homebrew for its outdated casks.
        const QString asked = QString::fromStdString(home + "/.brew-asked");
        QVERIFY(waitFor([&] { return QFile::exists(asked); }));
        QVERIFY(waitFor([] { return DrivenApp::busy("Applications") == false; }));

        // The state report counts the apps and the measured ones, and the frames drawn since
        // "frames:start": the window draws only when something changes, so the count is small
        // but never zero after a section change.
        QJsonObject report;
        QVERIFY(waitFor([&] {
            report = DrivenApp::state("apps-state");
            const QJsonObject apps = report["features"].toObject()["Applications"].toObject();
            return apps["loaded"].toBool() && apps["apps"].toInt() == 2 && apps["measured"].toInt() == 2;
        }));
        const QJsonObject frames = report["frameTiming"].toObject();
        QVERIFY(frames["recording"].toBool());
        QVERIFY2(frames["frames"].toDouble() >= 1, qPrintable(QJsonDocument(frames).toJson()));
        QVERIFY(frames["medianMs"].toDouble() > 0);
        QVERIFY(!frames["longest"].toArray().isEmpty());
        run("frames:stop");
        QVERIFY(!DrivenApp::state("apps-state-stopped")["frameTiming"].toObject()["recording"].toBool());

        // Each tab shows the fixture's own entries, and a picture of its own.
        struct Tab {
            QString title;
            QStringList shows;
        };
        const Tab tabs[] = {
            {"Leftovers", {"com.removed.Gone"}},
            {"Updates", {"fixture-good", "fixture-bad", "Update all"}},
            {"Extensions", {"Preference pane", "~/Library/PreferencePanes/Fixture.prefPane"}},
            {"Uninstaller", {"Fixture", "Other"}},
        };
        QList<QImage> pictures;
        for (const Tab& tab : tabs) {
            run("tab:" + tab.title);
            for (const QString& text : tab.shows) QVERIFY2(shown(text), qPrintable(tab.title + ": " + text));
            const QImage picture = snap("apps-" + tab.title.toLower());
            QVERIFY(showsSomething(picture));
            for (const QImage& other : pictures) QVERIFY2(picture != other, qPrintable(tab.title));
            pictures.append(picture);
            QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("apps-" + tab.title.toLower() + "-small")));
        }

        // "Update all" goes on past the cask that fails: the good one is upgraded and leaves the
        // list, the failing one stays with Homebrew's own words.
        run("tab:Updates");
        run("updateall");
        const QString upgraded = QString::fromStdString(home + "/.brew-upgraded");
        QVERIFY(waitFor([&] { return QFile::exists(upgraded); }));
        QVERIFY(shown("Error: Download failed on Cask fixture-bad with message: 404 Not Found"));
        QVERIFY(!DrivenApp::command("shown:fixture-good"));
        QVERIFY(shown("fixture-bad"));
        QVERIFY(showsSomething(snap("apps-updated")));

        // An uninstall asked through the hook selects the app and opens the review sheet on it.
        run("tab:Uninstaller");
        run("uninstall:Fixture");
        QVERIFY(shown("Fixture.app"));
        QVERIFY(showsSomething(snap("apps-uninstall-review")));

        const QString output = app.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppsDebugHookTests)
#include "AppsDebugHookTests.moc"
