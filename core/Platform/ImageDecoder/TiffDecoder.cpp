// TIFF, read in bands of whole strips or tiles. libtiff reports errors by return value; its
// messages go to a handler per file that keeps them off the standard error stream.
#include "Platform/ImageDecoder/Decoding.h"

#include <cstdarg>

#include <tiffio.h>

namespace quillmar::ImageDecoder::Decoding {

namespace {

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
    TIFF* tiff = nullptr;
    TIFFOpenOptions* options = nullptr;
    ~TiffHandle() {
        if (tiff) TIFFClose(tiff);
        if (options) TIFFOpenOptionsFree(options);
    }
};

struct TiffImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~TiffImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

}  // namespace

std::optional<DecodedImage> decodeTiff(File& file, int maxSide) {
    Share share;  // first, so it is given back after the library's memory and ours
    TiffHandle handle;
    handle.options = TIFFOpenOptionsAlloc();
    if (!handle.options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(handle.options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(handle.options, tiffQuiet, nullptr);
    // No single buffer past the budget, whatever the file's tags claim.
    TIFFOpenOptionsSetMaxSingleMemAlloc(handle.options, static_cast<tmsize_t>(budgetLimit()));
    // "m": read with plain reads; a mapping would fault if the file shrank while being read.
    handle.tiff = TIFFFdOpenExt(file.fd(), "image", "rm", handle.options);
    if (!handle.tiff) return std::nullopt;
    file.release();

    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(handle.tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(handle.tiff, TIFFTAG_IMAGELENGTH, &height))
        return std::nullopt;
    DecodedImage result;
    result.width = width;
    result.height = height;
    if (!withinBounds(width, height)) return std::nullopt;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(handle.tiff, TIFFTAG_ORIENTATION, &orientation);

    char message[1024] = {};
    if (!TIFFRGBAImageOK(handle.tiff, message)) return std::nullopt;
    TiffImage image;
    if (!TIFFRGBAImageBegin(&image.image, handle.tiff, 1, message)) return std::nullopt;
    image.begun = true;
    // Rows come out in stored order; the orientation is applied to the reduced picture below,
    // since libtiff itself only mirrors and never turns.
    image.image.orientation = ORIENTATION_TOPLEFT;
    image.image.req_orientation = ORIENTATION_TOPLEFT;
    if (image.image.width != width || image.image.height != height) return std::nullopt;

    // Read in bands of whole strips or tiles, so each is decoded once, but never more than a
    // bounded buffer at a time.
    uint32_t band = 64;
    uint32_t unit = 0;
    if (TIFFIsTiled(handle.tiff)) {
        TIFFGetField(handle.tiff, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(handle.tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    if (unit > 0) band = std::min(unit, height);
    const uint64_t bandLimit = (64u << 20) / 4 / width;
    if (band > bandLimit) band = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(bandLimit, 64)));

    // libtiff decodes one whole strip or tile at a time, beside its compressed bytes; then come
    // the band of RGBA pixels and the reduction.
    const auto [outWidth, outHeight] = reducedSize(width, height, maxSide);
    const uint64_t unitBytes = TIFFIsTiled(handle.tiff) ? TIFFTileSize64(handle.tiff) : TIFFStripSize64(handle.tiff);
    if (unitBytes == 0 || unitBytes > static_cast<uint64_t>(memoryBudget)) return std::nullopt;
    if (!share.take(fixedBytes + 2 * static_cast<int64_t>(unitBytes) + int64_t{width} * band * 4 + int64_t{width} * 3 +
                    BoxReducer::heldBytes(width, outWidth, outHeight)))
        return std::nullopt;
    BoxReducer reducer(static_cast<int>(width), static_cast<int>(height), outWidth, outHeight);
    std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        image.image.row_offset = static_cast<int>(y);
        image.image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image.image, raster.data(), width, rows)) return std::nullopt;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* in = raster.data() + static_cast<size_t>(r) * width;
            for (uint32_t x = 0; x < width; ++x) {
                row[x * 3] = static_cast<uint8_t>(TIFFGetR(in[x]));
                row[x * 3 + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
                row[x * 3 + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
            }
            reducer.addRow(row.data());
        }
    }
    if (!reducer.complete()) return std::nullopt;
    result.image = oriented(reducer.finish(), orientation);
    return result;
}

}  // namespace quillmar::ImageDecoder::Decoding
