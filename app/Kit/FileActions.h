// What the screens that list files (Clutter, Cloud) ask of the desktop for one file, as replaceable
// functions: a preview, showing it in the file manager, and choosing one folder. The screens use
// `standard()`; tests record the calls instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillmar::app {

struct FileActions {
    // Opens the file in the desktop's previewer; returns at once and reports nothing.
    std::function<void(const std::string& path)> quickLook;
    // Shows the file selected in a file-manager window; never opens it.
    std::function<void(const std::string& path)> reveal;
    // Asks for one folder; absent when the person cancels.
    std::function<std::optional<std::string>()> chooseFolder;

    static FileActions standard();
    // The actions the screens use: the standard ones unless a test put others in.
    static FileActions& current();
};

}  // namespace quillmar::app
