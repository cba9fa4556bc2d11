// Container data: what Docker can prune, its unused volumes, and its virtual disk while it is not
// running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"

namespace quillmar::Docker {

// The daemon address the tool would use: $DOCKER_HOST, else the endpoint of the current context
// ($DOCKER_CONTEXT, else "currentContext" of config.json in $DOCKER_CONFIG or ~/.docker), else
// unix:///var/run/docker.sock. Absent when a named context cannot be found.
std::optional<std::string> daemonEndpoint();

// Container data through `docker system df`: build cache, stopped containers, unused images and
// unused volumes. With the tool installed but no daemon answering, the size of Docker Desktop's
// virtual disk as one item (when the disk exists); without the tool, nothing.
// Items below floorBytes (the known-locations floor) are left out; the disk-image item is not.
std::vector<CleanItem> items(uint64_t floorBytes);
std::vector<CleanItem> volumes(uint64_t floorBytes);

// The tool's human sizes ("1.2GB", "512kB (3%)") in bytes, decimal factors for both spellings.
// A number that is not one reads 0; a product beyond 64 bits is clamped to the largest count.
uint64_t parseSize(std::string_view text);

// Whether the item's action only starts Docker and frees nothing by itself, so a clean of it
// must record nothing freed.
bool freesNothingByItself(const CleanItem& item);

// The id of the item that stands for the virtual disk while Docker is not running.
inline constexpr std::string_view offlineItemID = "docker:offline";

}  // namespace quillmar::Docker
