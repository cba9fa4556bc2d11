#include "Platform/Trash.h"

#include <cstdlib>

#include "Paths.h"

namespace quillmar::Platform::Trash {

std::string folder() {
    // XDG_DATA_HOME counts only when it is an absolute path; anything else is to be ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return Paths::join(dataHome, "Trash");
    return Paths::h(".local/share/Trash");
}

std::string filesFolder() { return Paths::join(folder(), "files"); }

std::string infoFolder() { return Paths::join(folder(), "info"); }

}  // namespace quillmar::Platform::Trash
