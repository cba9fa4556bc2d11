// A small HTTPS server on 127.0.0.1 for tests of the fetch layer: a fresh self-signed
// certificate for 127.0.0.1 and localhost, written as a PEM file the test trusts, and fixed
// answers per request path. Each connection is served on its own thread; all end with it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmar::testing {

class TestHttpsServer final {
public:
    enum class Kind { fixed, stall, endless };
    struct Answer {
        Kind kind = Kind::fixed;
        std::string raw;  // the whole HTTP answer for Kind::fixed
    };
    // Helpers for the usual answers.
    static Answer ok(const std::string& body);
    static Answer status(int code, const std::string& reason);
    static Answer redirect(const std::string& location);

    explicit TestHttpsServer(std::map<std::string, Answer> answers);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    std::string url(const std::string& path) const;
    const std::string& authorityFile() const { return authorityFile_; }
    // The request lines received, in order ("GET /feed HTTP/1.1"), and their User-Agent values.
    std::vector<std::string> requests() const;
    std::vector<std::string> userAgents() const;

private:
    void serve();
    void answer(int socket);

    std::map<std::string, Answer> answers_;
    std::string authorityFile_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::string> requests_;
    std::vector<std::string> userAgents_;
};

}  // namespace quillmar::testing
