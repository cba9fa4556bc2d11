// The real program on a desktop that asks for larger text (QT_FONT_DPI=128, a third larger) on a
// screen of 1400 by 900 pixels, driven through its debug hook: the window opens within the
// screen, and every screen is snapped at its opening size and at the smallest one, for a person
// to look at.
#include <QImage>
#include <QProcessEnvironment>

#include "AppTestEnvironment.h"
#include "DrivenApp.h"
#include "Features.h"
#include "Section.h"

using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {
constexpr int screenWidth = 1400;
constexpr int screenHeight = 900;
}  // namespace

class AppTextSizeHookTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

    static void run(const QString& command) { QVERIFY2(DrivenApp::command(command), qPrintable(command)); }

    // Snaps every section under the prefix; each must show something and fit the screen.
    static void snapEverySection(const QString& prefix) {
        for (const SectionDescriptor* row : Features::standard()) {
            const QString title = QString::fromUtf8(row->section.title().data(), qsizetype(row->section.title().size()));
            run("section:" + title);
            const QImage image = DrivenApp::snap(prefix + title);
            QVERIFY2(showsSomething(image), qPrintable(title));
            QVERIFY2(image.width() <= screenWidth && image.height() <= screenHeight,
                     qPrintable(title + QStringLiteral(": %1x%2").arg(image.width()).arg(image.height())));
        }
    }

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }

    // Regression: with QT_FONT_DPI=128 the window opened at 1573 by 1013 pixels on a screen of
    // 1400 by 900.
    void withLargerTextTheWindowOpensWithinTheScreen() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_FONT_DPI", "128");
        env.insert("QT_QPA_PLATFORM", QString::fromStdString(environment->offscreenPlatform(screenWidth, screenHeight)));
        QVERIFY(app.start(true, env));
        QVERIFY(app.waitUntilListening());

        const QImage opened = DrivenApp::snap("dpi128-opened");
        QVERIFY(showsSomething(opened));
        QVERIFY2(opened.width() <= screenWidth && opened.height() <= screenHeight,
                 qPrintable(QStringLiteral("%1x%2").arg(opened.width()).arg(opened.height())));

        run("scan");
        snapEverySection("dpi128-");
        run(QStringLiteral("size:") + DrivenApp::minimumSize);
        snapEverySection("dpi128-smallest-");

        const QString output = app.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppTextSizeHookTests)
#include "AppTextSizeHookTests.moc"
