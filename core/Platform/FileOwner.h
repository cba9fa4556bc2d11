// Who owns a file: the question asked before removing something that may have been installed
// with administrator rights, and answered by name in the message that explains the refusal.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quillmar::Platform::FileOwner {

// The user's account name, or "uid N" when the id has no account.
std::string userName(uid_t uid);

// The account name of the path's owner when that is not the user running us (lstat; a link is
// not followed); "uid N" when the id has no account; absent when lstat fails or we own it.
std::optional<std::string> foreign(const std::string& path);

}  // namespace quillmar::Platform::FileOwner
