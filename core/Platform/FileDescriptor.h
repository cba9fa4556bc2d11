// The one owner of a file descriptor in the core: every open descriptor that must be closed on
// every path out of a scope lives in one of these.
#pragma once

#include <unistd.h>

namespace quillmar::Platform {

// An owned file descriptor, closed when it goes out of scope. Move-only: exactly one owner closes it.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership: the caller (or a library handed the descriptor) closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd_ = -1;
};

}  // namespace quillmar::Platform
