// The environment of every app test: a private home with its XDG folders, a private runtime
// folder (0700) and temporary folder, all in one temporary folder removed at the end, and Qt
// offscreen with the software renderer. Set up before the application object exists.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Paths.h"
#include "SettingKeys.h"
#include "UserDefaults.h"

Q_IMPORT_QML_PLUGIN(QuillmarPlugin)

namespace quillmar::app::testing {

class AppTestEnvironment final {
public:
    AppTestEnvironment() {
        char pattern[] = "/tmp/quillmar-app-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        root_ = made;
        home_ = root_ + "/home";
        make(home_, 0755);
        make(root_ + "/runtime", 0700);
        make(root_ + "/tmp", 0700);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_ + "/.local/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
        ::setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
        // A screen with room for the window's designed size: the offscreen platform's own is
        // 800 by 800, and the app opens no larger than its screen.
        ::setenv("QT_QPA_PLATFORM", offscreenPlatform(1920, 1200).c_str(), 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
        ::unsetenv("QUILLMAR_SNAPSHOTS");
    }
    ~AppTestEnvironment() { QDir(QString::fromStdString(root_)).removeRecursively(); }
    AppTestEnvironment(const AppTestEnvironment&) = delete;
    AppTestEnvironment& operator=(const AppTestEnvironment&) = delete;

    const std::string& root() const { return root_; }

    // The offscreen platform with one screen of that many pixels, as QT_QPA_PLATFORM takes it.
    std::string offscreenPlatform(int width, int height) const {
        const std::string path = root_ + "/screen-" + std::to_string(width) + "x" + std::to_string(height) + ".json";
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (!file) std::abort();
        std::fprintf(file,
                     "{\"screens\": [{\"name\": \"Fixture\", \"x\": 0, \"y\": 0, \"width\": %d, \"height\": %d, "
                     "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                     width, height);
        std::fclose(file);
        return "offscreen:configfile=" + path;
    }
    const std::string& home() const { return home_; }

private:
    static void make(const std::string& path, mode_t mode) {
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
    }
    std::string root_;
    std::string home_;
};

inline AppTestEnvironment* environment = nullptr;

// An image that is one colour only shows nothing.
inline bool showsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// Qt 6.4 warns that its animation driver "is not running" when a paused animation ends while
// nothing else animates: the controls style's scroll bars pause before they fade out, and with
// motion reduced nothing else runs beside them. The warning says nothing about this program.
inline constexpr const char* qtPausedAnimationWarning = "QUnifiedTimer::stopAnimationDriver: driver is not running";

// From init(): every warning but that one fails the test function that gives it.
inline void failOnEveryWarning() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!%1$)").arg(QRegularExpression::escape(qtPausedAnimationWarning))));
}

// The settings of a fixture, stored at `path`, with motion reduced: what a test changes is in
// place on screen at once, with no spring or slide to wait out.
inline std::unique_ptr<UserDefaults> fixtureDefaults(const std::string& path) {
    auto defaults = std::make_unique<UserDefaults>(path);
    defaults->set(SettingKeys::reduceMotion, true);
    return defaults;
}

// Lets the work on the thread pool end and takes in what it handed back to the main thread:
// every result is posted before its pool thread is free, so once the pool is idle they all wait
// in the queue.
inline void takeBackgroundResults() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Writes a grab where QUILLMAR_SMOKE_SNAPSHOTS points, for a person to look at.
inline void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLMAR_SMOKE_SNAPSHOTS");
    if (!folder.isEmpty()) image.save(folder + "/" + name + ".png");
}

}  // namespace quillmar::app::testing

// main() of an app test: the environment first, then the application, then the test object.
#define QUILLMAR_APP_TEST_MAIN(TestObject)                                         \
    int main(int argc, char** argv) {                                              \
        quillmar::app::testing::AppTestEnvironment testEnvironment;                \
        quillmar::app::testing::environment = &testEnvironment;                    \
        QApplication application(argc, argv);                                      \
        TestObject tests;                                                          \
        return QTest::qExec(&tests, argc, argv);                                   \
    }
