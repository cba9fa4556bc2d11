// The one list of the app's sections, the shell's own and the features', in the "Go" order,
// and the tray's menu-bar extra: the only place that names the feature folders.
#pragma once

#include "MenuBarExtra.h"
#include "Section.h"

namespace quillmar::app::Features {

// Every section of the main window, in the "Go" order (which also orders the sidebar's groups).
const SectionList& standard();

// The tray icon with its popover.
const MenuBarExtra& menuBar();

}  // namespace quillmar::app::Features
