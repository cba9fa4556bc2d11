// The folders where people keep their own files, as both platforms name them: the desktop
// system's names below the home folder (Desktop, Documents, Downloads, Pictures, Movies, Music)
// and the ones ~/.config/user-dirs.dirs names here, often in the user's language (Vidéos,
// Bilder, …). The clutter finders search these.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/XdgFolders.h"

namespace quillmar::PersonalFolders {

using Kind = Platform::XdgFolders::UserFolder;

// The existing folders of these kinds, in the order given: for each kind its name below the
// home folder, then the folder user-dirs.dirs names for it. Each folder comes once (the same
// folder reached by two names, or one lying inside a folder already listed, is left out); a
// link is never followed, and the home folder itself never counts, as a kind user-dirs.dirs
// leaves unnamed falls back to it.
std::vector<std::string> existing(std::initializer_list<Kind> kinds);

// Every place of one kind, existing or not, each ending in "/": for telling whether a path lies
// in it.
std::vector<std::string> places(Kind kind);

}  // namespace quillmar::PersonalFolders
