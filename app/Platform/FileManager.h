// Showing a file in the desktop's file manager: the folder that holds it opens with the file
// selected, through the freedesktop file-manager interface on the session bus, or, where no file
// manager answers there, the enclosing folder opens in the default folder viewer. The path is
// not checked: a file that has gone simply shows its folder, or nothing.
#pragma once

#include <functional>
#include <string>

namespace quillmar::app::FileManager {

enum class Way { showItems, openFolder };

// Asks for the file to be shown; returns which way was taken.
Way reveal(const std::string& path);

// Tests replace the desktop with a recorder; an empty function restores it.
void setDesktopForTesting(std::function<Way(const std::string&)> desktop);

}  // namespace quillmar::app::FileManager
