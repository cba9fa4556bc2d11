// JPEG, decoded at the smallest DCT scale that still covers the output. libjpeg reports fatal
// errors through error_exit, which must not return; it jumps back into decodeJpegInto. That
// function keeps no automatic objects with destructors, so the jump skips only libjpeg's own
// frames; the state it fills lives in the caller's frame.
#include "Platform/ImageDecoder/Decoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's headers need FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace quillmar::ImageDecoder::Decoding {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegMessage(j_common_ptr info, int level) {
    // A file that ends early decodes as grey below the cut; such a picture is refused.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegFail(info);
}

// Progressive files can hold any number of scans, each costing a full pass; real ones hold a
// dozen or so. Files with absurd scan counts are refused instead of decoded for minutes.
void jpegProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > 500) jpegFail(info);
}

struct JpegState {
    Share share;  // first, so it is given back after everything below has been freed
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::FILE* stream = nullptr;
    std::vector<uint8_t> row;
    std::vector<uint8_t> rgb;
    std::optional<BoxReducer> reducer;
    DecodedImage result;
    int orientation = 1;

    ~JpegState() {
        if (created) jpeg_destroy_decompress(&info);
        if (stream) std::fclose(stream);
    }
};

void readExifOrientation(JpegState& state) {
    for (jpeg_saved_marker_ptr marker = state.info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6) continue;
        if (std::memcmp(marker->data, "Exif\0\0", 6) != 0) continue;
        state.orientation = exifOrientation(marker->data + 6, marker->data_length - 6);
        return;
    }
}

// Chooses the smallest DCT scale (n/8) whose result is still at least as large as the output.
void chooseScale(jpeg_decompress_struct& info, int maxSide) {
    const int64_t longer = std::max<int64_t>(info.image_width, info.image_height);
    const int64_t wanted = std::min<int64_t>(maxSide, longer);
    unsigned numerator = 8;
    for (unsigned n = 1; n <= 8; ++n) {
        if ((longer * n + 7) / 8 >= wanted) {
            numerator = n;
            break;
        }
    }
    info.scale_num = numerator;
    info.scale_denom = 8;
}

int64_t roundedUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

// The memory a decode of this file holds at once, once its output size is set. A file of one
// interleaved scan is decoded one row of blocks at a time; a file of several scans (progressive
// ones above all) keeps the coefficients of every block of the whole picture until its last scan
// is in, whatever the scale: 128 bytes for each 8 × 8 block of each component.
int64_t jpegWorkingBytes(jpeg_decompress_struct& info, int outWidth, int outHeight) {
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    const bool wholePicture = jpeg_has_multiple_scans(&info);
    int64_t bytes = fixedBytes;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const int64_t h = std::max(1, component.h_samp_factor);
        const int64_t v = std::max(1, component.v_samp_factor);
        const int64_t across = (int64_t{info.image_width} * h + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
        const int64_t down = (int64_t{info.image_height} * v + maxV * DCTSIZE - 1) / (maxV * DCTSIZE);
        const int64_t rows = wholePicture ? roundedUp(down, v) : v;
        bytes += roundedUp(across, h) * rows * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
    }
    // The rows after the inverse transform, upsampling and colour conversion, and ours.
    const int64_t width = info.output_width;
    bytes += width * std::max(info.num_components, 4) * maxV * DCTSIZE * 3 + width * 7;
    return bytes + BoxReducer::heldBytes(width, outWidth, outHeight);
}

void convertCmyk(JpegState& state, int width) {
    const bool inverted = state.info.saw_Adobe_marker;
    const uint8_t* in = state.row.data();
    uint8_t* out = state.rgb.data();
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? in[c] : 255 - in[c];
            out[c] = static_cast<uint8_t>(ink * k / 255);
        }
    }
}

bool decodeJpegInto(JpegState& state, int maxSide) {
    state.info.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = jpegFail;
    state.errors.manager.emit_message = jpegMessage;
    if (setjmp(state.errors.jump)) return false;

    jpeg_create_decompress(&state.info);
    state.created = true;
    state.progress.progress_monitor = jpegProgress;
    state.info.progress = &state.progress;
    jpeg_stdio_src(&state.info, state.stream);
    jpeg_save_markers(&state.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&state.info, TRUE) != JPEG_HEADER_OK) return false;

    state.result.width = state.info.image_width;
    state.result.height = state.info.image_height;
    if (!withinBounds(state.result.width, state.result.height)) return false;
    readExifOrientation(state);

    const bool cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
    state.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    chooseScale(state.info, maxSide);
    state.info.dct_method = JDCT_ISLOW;
    state.info.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&state.info);
    // The output keeps the stored proportions; the DCT-scaled size rounds each side up.
    const auto [outWidth, outHeight] = reducedSize(state.result.width, state.result.height, maxSide);
    if (!state.share.take(jpegWorkingBytes(state.info, outWidth, outHeight))) return false;
    // Should the reckoning above ever fall short, libjpeg itself refuses to go past the budget.
    state.info.mem->max_memory_to_use = budgetLimit();
    jpeg_start_decompress(&state.info);

    const int width = static_cast<int>(state.info.output_width);
    const int height = static_cast<int>(state.info.output_height);
    if (width <= 0 || height <= 0 || state.info.output_components != (cmyk ? 4 : 3)) return false;
    state.reducer.emplace(width, height, std::min(outWidth, width), std::min(outHeight, height));
    state.row.resize(static_cast<size_t>(width) * state.info.output_components);
    if (cmyk) state.rgb.resize(static_cast<size_t>(width) * 3);

    while (state.info.output_scanline < state.info.output_height) {
        JSAMPROW rows[1] = {state.row.data()};
        if (jpeg_read_scanlines(&state.info, rows, 1) != 1) return false;
        if (cmyk) {
            convertCmyk(state, width);
            state.reducer->addRow(state.rgb.data());
        } else {
            state.reducer->addRow(state.row.data());
        }
    }
    jpeg_finish_decompress(&state.info);
    return state.reducer->complete();
}

}  // namespace

std::optional<DecodedImage> decodeJpeg(File& file, int maxSide) {
    JpegState state;
    state.stream = file.releaseAsStream();
    if (!state.stream) return std::nullopt;
    if (!decodeJpegInto(state, maxSide)) return std::nullopt;
    state.result.image = oriented(state.reducer->finish(), state.orientation);
    return std::move(state.result);
}

}  // namespace quillmar::ImageDecoder::Decoding
