/*
 * Puts plain text on the desktop clipboard through Qt, which needs the QGuiApplication to exist
 * already.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillmar::app::Clipboard {

void copy(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

}  // namespace quillmar::app::Clipboard
