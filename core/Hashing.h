// Combining hashes of several values into one, for hashing records over all their fields.
// Includes nothing of ours, so every layer can use it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar::Hashing {

inline void combine(size_t& seed, size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void mix(size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

// Dates and other instants by their count of ticks, so this file needs none of our headers.
template <class Clock, class Duration>
void mix(size_t& seed, const std::chrono::time_point<Clock, Duration>& instant) {
    combine(seed, std::hash<typename Duration::rep>{}(instant.time_since_epoch().count()));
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
