/*
 * Translates the symbol names that screens use into the ligature text that the icon font draws as
 * one glyph. One static table holds the pairs; ligature() searches it, and SymbolTable::glyph()
 * wraps that search for QML, converting from QString to UTF-8 and back. A name without an entry
 * gives an absent value in C++, but an empty string and a logged warning in QML.
 */
#include "Symbols.h"

#include <QDebug>

namespace quillmar::app {

namespace Symbols {

// Built on the first call and shared by reference afterwards. Both halves of a pair are views of
// string literals, which last as long as the program; an entry viewing a temporary string would
// dangle. Several names may share a ligature, as "chevron.right" and "chevron.compact.right" both
// give "chevron_right", so a ligature does not lead back to one name. A key, by contrast, must
// appear once, since the search would never reach a second entry for it.
const std::vector<std::pair<std::string_view, std::string_view>>& table() {
    static const std::vector<std::pair<std::string_view, std::string_view>> entries{
        // Sections
        {"gauge.with.dots.needle.67percent", "dashboard"},
        {"chevron.left.forwardslash.chevron.right", "code"},
        {"sparkles", "auto_awesome"},
        {"square.grid.3x3.square", "grid_view"},
        {"doc.on.doc", "file_copy"},
        {"app.badge", "apps"},
        {"checkmark.shield", "verified_user"},
        {"speedometer", "speed"},
        {"icloud", "cloud"},
        {"clock.arrow.circlepath", "history"},
        // Categories
        {"shippingbox", "inventory_2"},
        {"archivebox", "archive"},
        {"hammer", "construction"},
        {"cube.transparent", "view_in_ar"},
        {"arrow.triangle.branch", "call_split"},
        {"cylinder.split.1x2", "storage"},
        {"gearshape.2", "settings"},
        {"square.stack.3d.up", "layers"},
        {"doc.plaintext", "description"},
        {"trash", "delete"},
        {"paperclip", "attach_file"},
        {"opticaldiscdrive", "album"},
        {"iphone", "smartphone"},
        {"puzzlepiece.extension", "extension"},
        {"app.dashed", "crop_free"},
        {"hand.raised", "pan_tool"},
        // Shared views
        {"checkmark.square.fill", "check_box"},
        {"square", "check_box_outline_blank"},
        {"minus.square.fill", "indeterminate_check_box"},
        {"lock.shield", "security"},
        {"tray", "inbox"},
        {"magnifyingglass", "search"},
        // Screens and the menu-bar popover
        {"arrow.clockwise", "refresh"},
        {"arrow.right.to.line", "last_page"},
        {"arrow.up.arrow.down", "swap_vert"},
        {"battery.100.bolt", "battery_charging_full"},
        {"battery.75", "battery_std"},
        {"bolt.horizontal.circle", "offline_bolt"},
        {"calendar.badge.clock", "event"},
        {"chart.bar.fill", "bar_chart"},
        {"checkmark.circle", "check_circle_outline"},
        {"checkmark.circle.fill", "check_circle"},
        {"checkmark.icloud", "cloud_done"},
        {"checkmark.seal.fill", "verified"},
        {"checkmark.shield.fill", "verified_user"},
        {"chevron.compact.right", "chevron_right"},
        {"chevron.right", "chevron_right"},
        {"doc", "insert_drive_file"},
        {"doc.badge.ellipsis", "pending"},
        {"doc.richtext", "article"},
        {"exclamationmark.circle", "error_outline"},
        {"exclamationmark.shield.fill", "report"},
        {"exclamationmark.triangle", "warning"},
        {"exclamationmark.triangle.fill", "warning"},
        {"externaldrive.badge.minus", "eject"},
        {"folder", "folder"},
        {"icloud.and.arrow.up", "cloud_upload"},
        {"info.circle", "info"},
        {"largecircle.fill.circle", "radio_button_checked"},
        {"line.3.horizontal.decrease.circle", "filter_list"},
        {"list.bullet", "list"},
        {"lock.fill", "lock"},
        {"lock.square", "lock"},
        {"person.2", "people"},
        {"person.crop.circle", "account_circle"},
        {"person.crop.circle.badge.checkmark", "how_to_reg"},
        {"photo.on.rectangle.angled", "photo_library"},
        {"scope", "my_location"},
        {"shield.slash", "remove_moderator"},
        {"sidebar.right", "view_sidebar"},
        {"sparkles.rectangle.stack", "auto_awesome_motion"},
        {"square.stack", "filter_none"},
        {"vm.swapusage", "memory"},
        {"wrench.and.screwdriver", "build"},
        {"xmark.bin", "delete_forever"},
        {"xmark.circle.fill", "cancel"},
        {"terminal", "terminal"},
        // Clutter and Cloud: kinds of files, cloud providers, the keep radio
        {"circle", "radio_button_unchecked"},
        {"cloud", "cloud_queue"},
        {"cylinder", "storage"},
        {"desktopcomputer", "computer"},
        {"doc.zipper", "folder_zip"},
        {"externaldrive.connected.to.line.below", "add_to_drive"},
        {"film", "movie"},
        {"photo", "image"},
        {"waveform", "graphic_eq"},
        {"cpu", "developer_board"},
        {"memorychip", "memory"},
        {"internaldrive", "storage"},
        {"power", "power_settings_new"},
        {"network", "dns"},
        {"arrow.up.forward.app", "open_in_new"},
        {"textformat", "text_fields"},
        {"gearshape", "settings"},
        // The protection cards: the system's rules, the second engine, signing.
        {"applelogo", "policy"},
        {"ladybug", "bug_report"},
        {"signature", "draw"},
    };
    return entries;
}

// Compares whole names in table order, case included, and the first match wins: "lock.fill" is
// found, while "lock" alone is not. The returned view points into the static table, so it stays
// valid after the call.
std::optional<std::string_view> ligature(std::string_view name) {
    for (const auto& [key, value] : table())
        if (key == name) return value;
    // An empty name ends here too, since no key is empty.
    return std::nullopt;
}

}  // namespace Symbols

QString SymbolTable::glyph(const QString& name) const {
    // Needs a name of its own: the view passed to ligature() points into this buffer, which must
    // live until the search is over.
    const QByteArray utf8 = name.toUtf8();
    auto found = Symbols::ligature(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!found) {
        // Logged again on each call with such a name, so a binding that is evaluated repeatedly
        // repeats the warning.
        qWarning().noquote() << "No glyph for the symbol" << name;
        return {};
    }
    // Latin-1 is enough because the ligatures in the table are plain ASCII; one with other
    // characters would need a UTF-8 conversion. The length is passed along because a string view
    // does not promise a terminating null.
    return QString::fromLatin1(found->data(), static_cast<qsizetype>(found->size()));
}

}  // namespace quillmar::app
