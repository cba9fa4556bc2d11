// The stored JSON form of the shared records: keys equal to field names, absent optional fields
// left out, dates in their written form (Date.h), Tier as 0, 1, 2, Category by its display name
// and CleanAction as an object keyed by its case name. Readers return the record or the reason
// it cannot be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model.h"

namespace quillmar {

template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // set when value is absent
    explicit operator bool() const { return value.has_value(); }
};

namespace Stored {
nlohmann::json toJson(const CleanAction& action);
nlohmann::json toJson(const CleanItem& item);
nlohmann::json toJson(const GitState& state);
nlohmann::json toJson(const ProjectInfo& project);

Decoded<CleanAction> actionFromJson(const nlohmann::json& json);
Decoded<CleanItem> itemFromJson(const nlohmann::json& json);
Decoded<GitState> gitStateFromJson(const nlohmann::json& json);
Decoded<ProjectInfo> projectFromJson(const nlohmann::json& json);
Decoded<std::vector<CleanItem>> itemsFromJson(const nlohmann::json& json);
}  // namespace Stored

}  // namespace quillmar
