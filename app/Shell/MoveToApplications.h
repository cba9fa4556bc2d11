// Whether the running app sits somewhere it should offer to move itself from: a translocated
// copy, a mounted volume, Downloads or the Desktop. A program started outside an app bundle
// (always the case on Linux, where the app is a plain executable) is never offered the move.
#pragma once

#include <string>

namespace quillmar::app::MoveToApplications {

// The first rule that applies decides; `home` is the user's home folder without a trailing "/".
bool sourceNeedsMove(const std::string& bundlePath, const std::string& home);

// For the running program: its folder stands where a bundle would.
bool sourceNeedsMove();

}  // namespace quillmar::app::MoveToApplications
