// Photo fixtures for the image suites: synthetic scenes (gradients, shapes, texture and grain),
// their edited copies (resized, cropped, brightened), and writers for JPEG, PNG, TIFF and HEIF.
// Header-only so any suite can include it without a change to the support library.
#pragma once

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

namespace quillmar::testing {

// An 8-bit RGB image, rows from top to bottom with no padding between them. Pixel (x, y) starts at
// byte (y × width + x) × 3: in a picture 4 wide, pixel (1, 2) starts at 27. A new picture of a
// given size is black. at() doesn't check its coordinates, and at(0, y) also serves the writers as
// a pointer to a whole row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t* at(int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
    const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// A scene: a two-colour gradient background, a soft texture, a few solid shapes and per-pixel
// grain. Scenes that share `backdrop` share background and palette, so they look like
// different photos taken at the same place; `layout` places the shapes.
struct Scene {
    // A seed for the background and also part of the seeds for shapes and grain, so changing it
    // alone alters those too.
    uint32_t backdrop = 1;
    uint32_t layout = 1;
};

// The same scene and size give the same pixels with a given standard library, because every random
// value comes from generators seeded by the scene. Positions are fractions of the picture, so
// another size shows the same composition, but the grain falls differently because it is drawn per
// pixel.
inline Picture render(const Scene& scene, int width, int height) {
    std::mt19937 bg(scene.backdrop * 7919u + 17u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The gradient's end colours lie between 30 and 220, which leaves room for the texture's swing
    // of 12 either way before values clip.
    double c1[3], c2[3], palette[6][3];
    for (double& c : c1) c = 30 + 190 * unit(bg);
    for (double& c : c2) c = 30 + 190 * unit(bg);
    for (auto& p : palette)
        for (double& c : p) c = 255 * unit(bg);
    const double angle = 6.2831853 * unit(bg);
    // fx and fy are the texture's cycles across the width and height, from 2 to 7.
    const double fx = 2 + 5 * unit(bg), fy = 2 + 5 * unit(bg), phase = 6.28 * unit(bg);

    std::mt19937 lay(scene.layout * 104729u + scene.backdrop * 31u + 5u);
    struct Shape { int kind; double cx, cy, rx, ry; int colour; };
    // Gives 4 to 8 shapes. Each draw below advances the same generator, so adding, removing or
    // reordering one changes every existing scene.
    std::vector<Shape> shapes(4 + lay() % 5);
    for (auto& s : shapes) {
        s.kind = static_cast<int>(lay() % 3);
        s.cx = unit(lay);
        s.cy = unit(lay);
        s.rx = 0.06 + 0.2 * unit(lay);
        s.ry = 0.06 + 0.2 * unit(lay);
        s.colour = static_cast<int>(lay() % 6);
    }
    // Grain has its own generator, so the number of shapes drawn doesn't shift it.
    std::mt19937 grain(scene.layout * 31337u + scene.backdrop);
    std::normal_distribution<double> noise(0.0, 4.0);

    Picture picture(width, height);
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres as fractions: in a picture 4 wide, x = 0 gives 0.125.
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            // Projects the point onto the gradient's direction. At angle 0, t is simply u; at 45
            // degrees the far corner reaches about 1.21 and is clamped to 1.
            const double t = std::clamp(0.5 + ((u - 0.5) * ca + (v - 0.5) * sa), 0.0, 1.0);
            const double texture = 12 * std::sin(fx * 6.28 * u + phase) * std::sin(fy * 6.28 * v);
            double rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = c1[c] * (1 - t) + c2[c] * t + texture;
            for (const auto& s : shapes) {
                const double dx = (u - s.cx) / s.rx, dy = (v - s.cy) / s.ry;
                // In units of the shape's radii, kind 0 is an ellipse, 1 a rectangle and 2 a
                // triangle with its tip at the top. The triangle widens downwards: its half-width
                // is 0 at dy = -1, 0.5 at dy = 0 and 1 at dy = 1.
                const bool inside = s.kind == 0   ? dx * dx + dy * dy <= 1
                                    : s.kind == 1 ? std::abs(dx) <= 1 && std::abs(dy) <= 1
                                                  : dy >= -1 && dy <= 1 && std::abs(dx) <= (dy + 1) / 2;
                // Replaces the colour instead of blending it, so a later shape covers an earlier
                // one. Half the texture is kept so that shapes aren't perfectly flat.
                if (inside)
                    for (int c = 0; c < 3; ++c) rgb[c] = palette[s.colour][c] + texture / 2;
            }
            uint8_t* out = picture.at(x, y);
            // Each channel takes its own noise value, so the grain is coloured. Clamping before
            // the cast keeps values outside 0 to 255 from wrapping.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(rgb[c] + noise(grain), 0.0, 255.0));
        }
    }
    return picture;
}

// Box-filtered resize (what photo tools do when they shrink a picture).
inline Picture resized(const Picture& in, int width, int height) {
    // Each output pixel averages the block of source pixels it covers. Shrinking 5 rows to 2
    // averages rows 0–1 and then rows 2–4, so no source row is skipped or used twice. The source
    // needs at least one pixel.
    Picture out(width, height);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * in.height / height);
        // When enlarging, both bounds can fall on the same row; the maximum keeps one row in the
        // block, so the pixel is repeated and the division below never sees zero. The 64-bit
        // products avoid overflow on large sizes.
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * in.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * in.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * in.width / width));
            double sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += in.at(sx, sy)[c];
            const double n = static_cast<double>(y1 - y0) * (x1 - x0);
            // Adding 0.5 rounds to nearest, and a mean of 255 still casts to 255.
            for (int c = 0; c < 3; ++c) out.at(x, y)[c] = static_cast<uint8_t>(sum[c] / n + 0.5);
        }
    }
    return out;
}

// The four numbers are margins to cut from each side, not corner coordinates: cutting 10, 5, 10
// and 5 from a 100 × 80 picture leaves 80 × 70. They must not be negative or add up to more than
// the picture's size.
inline Picture cropped(const Picture& in, int left, int top, int right, int bottom) {
    Picture out(in.width - left - right, in.height - top - bottom);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) out.at(x, y)[c] = in.at(x + left, y + top)[c];
    return out;
}

// Scales first, then adds the offset, and drops any fraction. With factor 1.5 and offset 10, a
// value of 100 becomes 160, while 200 would be 310 and is clamped to 255.
inline Picture brightened(const Picture& in, double factor, int offset) {
    Picture out = in;
    for (auto& value : out.rgb) value = static_cast<uint8_t>(std::clamp(value * factor + offset, 0.0, 255.0));
    return out;
}

// Every pixel's colour: a picture in four quadrants (red, green / blue, white) shows where a
// decoder put the corners.
inline Picture quadrants(int width, int height) {
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With an odd size the middle column or row goes to the right or bottom: a width of 5
            // splits into 2 and 3.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            uint8_t* p = picture.at(x, y);
            if (!right && !bottom) { p[0] = 230; p[1] = 20; p[2] = 20; }
            if (right && !bottom) { p[0] = 20; p[1] = 230; p[2] = 20; }
            if (!right && bottom) { p[0] = 20; p[1] = 20; p[2] = 230; }
            if (right && bottom) { p[0] = 240; p[1] = 240; p[2] = 240; }
        }
    return picture;
}

// EXIF data (big-endian TIFF structure) holding one orientation entry.
inline std::vector<uint8_t> exifWithOrientation(int orientation) {
    // The entry is tag 0x0112, type 3 (a 16-bit number), count 1. Its value sits at the front of a
    // four-byte field, so the orientation is the second byte and two padding bytes follow. The 26
    // bytes carry no "Exif" prefix, which JPEG needs and PNG doesn't.
    return {'M', 'M', 0, 42, 0, 0, 0, 8,                 // header, first directory at 8
            0, 1,                                        // one entry
            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0,
            0, 0, 0, 0};                                 // no next directory
}

namespace detail {
// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegFail casts
// that to the whole struct.
struct JpegFailure { jpeg_error_mgr manager; std::jmp_buf jump; };
// libjpeg's own error_exit ends the process, and a replacement must not return to the library, so
// this one jumps back to the writer.
inline void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
}  // namespace detail

// Writes a JPEG whose rows come from `row` (y → width × 3 RGB bytes), so a picture need not be
// held whole in memory.
template <typename RowOf>
bool writeJpegRows(const std::string& path, int width, int height, RowOf row, int quality = 90, int orientation = 0,
                   bool progressive = false) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info{};
    detail::JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = detail::jpegFail;
    // Set before the first libjpeg call that can fail. Any later error lands here, and the writer
    // returns false after releasing the compressor and closing the file; what was already written
    // stays on disk.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Has to follow jpeg_set_defaults, which would reset the scan setup.
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // A marker can only be written after compression starts and before the first row. An
    // orientation of 0 writes none.
    if (orientation > 0) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        const auto exif = exifWithOrientation(orientation);
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    while (info.next_scanline < info.image_height) {
        // The library advances next_scanline itself, so rows are requested once each, from top to
        // bottom. The pointer from row() need only stay valid until this row is written.
        JSAMPROW line = const_cast<uint8_t*>(row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered data may reach the disk only at closing, so a full disk can first show up here.
    return std::fclose(file) == 0;
}

inline bool writeJpeg(const std::string& path, const Picture& picture, int quality = 90, int orientation = 0,
                      bool progressive = false) {
    return writeJpegRows(
        path, picture.width, picture.height, [&picture](int y) { return picture.at(0, y); }, quality, orientation,
        progressive);
}

// A picture of one colour, any size: it compresses to almost nothing, so a file of a few
// megabytes can claim more pixels than a decoder may hold.
inline bool writeFlatJpeg(const std::string& path, int width, int height, bool progressive, uint8_t grey = 128) {
    // One row serves for the whole height, so memory depends on the width alone: 30,000 pixels
    // wide takes 90,000 bytes however tall the picture is.
    const std::vector<uint8_t> line(static_cast<size_t>(width) * 3, grey);
    return writeJpegRows(path, width, height, [&line](int) { return line.data(); }, 90, 0, progressive);
}

inline bool writePng(const std::string& path, const Picture& picture, int orientation = 0, bool interlaced = false,
                     bool grey = false) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping here, as the JPEG writer's handler does.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<uint8_t> exif;
    if (orientation > 0) {
        exif = exifWithOrientation(orientation);
        // Must be set before png_write_info, which writes out the chunks set so far.
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    }
    png_write_info(png, info);
    std::vector<uint8_t> greyRow(picture.width);
    // Adam7 needs seven passes, and the whole picture is handed over in each one; libpng picks the
    // pixels that belong to the pass.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture.height; ++y) {
            if (grey) {
                // The grey level is the green channel alone, not a weighted mix, so the red
                // quadrant of quadrants() comes out as 20.
                for (int x = 0; x < picture.width; ++x) greyRow[x] = picture.at(x, y)[1];
                png_write_row(png, greyRow.data());
            } else {
                png_write_row(png, picture.at(0, y));
            }
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

inline bool writeTiff(const std::string& path, const Picture& picture, int orientation = 1, int rowsPerStrip = 16) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
    // Rows are compressed in strips of this many: 100 rows at 16 per strip make 7 strips, the last
    // holding 4. It has to be set before any row is written.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
    bool ok = true;
    // Rows go in order because LZW strips are compressed as a stream. The first failed row ends
    // the loop, and the file is still closed below.
    for (int y = 0; y < picture.height && ok; ++y)
        ok = TIFFWriteScanline(tiff, const_cast<uint8_t*>(picture.at(0, y)), static_cast<uint32_t>(y), 0) >= 0;
    TIFFClose(tiff);
    return ok;
}

// False when this libheif has no HEVC encoder (the suite then skips its HEIF cases).
inline bool writeHeif(const std::string& path, const Picture& picture, int orientation = 1) {
    // Each step runs only if the ones before it succeeded, and all paths share the release code at
    // the end, so a failure at any step returns false without leaking.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image* image = nullptr;
    if (ok) ok = heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                   &image).code == heif_error_Ok;
    if (ok) ok = heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8).code ==
                 heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // libheif may pad its rows, so each one is copied to its own multiple of the stride
        // instead of copying the picture in one block.
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(picture.at(0, y), picture.width * 3, plane + static_cast<size_t>(y) * stride);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options* options = heif_encoding_options_alloc();
        // libheif numbers its orientations as EXIF does, from 1 to 8, so the value can be cast
        // directly.
        options->image_orientation = static_cast<heif_orientation>(orientation);
        ok = heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok;
        heif_encoding_options_free(options);
    }
    if (ok) ok = heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    // Either pointer is still null if its step failed or never ran.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

}  // namespace quillmar::testing
