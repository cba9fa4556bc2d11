// What the four decoders share: the reduction every picture goes through row by row, the memory
// budget all decodes draw their shares from, the bounds and the reduced size, and the file they
// read. Only the decoder's own files include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileDescriptor.h"
#include "Platform/ImageDecoder.h"

namespace quillmar::ImageDecoder::Decoding {

// Reduction: rows arrive top to bottom at full (or DCT-reduced) size and are averaged into the
// output picture box by box, so no format needs a full-size buffer of its own. Each source pixel
// counts in proportion to the part of it that falls into an output pixel: with whole source
// pixels per output pixel, boxes of uneven widths (3 and 4 pixels, say) would sample fine
// regular texture unevenly, and a slightly cropped copy of a photo would come out differently
// from its original.

class BoxReducer final {
public:
    BoxReducer(int sourceWidth, int sourceHeight, int width, int height)
        : sourceHeight_(sourceHeight), columns_(static_cast<size_t>(sourceWidth)),
          columnWeights_(static_cast<size_t>(width), 0.0), current_(static_cast<size_t>(width) * 3, 0.0),
          next_(static_cast<size_t>(width) * 3, 0.0) {
        image_.width = width;
        image_.height = height;
        image_.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        for (int x = 0; x < sourceWidth; ++x) {
            columns_[x] = spanOf(x, sourceWidth, width);
            columnWeights_[columns_[x].first] += columns_[x].firstWeight;
            if (columns_[x].secondWeight > 0) columnWeights_[columns_[x].first + 1] += columns_[x].secondWeight;
        }
    }

    // One source row of sourceWidth RGB pixels.
    void addRow(const uint8_t* rgb) {
        if (row_ >= sourceHeight_) return;
        const Span row = spanOf(row_, sourceHeight_, image_.height);
        while (currentRow_ < row.first) flush();
        add(rgb, row.firstWeight, current_);
        currentWeight_ += row.firstWeight;
        if (row.secondWeight > 0) {
            add(rgb, row.secondWeight, next_);
            nextWeight_ += row.secondWeight;
        }
        ++row_;
    }

    bool complete() const { return row_ == sourceHeight_; }

    // The memory a reducer of these sizes holds, with the upright copy of its result.
    static int64_t heldBytes(int64_t sourceWidth, int64_t width, int64_t height) {
        return sourceWidth * static_cast<int64_t>(sizeof(Span)) + width * static_cast<int64_t>(sizeof(double)) * 7 +
               width * height * 3 * 2;
    }

    RGBImage finish() {
        while (currentRow_ < image_.height) flush();
        return std::move(image_);
    }

private:
    // The output pixels a source pixel overlaps (at most two, as output pixels are never smaller),
    // with the overlaps in source-pixel units.
    struct Span {
        int first = 0;
        double firstWeight = 0;
        double secondWeight = 0;
    };

    static Span spanOf(int index, int sourceSize, int size) {
        const double scale = static_cast<double>(size) / sourceSize;
        const double a = index * scale, b = (index + 1) * scale;
        Span span;
        span.first = std::min(size - 1, static_cast<int>(a));
        const double boundary = span.first + 1.0;
        if (b > boundary + 1e-9 && span.first + 1 < size) {
            span.firstWeight = (boundary - a) / scale;
            span.secondWeight = (b - boundary) / scale;
        } else {
            span.firstWeight = 1.0;
        }
        return span;
    }

    void add(const uint8_t* rgb, double rowWeight, std::vector<double>& sums) const {
        for (size_t x = 0; x < columns_.size(); ++x, rgb += 3) {
            const Span& column = columns_[x];
            double* sum = &sums[static_cast<size_t>(column.first) * 3];
            const double w = rowWeight * column.firstWeight;
            sum[0] += w * rgb[0];
            sum[1] += w * rgb[1];
            sum[2] += w * rgb[2];
            if (column.secondWeight > 0) {
                const double v = rowWeight * column.secondWeight;
                sum[3] += v * rgb[0];
                sum[4] += v * rgb[1];
                sum[5] += v * rgb[2];
            }
        }
    }

    // Writes the current output row and moves on to the next.
    void flush() {
        if (currentRow_ >= image_.height) return;
        uint8_t* out = image_.pixels.data() + static_cast<size_t>(currentRow_) * image_.width * 3;
        for (int x = 0; x < image_.width; ++x) {
            const double weight = currentWeight_ * columnWeights_[x];
            for (int c = 0; c < 3; ++c) {
                const double value = weight > 0 ? current_[static_cast<size_t>(x) * 3 + c] / weight : 0.0;
                out[x * 3 + c] = static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
            }
        }
        current_.swap(next_);
        std::fill(next_.begin(), next_.end(), 0.0);
        currentWeight_ = nextWeight_;
        nextWeight_ = 0;
        ++currentRow_;
    }

    int sourceHeight_;
    std::vector<Span> columns_;
    std::vector<double> columnWeights_;
    std::vector<double> current_;
    std::vector<double> next_;
    double currentWeight_ = 0;
    double nextWeight_ = 0;
    RGBImage image_;
    int row_ = 0;
    int currentRow_ = 0;
};

// Whether stored dimensions lie within maxSide and maxPixels.
bool withinBounds(int64_t width, int64_t height);

// The reduced size: longer side at most maxSide, never enlarged, at least one pixel each way.
std::pair<int, int> reducedSize(int64_t width, int64_t height, int maxSide);

// -----------------------------------------------------------------------------------------------
// The memory budget, shared by every decode in the process (see memoryBudget).

// The whole budget now (smaller in tests).
int64_t budgetLimit();

// One decode's share of the budget, given back when the decode's state goes.
class Share final {
public:
    Share() = default;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();

    // Waits until the bytes fit beside what other decodes hold, then holds them. False at once
    // when the picture needs more than the whole budget.
    bool take(int64_t bytes);

private:
    int64_t bytes_ = 0;
};

// Room for the small things every decode holds besides its buffers (library state, tables, the
// file's metadata).
constexpr int64_t fixedBytes = 1 << 20;

// -----------------------------------------------------------------------------------------------
// Files. Opened without blocking (a path swapped for a FIFO must not hang a worker) and accepted
// only when they are regular files.

class File final {
public:
    explicit File(const std::string& path);

    int fd() const { return fd_.get(); }
    int64_t size() const { return size_; }
    // Gives up ownership of the descriptor (to a library that closes it itself).
    int release() { return fd_.release(); }
    // The descriptor as a stdio stream, which then owns it (for a library that reads one); null,
    // with the descriptor still the file's, when no stream can be made.
    std::FILE* releaseAsStream();

private:
    Platform::FileDescriptor fd_;
    int64_t size_ = 0;
};

// -----------------------------------------------------------------------------------------------
// The decoders, one file each. Each takes the file once it knows its format, and gives the stored
// dimensions and the reduced, upright picture, or nothing.

std::optional<DecodedImage> decodeJpeg(File& file, int maxSide);
std::optional<DecodedImage> decodePng(File& file, int maxSide);
std::optional<DecodedImage> decodeTiff(File& file, int maxSide);
std::optional<DecodedImage> decodeHeif(File& file, int maxSide);

// Whether a file's first bytes (`size` of them, at least 12) start a HEIF picture libheif can
// decode. Opens libheif when first asked; false without it.
bool isHeif(const uint8_t* head, size_t size);

}  // namespace quillmar::ImageDecoder::Decoding
