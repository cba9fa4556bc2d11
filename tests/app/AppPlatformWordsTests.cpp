// The app speaks of this computer in this platform's words: no text it shows (the views' strings
// and the models' and controllers' string literals, and the malware engines' messages that
// reach its alerts) names the other platform where this one has a word of its own ("this Mac",
// "Reveal in Finder", "Quick Look", "brew install", "APFS clones", "Apple's Vision framework").
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "AppTestEnvironment.h"

namespace {

// The string literals of a QML, C++ or JavaScript source, comments left out: each with its line.
// In C++ a single quote opens a character constant or separates digits, never a text.
struct Literal {
    int line;
    QString text;
};
QList<Literal> literals(const QString& source, bool cpp) {
    QList<Literal> found;
    int line = 1;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            --i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            for (i += 2; i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'); ++i)
                if (source[i] == '\n') ++line;
            ++i;
        } else if (c == '\'' && cpp) {
            if (i + 1 < source.size() && source[i + 1] == '\\') i = source.indexOf('\'', i + 3);
            else if (i + 2 < source.size() && source[i + 2] == '\'') i += 2;
            if (i < 0) break;
        } else if (c == '"' || c == '\'') {
            const int startLine = line;
            QString text;
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) text += source[++i];
                else if (source[i] == '\n') ++line, text += source[i];
                else text += source[i];
            }
            found.append({startLine, text});
        }
    }
    return found;
}

const QRegularExpression otherPlatform(QStringLiteral(R"(\b(Mac|Finder|Quick Look|brew install|APFS|Vision)\b)"));

// What may keep such a word: data that really is the other platform's (file, text).
const QList<QPair<QString, QString>> allowed = {};

QStringList hits(const QString& name, const QString& source) {
    QStringList found;
    const bool cpp = name.endsWith(".cpp") || name.endsWith(".h");
    for (const Literal& literal : literals(source, cpp)) {
        if (!otherPlatform.match(literal.text).hasMatch()) continue;
        if (allowed.contains({name, literal.text})) continue;
        found << QStringLiteral("%1:%2: \"%3\"").arg(name).arg(literal.line).arg(literal.text);
    }
    return found;
}

}  // namespace

class AppPlatformWordsTests final : public QObject {
    Q_OBJECT

private slots:
    // The scanner sees a text and not a comment, and word by word ("Machine" is no "Mac").
    void theScannerFindsTextsOnly() {
        const QString source = QStringLiteral(
            "// Opens it in Finder on this Mac.\n"
            "Text { text: \"Reveal in Finder\" }\n"
            "/* brew install x */ const char* a = \"Machine \\\"Visionary\\\" learning\";\n"
            "const char* b = 'this Mac';\n");
        QCOMPARE(hits("snippet.qml", source),
                 QStringList({"snippet.qml:2: \"Reveal in Finder\"", "snippet.qml:4: \"this Mac\""}));
        const QString cpp = QStringLiteral(
            "char q = '\"'; char e = '\\''; int n = 1'000'000;\n"
            "auto t = QStringLiteral(\"on this Mac\"); // in Finder\n");
        QCOMPARE(hits("snippet.cpp", cpp), QStringList({"snippet.cpp:2: \"on this Mac\""}));
    }

    // Regression: the texts said "this Mac", "Reveal in Finder", "Quick Look" (which only opened
    // the file), "brew install …", "APFS clones" and "Apple's Vision framework" on this platform.
    void noShownTextNamesTheOtherPlatform() {
        const QString appFolder = QStringLiteral(QUILLMAR_APP_SOURCE_DIR);
        QStringList files;
        QDirIterator walk(appFolder, {"*.qml", "*.cpp", "*.h", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) files << walk.next();
        // The malware engines' messages reach the Protection screen's alert.
        for (const char* core : {"/../core/Protection/Engines.cpp", "/../core/Protection/MalwareScan.cpp"})
            files << appFolder + QString::fromLatin1(core);
        QVERIFY(files.size() > 100);
        QStringList found;
        for (const QString& path : files) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            found << hits(QDir(appFolder).relativeFilePath(path), QString::fromUtf8(file.readAll()));
        }
        QVERIFY2(found.isEmpty(), qPrintable("Texts that name the other platform:\n" + found.join('\n')));
    }
};

QUILLMAR_APP_TEST_MAIN(AppPlatformWordsTests)
#include "AppPlatformWordsTests.moc"
