// Where the user's Trash lives on this platform. Linux desktops share the freedesktop.org Trash:
// $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash) with the trashed items in files/ and
// one NAME.trashinfo per item in info/, which is what file managers show and restore from.
#pragma once

#include <string>

namespace quillmar::Platform::Trash {

// The Trash folder itself (holding files/ and info/).
std::string folder();
// The folder holding the trashed items: what the user sees as the Trash's contents.
std::string filesFolder();
// The folder holding one NAME.trashinfo record per trashed item.
std::string infoFolder();

}  // namespace quillmar::Platform::Trash
