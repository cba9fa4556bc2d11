// The desktop's clipboard for plain text: copying replaces whatever it held.
#pragma once

#include <string>

namespace quillmar::app::Clipboard {

void copy(const std::string& text);

}  // namespace quillmar::app::Clipboard
