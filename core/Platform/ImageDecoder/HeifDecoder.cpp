// HEIF and HEIC through libheif, which is opened when the first file that could be HEIF is met:
// it pulls in a dozen codecs of its own, so only its types and constants come from its header and
// its functions are resolved from the library. Without it HEIF files are simply not decodable.
// libheif reports errors as values and applies the file's rotation and mirroring itself.
#include "Platform/ImageDecoder/Decoding.h"

#include <unistd.h>

#include <memory>

#include <libheif/heif.h>

#include "Platform/SharedLibrary.h"

namespace quillmar::ImageDecoder::Decoding {

namespace {

// The libheif functions used here, typed from the header's own declarations so that calls through
// the pointers are checked like direct ones. The pointers may be called only when ready is true.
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

    // Always returns an object, even on failure. The chain of && stops at the first function that
    // can't be resolved, which leaves the later pointers null and ready false.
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
        // init is itself one of the resolved pointers, so it is called only after the whole chain
        // has succeeded. A library that fails to initialise then counts as missing.
        if (complete) heif.ready = heif.init(nullptr).code == heif_error_Ok;
        return heif;
    }
};

// One holder for the process, created on the first call; the test hook at the end of the file
// changes the name in this same object.
Platform::LoadedOnFirstUse<Heif>& heifLibrary() {
    static Platform::LoadedOnFirstUse<Heif> library("libheif.so.1");
    return library;
}

// The functions, or null when libheif is missing or incomplete.
std::shared_ptr<const Heif> heifFunctions() {
    std::shared_ptr<const Heif> heif = heifLibrary().get();
    // A failed load still yields an object, so ready decides. Callers keep the returned pointer
    // for as long as they use the functions.
    return heif->ready ? heif : nullptr;
}

// What the four reader callbacks receive as user. The position is kept here because pread neither
// uses nor moves the descriptor's own offset.
struct HeifReading {
    int fd = -1;
    int64_t size = 0;
    int64_t position = 0;
};

int64_t heifPosition(void* user) { return static_cast<HeifReading*>(user)->position; }

// Returns 0 on success and 1 on failure, as libheif expects. pread may deliver less than asked: of
// 4096 bytes it may give 3000, and the next round asks for the other 1096 at the advanced
// position.
int heifRead(void* data, size_t size, void* user) {
    auto* reading = static_cast<HeifReading*>(user);
    auto* out = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(reading->fd, out, size, reading->position);
        // End of file (0) and an error (-1) both end the read as failed; a partly filled buffer is
        // never reported as success.
        if (got <= 0) return 1;
        out += got;
        size -= static_cast<size_t>(got);
        reading->position += got;
    }
    return 0;
}

int heifSeek(int64_t position, void* user) {
    auto* reading = static_cast<HeifReading*>(user);
    // The end itself is a valid position: in a file of 100 bytes, seeking to 100 succeeds and to
    // 101 fails.
    if (position < 0 || position > reading->size) return 1;
    reading->position = position;
    return 0;
}

// The file's size is known from the start, so this answers at once and never reports a timeout.
enum heif_reader_grow_status heifWait(int64_t target, void* user) {
    return target > static_cast<HeifReading*>(user)->size ? heif_reader_grow_status_size_beyond_eof
                                                           : heif_reader_grow_status_size_reached;
}

// Owns what libheif hands out during one decode. A decode that stops early leaves the later
// pointers null, and the destructor skips those. heif is only a reference, so the function table
// must outlive this object.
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

}  // namespace

bool isHeif(const uint8_t* head, size_t size) {
    const std::shared_ptr<const Heif> heif = heifFunctions();
    // Only a definite yes counts; libheif's "maybe" and "unsupported" answers are both refused.
    return heif && heif->checkFiletype(head, static_cast<int>(size)) == heif_filetype_yes_supported;
}

std::optional<DecodedImage> decodeHeif(File& file, int maxSide) {
    // Declared before the state below and so destroyed after it: the state's destructor still
    // calls through these functions.
    const std::shared_ptr<const Heif> library = heifFunctions();
    if (!library) return std::nullopt;
    const Heif& heif = *library;

    // The context keeps using this and the reader after the first read, so both are declared ahead
    // of the state that frees the context.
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
    // The ispe size is the one stored in the file, before rotation or cropping; the plain width
    // and height come after them. A 4000 × 3000 picture with a quarter turn reports 4000 × 3000
    // here and 3000 × 4000 below.
    result.width = heif.imageHandleGetIspeWidth(state.handle);
    result.height = heif.imageHandleGetIspeHeight(state.handle);
    const int width = heif.imageHandleGetWidth(state.handle);
    const int height = heif.imageHandleGetHeight(state.handle);
    if (result.width <= 0 || result.height <= 0) {
        result.width = width;
        result.height = height;
    }
    // Both sizes are checked because a transformation can make them differ, and before the pixel
    // count is multiplied out below.
    if (!withinBounds(result.width, result.height) || !withinBounds(width, height)) return std::nullopt;
    // libheif decodes the whole picture: the decoder's planes, libheif's copy of them and the
    // RGB picture asked for, with the file's coded bytes. An 8-bit picture measured about 8.4
    // bytes a pixel; deeper ones keep two bytes a sample in their planes.
    const int64_t sampleBytes = heif.imageHandleGetLumaBitsPerPixel(state.handle) > 8 ? 2 : 1;
    const auto [outWidth, outHeight] = reducedSize(width, height, maxSide);
    // The share must be held before decodeImage allocates anything. The factor is 9 bytes a pixel
    // at 8 bits, just above the measured figure, and 15 for deeper pictures: 4000 × 3000 pixels at
    // 8 bits reckon as 108,000,000 bytes before the other terms.
    if (!state.share.take(fixedBytes + file.size() + int64_t{width} * height * (3 + 6 * sampleBytes) +
                          BoxReducer::heldBytes(width, outWidth, outHeight)))
        return std::nullopt;

    // Interleaved RGB has three 8-bit samples a pixel, the row layout addRow reads, whatever the
    // depth of the source.
    if (heif.decodeImage(state.handle, &state.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const uint8_t* plane = heif.imageGetPlaneReadonly(state.image, heif_channel_interleaved, &stride);
    const int decodedWidth = heif.imageGetWidth(state.image, heif_channel_interleaved);
    const int decodedHeight = heif.imageGetHeight(state.image, heif_channel_interleaved);
    // addRow reads three bytes for each pixel of a row, so a shorter stride would take it past the
    // row's end. A longer one is normal padding.
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 3) return std::nullopt;

    // Worked out again from the decoded picture, since the reducer's source size must match the
    // rows it is really given.
    const auto [reducedWidth, reducedHeight] = reducedSize(decodedWidth, decodedHeight, maxSide);
    BoxReducer reducer(decodedWidth, decodedHeight, reducedWidth, reducedHeight);
    // Rows lie stride bytes apart, not width × 3. Exactly decodedHeight rows go in, so the reducer
    // is complete without asking it.
    for (int y = 0; y < decodedHeight; ++y) reducer.addRow(plane + static_cast<size_t>(y) * stride);
    // No call to oriented here, unlike JPEG and PNG: the picture is already upright and would be
    // turned twice.
    result.image = reducer.finish();
    return result;
}

}  // namespace quillmar::ImageDecoder::Decoding

namespace quillmar::ImageDecoder {

void setHeifLibraryNameForTesting(std::string name) {
    // An empty name restores the regular library.
    Decoding::heifLibrary().setNameForTesting(name.empty() ? "libheif.so.1" : std::move(name));
}

}  // namespace quillmar::ImageDecoder
