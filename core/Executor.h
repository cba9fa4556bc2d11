// The cleaning executor: the only gate through which anything is removed.
#pragma once

#include <optional>
#include <string>

#include "Model.h"

namespace quillmar::Executor {

// The account name of the path's owner when that is not the user running us (lstat; a link is
// not followed); "uid N" when the id has no account; absent when lstat fails or we own it.
std::optional<std::string> foreignOwner(const std::string& path);

}  // namespace quillmar::Executor
