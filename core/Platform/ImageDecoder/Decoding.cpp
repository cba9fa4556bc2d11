/*
 * Common ground for the format decoders: size limits, the reduced size, the shared memory budget
 * and the opening of files. A Share takes bytes from the one process-wide Budget, waiting if
 * others hold too much, and its destructor gives them back and wakes the waiters.
 */
#include "Platform/ImageDecoder/Decoding.h"

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillmar::ImageDecoder {

namespace Decoding {

namespace {

class Budget final {
public:
    static Budget& shared() {
        static Budget* budget = new Budget();  // used by decoding threads up to the end of the process
        return *budget;
    }

    int64_t limit() {
        std::lock_guard lock(mutex_);
        return limit_;
    }

    // Waits until the bytes fit beside what other decodes hold, then holds them. False at once
    // when they exceed the whole budget: such a picture is never decoded.
    bool take(int64_t bytes) {
        std::unique_lock lock(mutex_);
        if (bytes > limit_) return false;
        // The wait releases the mutex, so give can run meanwhile. Holding 200 of 256 MiB, a
        // request for 100 waits until at least 44 are given back.
        freed_.wait(lock, [&] { return held_ + bytes <= limit_; });
        held_ += bytes;
        most_ = std::max(most_, held_);
        return true;
    }

    void give(int64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        // Waiters want different amounts, so all are woken and each tests again; waking just one
        // might pick a request that still does not fit.
        freed_.notify_all();
    }

    void setLimitForTesting(int64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            limit_ = bytes > 0 ? bytes : memoryBudget;
            // The peak restarts from what is held now, not from 0, because running decodes still
            // hold their bytes.
            most_ = held_;
        }
        freed_.notify_all();
    }

    int64_t mostHeld() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int64_t limit_ = memoryBudget;
    int64_t held_ = 0;
    int64_t most_ = 0;
};

}  // namespace

bool withinBounds(int64_t width, int64_t height) {
    // The side limits are tested before the product, which keeps it far within 64 bits.
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

std::pair<int, int> reducedSize(int64_t width, int64_t height, int maxSide) {
    const int64_t longer = std::max(width, height);
    if (longer <= maxSide) return {static_cast<int>(width), static_cast<int>(height)};
    const auto scale = [&](int64_t side) {
        // Adding half the divisor rounds to nearest: 4000x3000 at 128 gives 128x96. The minimum of
        // 1 keeps a thin picture from vanishing, as 10000x10 would otherwise get height 0.
        return static_cast<int>(std::max<int64_t>(1, (side * maxSide + longer / 2) / longer));
    };
    return {scale(width), scale(height)};
}

int64_t budgetLimit() { return Budget::shared().limit(); }

Share::~Share() {
    if (bytes_ > 0) Budget::shared().give(bytes_);
}

bool Share::take(int64_t bytes) {
    // At least one byte is held, so a zero or negative request cannot lower the total.
    bytes = std::max<int64_t>(bytes, 1);
    if (!Budget::shared().take(bytes)) return false;
    // Set only after the budget agreed, so a refused Share gives nothing back.
    bytes_ = bytes;
    return true;
}

File::File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (!fd_.valid()) return;
    struct stat status{};
    if (::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        // The assignment closes the descriptor and leaves an invalid one, so a folder or device
        // looks like a failed open.
        fd_ = Platform::FileDescriptor();
        return;
    }
    size_ = status.st_size;
}

std::FILE* File::releaseAsStream() {
    std::FILE* stream = ::fdopen(fd_.get(), "rb");
    // From here the stream owns the descriptor and the caller must fclose it. If fdopen failed,
    // this object still closes it.
    if (stream) fd_.release();
    return stream;
}

}  // namespace Decoding

void setMemoryBudgetForTesting(int64_t bytes) { Decoding::Budget::shared().setLimitForTesting(bytes); }

int64_t mostHeldForTesting() { return Decoding::Budget::shared().mostHeld(); }

}  // namespace quillmar::ImageDecoder
