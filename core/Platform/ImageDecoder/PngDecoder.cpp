// PNG, reduced row by row (an interlaced picture is held whole until its last pass). Same
// arrangement as JPEG: libpng's error callback jumps back into decodePngInto.
#include "Platform/ImageDecoder/Decoding.h"

#include <cstdio>

#include <png.h>

namespace quillmar::ImageDecoder::Decoding {

namespace {

void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

struct PngState {
    Share share;  // first, so it is given back after everything below has been freed
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* stream = nullptr;
    std::vector<uint8_t> row;
    std::vector<uint8_t> whole;  // interlaced pictures only
    std::vector<png_bytep> rows;
    std::optional<BoxReducer> reducer;
    DecodedImage result;
    bool rowsDone = false;
    int orientation = 1;

    ~PngState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (stream) std::fclose(stream);
    }
};

void readPngOrientation(PngState& state) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(state.png, state.info, &length, &exif) != 0 && exif)
        state.orientation = exifOrientation(exif, length);
}

bool decodePngInto(PngState& state, int maxSide) {
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning);
    if (!state.png) return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info) return false;
    if (setjmp(png_jmpbuf(state.png))) return state.rowsDone;

    png_set_user_limits(state.png, static_cast<png_uint_32>(ImageDecoder::maxSide),
                        static_cast<png_uint_32>(ImageDecoder::maxSide));
    png_init_io(state.png, state.stream);
    png_read_info(state.png, state.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    state.result.width = width;
    state.result.height = height;
    if (!withinBounds(width, height)) return false;
    const auto [outWidth, outHeight] = reducedSize(width, height, maxSide);
    // libpng keeps two rows of the stored pixels (at most 8 bytes each); an interlaced picture
    // is held whole, as RGB, until its last pass is in.
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    const int64_t whole = interlaced ? int64_t{height} * (int64_t{width} * 3 + static_cast<int64_t>(sizeof(png_bytep))) : 0;
    if (!state.share.take(fixedBytes + whole + int64_t{width} * (2 * 8 + 3) +
                          BoxReducer::heldBytes(width, outWidth, outHeight)))
        return false;
    readPngOrientation(state);

    png_set_expand(state.png);
    png_set_strip_16(state.png);
    png_set_strip_alpha(state.png);
    png_set_gray_to_rgb(state.png);
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (png_get_rowbytes(state.png, state.info) != rowBytes) return false;

    state.reducer.emplace(static_cast<int>(width), static_cast<int>(height), outWidth, outHeight);
    if (passes > 1) {
        state.whole.assign(rowBytes * height, 0);
        state.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.whole.data() + rowBytes * y;
        png_read_image(state.png, state.rows.data());
        for (png_uint_32 y = 0; y < height; ++y) state.reducer->addRow(state.rows[y]);
    } else {
        state.row.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(state.png, state.row.data(), nullptr);
            state.reducer->addRow(state.row.data());
        }
    }
    // Every row is in: damage after the picture data (a missing end chunk) no longer matters.
    state.rowsDone = true;
    png_read_end(state.png, state.info);
    if (state.orientation == 1) readPngOrientation(state);  // an eXIf chunk after the picture data
    return true;
}

}  // namespace

std::optional<DecodedImage> decodePng(File& file, int maxSide) {
    PngState state;
    state.stream = file.releaseAsStream();
    if (!state.stream) return std::nullopt;
    if (!decodePngInto(state, maxSide) || !state.reducer || !state.reducer->complete()) return std::nullopt;
    state.result.image = oriented(state.reducer->finish(), state.orientation);
    return std::move(state.result);
}

}  // namespace quillmar::ImageDecoder::Decoding
