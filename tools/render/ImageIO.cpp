/*
 * Moves 8-bit RGBA pictures between PNG files, raw rows and memory, and converts their alpha and
 * size. In memory row 0 is the bottom one, so reading, writing and the row copies each turn the
 * order round. Both resizing functions share ResizeWindow, which computes a window of the scaled
 * picture; they differ only in the scaled size and offset they ask for.
 */
#include "tools/render/ImageIO.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qelrender {
namespace {

// Rounds to nearest. The clamp matters when a premultiplied channel exceeds its alpha: 200 at
// alpha 100 would come out as 510 and wrap round in a byte.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

}  // namespace

bool ReadPNG(const std::string& path, Picture8& straight, std::string& error)
{
    // fopen first: its errno names the real reason (missing, unreadable).
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    png_image image;
    // libpng's simplified interface expects a zeroed struct with the version set before the read
    // begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file)) {
        error = path + " is not a readable PNG image (" + image.message + ")";
        std::fclose(file);
        return false;
    }
    // With both sides at the limit the RGBA buffer takes 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
        error = path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels; pictures are at most " + std::to_string(kMaxPictureSide) + " pixels a side";
        // The read has begun, so leaving before it finishes must release libpng's state as well as
        // the file.
        png_image_free(&image);
        std::fclose(file);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    Picture8 picture(static_cast<int>(image.width), static_cast<int>(image.height));
    // A negative stride stores the file's top row last: GL row order.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    const bool ok = png_image_finish_read(&image, nullptr, picture.Data(), stride, nullptr) != 0;
    std::fclose(file);
    if (!ok) {
        error = path + " could not be decoded (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    // Handed over only after a complete decode, so a failed read leaves the caller's picture as it
    // was.
    straight = std::move(picture);
    return true;
}

bool WritePNG(const std::string& path, const Picture8& straight, bool withAlpha, std::string& error)
{
    if (straight.width <= 0 || straight.height <= 0) {
        error = "cannot write an empty picture to " + path;
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(straight.width);
    image.height = static_cast<png_uint_32>(straight.height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Compresses faster at the cost of a larger file.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Rows are packed without padding, which is what the stride of 0 in the write call below
    // means. The cast makes the multiplication run in size_t instead of int.
    std::vector<unsigned char> rows(static_cast<size_t>(straight.width) * straight.height * (withAlpha ? 4 : 3));
    CopyRowsTopFirst(straight, withAlpha, rows.data());
    if (!png_image_write_to_file(&image, path.c_str(), 0, rows.data(), 0, nullptr)) {
        // libpng's message for a failed open carries no errno text.
        const int why = errno;
        error = "cannot write " + path + ": " + image.message;
        if (why)
            error += std::string(" (") + std::strerror(why) + ")";
        return false;
    }
    return true;
}

Picture8 Premultiply(const Picture8& straight)
{
    Picture8 out(straight.width, straight.height);
    std::transform(straight.pixels.begin(), straight.pixels.end(), out.pixels.begin(),
                   [](Colour8 c) { return qelhost::Premultiplied(c.r, c.g, c.b, c.a); });
    return out;
}

Picture8 Unpremultiply(const Picture8& premultiplied)
{
    Picture8 out(premultiplied.width, premultiplied.height);
    std::transform(premultiplied.pixels.begin(), premultiplied.pixels.end(), out.pixels.begin(), [](Colour8 c) {
        // At alpha 0 the colour cannot be recovered, and the division below would be by zero.
        if (c.a == 0)
            return Colour8{};
        // Undoes the multiplication by alpha: 40 at alpha 100 becomes 40 * 2.55 = 102.
        const float k = 255.0f / c.a;
        return Colour8{Byte(c.r * k), Byte(c.g * k), Byte(c.b * k), c.a};
    });
    return out;
}

Picture8 OverBlack(const Picture8& premultiplied)
{
    // Black adds nothing to a premultiplied colour, so only the alpha has to change.
    Picture8 out = premultiplied;
    for (Colour8& c : out.pixels)
        c.a = 255;
    return out;
}

namespace {

// The width x height window at (left, bottom) of `picture` scaled to
// scaledW x scaledH: each target pixel averages the source area under it
// (bilinear when enlarging). Only the window's pixels are computed.
Picture8 ResizeWindow(const Picture8& picture, int scaledW, int scaledH, int left, int bottom, int width,
                      int height)
{
    // Negative target sizes count as 0. The check after this keeps zero divisors out of the ratios
    // and keeps At away from an empty source.
    Picture8 out(std::max(0, width), std::max(0, height));
    if (out.pixels.empty() || picture.pixels.empty() || scaledW <= 0 || scaledH <= 0)
        return out;
    // Source pixels per target pixel: scaling 1920 columns to 640 gives sx = 3, and a value below
    // 1 means enlarging.
    const float sx = static_cast<float>(picture.width) / scaledW;
    const float sy = static_cast<float>(picture.height) / scaledH;
    auto clampX = [&](int x) { return std::clamp(x, 0, picture.width - 1); };
    auto clampY = [&](int y) { return std::clamp(y, 0, picture.height - 1); };
    for (int oy = 0; oy < height; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            // The position in the whole scaled picture, which the ratios refer to; ox and oy count
            // within the window.
            const int x = ox + left, y = oy + bottom;
            float r = 0, g = 0, b = 0, a = 0, weight = 0;
            // One shrinking axis is enough to choose averaging for both. An axis enlarged at the
            // same time then covers less than one source pixel per target pixel.
            if (sx > 1.0f || sy > 1.0f) {
                // Shrinking: average the whole covered area, weighting the
                // partly covered border pixels by their coverage.
                const float x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
                for (int yy = static_cast<int>(y0); yy < static_cast<int>(std::ceil(y1)); ++yy) {
                    const float wy = std::min<float>(yy + 1, y1) - std::max<float>(yy, y0);
                    // With sx = 2.5, target column 1 covers the source from 2.5 to 5.0: columns 2,
                    // 3 and 4 with weights 0.5, 1 and 1.
                    for (int xx = static_cast<int>(x0); xx < static_cast<int>(std::ceil(x1)); ++xx) {
                        const float w = wy * (std::min<float>(xx + 1, x1) - std::max<float>(xx, x0));
                        // Float rounding can put the far edge just past the picture, so the
                        // coordinates are clamped before reading.
                        const Colour8 c = picture.At(clampX(xx), clampY(yy));
                        r += c.r * w;
                        g += c.g * w;
                        b += c.b * w;
                        a += c.a * w;
                        weight += w;
                    }
                }
            } else {
                // Enlarging: bilinear between the four nearest pixel centres.
                const float fx = (x + 0.5f) * sx - 0.5f, fy = (y + 0.5f) * sy - 0.5f;
                // floor, not a plain cast, because the first centres can be negative: enlarging 2
                // columns to 4 puts target 0 at 0.5 * 0.5 - 0.5 = -0.25, so ix is -1 and tx 0.75.
                // Clamping then reads column 0 for both neighbours, which extends the edge colour
                // outwards.
                const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
                const float tx = fx - ix, ty = fy - iy;
                // Bit 0 of k picks the left or right neighbour and bit 1 the lower or upper row.
                // The four weights add up to 1.
                for (int k = 0; k < 4; ++k) {
                    const int dx = k & 1, dy = k >> 1;
                    const float w = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
                    const Colour8 c = picture.At(clampX(ix + dx), clampY(iy + dy));
                    r += c.r * w;
                    g += c.g * w;
                    b += c.b * w;
                    a += c.a * w;
                    weight += w;
                }
            }
            // When averaging, the weights add up to the covered area, such as 2.5 * 2.5 = 6.25, so
            // the sums must be divided by it.
            const float k = weight > 0 ? 1.0f / weight : 0.0f;
            out.At(ox, oy) = {Byte(r * k), Byte(g * k), Byte(b * k), Byte(a * k)};
        }
    return out;
}

}  // namespace

Picture8 Resize(const Picture8& picture, int width, int height)
{
    if (width == picture.width && height == picture.height)
        return picture;
    return ResizeWindow(picture, width, height, 0, 0, width, height);
}

Picture8 ResizeToCover(const Picture8& picture, int width, int height)
{
    if (picture.width == width && picture.height == height)
        return picture;
    if (picture.pixels.empty())
        return Picture8(std::max(0, width), std::max(0, height));
    // The larger ratio is the one that fills both sides. For 1920x1080 into 1000x1000 the ratios
    // are 0.521 and 0.926, so the scaled picture is 1778x1000 and (1778 - 1000) / 2 = 389 columns
    // are cut on the left.
    const double scale = std::max(static_cast<double>(width) / picture.width,
                                  static_cast<double>(height) / picture.height);
    // The lower bound keeps rounding from making the scaled side smaller than the target, which
    // would turn the crop offset negative.
    const int scaledW = std::max(width, static_cast<int>(std::lround(picture.width * scale)));
    const int scaledH = std::max(height, static_cast<int>(std::lround(picture.height * scale)));
    return ResizeWindow(picture, scaledW, scaledH, (scaledW - width) / 2, (scaledH - height) / 2, width, height);
}

void Paste(Picture8& target, const Picture8& source, int x, int y)
{
    for (int sy = 0; sy < source.height; ++sy) {
        const int ty = y + sy;
        // Rows outside the target are skipped whole; columns are checked pixel by pixel below.
        if (ty < 0 || ty >= target.height)
            continue;
        for (int sx = 0; sx < source.width; ++sx)
            if (target.Contains(x + sx, ty))
                target.At(x + sx, ty) = source.At(sx, sy);
    }
}

// `out` must have room for width * height * 4 bytes, or * 3 without alpha, as rows follow each
// other without padding.
void CopyRowsTopFirst(const Picture8& picture, bool withAlpha, unsigned char* out)
{
    for (int y = picture.height - 1; y >= 0; --y) {
        const Colour8* row = &picture.pixels[static_cast<size_t>(y) * picture.width];
        if (withAlpha) {
            // Copying whole rows relies on Colour8 being four bytes in the order r, g, b, a.
            std::memcpy(out, row, static_cast<size_t>(picture.width) * 4);
            out += static_cast<size_t>(picture.width) * 4;
        } else {
            for (int x = 0; x < picture.width; ++x) {
                *out++ = row[x].r;
                *out++ = row[x].g;
                *out++ = row[x].b;
            }
        }
    }
}

// `picture` must already have its final size, because its width and height decide how many bytes
// are read from `rgba`.
void FillFromRowsTopFirst(Picture8& picture, const unsigned char* rgba)
{
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    for (int y = picture.height - 1; y >= 0; --y, rgba += rowBytes)
        std::memcpy(&picture.pixels[static_cast<size_t>(y) * picture.width], rgba, rowBytes);
}

}  // namespace qelrender
