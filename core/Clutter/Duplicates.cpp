#include "Clutter/Duplicates.h"

namespace quillmar::Duplicates {

// Placeholder until the finder lands: answering false keeps every copy.
bool sameContent(const std::string&, const std::string&) { return false; }

}  // namespace quillmar::Duplicates
