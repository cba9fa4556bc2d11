/*
 * Binds the replaceable desktop actions to the previewer, the file manager and Qt's folder dialog,
 * and keeps one mutable set of them for the process.
 */
#include "FileActions.h"

#include <QFileDialog>

#include "Platform/FileManager.h"
#include "Platform/Previewer.h"

namespace quillmar::app {

FileActions FileActions::standard() {
    return {
        .quickLook = [](const std::string& path) { Previewer::open(path); },
        .reveal = [](const std::string& path) { FileManager::reveal(path); },
        .chooseFolder = []() -> std::optional<std::string> {
            const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Add folder"));
            if (folder.isEmpty()) return std::nullopt;
            return folder.toStdString();
        },
    };
}

FileActions& FileActions::current() {
    // Returned by reference, so a replacement assigned through it stays in force until another is
    // assigned.
    static FileActions actions = standard();
    return actions;
}

}  // namespace quillmar::app
