// Previewing a file: the desktop's default viewer for it opens in a process of its own. The
// path travels as one argument, never through a shell; a missing viewer or a failed start is
// silent, as the person simply sees no preview.
#pragma once

#include <string>

namespace quillmar::app::Previewer {

// Starts the viewer detached and returns at once.
void open(const std::string& path);

}  // namespace quillmar::app::Previewer
