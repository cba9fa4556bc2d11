/*
 * Creates a self-signed certificate, listens on a loopback port and serves canned answers over
 * TLS. The constructor does all the setup before it starts the acceptor thread, which runs serve()
 * and gives each accepted client a thread of its own running answer(). Those threads share the TLS
 * context and the answer map, which stay unchanged after construction, while the lists of received
 * requests are guarded by the mutex. A pipe ends the waits: the destructor writes one byte that is
 * never read back, so the pipe's read end stays readable for every thread polling it.
 */
#include "TestHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <strings.h>

#include <cstdio>
#include <stdexcept>

#include "TestSupport.h"

namespace quillmar::testing {
namespace {

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is freed afterwards.
void addExtension(X509* certificate, int id, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    if (!extension) throw std::runtime_error("test certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A key and a self-signed certificate valid for 127.0.0.1 and localhost for one day.
std::pair<EVP_PKEY*, X509*> makeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("test certificate");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(getpid()));
    // Starting an hour in the past keeps the certificate valid if the clocks compared differ a
    // little.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // Marked as an authority so that a client can load this same certificate as its trust root.
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    // A client connecting to a literal address checks it against an IP entry, not a DNS one, so
    // both kinds are listed.
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signing comes last because the signature covers every field set above.
    X509_sign(certificate, key, EVP_sha256());
    return {key, certificate};
}

// True only when the socket has data or was hung up and no stop was signalled. A timeout, a poll
// error and a stop all give false, so callers can't tell them apart from the result.
bool waitReadable(int socket, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return false;
    return (fds[1].revents == 0) && (fds[0].revents & (POLLIN | POLLHUP));
}

// Finds the first header line with this name, ignoring case, and returns its value without leading
// spaces or a trailing carriage return. With the name "User-Agent", the line "user-agent: probe/1"
// gives "probe/1". A missing header gives an empty string.
std::string header(const std::string& request, const std::string& name) {
    for (const auto& line : linesOf(request)) {
        if (line.size() > name.size() + 1 && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.back() == '\r')) {
                if (value.front() == ' ') value.erase(0, 1);
                else value.pop_back();
            }
            return value;
        }
    }
    return {};
}

}  // namespace

TestHttpsServer::Answer TestHttpsServer::ok(const std::string& body) {
    return {Kind::fixed, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
}

TestHttpsServer::Answer TestHttpsServer::status(int code, const std::string& reason) {
    // The length sent is that of this body: "Not Found" plus the line break makes 10 bytes.
    const std::string body = reason + "\n";
    return {Kind::fixed, "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
}

TestHttpsServer::Answer TestHttpsServer::redirect(const std::string& location) {
    return {Kind::fixed, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
}

TestHttpsServer::TestHttpsServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
    signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-answer must not end the test program
    auto [key, certificate] = makeCertificate();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    context_ = context;

    // The process id separates test programs running at once; the serial separates servers within
    // one program.
    static int serial = 0;
    authorityFile_ = testHome() + "/test-authority-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".pem";
    FILE* file = std::fopen(authorityFile_.c_str(), "w");
    if (!file) throw std::runtime_error("test authority file");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    // The TLS context holds its own references to the certificate and key, so the local ones can
    // be dropped.
    X509_free(certificate);
    EVP_PKEY_free(key);

    // The port is left at zero, so the system picks a free one and getsockname reads it back for
    // url(). Since listen() runs before the constructor returns, a client may connect at once and
    // wait in the queue.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0)
        throw std::runtime_error("test server socket");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("test server pipe");
    acceptor_ = std::thread([this] { serve(); });
}

TestHttpsServer::~TestHttpsServer() {
    stopping_ = true;
    (void)!write(stopPipe_[1], "x", 1);
    // The acceptor is joined first: after that no thread can be added to connections_ while it is
    // walked. The sockets, pipe and TLS context are released only once no thread uses them.
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    unlink(authorityFile_.c_str());
}

std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TestHttpsServer::requests() const {
    std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    return requests_;
}

std::vector<std::string> TestHttpsServer::userAgents() const {
    std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    return userAgents_;
}

void TestHttpsServer::serve() {
    while (!stopping_) {
        // The 200 ms limit makes the loop look at stopping_ again even when no client comes.
        if (!waitReadable(listener_, stopPipe_[0], 200)) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { answer(client); });
    }
}

void TestHttpsServer::answer(int socket) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, socket);
    std::string request;
    if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            // Bytes OpenSSL has already decrypted no longer show on the socket, so polling is
            // skipped while some are pending. Otherwise a client that gets 5 seconds without
            // sending ends the read.
            if (SSL_pending(ssl) == 0 && !waitReadable(socket, stopPipe_[0], 5000)) break;
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
        }
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    // A failed handshake or a client that sent nothing leaves the line empty and is not recorded.
    // Both lists grow under one lock, so equal positions belong to the same request.
    if (!line.empty()) {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
        userAgents_.push_back(header(request, "User-Agent"));
    }
    // For "GET /feed HTTP/1.1" the first space is at 3, so the path starts at 4 and runs to the
    // space at 9, giving "/feed". The map is searched for that exact text, query included.
    const size_t pathStart = line.find(' ') + 1;
    const std::string path = line.empty() ? "" : line.substr(pathStart, line.find(' ', pathStart) - pathStart);
    const auto found = answers_.find(path);
    const Answer reply = found == answers_.end() ? status(404, "Not Found") : found->second;
    if (reply.kind == Kind::fixed) {
        SSL_write(ssl, reply.raw.data(), static_cast<int>(reply.raw.size()));
    } else if (reply.kind == Kind::stall) {
        // Sends nothing and holds the connection open until the server stops or a minute has
        // passed.
        pollfd stop{stopPipe_[0], POLLIN, 0};
        poll(&stop, 1, 60000);
    } else {
        // No Content-Length is sent, so the client can't know the size beforehand and has to
        // enforce its limit while reading.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, head.data(), static_cast<int>(head.size()));
        const std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 4096 && !stopping_; ++i)  // 256 MiB at most, far past any cap
            if (SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) <= 0) break;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(socket);
}

}  // namespace quillmar::testing
