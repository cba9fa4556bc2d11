#include "Platform/ImageDecoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// libjpeg's headers need FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>
// Only libheif's types and constants come from its header: its functions are resolved from the
// library when the first HEIF file is met, since it pulls in a dozen codecs of its own.
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include "Platform/FileDescriptor.h"
#include "Platform/SharedLibrary.h"

namespace quillmar::ImageDecoder {

namespace {

// -----------------------------------------------------------------------------------------------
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

bool withinBounds(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

// -----------------------------------------------------------------------------------------------
// The memory budget, shared by every decode in the process.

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
        freed_.notify_all();
    }

    void setLimitForTesting(int64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            limit_ = bytes > 0 ? bytes : memoryBudget;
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

// One decode's share of the budget, given back when the decode's state goes.
class Share final {
public:
    Share() = default;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() {
        if (bytes_ > 0) Budget::shared().give(bytes_);
    }

    // False when the picture needs more than the whole budget.
    bool take(int64_t bytes) {
        bytes = std::max<int64_t>(bytes, 1);
        if (!Budget::shared().take(bytes)) return false;
        bytes_ = bytes;
        return true;
    }

private:
    int64_t bytes_ = 0;
};

// Room for the small things every decode holds besides its buffers (library state, tables, the
// file's metadata).
constexpr int64_t fixedBytes = 1 << 20;

// The reduced size: longer side at most maxSide, never enlarged, at least one pixel each way.
std::pair<int, int> reducedSize(int64_t width, int64_t height, int maxSide) {
    const int64_t longer = std::max(width, height);
    if (longer <= maxSide) return {static_cast<int>(width), static_cast<int>(height)};
    const auto scale = [&](int64_t side) {
        return static_cast<int>(std::max<int64_t>(1, (side * maxSide + longer / 2) / longer));
    };
    return {scale(width), scale(height)};
}

// -----------------------------------------------------------------------------------------------
// Files. Opened without blocking (a path swapped for a FIFO must not hang a worker) and accepted
// only when they are regular files.

using Platform::FileDescriptor;

class File final {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
        if (!fd_.valid()) return;
        struct stat status{};
        if (::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            fd_ = FileDescriptor();
            return;
        }
        size_ = status.st_size;
    }

    int fd() const { return fd_.get(); }
    int64_t size() const { return size_; }
    // Gives up ownership of the descriptor (to a library that closes it itself).
    int release() { return fd_.release(); }

private:
    FileDescriptor fd_;
    int64_t size_ = 0;
};

// -----------------------------------------------------------------------------------------------
// libheif, opened when the first file that could be HEIF is met. Without it HEIF files are simply
// not decodable.

struct Heif {
    decltype(&heif_init) init = nullptr;
    decltype(&heif_check_filetype) checkFiletype = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) contextSetMaximumImageSizeLimit = nullptr;
    decltype(&heif_context_set_max_decoding_threads) contextSetMaxDecodingThreads = nullptr;
    decltype(&heif_context_read_from_reader) contextReadFromReader = nullptr;
    decltype(&heif_context_get_primary_image_handle) contextGetPrimaryImageHandle = nullptr;
    decltype(&heif_image_handle_get_ispe_width) imageHandleGetIspeWidth = nullptr;
    decltype(&heif_image_handle_get_ispe_height) imageHandleGetIspeHeight = nullptr;
    decltype(&heif_image_handle_get_width) imageHandleGetWidth = nullptr;
    decltype(&heif_image_handle_get_height) imageHandleGetHeight = nullptr;
    decltype(&heif_image_handle_get_luma_bits_per_pixel) imageHandleGetLumaBitsPerPixel = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_get_plane_readonly) imageGetPlaneReadonly = nullptr;
    decltype(&heif_image_get_width) imageGetWidth = nullptr;
    decltype(&heif_image_get_height) imageGetHeight = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_handle_release) imageHandleRelease = nullptr;
    bool ready = false;

    static Heif load(const std::string& name) {
        Heif heif;
        Platform::SharedLibrary library(name);
        const bool complete = library.resolve("heif_init", heif.init) &&
                              library.resolve("heif_check_filetype", heif.checkFiletype) &&
                              library.resolve("heif_context_alloc", heif.contextAlloc) &&
                              library.resolve("heif_context_free", heif.contextFree) &&
                              library.resolve("heif_context_set_maximum_image_size_limit", heif.contextSetMaximumImageSizeLimit) &&
                              library.resolve("heif_context_set_max_decoding_threads", heif.contextSetMaxDecodingThreads) &&
                              library.resolve("heif_context_read_from_reader", heif.contextReadFromReader) &&
                              library.resolve("heif_context_get_primary_image_handle", heif.contextGetPrimaryImageHandle) &&
                              library.resolve("heif_image_handle_get_ispe_width", heif.imageHandleGetIspeWidth) &&
                              library.resolve("heif_image_handle_get_ispe_height", heif.imageHandleGetIspeHeight) &&
                              library.resolve("heif_image_handle_get_width", heif.imageHandleGetWidth) &&
                              library.resolve("heif_image_handle_get_height", heif.imageHandleGetHeight) &&
                              library.resolve("heif_image_handle_get_luma_bits_per_pixel",
                                              heif.imageHandleGetLumaBitsPerPixel) &&
                              library.resolve("heif_decode_image", heif.decodeImage) &&
                              library.resolve("heif_image_get_plane_readonly", heif.imageGetPlaneReadonly) &&
                              library.resolve("heif_image_get_width", heif.imageGetWidth) &&
                              library.resolve("heif_image_get_height", heif.imageGetHeight) &&
                              library.resolve("heif_image_release", heif.imageRelease) &&
                              library.resolve("heif_image_handle_release", heif.imageHandleRelease);
        if (complete) heif.ready = heif.init(nullptr).code == heif_error_Ok;
        return heif;
    }
};

Platform::LoadedOnFirstUse<Heif>& heifLibrary() {
    static Platform::LoadedOnFirstUse<Heif> library("libheif.so.1");
    return library;
}

// The functions, or null when libheif is missing or incomplete.
std::shared_ptr<const Heif> heifFunctions() {
    std::shared_ptr<const Heif> heif = heifLibrary().get();
    return heif->ready ? heif : nullptr;
}

enum class Format { unknown, jpeg, png, tiff, heif };

Format sniff(int fd) {
    std::array<uint8_t, 32> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 12) return Format::unknown;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::jpeg;
    static constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(head.data(), pngSignature, 8) == 0) return Format::png;
    if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
        return Format::tiff;
    // HEIF files start with an "ftyp" box; only those are worth opening libheif for.
    if (std::memcmp(head.data() + 4, "ftyp", 4) != 0) return Format::unknown;
    const std::shared_ptr<const Heif> heif = heifFunctions();
    if (heif && heif->checkFiletype(head.data(), static_cast<int>(got)) == heif_filetype_yes_supported)
        return Format::heif;
    return Format::unknown;
}

// -----------------------------------------------------------------------------------------------
// JPEG. libjpeg reports fatal errors through error_exit, which must not return; it jumps back
// into decodeJpegInto. That function keeps no automatic objects with destructors, so the jump
// skips only libjpeg's own frames; the state it fills lives in the caller's frame.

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
    state.info.mem->max_memory_to_use = Budget::shared().limit();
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

std::optional<DecodedImage> decodeJpeg(File& file, int maxSide) {
    JpegState state;
    state.stream = ::fdopen(file.fd(), "rb");
    if (!state.stream) return std::nullopt;
    file.release();
    if (!decodeJpegInto(state, maxSide)) return std::nullopt;
    state.result.image = oriented(state.reducer->finish(), state.orientation);
    return std::move(state.result);
}

// -----------------------------------------------------------------------------------------------
// PNG. Same arrangement as JPEG: libpng's error callback jumps back into decodePngInto.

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

std::optional<DecodedImage> decodePng(File& file, int maxSide) {
    PngState state;
    state.stream = ::fdopen(file.fd(), "rb");
    if (!state.stream) return std::nullopt;
    file.release();
    if (!decodePngInto(state, maxSide) || !state.reducer || !state.reducer->complete()) return std::nullopt;
    state.result.image = oriented(state.reducer->finish(), state.orientation);
    return std::move(state.result);
}

// -----------------------------------------------------------------------------------------------
// TIFF. libtiff reports errors by return value; its messages go to a handler per file that
// keeps them off the standard error stream.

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

std::optional<DecodedImage> decodeTiff(File& file, int maxSide) {
    Share share;  // first, so it is given back after the library's memory and ours
    TiffHandle handle;
    handle.options = TIFFOpenOptionsAlloc();
    if (!handle.options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(handle.options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(handle.options, tiffQuiet, nullptr);
    // No single buffer past the budget, whatever the file's tags claim.
    TIFFOpenOptionsSetMaxSingleMemAlloc(handle.options, static_cast<tmsize_t>(Budget::shared().limit()));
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

// -----------------------------------------------------------------------------------------------
// HEIF. libheif reports errors as values and applies the file's rotation and mirroring itself.

struct HeifReading {
    int fd = -1;
    int64_t size = 0;
    int64_t position = 0;
};

int64_t heifPosition(void* user) { return static_cast<HeifReading*>(user)->position; }

int heifRead(void* data, size_t size, void* user) {
    auto* reading = static_cast<HeifReading*>(user);
    auto* out = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(reading->fd, out, size, reading->position);
        if (got <= 0) return 1;
        out += got;
        size -= static_cast<size_t>(got);
        reading->position += got;
    }
    return 0;
}

int heifSeek(int64_t position, void* user) {
    auto* reading = static_cast<HeifReading*>(user);
    if (position < 0 || position > reading->size) return 1;
    reading->position = position;
    return 0;
}

enum heif_reader_grow_status heifWait(int64_t target, void* user) {
    return target > static_cast<HeifReading*>(user)->size ? heif_reader_grow_status_size_beyond_eof
                                                           : heif_reader_grow_status_size_reached;
}

struct HeifState {
    Share share;  // first, so it is given back after libheif's memory
    const Heif& heif;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~HeifState() {
        if (image) heif.imageRelease(image);
        if (handle) heif.imageHandleRelease(handle);
        if (context) heif.contextFree(context);
    }
};

std::optional<DecodedImage> decodeHeif(File& file, int maxSide) {
    const std::shared_ptr<const Heif> library = heifFunctions();
    if (!library) return std::nullopt;
    const Heif& heif = *library;

    HeifReading reading{file.fd(), file.size(), 0};
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = heifPosition;
    reader.read = heifRead;
    reader.seek = heifSeek;
    reader.wait_for_file_size = heifWait;

    HeifState state{{}, heif};
    state.context = heif.contextAlloc();
    if (!state.context) return std::nullopt;
    heif.contextSetMaximumImageSizeLimit(state.context, static_cast<int>(ImageDecoder::maxSide));
    // Pictures are decoded many at a time already; one more thread per picture would only contend.
    heif.contextSetMaxDecodingThreads(state.context, 0);
    if (heif.contextReadFromReader(state.context, &reader, &reading, nullptr).code != heif_error_Ok) return std::nullopt;
    if (heif.contextGetPrimaryImageHandle(state.context, &state.handle).code != heif_error_Ok) return std::nullopt;

    DecodedImage result;
    result.width = heif.imageHandleGetIspeWidth(state.handle);
    result.height = heif.imageHandleGetIspeHeight(state.handle);
    const int width = heif.imageHandleGetWidth(state.handle);
    const int height = heif.imageHandleGetHeight(state.handle);
    if (result.width <= 0 || result.height <= 0) {
        result.width = width;
        result.height = height;
    }
    if (!withinBounds(result.width, result.height) || !withinBounds(width, height)) return std::nullopt;
    // libheif decodes the whole picture: the decoder's planes, libheif's copy of them and the
    // RGB picture asked for, with the file's coded bytes. An 8-bit picture measured about 8.4
    // bytes a pixel; deeper ones keep two bytes a sample in their planes.
    const int64_t sampleBytes = heif.imageHandleGetLumaBitsPerPixel(state.handle) > 8 ? 2 : 1;
    const auto [outWidth, outHeight] = reducedSize(width, height, maxSide);
    if (!state.share.take(fixedBytes + file.size() + int64_t{width} * height * (3 + 6 * sampleBytes) +
                          BoxReducer::heldBytes(width, outWidth, outHeight)))
        return std::nullopt;

    if (heif.decodeImage(state.handle, &state.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const uint8_t* plane = heif.imageGetPlaneReadonly(state.image, heif_channel_interleaved, &stride);
    const int decodedWidth = heif.imageGetWidth(state.image, heif_channel_interleaved);
    const int decodedHeight = heif.imageGetHeight(state.image, heif_channel_interleaved);
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 3) return std::nullopt;

    const auto [reducedWidth, reducedHeight] = reducedSize(decodedWidth, decodedHeight, maxSide);
    BoxReducer reducer(decodedWidth, decodedHeight, reducedWidth, reducedHeight);
    for (int y = 0; y < decodedHeight; ++y) reducer.addRow(plane + static_cast<size_t>(y) * stride);
    result.image = reducer.finish();
    return result;
}

uint16_t read16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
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
    if (ifd > size || size - ifd < 2) return 1;
    const uint16_t count = read16(data + ifd, little);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        if (offset + 12 > size) return 1;
        const uint8_t* entry = data + offset;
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
    const bool swaps = orientation >= 5;
    RGBImage out;
    out.width = swaps ? h : w;
    out.height = swaps ? w : h;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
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

void setMemoryBudgetForTesting(int64_t bytes) { Budget::shared().setLimitForTesting(bytes); }

int64_t mostHeldForTesting() { return Budget::shared().mostHeld(); }

void setHeifLibraryNameForTesting(std::string name) {
    heifLibrary().setNameForTesting(name.empty() ? "libheif.so.1" : std::move(name));
}

std::optional<DecodedImage> decode(const std::string& path, int maxSide) {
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
