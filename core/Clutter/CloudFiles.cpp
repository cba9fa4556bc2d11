#include "Clutter/CloudFiles.h"

namespace quillmar::CloudFiles {

bool evict(const std::string&) { return false; }

}  // namespace quillmar::CloudFiles
