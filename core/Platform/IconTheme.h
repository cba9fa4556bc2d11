// The file of an app's icon, as the desktop finds it from the name in a desktop entry: a full
// path is taken as it is; a name is looked up in the icon themes' "apps" folders (the user's own
// icons first, then each shared data folder's, the Flatpak exports' and the older pixmaps folder),
// the largest picture first. Only the fallback theme every app installs into ("hicolor") and the
// common desktop themes are searched: the current theme's own choice is the desktop's business.
#pragma once

#include <optional>
#include <string>

#include "Platform/XdgFolders.h"

namespace quillmar::Platform::IconTheme {

// The icon file for the name, or absent when none is found. A name with "/" that is not a full
// path, or with "..", names nothing.
std::optional<std::string> find(const std::string& icon, const std::string& home,
                                const XdgFolders::Environment& environment = XdgFolders::processEnvironment);

}  // namespace quillmar::Platform::IconTheme
