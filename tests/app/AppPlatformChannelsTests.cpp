// The Updates, Extensions and Cloud screens in the real main window on a fixture home with this
// platform's tools and folders: fake apt, flatpak and snap on the search path, a browser and a
// GNOME Shell extension, and Dropbox and Nextcloud folders named by their own settings. Checks
// what each screen lists and says, that a package update runs only the commands shown first
// (through the administrator prompt), and writes snapshots at the default and the smallest size.
#include <sys/stat.h>

#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "AppsModel.h"
#include "CloudController.h"
#include "CloudModel.h"
#include "DebugHook.h"
#include "ExtensionsController.h"
#include "FakeCore.h"
#include "HookSnapshot.h"
#include "Platform/SystemRoot.h"
#include "QuillmarApp.h"
#include "ChildProcess.h"
#include "UpdatesController.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Plain joining with one slash; the fixture home in `environment` has to exist before the first
// call.
std::string home(const std::string& relative) { return environment->home() + "/" + relative; }

using AppsFixture::write;

// Puts the `#!/bin/sh` line in front of the body and sets mode 0755, since without the execute bit
// the script could not be started by name from the search path.
void tool(const std::string& path, const std::string& body) {
    write(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The fake package tools: one update each, and a record of what the password prompt was asked
// to run.
void fakeTools(const std::string& bin) {
    // `$*` joins the arguments with spaces, so one string test pins the whole command line, and a
    // call with other arguments ends with 3 and lists nothing. The answer carries both versions in
    // one line: the new one after the suite, the old one in the brackets.
    tool(bin + "/apt",
         "[ \"$*\" = 'list --upgradable' ] || exit 3\n"
         "echo 'Listing...'\n"
         "echo 'curl/stable-security 7.88.1-10+deb12u5 amd64 [upgradable from: 7.88.1-10+deb12u4]'\n");
    // The system query succeeds with no output, which is "no updates" and not a failure.
    // `remote-ls` gives just the new version, 2.10.38; the installed 2.10.36 has to come from
    // `list --user`, matched by application and branch.
    tool(bin + "/flatpak",
         "case \"$*\" in\n"
         "  'remote-ls --updates --system --columns=application,branch,version') ;;\n"
         "  'remote-ls --updates --user --columns=application,branch,version') printf 'org.gimp.GIMP\\tstable\\t2.10.38\\n' ;;\n"
         "  'list --user --columns=application,branch,version') printf 'org.gimp.GIMP\\tstable\\t2.10.36\\n' ;;\n"
         "  *) exit 3 ;;\n"
         "esac\n");
    // As with flatpak, two answers make one row: `refresh --list` knows the new 2.11, `list` the
    // installed 2.10.
    tool(bin + "/snap",
         "case \"$*\" in\n"
         "  'refresh --list') printf 'Name  Version  Rev  Size  Publisher  Notes\\nhello  2.11  42  1MB  canonical  -\\n' ;;\n"
         "  list) printf 'Name  Version  Rev  Tracking  Publisher  Notes\\nhello  2.10  38  latest/stable  canonical  -\\n' ;;\n"
         "  *) exit 3 ;;\n"
         "esac\n");
    // Succeeds and changes nothing. The fake apt goes on listing curl afterwards, so when curl
    // leaves the screen after an update, that cannot come from asking apt again.
    tool(bin + "/apt-get", "exit 0\n");
    // Writes each argument on a line of its own, then runs them as the current user with their
    // word boundaries intact, so the caller gets the real command's exit status. `>` overwrites,
    // so the record holds the latest prompt alone.
    tool(bin + "/pkexec", "printf '%s\\n' \"$@\" > '" + home(".pkexec-asked") + "'\n\"$@\"\n");
}

void fixture() {
    // Nothing of the real system is read: every system place lies below the fixture root.
    std::filesystem::create_directories(home("root"));
    SystemRoot::setRootForTesting(home("root"));
    fakeTools(home("fake-bin"));
    write(home(".local/share/gnome-shell/extensions/dash-to-dock@micxgx.gmail.com/metadata.json"),
          R"({"name": "Dash to Dock", "description": "A dock for the desktop.", "version": 89})");
    // Lies below the fixture root and not in the home, so it counts as installed for all users. It
    // also gives `version-name` where the other extension gives `version`.
    write(home("root/usr/share/gnome-shell/extensions/apps-menu@gnome-shell-extensions/metadata.json"),
          R"({"name": "Applications Menu", "version-name": "43.1"})");
    write(home(".config/google-chrome/Default/Extensions/cjpalhdlnbpafiamejdnhcphjbkeiagm/1.58.0_0/manifest.json"),
          R"({"name": "uBlock Origin", "version": "1.58.0", "update_url": "https://clients2.google.com/service/update2/crx"})");
    write(home("Dropbox/notes.txt"), "a note");
    // The path must be absolute, so the JSON is glued from two raw strings around it: the first
    // ends just after the opening quote of the value, giving `{"personal": {"path":
    // "<home>/Dropbox"}}`.
    write(home(".dropbox/info.json"), R"({"personal": {"path": ")" + home("Dropbox") + R"("}})");
    write(home("Nextcloud/Talks/keynote.mp4"), std::string(12'000'000, 'v'));
    // The path is written with a trailing slash, while the Cloud test expects the provider's root
    // without it. The doubled backslashes reach the file as single ones, the way Qt's settings
    // format nests its keys.
    write(home(".config/Nextcloud/nextcloud.cfg"),
          "[Accounts]\n0\\Folders\\1\\localPath=" + home("Nextcloud") + "/\n0\\Folders\\1\\paused=false\n");
}

// Runs a debug-hook command and waits for its acknowledgement.
bool command(const QString& text, AppModel& model) {
    // The answer may come at once or later from the event loop, so an empty optional means "not
    // yet". The wait keeps that loop running for up to 20 seconds; the result is true only for a
    // positive answer, and false for a refusal or for no answer in time.
    std::optional<bool> answer;
    DebugHook::handle(text, model, [&](bool done) { answer = done; });
    return QTest::qWaitFor([&] { return answer.has_value(); }, 20000) && *answer;
}


}  // namespace

// One model, built in `initTestCase`, serves the window tests, and each of these loads a window of
// its own on it. Members are destroyed in reverse order, so the model goes before the defaults and
// the core it was built from.
class AppPlatformChannelsTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    std::string previousPath;

    // Reads the applications and checks for updates, to the end (after any read the screen began).
    void refreshApps() {
        AppsModel& apps = *model->feature<AppsModel>();
        // Lets reads already under way finish first, so that the callback below belongs to the
        // refresh asked for here and not to an overlap with an earlier one.
        QTRY_VERIFY_WITH_TIMEOUT(!apps.loading() && !apps.updatesLoading() && !apps.orphansLoading(), 60000);
        bool done = false;
        apps.refresh([&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    }

    // The hook switches a tab only when the asked title changes: each window starts from another.
    void showTab(const QString& title) {
        // The order matters: first the section that holds the tabs, then a tab none of these tests
        // asks for, then the wanted one. `showTab("Updates")` thus goes through Uninstaller to
        // Updates.
        QVERIFY(command("section:Applications", *model));
        QVERIFY(command("tab:Uninstaller", *model));
        QVERIFY(command("tab:" + title, *model));
    }

    // Shows the window at its default size and then its smallest, writing a snapshot of each.
    void snapBothSizes(QQuickWindow* window, const QString& name) {
        const QSize size = window->size();
        snapThroughHook(name);
        window->resize(window->minimumSize());
        // A window system may apply a resize later, so the snapshot waits until the window really
        // has the new size. The first size is restored the same way, because a test may take
        // further snapshots afterwards.
        QTRY_COMPARE(window->size(), window->minimumSize());
        snapThroughHook(name + "-min");
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
    }

private slots:
    void initTestCase() {
        // Comes first, as the settings below point at files it writes.
        fixture();
        previousPath = ChildProcess::path();
        // The fake folder stands first, so its apt, flatpak and snap win over real ones of the
        // same name; the system folders stay for the ordinary commands.
        ChildProcess::setPathForTesting(home("fake-bin") + ":/usr/bin:/bin");
        // CI runs as root: the prompt must still be the one asked.
        ChildProcess::setAlwaysPromptForTesting(true);
        ChildProcess::setAdminPromptForTesting(home("fake-bin/pkexec"));
        core = std::make_unique<FakeCore>();
        defaults = fixtureDefaults(home(".config/Quillmar/defaults.json"));
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        AppsServices apps = AppsServices::standard();
        // No real program's update tools: Homebrew, mas and feeds are not part of this fixture.
        apps.homebrew = [] { return std::vector<AppUpdate>{}; };
        // An empty optional, not an empty list: the store gave no answer at all, and the Updates
        // test expects its section to be hidden.
        apps.appStore = [] { return std::optional<std::vector<AppUpdate>>{}; };
        // Denies brew even where it is installed. The other names are looked up at each call, so a
        // search path changed by a test takes effect without building the model again.
        apps.hasTool = [](const std::string& name) { return name != "brew" && ChildProcess::which(name).has_value(); };
        model->registerFeature(std::make_unique<AppsModel>(std::move(apps)));
        model->registerFeature(std::make_unique<CloudModel>(CloudServices::standard()));
        // The tests create controllers without handing them a model, so the shared one has to be
        // in place before the first of them.
        AppModel::setShared(model.get());
    }
    // Qt Test calls this before each test function, so the rule is set anew for each.
    void init() { failOnEveryWarning(); }
    void cleanupTestCase() {
        core->openAll();
        // Background work ends and its queued results are delivered while the model still exists;
        // only then is it destroyed. The process-wide overrides go last, so nothing still running
        // sees the real path or root.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
        ChildProcess::setPathForTesting(previousPath);
        ChildProcess::setAlwaysPromptForTesting(false);
        ChildProcess::setAdminPromptForTesting("");
        SystemRoot::setRootForTesting("");
    }

    // Follows an update from the tools' output to the rows, the confirmation and the prompt's
    // record. The test's own controller and the window work on the same shared model, so a button
    // pressed in the window shows up in `updates`.
    void updatesListAptFlatpakAndSnapAndRunOnlyTheCommandsShown() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        showTab("Updates");
        refreshApps();
        UpdatesController updates;
        const QVariantList sections = updates.packageSections();
        QCOMPARE(sections.size(), 3);
        QStringList listed;
        for (const QVariant& section : sections) {
            const QVariantMap map = section.toMap();
            for (const QVariant& row : map["rows"].toList())
                listed << map["title"].toString() + ": " + row.toMap()["name"].toString() + " " +
                              row.toMap()["versions"].toString();
        }
        QCOMPARE(listed, (QStringList{"System packages (apt): curl 7.88.1-10+deb12u4 \u2192 7.88.1-10+deb12u5",
                                      "Flatpak: org.gimp.GIMP 2.10.36 \u2192 2.10.38",
                                      "Snap: hello 2.10 \u2192 2.11"}));
        QVERIFY(!updates.storeVisible());
        // Both texts stay empty: there are updates, so nothing is "up to date", and channels did
        // answer, so "nothing could be checked" would be false.
        QCOMPARE(updates.upToDateText(), QString());
        QCOMPARE(updates.nothingCheckedText(), QString());
        QVERIFY(command("shown:curl", *model));
        QVERIFY(command("shown:System packages (apt)", *model));
        QVERIFY(!command("shown:Mac App Store", *model));
        snapBothSizes(window, "platform-updates");

        // The commands are shown before anything runs; only after "Update" does the prompt run them.
        UpdatesController asked;
        // A separate controller reads the confirmation text and cancels; the window then opens its
        // own confirmation through the button.
        asked.askToUpdatePackages("all:apt");
        QCOMPARE(asked.confirmText(), QString("apt-get install --only-upgrade -y --no-remove curl    (as administrator)"));
        asked.cancelPackages();
        QVERIFY(command("press:Update curl", *model));
        QVERIFY(command("shown:apt-get install --only-upgrade -y --no-remove curl    (as administrator)", *model));
        // The fake prompt writes this file before it runs anything, so its absence proves that
        // nothing has been asked yet. This holds only while no earlier test in the same home has
        // used the prompt.
        QVERIFY(!std::filesystem::exists(home(".pkexec-asked")));
        snapThroughHook("platform-updates-confirm");
        QVERIFY(command("press:Update", *model));
        // The upgrade runs in the background. Going from three sections to two, with apt gone,
        // marks its end, and the record is read only after that.
        QTRY_COMPARE_WITH_TIMEOUT(updates.packageSections().size(), 2, 30000);
        std::ifstream file(home(".pkexec-asked"));
        const std::string prompted((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The prompt received three arguments: the shell, `-c`, and one script in which each word
        // is quoted and apt-get has its full path. The screen shows the same command with the bare
        // name and no quotes.
        QCOMPARE(QString::fromStdString(prompted),
                 QString::fromStdString("/bin/sh\n-c\n'" + home("fake-bin/apt-get") +
                                        "' 'install' '--only-upgrade' '-y' '--no-remove' 'curl'\n"));
        QVERIFY(!command("shown:curl", *model));
        snapThroughHook("platform-updates-after");
    }

    void withNoChannelItSaysNothingCouldBeChecked() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The fixture never creates this folder, so no tool is found. It is set before the
        // refresh, which then has to clear the rows of an earlier check, and the usual path is put
        // back at the end for the tests that follow.
        ChildProcess::setPathForTesting(home("no-tools"));
        showTab("Updates");
        refreshApps();
        UpdatesController updates;
        QVERIFY(updates.packageSections().isEmpty());
        // With no channel checked, the screen must not claim that everything is up to date.
        QCOMPARE(updates.upToDateText(), QString());
        QCOMPARE(updates.nothingCheckedText(),
                 QString("Nothing could be checked for updates: none of apt, Flatpak, Snap, Homebrew or mas is "
                         "installed on this computer, and no app names an update feed of its own."));
        QVERIFY(command("shown:Nothing could be checked for updates: none of apt, Flatpak, Snap, Homebrew or mas is "
                        "installed on this computer, and no app names an update feed of its own.",
                        *model));
        snapThroughHook("platform-updates-none");
        ChildProcess::setPathForTesting(home("fake-bin") + ":/usr/bin:/bin");
    }

    void extensionsListABrowserAndAGnomeShellExtension() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        showTab("Extensions");
        // The test asks for no reading itself. Both conditions are needed: "not loading" is also
        // true before a read starts, and a list may have entries before the read is over.
        QTRY_VERIFY_WITH_TIMEOUT(!model->feature<AppsModel>()->extensions().empty() &&
                                     !model->feature<AppsModel>()->extensionsLoading(),
                                 30000);
        ExtensionsController extensions;
        QStringList listed;
        for (const QVariant& section : extensions.sections())
            for (const QVariant& row : section.toMap()["rows"].toList())
                listed << section.toMap()["kind"].toString() + ": " + row.toMap()["name"].toString() +
                              (row.toMap()["allUsers"].toBool() ? " (all users)" : "");
        // The order is not that of the fixture's writes: Applications Menu comes before Dash to
        // Dock, though it was written later.
        QCOMPARE(listed, (QStringList{"Browser extension: uBlock Origin", "GNOME Shell extension: Applications Menu (all users)",
                                      "GNOME Shell extension: Dash to Dock"}));
        QVERIFY(command("shown:uBlock Origin", *model));
        QVERIFY(command("shown:Dash to Dock", *model));
        QVERIFY(!command("shown:No add-ons installed", *model));
        snapBothSizes(window, "platform-extensions");
    }

    // Uses a model of its own with recording functions in place of the tools, so no window and no
    // process is involved. One update needs the administrator and one does not, which shows that a
    // refusal for the first leaves the second free to run.
    void aDismissedPromptLeavesThePackageUpdatesWithItsReason() {
        AppsServices services = AppsServices::none();
        AppUpdate curl;
        curl.channel = AppUpdate::Channel::apt;
        curl.name = "curl";
        curl.package = "curl";
        AppUpdate mine;
        mine.channel = AppUpdate::Channel::flatpak;
        mine.name = "org.example.Mine";
        mine.package = "org.example.Mine//stable";
        // This flag sends the update down the ordinary route with `--user`; curl, without it, goes
        // through the prompt.
        mine.userInstallation = true;
        // Captures by value, because the function is moved into the model along with the services.
        services.packages = [=] {
            return std::vector<Updates::ChannelCheck>{
                {AppUpdate::Channel::apt, Updates::ChannelCheck::Outcome::checked, {curl}, ""},
                {AppUpdate::Channel::flatpak, Updates::ChannelCheck::Outcome::checked, {mine}, ""}};
        };
        // Declared before the model and captured by reference, so the records outlive the
        // functions that fill them.
        std::vector<std::vector<std::string>> asRoot, asYou;
        services.runAsAdmin = [&](const std::vector<ChildProcess::AdminCommand>& commands) {
            for (const auto& command : commands) asRoot.push_back(command.arguments);
            // 126 is the status pkexec gives when its dialog is dismissed. The raw error text must
            // not reach the user: the message checked at the end is a plain sentence of the
            // model's own.
            return ChildResult{126, "", "Error executing command as another user: Request dismissed\n"
                                        "The administrator password prompt was dismissed, so nothing was done (-128).",
                               true, true};
        };
        services.run = [&](const std::string& tool, const std::vector<std::string>& args, double) {
            // Tool and arguments are joined into one list, so the comparison below reads as the
            // full command line.
            std::vector<std::string> line{tool};
            line.insert(line.end(), args.begin(), args.end());
            asYou.push_back(line);
            return ChildResult{0, "", ""};
        };
        AppsModel apps(std::move(services));
        bool checked = false;
        apps.checkUpdates([&] { checked = true; });
        QTRY_VERIFY(checked);
        QCOMPARE(apps.updates().size(), size_t(2));

        bool done = false;
        apps.upgradePackages(apps.updates(), [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(asRoot, (std::vector<std::vector<std::string>>{
                             {"apt-get", "install", "--only-upgrade", "-y", "--no-remove", "curl"}}));
        QCOMPARE(asYou, (std::vector<std::vector<std::string>>{
                            {"flatpak", "update", "--user", "-y", "--noninteractive", "org.example.Mine//stable"}}));
        // Your own Flatpak went through; the apt update stays, with why.
        QCOMPARE(apps.updates().size(), size_t(1));
        QCOMPARE(apps.updates().front().name, std::string("curl"));
        QCOMPARE(apps.upgradeMessages().at(AppsModel::packageMessageKey(AppUpdate::Channel::apt)),
                 std::string("The password prompt was dismissed, so nothing was updated."));
    }

    void cloudListsDropboxAndNextcloudFromTheirSettings() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(command("section:Cloud", *model));
        CloudModel& cloud = *model->feature<CloudModel>();
        cloud.scan();
        // `providers()` has no value until a scan has delivered one, which keeps "not scanned yet"
        // apart from "none found"; the second condition waits for the scan to end.
        QTRY_VERIFY_WITH_TIMEOUT(cloud.providers().has_value() && !cloud.progress(), 60000);
        QStringList providers;
        for (const auto& provider : *cloud.providers())
            providers << QString::fromStdString(provider.name + " " + provider.root);
        QCOMPARE(providers, (QStringList{QString::fromStdString("Dropbox " + home("Dropbox")),
                                         QString::fromStdString("Nextcloud " + home("Nextcloud"))}));
        CloudController controller;
        QCOMPARE(controller.evictionNote(),
                 QString("Dropbox and Nextcloud keep a full copy of every file here, and Quillmar cannot keep one only "
                         "in the cloud: this system has no file-provider service that could take a local copy back "
                         "into the cloud. A file you remove goes to the Trash, and the client then deletes it from "
                         "the cloud too."));
        // The selection made through this controller also reaches the window, whose button is
        // checked below. Its title speaks of the Trash because neither of the two providers can
        // drop just the local copy.
        controller.selectAll();
        QCOMPARE(controller.reviewTitle(), QString("Review & Move to Trash"));
        QVERIFY(command("shown:keynote.mp4", *model));
        QVERIFY(command("shown:Review & Move to Trash", *model));
        snapBothSizes(window, "platform-cloud");
    }
};

QUILLMAR_APP_TEST_MAIN(AppPlatformChannelsTests)
#include "AppPlatformChannelsTests.moc"
