/*
 * Encodes an 8-bit RGBA image as OpenEXR bytes in memory. Both encoders check the image, fill a
 * second, half-float copy of it with linear color multiplied by alpha, and pass that to writeRgba,
 * where the OpenEXR library writes into a growing buffer. They differ in where the linear color
 * comes from: a table over the 256 byte values, or a float image of the same size.
 */
#include "cli/image/exr_writer.h"

#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <Iex.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "cli/image/exr_threads.h"
#include "cli/image/image_checks.h"
#include "cli/image/srgb.h"

namespace cli::image::detail {
namespace {

class MemoryOutput : public Imf::OStream {
public:
    explicit MemoryOutput(const std::string &name) : Imf::OStream(name.c_str()) {}

    // The library can seek back to fill in what it had left open, such as the offset table, so a
    // write may land on bytes already there; the buffer grows only when the end passes its size.
    // With 100 bytes held, 8 bytes written at position 20 leave the size at 100 and the position
    // at 28.
    void write(const char c[], int n) override {
        const size_t end = position_ + size_t(n);
        if (end > bytes_.size())
            bytes_.resize(end);
        std::memcpy(bytes_.data() + position_, c, size_t(n));
        position_ = end;
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = size_t(position); }

    std::vector<uint8_t> &bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

} // namespace

namespace {

std::vector<uint8_t> writeRgba(const std::vector<Imf::Rgba> &pixels, int width, int height,
                               const std::string &name) {
    useWorkPoolForExr();
    try {
        MemoryOutput output(name);
        {
            // The file is complete (its offset table written) only once closed.
            Imf::Header header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                               Imf::ZIP_COMPRESSION);
            Imf::RgbaOutputFile file(output, header, Imf::WRITE_RGBA);
            // Strides count pixels, not bytes: pixel (x, y) is read from pixels[x + y * width].
            file.setFrameBuffer(pixels.data(), 1, size_t(width));
            file.writePixels(height);
        }
        return std::move(output.bytes());
    } catch (const std::exception &error) {
        throw ImageError(name + ": cannot encode OpenEXR (" + error.what() + ")");
    }
}

void checkWritable(const RgbaImage &image, const std::string &name) {
    checkRgbaImage(image, name);
    // Refused before the callers turn the sizes into size_t, where a negative one would become
    // huge.
    if (image.width < 1 || image.height < 1)
        throw ImageError(name + ": nothing to write (the image is empty)");
}

} // namespace

std::vector<uint8_t> encodeExr(const RgbaImage &image, const std::string &name) {
    checkWritable(image, name);
    std::array<float, 256> linear{};
    for (int byte = 0; byte < 256; ++byte)
        linear[size_t(byte)] = srgbDecode8(uint8_t(byte));

    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<Imf::Rgba> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = &image.pixels[i * 4];
        // White with alpha byte 128 gives 128 / 255, about 0.502, in all four channels; alpha 0
        // leaves no color.
        const float alpha = float(p[3]) / 255.0f;
        pixels[i] =
            Imf::Rgba(linear[p[0]] * alpha, linear[p[1]] * alpha, linear[p[2]] * alpha, alpha);
    }
    return writeRgba(pixels, image.width, image.height, name);
}

std::vector<uint8_t> encodeExrLinear(const RgbaImage &image, const FloatImage &linear,
                                     const std::string &name) {
    checkWritable(image, name);
    const size_t count = size_t(image.width) * size_t(image.height);
    if (linear.width != image.width || linear.height != image.height ||
        linear.rgba.size() != count * 4)
        throw ImageError(name + ": the linear color does not match the image");
    std::vector<Imf::Rgba> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        // p[3] is not used: alpha comes from the 8-bit image.
        const float *p = &linear.rgba[i * 4];
        const float alpha = float(image.pixels[i * 4 + 3]) / 255.0f;
        pixels[i] = Imf::Rgba(p[0] * alpha, p[1] * alpha, p[2] * alpha, alpha);
    }
    return writeRgba(pixels, image.width, image.height, name);
}

} // namespace cli::image::detail
