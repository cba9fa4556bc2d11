// Opening things with the desktop's own handlers: a web or store link, or an app bundle (which
// starts the app or brings it forward). Every link and app opening of the app goes through here,
// so tests record the calls instead of starting programs.
#pragma once

#include <functional>
#include <string>

namespace quillmar::app::Workspace {

// Hands the URL to the desktop's URL opener; false when nothing took it.
bool openUrl(const std::string& url);
// Opens the file or bundle at the path with the desktop's default handler.
bool openPath(const std::string& path);

// Tests replace the desktop with a recorder that gets every URL (paths as file: URLs); an empty
// function restores it.
void setDesktopForTesting(std::function<bool(const std::string& url)> desktop);

}  // namespace quillmar::app::Workspace
