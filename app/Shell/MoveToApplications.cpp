/*
 * Judges from the path text alone, without reading the disk, whether a move should be offered. The
 * form without arguments passes the running program's folder and the home folder to the
 * two-argument form.
 */
#include "MoveToApplications.h"

#include <QCoreApplication>

#include "Paths.h"

namespace quillmar::app::MoveToApplications {

namespace {

// The extension of the last path component, without the dot; empty when there is none.
std::string extension(const std::string& path) {
    const std::string name = Paths::lastComponent(path);
    const size_t dot = name.rfind('.');
    // "Quill.app" gives "app"; a leading dot starts a hidden name, so ".app" gives nothing.
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}
}  // namespace

bool sourceNeedsMove(const std::string& bundlePath, const std::string& home) {
    // The closing slash keeps a folder such as "Downloads2" from matching "Downloads".
    auto inHome = [&](const char* name) { return home + "/" + name + "/"; };
    if (extension(bundlePath) != "app") return false;
    if (bundlePath.starts_with("/Applications/")) return false;
    if (bundlePath.starts_with(inHome("Applications"))) return false;
    if (bundlePath.find("/AppTranslocation/") != std::string::npos) return true;
    if (bundlePath.starts_with("/Volumes/")) return true;
    if (bundlePath.starts_with(inHome("Downloads"))) return true;
    return bundlePath.starts_with(inHome("Desktop"));
}

bool sourceNeedsMove() {
    return sourceNeedsMove(QCoreApplication::applicationDirPath().toStdString(), Paths::home());
}

}  // namespace quillmar::app::MoveToApplications
