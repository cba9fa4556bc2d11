// Whether the container daemon answers, judged without running the container tool: the tool
// itself can wait a long time on a daemon that is not there, and a scan must not.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmar::Platform::DockerDaemon {

enum class Reach {
    reachable,    // something accepts connections at the daemon's address
    unreachable,  // nothing listens there: the tool would only fail
    unknown,      // an address this probe cannot test (ssh, a host name): ask the tool
};

// Tries to connect to the endpoint, waiting at most timeoutSeconds.
Reach probe(const std::optional<std::string>& endpoint, double timeoutSeconds);

// Docker Desktop's virtual disk below that home folder, in the places it keeps it, in order.
std::vector<std::string> desktopDiskImages(const std::string& home);

// The command that starts Docker Desktop on this platform (its per-user service).
struct Command {
    std::string tool;
    std::vector<std::string> args;
};
Command desktopStartCommand();

}  // namespace quillmar::Platform::DockerDaemon
