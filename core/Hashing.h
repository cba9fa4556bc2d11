// Combining hashes of several values into one, for hashing records over all their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Date.h"

namespace quillmar::Hashing {

inline void combine(size_t& seed, size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void mix(size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

inline void mix(size_t& seed, const Date& date) {
    combine(seed, std::hash<int64_t>{}(date.time_since_epoch().count()));
}

template <class T>
void mix(size_t& seed, const std::vector<T>& values) {
    combine(seed, values.size());
    for (const auto& value : values) mix(seed, value);
}

template <class T>
void mix(size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value() ? 1 : 0);
    if (value) mix(seed, *value);
}

}  // namespace quillmar::Hashing
