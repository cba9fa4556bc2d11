// The symbols the app draws, by the names the screens use, each mapped to a ligature of the
// "Material Icons" font (Debian's fonts-material-design-icons-iconfont).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::app {

namespace Symbols {
// The font ligature that draws the symbol; absent for a name without an entry.
std::optional<std::string_view> ligature(std::string_view name);
// Every entry, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& table();
inline constexpr const char* fontFamily = "Material Icons";
}  // namespace Symbols

// The table as QML sees it.
class SymbolTable final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    explicit SymbolTable(QObject* parent = nullptr) : QObject(parent) {}
    QString fontFamily() const { return QString::fromLatin1(Symbols::fontFamily); }
    // The ligature text for a symbol name; empty (with a warning) for a name without an entry.
    Q_INVOKABLE QString glyph(const QString& name) const;
};

}  // namespace quillmar::app
