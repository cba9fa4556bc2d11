// The Clutter and Cloud screens in the real main window on a fixture home, found by the real
// finders: each pane's scan started from its button, the findings listed, a duplicate's extra
// copy handed to the review sheet and cleaned (the kept copy stays, the other goes to the Trash
// with a history line), snapshots through the debug hook, and the preview and reveal seams.
#include <sys/stat.h>
#include <sys/time.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ActivityLog.h"
#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "CloudController.h"
#include "CloudModel.h"
#include "ClutterController.h"
#include "ClutterModel.h"
#include "DebugHook.h"
#include "FakeCore.h"
#include "FileActions.h"
#include "Format.h"
#include "Platform/Previewer.h"
#include "Platform/Trash.h"
#include "QuillmarApp.h"
#include "ThumbnailCache.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Resolves paths under the fixture home. It reads the environment pointer that main() sets, so it
// can be called only while main() is running.
std::string home(const std::string& relative) { return environment->home() + "/" + relative; }

// Creates missing parent folders and replaces a file that is already there. The temporary stream
// closes at the end of its statement, so the bytes are on file before a caller changes the times
// or starts a scan.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same seed and size give the same bytes on each run. Files with different seeds differ, so
// two files count as duplicates here only when the same string is written to both.
std::string noise(size_t size, quint32 seed) {
    std::string bytes(size, '\0');
    QRandomGenerator random(seed);
    for (auto& byte : bytes) byte = static_cast<char>(random.generate() & 0xff);
    return bytes;
}

// Sets both access and modification time to now minus days * 86,400 seconds; 400 days is
// 34,560,000 seconds back. Call it after writing, because a write moves the modification time to
// the present again.
void setAge(const std::string& path, int64_t days) {
    const time_t when = ::time(nullptr) - days * 86'400;
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ::utimes(path.c_str(), times);
}

// A photo-like picture: a gradient, shapes and grain.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(230, 200, 150));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(40, 110, 60));
    // With a height of 1200 the ellipse runs from y = 660 to 1380, so the bottom edge of the
    // picture cuts it off like a hill.
    painter.drawEllipse(QRectF(width * 0.1, height * 0.55, width * 0.5, height * 0.6));
    painter.setBrush(QColor(200, 60, 40));
    painter.drawRect(QRectF(width * 0.62, height * 0.3, width * 0.2, height * 0.35));
    // Painting has to end before the loop below reads and writes the pixels of the same image
    // directly.
    painter.end();
    // A fixed seed gives the same grain on each run, so the comparison of the two photos doesn't
    // vary.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QColor c = image.pixelColor(x, y);
            // bounded(24) yields 0 to 23, so g runs from -12 to 11. One value shifts all three
            // channels, which changes brightness rather than hue, and qBound holds the sum in
            // range: 250 + 11 becomes 255.
            const int g = int(random.bounded(24)) - 12;
            image.setPixelColor(x, y, QColor(qBound(0, c.red() + g, 255), qBound(0, c.green() + g, 255),
                                             qBound(0, c.blue() + g, 255)));
        }
    return image;
}

// Searches depth first and returns the first match, or null. Hidden items are found too, so a
// caller that depends on visibility must check it separately.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// The visible button with that text.
QQuickItem* findButton(QQuickItem* root, const QString& text) {
    // A hidden item ends the search of its whole branch. The panes share the button text "Scan",
    // and this keeps a hidden pane's button from being picked.
    if (!root || !root->isVisible()) return nullptr;
    // The signal test tells a button from a plain label with the same text: only an item whose
    // type has a clicked() signal without arguments qualifies.
    if (root->property("text").toString() == text && root->metaObject()->indexOfSignal("clicked()") >= 0) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findButton(child, text)) return found;
    return nullptr;
}

void click(QQuickWindow* window, QQuickItem* item) {
    // A failed check records the failure and returns from this helper, so no click is sent to a
    // null or hidden item.
    QVERIFY(item && item->isVisible());
    // The item's centre is mapped to scene coordinates because the event is delivered to the
    // window, not to the item. Whatever lies on top at that point receives it.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

QString snapshotFolder() { return QString::fromStdString(DebugHook::folder().value_or("")); }

// Writes the windows through the debug hook and checks the picture arrived. Motion is reduced
// and a grab lays the windows out first, so what the test changed is in place.
void snap(const QString& name) {
    QCoreApplication::processEvents();
    // Works on the shared model, so initTestCase() must have set it. The picture is read on the
    // next line without waiting, so the hook has to have written it by the time it returns.
    DebugHook::handle("snap:" + name, *AppModel::shared());
    const QImage image(snapshotFolder() + "/" + name + ".png");
    QVERIFY2(showsSomething(image), qPrintable(name));
    keep(image, name);
}

}  // namespace

// The slots run in the order they are declared and share one model and one fixture home. The two
// screen tests each build their own window on that model, so scan results and files changed by one
// test are still there for the next.
class AppClutterScreensTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    // Built from the core and the defaults, and declared after them so that it is destroyed before
    // them.
    std::unique_ptr<AppModel> model;

private slots:
    void initTestCase() {
        core = std::make_unique<FakeCore>();
        core->disk = DiskSpace{500'000'000'000, 120'000'000'000};
        core->executor.real = true;
        defaults = fixtureDefaults(home(".config/Quillmar/defaults.json"));
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        // The real finders on the fixture home.
        model->registerFeature(std::make_unique<ClutterModel>(ClutterServices::standard()));
        model->registerFeature(std::make_unique<CloudModel>(CloudServices::standard()));
        // Needed before the first snap(), which reaches the model through AppModel::shared().
        AppModel::setShared(model.get());

        // A video older than a year, two identical files, a photo and a smaller copy of it, and a
        // large downloaded cloud file.
        writeBytes(home("Videos/old-talk.mov"), noise(60'000'000, 1));
        setAge(home("Videos/old-talk.mov"), 400);
        const std::string same = noise(2'000'000, 2);
        writeBytes(home("Documents/report.pdf"), same);
        // Only this copy is aged. The two reports match in content but differ in folder and
        // modification time.
        setAge(home("Documents/report.pdf"), 30);
        writeBytes(home("Downloads/report.pdf"), same);
        // QImage::save() doesn't create folders, so this one must exist before the photos are
        // saved.
        std::filesystem::create_directories(home("Pictures"));
        const QImage picture = photo(1600, 1200);
        QVERIFY(picture.save(QString::fromStdString(home("Pictures/lake.jpg")), "JPG", 95));
        // 1600 x 1200 and 800 x 600 are both 4:3, so ignoring the aspect ratio distorts nothing.
        // The smaller file has other bytes, which makes it a look-alike and not a duplicate.
        QVERIFY(picture.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QString::fromStdString(home("Pictures/lake-small.jpg")), "JPG", 95));
        writeBytes(home("Library/Mobile Documents/com~apple~CloudDocs/Projects/archive.zip"), noise(12'000'000, 3));
    }
    // Qt Test calls init() before each test slot, so the rule covers all of them.
    void init() { failOnEveryWarning(); }
    void cleanupTestCase() {
        // The order matters: waitForDone() has no time limit and returns once no pool task is
        // running, then processEvents() delivers what those tasks queued while the model still
        // exists. Only then is the model destroyed.
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
    }

    void clutterPanesScanFromTheirButtonsAndCleanADuplicate() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto& clutter = *model->feature<ClutterModel>();
        DebugHook::handle("section:Clutter", *model);
        QTRY_VERIFY(findItem(window->contentItem(), "clutterTabs"));
        QQuickItem* content = window->contentItem();
        DebugHook::handle("tab:Large & old", *model);
        snap("clutter-large-intro");

        // Large & old: the scan from the intro's button lists the video.
        click(window, findButton(content, "Scan"));
        // The optional has no value until a scan has delivered, so this waits for the end of the
        // scan, and an empty result would show up in the size check below.
        QTRY_VERIFY_WITH_TIMEOUT(clutter.large().has_value(), 60000);
        // Just the 60 MB video is expected; the 2 MB reports and the 12 MB cloud archive must not
        // be listed.
        QCOMPARE(clutter.large()->size(), size_t(1));
        QTRY_COMPARE(findItem(content, "largeSummary")->property("text").toString(),
                     QString::fromStdString("1 files \u00b7 " + Format::bytes(clutter.large()->front().size)));
        snap("clutter-large");
        // The symbol-only "Scan again" is pressed by its accessible name, and scans again.
        QSignalSpy rescans(&clutter, &ClutterModel::largeProgressChanged);
        DebugHook::handle("press:Scan again", *model);
        // The list already had a value before the press, so finding one now wouldn't prove that a
        // second scan ran. The signal count does.
        QTRY_VERIFY(rescans.count() >= 2);  // the progress came and went
        QTRY_COMPARE(clutter.large()->size(), size_t(1));
        window->resize(window->minimumSize());
        // A resize may take effect later than the call, so the size is awaited before the picture
        // is taken.
        QTRY_COMPARE(window->size(), window->minimumSize());
        snap("clutter-large-min");
        window->resize(1180, 760);
        QTRY_COMPARE(window->size(), QSize(1180, 760));

        // Duplicates: the scan finds the pair and keeps the copy outside Downloads.
        DebugHook::handle("tab:Duplicates", *model);
        // The tab must have changed before the click below, as the button is looked up by a text
        // that the panes share.
        QTRY_COMPARE(clutter.tab(), ClutterModel::Tab::duplicates);
        snap("clutter-duplicates-intro");
        click(window, findButton(content, "Scan"));
        QTRY_VERIFY_WITH_TIMEOUT(clutter.duplicates().has_value(), 60000);
        QCOMPARE(clutter.duplicates()->size(), size_t(1));
        QCOMPARE(clutter.keptPath(clutter.duplicates()->front()), home("Documents/report.pdf"));
        QTRY_COMPARE(findItem(content, "duplicatesHeader")->property("text").toString(),
                     QString::fromStdString("1 sets of copies \u00b7 up to " +
                                            Format::bytes(clutter.duplicates()->front().reclaimable(
                                                home("Documents/report.pdf"))) + " to free"));
        snap("clutter-duplicates");

        // The trash bar empties the results first, then opens the sheet on the extra copy.
        std::vector<std::string> order;
        // The lambdas write to a local vector, so they are connected before the click and
        // disconnected below, before the clean changes the results again.
        auto results = connect(model.get(), &AppModel::cleanResultsChanged, this, [&] { order.push_back("results"); });
        auto review = connect(model.get(), &AppModel::reviewItemsChanged, this, [&] { order.push_back("review"); });
        // Taken before the clean, so that the check afterwards counts just the entry this clean
        // adds, whatever the log already held.
        const size_t historyBefore = ActivityLog::load().size();
        click(window, findItem(content, "reviewButton"));
        QTRY_VERIFY(model->reviewItems().has_value());
        disconnect(results);
        disconnect(review);
        // Compares the whole sequence: a repeated signal would fail here just as a swapped order
        // would.
        QCOMPARE(order, (std::vector<std::string>{"results", "review"}));
        QCOMPARE(model->reviewItems()->size(), size_t(1));
        QCOMPARE(*model->reviewItems()->front().path, home("Downloads/report.pdf"));
        snap("clutter-duplicates-review");
        QQuickItem* cleanButton = findItem(content, "reviewClean");
        QTRY_VERIFY(cleanButton && cleanButton->isEnabled());
        click(window, cleanButton);
        // Both conditions are needed: cleaning() is also false before the clean has begun, and one
        // result by itself doesn't say that the run is over.
        QTRY_VERIFY_WITH_TIMEOUT(!model->cleaning() && model->cleanResults().size() == 1, 30000);
        QVERIFY2(model->cleanResults().front().ok, model->cleanResults().front().message.value_or("").c_str());
        QVERIFY(std::filesystem::exists(home("Documents/report.pdf")));
        QVERIFY(!std::filesystem::exists(home("Downloads/report.pdf")));
        QVERIFY(std::filesystem::exists(Platform::Trash::folder(Paths::home()) + "/files/report.pdf"));
        QCOMPARE(ActivityLog::load().size(), historyBefore + 1);
        // The newest entry is expected at the end of the log, with the cleaned file's path as its
        // ID.
        QCOMPARE(ActivityLog::load().back().itemID, home("Downloads/report.pdf"));
        click(window, findItem(content, "reviewDone"));
        QTRY_VERIFY(!model->reviewItems());
        // The set went with its extra copy.
        QTRY_VERIFY(clutter.duplicates()->empty());
        snap("clutter-duplicates-after");

        // Look-alike photos: the photo and its smaller copy form one group.
        DebugHook::handle("tab:Similar photos", *model);
        QTRY_COMPARE(clutter.tab(), ClutterModel::Tab::similar);
        snap("clutter-similar-intro");
        click(window, findButton(content, "Scan"));
        QTRY_VERIFY_WITH_TIMEOUT(clutter.similar().has_value(), 60000);
        QCOMPARE(clutter.similar()->size(), size_t(1));
        QCOMPARE(clutter.similar()->front().images.size(), size_t(2));
        QTRY_COMPARE(ThumbnailCache::shared().count(), 2);
        snap("clutter-similar");
        // The hook's state report, which the responsiveness bench reads, tells the same.
        DebugHook::handle("state:clutter-state", *model);
        QFile report(snapshotFolder() + "/clutter-state.json");
        QVERIFY(report.open(QIODevice::ReadOnly));
        // A report that can't be parsed gives an empty object, which the section check on the next
        // line catches.
        const QJsonObject state = QJsonDocument::fromJson(report.readAll()).object();
        QCOMPARE(state["section"].toString(), QString("Clutter"));
        const QJsonObject clutterState = state["features"].toObject()["Clutter"].toObject();
        QCOMPARE(clutterState["busy"].toBool(), false);
        QCOMPARE(clutterState["large"].toInt(), 1);
        // Zero, not one, because the only set lost its extra copy in the clean above.
        QCOMPARE(clutterState["duplicates"].toInt(), 0);
        QCOMPARE(clutterState["similar"].toInt(), 1);
        QVERIFY(clutterState["thumbnailsShown"].toInt() >= 2);
        // Equal counts mean that no thumbnail request is still waiting for its answer.
        QCOMPARE(clutterState["thumbnailsAnswered"].toInt(), clutterState["thumbnailsAsked"].toInt());
        // Marking both photos of the group is refused with a sentence.
        for (const auto& image : clutter.similar()->front().images) clutter.toggleSimilar(image.path);
        QTRY_VERIFY(!findItem(content, "reviewButton")->isEnabled());
        QVERIFY(!findItem(content, "trashNote")->property("text").toString().isEmpty());
        snap("clutter-similar-refused");
        // Toggling a marked photo unmarks it. One of the two is then left unmarked, so the review
        // is allowed again.
        clutter.toggleSimilar(clutter.similar()->front().images.front().path);
        QTRY_VERIFY(findItem(content, "reviewButton")->isEnabled());

        // Leaving the screen empties the thumbnails.
        DebugHook::handle("section:Cloud", *model);
        QTRY_COMPARE(ThumbnailCache::shared().count(), 0);
    }

    void cloudScreenListsTheDownloadedFile() {
        QuillmarApp app(*model);
        QVERIFY(app.load());
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DebugHook::handle("section:Cloud", *model);
        QCoreApplication::processEvents();
        QQuickItem* content = window->contentItem();
        snap("cloud-intro");
        click(window, findItem(content, "scanButton"));
        auto& cloud = *model->feature<CloudModel>();
        QTRY_VERIFY_WITH_TIMEOUT(cloud.providers().has_value(), 60000);
        // The one file is the archive that initTestCase() put in the cloud folder.
        QCOMPARE(cloud.visible().size(), size_t(1));
        // findItem() also returns hidden items, so visibility is checked as well; the first half
        // guards against null while the list is still being created.
        QTRY_VERIFY(findItem(content, "cloudList") && findItem(content, "cloudList")->isVisible());
        snap("cloud");
        click(window, findItem(content, "selectAllButton"));
        QTRY_COMPARE(findItem(content, "trashCount")->property("text").toString(), QString("1 selected"));
        snap("cloud-selected");
        window->resize(window->minimumSize());
        QTRY_COMPARE(window->size(), window->minimumSize());
        snap("cloud-min");
    }

    // Preview and reveal go through the seam; the previewer gets the path as one argument.
    void previewAndRevealPassThePathWhole() {
        std::vector<std::string> previewed, revealed;
        // Keeps a copy of the current actions, since the two assignments below change the shared
        // ones in place. It is put back before the lambdas' local vectors go away.
        FileActions saved = FileActions::current();
        FileActions::current().quickLook = [&](const std::string& path) { previewed.push_back(path); };
        FileActions::current().reveal = [&](const std::string& path) { revealed.push_back(path); };
        ClutterController clutter;
        CloudController cloud;
        // Spaces, both kinds of quotes, a dollar sign and a semicolon: a shell given this path
        // unquoted would split it, expand $HOME or end the command. The file itself is not
        // created.
        const QString odd = QString::fromStdString(home("Videos/it's a \"talk\" $HOME;.mov"));
        clutter.quickLook(odd);
        clutter.reveal(odd);
        cloud.quickLook(odd);
        // Two previews, one from each controller, but a single reveal, because only the clutter
        // controller is asked for one.
        QCOMPARE(previewed, (std::vector<std::string>{odd.toStdString(), odd.toStdString()}));
        QCOMPARE(revealed, std::vector<std::string>{odd.toStdString()});
        FileActions::current() = saved;

        // The real previewer: the desktop's opener, found on the search path, started detached.
        const std::string bin = environment->root() + "/bin";
        std::filesystem::create_directories(bin);
        const std::string record = environment->root() + "/opened.txt";
        writeBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + ".part' && mv '" + record +
                                          ".part' '" + record + "'\n");
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front so that this xdg-open is found first. The rest of the path
        // stays, because the script itself needs mv.
        qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
        Previewer::open(odd.toStdString());
        // Restored straight after the call, so the opener must have been found and started by the
        // time open() returns.
        qputenv("PATH", path);
        QTRY_VERIFY(std::filesystem::exists(record));
        std::ifstream in(record);
        std::string count, argument;
        std::getline(in, count);
        std::getline(in, argument);
        // A path split at its spaces would give a count above 1, even if the first piece looked
        // right.
        QCOMPARE(count, std::string("1"));
        QCOMPARE(argument, odd.toStdString());
    }
};

int main(int argc, char** argv) {
    // Created before the application and the tests, so it is destroyed after both, and the pointer
    // that home() uses stays valid throughout.
    AppTestEnvironment env;
    environment = &env;
    QApplication app(argc, argv);
    AppClutterScreensTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "AppClutterScreensTests.moc"
