/*
 * Recognises a photo's format from its first bytes and hands the open file to that format's
 * decoder. It also holds the orientation helpers: exifOrientation reads the tag from raw EXIF
 * bytes, checking each offset against the size before reading, and oriented applies the value by
 * copying pixels into a new picture.
 */
#include "Platform/ImageDecoder.h"

#include <array>
#include <cstring>
#include <new>

#include <unistd.h>

#include "Platform/ImageDecoder/Decoding.h"

namespace quillmar::ImageDecoder {

namespace {

enum class Format { unknown, jpeg, png, tiff, heif };

Format sniff(int fd) {
    std::array<uint8_t, 32> head{};
    // pread leaves the file position at the start, so the decoder chosen afterwards reads from the
    // first byte.
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    // The checks below look at up to 12 bytes, so a shorter file is refused first.
    if (got < 12) return Format::unknown;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::jpeg;
    static constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(head.data(), pngSignature, 8) == 0) return Format::png;
    // "II" means little-endian and "MM" big-endian; 42 marks classic TIFF and 43 BigTIFF.
    if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
        return Format::tiff;
    // HEIF files start with an "ftyp" box; only those are worth opening libheif for.
    if (std::memcmp(head.data() + 4, "ftyp", 4) != 0) return Format::unknown;
    return Decoding::isHeif(head.data(), static_cast<size_t>(got)) ? Format::heif : Format::unknown;
}

// The bytes 2A 00 read as 42 when little is true and as 10752 when it is false.
uint16_t read16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not run
    // into the sign bit of an int.
    return little ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                  : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
}

}  // namespace

int exifOrientation(const uint8_t* data, size_t size) {
    if (!data || size < 8) return 1;
    bool little = false;
    if (data[0] == 'I' && data[1] == 'I') {
        little = true;
    } else if (!(data[0] == 'M' && data[1] == 'M')) {
        return 1;
    }
    if (read16(data + 2, little) != 42) return 1;
    const uint32_t ifd = read32(data + 4, little);
    // The first test must come first: size - ifd would wrap round to a huge number if ifd were
    // larger.
    if (ifd > size || size - ifd < 2) return 1;
    const uint16_t count = read16(data + ifd, little);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the 2-byte count. The sum is made in 64 bits so
        // that a large ifd cannot wrap past the check below.
        const uint64_t offset = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        if (offset + 12 > size) return 1;
        const uint8_t* entry = data + offset;
        // 0x0112 is the orientation tag. The first entry that carries it settles the answer, valid
        // or not.
        if (read16(entry, little) != 0x0112) continue;
        // SHORT, one value, kept in the first two bytes of the value field.
        if (read16(entry + 2, little) != 3 || read32(entry + 4, little) != 1) return 1;
        const uint16_t value = read16(entry + 8, little);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

RGBImage oriented(const RGBImage& image, int orientation) {
    if (orientation < 2 || orientation > 8 || image.width <= 0 || image.height <= 0) return image;
    const int w = image.width;
    const int h = image.height;
    // Orientations 5 to 8 exchange the axes, so a 4x3 picture becomes 3x4.
    const bool swaps = orientation >= 5;
    RGBImage out;
    out.width = swaps ? h : w;
    out.height = swaps ? w : h;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The loop runs over the output and works out which source pixel belongs there, so
            // every output pixel is written once. For orientation 6 and a 4x3 source, output (2,
            // 0) takes source (0, 0): the top left corner moves to the top right.
            int sx = x;
            int sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;                       // mirrored left to right
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;       // upside down
                case 4: sy = h - 1 - y; break;                       // mirrored top to bottom
                case 5: sx = y; sy = x; break;                       // mirrored along the diagonal
                case 6: sx = y; sy = h - 1 - x; break;               // needs a quarter turn clockwise
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;       // mirrored along the other diagonal
                case 8: sx = w - 1 - y; sy = x; break;               // needs a quarter turn anticlockwise
                default: break;
            }
            std::memcpy(out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * 3, image.at(sx, sy), 3);
        }
    }
    return out;
}

std::optional<DecodedImage> decode(const std::string& path, int maxSide) {
    using namespace Decoding;
    if (maxSide < 1) return std::nullopt;
    File file(path);
    if (file.fd() < 0) return std::nullopt;
    try {
        switch (sniff(file.fd())) {
            case Format::jpeg: return decodeJpeg(file, maxSide);
            case Format::png: return decodePng(file, maxSide);
            case Format::tiff: return decodeTiff(file, maxSide);
            case Format::heif: return decodeHeif(file, maxSide);
            case Format::unknown: return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        // A picture within the bounds can still be too much for the memory left; skip it.
    }
    return std::nullopt;
}

}  // namespace quillmar::ImageDecoder
