/*
 * Decodes screenshots, JPEG or PNG, and overlay PNGs into cairo image surfaces, draws overlays and
 * text labels onto a screenshot with cairo and Pango, and encodes the result as JPEG with
 * libjpeg-turbo. Before any pixel buffer is made, each decode checks the picture's sides from its
 * header against the size limits. PNG chunk lengths are also checked against the file size.
 * Screenshots end up in the opaque RGB24 format, which both the JPEG decoder and the encoder use
 * directly. Overlay_image keeps only the part of an overlay that has any opacity, plus its full
 * size, so draw_overlay can place it as if whole.
 */
#include "snapshot/snapshot_canvas.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace omra_zast::mira_plugin {

namespace {

// Beyond what any screen shows (8K is 7680 wide).
constexpr int largest_side = 8192;

// Turns a C release function into a deleter type, so each handle alias frees its object with the
// matching cairo or Pango call on every return path.
template <typename T, void (*release)(T*)>
struct Releaser {
    void operator()(T* handle) const { release(handle); }
};
using Surface_handle =
    std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_t, cairo_surface_destroy>>;
using Context_handle = std::unique_ptr<cairo_t, Releaser<cairo_t, cairo_destroy>>;
using Font_handle = std::unique_ptr<PangoFontDescription,
                                    Releaser<PangoFontDescription, pango_font_description_free>>;

// g_object_unref takes a plain pointer, so one deleter serves any GObject, such as the Pango
// layout.
struct Object_releaser {
    void operator()(void* object) const { g_object_unref(object); }
};
using Layout_handle = std::unique_ptr<PangoLayout, Object_releaser>;

struct Turbojpeg_releaser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Turbojpeg_handle = std::unique_ptr<void, Turbojpeg_releaser>;

bool has_prefix(std::string_view bytes, std::string_view prefix) {
    // Input shorter than the prefix compares unequal, because substr then returns all of it.
    return bytes.substr(0, prefix.size()) == prefix;
}

bool is_jpeg(std::string_view bytes) {
    return has_prefix(bytes, "\xFF\xD8\xFF");
}

bool is_png(std::string_view bytes) {
    return has_prefix(bytes, "\x89PNG\r\n\x1A\n");
}

// Read from the header, before a pixel is decoded.
bool sides_acceptable(long width, long height) {
    // The sides are checked before the product, and && stops early, so the product is at most 8192
    // × 8192 = 67,108,864 and fits even a 32-bit long.
    return width > 0 && height > 0 && width <= largest_side && height <= largest_side &&
           width * height <= largest_picture_pixels;
}

bool usable(const Surface_handle& surface) {
    // A failed cairo creation gives a surface in an error state rather than null, so both the
    // pointer and the status are checked.
    return surface && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

void release_pixels(void* pixels) {
    // Cairo calls this as the user data's destroy function when the surface's last reference goes.
    delete[] static_cast<unsigned char*>(pixels);
}

// The decoder writes every pixel, so the zeroing a new surface gets would be wasted work.
Surface_handle unfilled_surface(int width, int height) {
    // The stride is at least 4 bytes per pixel and may be rounded up for alignment; for example,
    // width 1920 gives 7680.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    // With nothrow, an allocation failure gives null instead of an exception, and the size is
    // computed in size_t.
    std::unique_ptr<unsigned char[]> pixels(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(stride) * height]);
    if (!pixels)
        return nullptr;
    // The surface only borrows the buffer. pixels, declared first, is destroyed after the surface
    // on the early returns, so the surface never outlives its memory.
    Surface_handle surface(cairo_image_surface_create_for_data(pixels.get(), CAIRO_FORMAT_RGB24,
                                                               width, height, stride));
    // Its address is the key; it is static so every surface uses the same one.
    static cairo_user_data_key_t pixels_key;
    if (!usable(surface) || cairo_surface_set_user_data(surface.get(), &pixels_key, pixels.get(),
                                                        release_pixels) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Ownership passes only once the user data is attached; from then on release_pixels frees the
    // buffer with the surface.
    pixels.release();
    return surface;
}

// Decodes straight into the drawing library's own layout: blue, green, red, unused.
Surface_handle decode_jpeg(std::string_view bytes) {
    const Turbojpeg_handle decoder(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    // Only the header is read first, so width and height must pass sides_acceptable before memory
    // for pixels is taken. subsampling and colorspace are required outputs and stay unused.
    if (!decoder ||
        tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling,
                            &colorspace) != 0 ||
        !sides_acceptable(width, height))
        return nullptr;
    Surface_handle surface = unfilled_surface(width, height);
    if (!surface)
        return nullptr;
    const int pitch = cairo_image_surface_get_stride(surface.get());
    // Rows are written at the surface's own stride, so padding at row ends is skipped. On an error
    // the partly filled surface is dropped.
    if (tjDecompress2(decoder.get(), data, size, cairo_image_surface_get_data(surface.get()), width,
                      pitch, height, TJPF_BGRX, 0) != 0)
        return nullptr;
    // Tells cairo its pixels changed outside its drawing calls.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The first chunk is the header, with width and height right after its type.
bool png_sides_acceptable(std::string_view bytes) {
    // After the 8-byte signature come the first chunk's length and its type at 12, then width at
    // 16 and height at 20, so 24 bytes are needed.
    return bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR" &&
           sides_acceptable(big_endian_32(bytes, 16), big_endian_32(bytes, 20));
}

// libpng allocates a chunk's declared length before it reads it, so a few hundred bytes
// claiming a 1.7 GB text chunk would cost that much memory; a chunk must fit in the file.
bool png_chunks_within_file(std::string_view bytes) {
    constexpr std::size_t signature_size = 8;
    constexpr std::size_t chunk_overhead = 12;  // length, type and CRC
    std::size_t offset = signature_size;
    // Walks chunk by chunk from just after the signature. For example, a 13-byte IHDR at offset 8
    // moves the offset to 8 + 12 + 13 = 33.
    while (bytes.size() - offset >= chunk_overhead) {
        const std::uint64_t length = big_endian_32(bytes, offset);
        // Checked before it is added, so the offset never passes the end and the subtraction in
        // the loop condition cannot wrap.
        if (length > bytes.size() - offset - chunk_overhead)
            return false;
        // Accepted once IEND is reached with every chunk before it inside the file; bytes after
        // IEND are not examined.
        if (bytes.substr(offset + 4, 4) == "IEND")
            return true;
        offset += chunk_overhead + length;
    }
    // Running out of bytes before IEND rejects the file.
    return false;
}

cairo_status_t read_from_memory(void* closure, unsigned char* data, unsigned int length) {
    auto* rest = static_cast<std::string_view*>(closure);
    // A read beyond the end is an error instead of a partial copy, so truncated data fails the
    // decode.
    if (rest->size() < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, rest->data(), length);
    rest->remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
}

Surface_handle decode_png(std::string_view bytes) {
    // All three checks run on the raw bytes before cairo reads them.
    if (!is_png(bytes) || !png_sides_acceptable(bytes) || !png_chunks_within_file(bytes))
        return nullptr;
    std::string_view rest = bytes;
    // rest is the remaining input; read_from_memory consumes it from the front during this call.
    Surface_handle surface(cairo_image_surface_create_from_png_stream(read_from_memory, &rest));
    return usable(surface) ? std::move(surface) : nullptr;
}

// A screenshot with transparent parts is shown on black, as a JPEG of it would be.
Surface_handle opaque_copy(cairo_surface_t* source) {
    // A new image surface starts all zero, which is black in RGB24, so painting the source onto it
    // blends transparent pixels onto black.
    Surface_handle surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                      cairo_image_surface_get_width(source),
                                                      cairo_image_surface_get_height(source)));
    if (!usable(surface))
        return nullptr;
    const Context_handle context(cairo_create(surface.get()));
    cairo_set_source_surface(context.get(), source, 0, 0);
    cairo_paint(context.get());
    return surface;
}

// The smallest rectangle holding every pixel that is not fully transparent; a PNG without
// transparency is visible whole.
Canvas_rect visible_extent(cairo_surface_t* image) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
        return {0, 0, width, height};
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // The bounds start inverted so the first opaque pixel sets all four; if none is found, right
    // stays -1.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied: a pixel without opacity is all zero.
            if (row[x] >> 24 == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // For example, opaque pixels only in columns 10 to 19 and rows 5 to 7 give {10, 5, 10, 3}; a
    // fully transparent image gives an empty rectangle.
    return right < 0 ? Canvas_rect{} : Canvas_rect{left, top, right - left + 1, bottom - top + 1};
}

Surface_handle copy_of(cairo_surface_t* image, Canvas_rect part) {
    // An empty part still gets a 1×1 surface. Its copy loop runs zero times, so the overlay
    // decodes with nothing visible.
    Surface_handle copy(cairo_image_surface_create(
        cairo_image_surface_get_format(image), std::max(part.width, 1), std::max(part.height, 1)));
    if (!usable(copy))
        return nullptr;
    const int from_stride = cairo_image_surface_get_stride(image);
    const int to_stride = cairo_image_surface_get_stride(copy.get());
    const unsigned char* from = cairo_image_surface_get_data(image);
    unsigned char* to = cairo_image_surface_get_data(copy.get());
    // Copies row by row, four bytes per pixel, starting at the part's offset in the source, with
    // each surface's own stride.
    for (int y = 0; y < part.height; ++y)
        std::memcpy(to + std::ptrdiff_t{y} * to_stride,
                    from + std::ptrdiff_t{part.y + y} * from_stride + std::ptrdiff_t{part.x} * 4,
                    static_cast<std::size_t>(part.width) * 4);
    cairo_surface_mark_dirty(copy.get());
    return copy;
}

Surface_handle decode_screenshot(std::string_view bytes) {
    // Anything not recognised as JPEG is tried as PNG, which checks its own signature.
    if (is_jpeg(bytes))
        return decode_jpeg(bytes);
    Surface_handle png = decode_png(bytes);
    // PNGs are flattened to RGB24, so every screenshot has the same format as the JPEG path, which
    // encode_jpeg reads.
    return png ? opaque_copy(png.get()) : nullptr;
}

// Invalid sequences are shown as replacement marks rather than cutting the text short.
std::string valid_utf8(std::string_view text) {
    // The result is a new copy that must be freed with g_free; passing the length means the text
    // need not be terminated.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

Layout_handle make_layout(cairo_t* context, std::string_view text) {
    Layout_handle layout(pango_cairo_create_layout(context));
    // Measured sizes then grow with the font size alone, not with the hinting grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    // Needed after the context's font options change, so the layout drops measurements made with
    // the old options.
    pango_layout_context_changed(layout.get());
    const std::string valid = valid_utf8(text);
    pango_layout_set_text(layout.get(), valid.c_str(), static_cast<int>(valid.size()));
    return layout;
}

struct Text_size {
    int width = 0;
    int height = 0;
};

Text_size measure_at(PangoLayout* layout, PangoFontDescription* font, int size) {
    // The absolute size is in device pixels, converted to Pango units; for example, size 20
    // becomes 20 * PANGO_SCALE.
    pango_font_description_set_absolute_size(font, static_cast<double>(size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    Text_size measured;
    // Gives the layout's logical extent in whole pixels.
    pango_layout_get_pixel_size(layout, &measured.width, &measured.height);
    return measured;
}

}  // namespace

// Holds a decoded surface for Overlay_image and Snapshot_canvas; its handle frees the surface when
// they are destroyed.
class Canvas_surface {
public:
    explicit Canvas_surface(Surface_handle surface) : surface_(std::move(surface)) {}
    cairo_surface_t* get() const { return surface_.get(); }

private:
    Surface_handle surface_;
};

std::shared_ptr<const Overlay_image> Overlay_image::decode(std::string_view png) {
    const Surface_handle whole = decode_png(png);
    if (!whole)
        return nullptr;
    // Only the visible part's pixels are kept, but the full width and height are recorded so
    // drawing scales the overlay as the whole image.
    const Canvas_rect visible = visible_extent(whole.get());
    Surface_handle kept = copy_of(whole.get(), visible);
    if (!kept)
        return nullptr;
    return std::shared_ptr<const Overlay_image>(new Overlay_image(
        cairo_image_surface_get_width(whole.get()), cairo_image_surface_get_height(whole.get()),
        visible, std::make_unique<Canvas_surface>(std::move(kept))));
}

Overlay_image::Overlay_image(int width,
                             int height,
                             Canvas_rect visible,
                             std::unique_ptr<Canvas_surface> surface)
    : width_(width), height_(height), visible_(visible), surface_(std::move(surface)) {}

Overlay_image::~Overlay_image() = default;

Snapshot_canvas::Snapshot_canvas(std::unique_ptr<Canvas_surface> surface)
    : surface_(std::move(surface)) {}
Snapshot_canvas::Snapshot_canvas(Snapshot_canvas&&) noexcept = default;
Snapshot_canvas& Snapshot_canvas::operator=(Snapshot_canvas&&) noexcept = default;
Snapshot_canvas::~Snapshot_canvas() = default;

// Gives no canvas for an unknown format or when any decoder check fails.
std::optional<Snapshot_canvas> Snapshot_canvas::decode(std::string_view bytes) {
    Surface_handle surface = decode_screenshot(bytes);
    if (!surface)
        return std::nullopt;
    return Snapshot_canvas(std::make_unique<Canvas_surface>(std::move(surface)));
}

int Snapshot_canvas::width() const {
    return cairo_image_surface_get_width(surface_->get());
}

int Snapshot_canvas::height() const {
    return cairo_image_surface_get_height(surface_->get());
}

std::uint32_t Snapshot_canvas::pixel(int x, int y) const {
    // Flushes pending cairo drawing before the pixel memory is read directly.
    cairo_surface_flush(surface_->get());
    const unsigned char* row =
        cairo_image_surface_get_data(surface_->get()) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_->get());
    std::uint32_t value = 0;
    std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof value);
    // The unused top byte of RGB24 is dropped, leaving red, green and blue from high to low, so
    // pure red reads 0xFF0000.
    return value & 0xFFFFFF;
}

void Snapshot_canvas::draw_overlay(const Overlay_image& overlay, Canvas_rect area) {
    const Canvas_rect visible = overlay.visible();
    // An all-transparent overlay has an empty visible part and draws nothing.
    if (visible.width == 0)
        return;
    const Context_handle context(cairo_create(surface_->get()));
    cairo_translate(context.get(), area.x, area.y);
    // Maps overlay coordinates onto the area. A 200×100 overlay in a 100×50 area scales by 0.5, so
    // a visible part at (40, 20) lands at area.x + 20, area.y + 10.
    cairo_scale(context.get(), static_cast<double>(area.width) / overlay.width(),
                static_cast<double>(area.height) / overlay.height());
    // Outside the kept part the overlay is transparent, as the cut-off margins were.
    cairo_set_source_surface(context.get(), overlay.surface_->get(), visible.x, visible.y);
    // Set after the source so it applies to that source's pattern, smoothing the scaled pixels.
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    cairo_paint(context.get());
}

int Snapshot_canvas::draw_label(std::string_view text, Canvas_rect area, Label_font font) {
    const Context_handle context(cairo_create(surface_->get()));
    const Layout_handle layout = make_layout(context.get(), text);
    const Font_handle description(pango_font_description_new());
    pango_font_description_set_family(description.get(), "Microsoft YaHei");
    pango_font_description_set_weight(description.get(),
                                      font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);

    int size = font.start_size;
    Text_size measured = measure_at(layout.get(), description.get(), size);
    // With fitted set, the size shrinks one step at a time, down to 1, until the text fits.
    // Otherwise start_size is used even when the text overflows the area.
    while (font.fitted && (measured.width > area.width || measured.height > area.height) &&
           size > 1)
        measured = measure_at(layout.get(), description.get(), --size);

    cairo_set_source_rgba(context.get(), 1, 1, 1, 1);
    // Left-aligned and centred vertically: a 40-pixel-high area with 24-pixel text starts 8 pixels
    // down.
    cairo_move_to(context.get(), area.x, area.y + (area.height - measured.height) / 2.0);
    pango_cairo_show_layout(context.get(), layout.get());
    // The size actually drawn, which can be below start_size.
    return size;
}

std::string Snapshot_canvas::encode_jpeg(int quality) const {
    // Flushed so drawing still pending in cairo is in the pixels the encoder reads.
    cairo_surface_flush(surface_->get());
    const Turbojpeg_handle encoder(tjInitCompress());
    if (!encoder)
        return {};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Reads the surface in place with its stride and BGRX layout and uses 4:2:0 chroma
    // subsampling. The library allocates the output buffer.
    const int result = tjCompress2(encoder.get(), cairo_image_surface_get_data(surface_->get()),
                                   width(), cairo_image_surface_get_stride(surface_->get()),
                                   height(), TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality, 0);
    std::string encoded;
    // On failure the result stays empty.
    if (result == 0)
        encoded.assign(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return encoded;
}

}  // namespace omra_zast::mira_plugin
