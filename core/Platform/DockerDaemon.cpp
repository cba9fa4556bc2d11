/*
 * Tests whether something accepts connections at a daemon's address by opening a socket and
 * closing it again, without sending a byte. The address prefix picks a Unix or a TCP attempt, and
 * both hand their non-blocking connect to one shared wait that turns it into yes or no. An address
 * that can't be parsed or tried gives unknown rather than unreachable. The rest names Docker
 * Desktop's disk image paths and its start command, without touching the disk or running anything.
 */
#include "Platform/DockerDaemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PathText.h"

namespace quillmar::Platform::DockerDaemon {

namespace {

// Waits for a non-blocking connect to finish. True when it connected.
bool finishConnect(int fd, int started, double timeoutSeconds) {
    // Reads the errno left by connect, so no other call may come between connect and this
    // function.
    if (started == 0) return true;
    if (errno == EAGAIN) return true;  // a full listen queue still means a listener
    if (errno != EINPROGRESS) return false;
    pollfd waiting{fd, POLLOUT, 0};
    const int milliseconds = static_cast<int>(timeoutSeconds * 1000);
    int ready;
    do {
        ready = ::poll(&waiting, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // A failed connect also wakes poll, so only SO_ERROR tells success (0) from a refusal.
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    return error == 0;
}

Reach probeUnix(const std::string& path, double timeoutSeconds) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the zeroed address supplies; a longer
    // one would be cut or overflow.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return Reach::unknown;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Reach::unknown;
    const int started = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const bool connected = finishConnect(fd, started, timeoutSeconds);
    ::close(fd);
    return connected ? Reach::reachable : Reach::unreachable;
}

Reach probeTCP(const std::string& hostAndPort, double timeoutSeconds) {
    // Only numeric addresses: resolving a host name could itself wait on the network.
    std::string host, port;
    // An IPv6 host has colons of its own, so brackets mark its end: "[::1]:2376" gives host "::1"
    // and port "2376".
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const size_t close = hostAndPort.find(']');
        if (close == std::string::npos) return Reach::unknown;
        host = hostAndPort.substr(1, close - 1);
        if (close + 1 < hostAndPort.size() && hostAndPort[close + 1] == ':') port = hostAndPort.substr(close + 2);
    } else {
        const size_t colon = hostAndPort.rfind(':');
        host = hostAndPort.substr(0, colon);
        if (colon != std::string::npos) port = hostAndPort.substr(colon + 1);
    }
    const size_t slash = port.find('/');
    if (slash != std::string::npos) port.resize(slash);
    if (port.empty()) port = "2375";
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A host name fails here at once, giving unknown.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return Reach::unknown;
    Reach reach = Reach::unreachable;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reach = Reach::unknown;
    } else {
        const int started = ::connect(fd, found->ai_addr, found->ai_addrlen);
        if (finishConnect(fd, started, timeoutSeconds)) reach = Reach::reachable;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return reach;
}

}  // namespace

Reach probe(const std::optional<std::string>& address, double timeoutSeconds) {
    if (!address) return Reach::unknown;
    if (address->starts_with("unix://")) return probeUnix(address->substr(7), timeoutSeconds);
    if (address->starts_with("tcp://")) return probeTCP(address->substr(6), timeoutSeconds);
    return Reach::unknown;
}

// Builds the candidates without checking that they exist.
std::vector<std::string> desktopDiskImages(const std::string& home) {
    return {
        Paths::join(home, "Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"),
        Paths::join(home, ".docker/desktop/vms/0/data/Docker.raw"),
    };
}

Command desktopStartCommand() { return {"systemctl", {"--user", "start", "docker-desktop"}}; }

}  // namespace quillmar::Platform::DockerDaemon
