/*
 * Encodes an RGBA image into the bytes of a file through OpenImageIO, in memory. encodeOiio first
 * checks the image and options, then derives channel count and sample type from the format. It
 * builds a separate pixel buffer only where the image's own bytes do not fit: floats for HDR,
 * three-channel bytes for JPEG. The header and the pixel buffer must agree, because the library
 * takes the buffer's size and type from the header.
 */
#include "cli/image/oiio_writer.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <array>

#include "cli/image/image_checks.h"
#include "cli/image/srgb.h"

namespace cli::image::detail {
namespace {

constexpr int kJpegQuality = 95;

// The name OpenImageIO knows the format by, which also picks its writer.
const char *pluginOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Tiff:
        return "tiff";
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Dpx:
        return "dpx";
    case ImageFormat::Targa:
        return "targa";
    case ImageFormat::Hdr:
        return "hdr";
    default:
        return nullptr;
    }
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Linear RGB as the OpenEXR file holds it: color multiplied by alpha.
std::vector<float> linearRgb(const RgbaImage &image, const FloatImage *linear) {
    // Each of the 256 byte values is decoded once, so the loop below needs only a lookup per
    // sample.
    std::array<float, 256> decoded{};
    for (int byte = 0; byte < 256; ++byte)
        decoded[size_t(byte)] = srgbDecode8(uint8_t(byte));
    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<float> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = &image.pixels[i * 4];
        // Alpha is a plain fraction, with no sRGB curve: a linear value of 0.5 under alpha 51 is
        // stored as 0.5 * 0.2 = 0.1.
        const float alpha = float(p[3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c)
            rgb[i * 3 + c] = (linear ? linear->rgba[i * 4 + c] : decoded[p[c]]) * alpha;
    }
    return rgb;
}

std::vector<uint8_t> rgbOnly(const RgbaImage &image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
            rgb[i * 3 + c] = image.pixels[i * 4 + c];
    return rgb;
}

} // namespace

std::vector<uint8_t> encodeOiio(const RgbaImage &image, ImageFormat format, const std::string &name,
                                const EncodeOptions &options) {
    checkRgbaImage(image, name);
    if (image.width < 1 || image.height < 1)
        throw ImageError(name + ": nothing to write (the image is empty)");
    const char *plugin = pluginOf(format);
    if (plugin == nullptr)
        throw ImageError(name + ": no image format to write");
    // linearRgb indexes the linear color by the image's own pixel positions, so a smaller one
    // would be read past its end. Both buffers hold four values a pixel, which is why their sizes
    // can be compared directly.
    if (options.linear &&
        (options.linear->width != image.width || options.linear->height != image.height ||
         options.linear->rgba.size() != image.pixels.size()))
        throw ImageError(name + ": the linear color does not match the image");

    const bool floats = format == ImageFormat::Hdr;
    // JPEG and HDR get three channels: JPEG drops alpha, while HDR has it multiplied into the
    // color.
    const bool alpha = format != ImageFormat::Jpeg && !floats;
    OIIO::ImageSpec header(image.width, image.height, alpha ? 4 : 3,
                           floats ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
    header.attribute("oiio:UnassociatedAlpha", 1); // the bytes as they are, never divided
    if (format == ImageFormat::Tiff)
        header.attribute("compression", "zip");
    if (format == ImageFormat::Jpeg)
        header.attribute("Compression", "jpeg:" + std::to_string(options.quality ? options.quality
                                                                                 : kJpegQuality));
    header.attribute("DateTime", ""); // none: the same frame gives the same file

    std::vector<float> linear;
    std::vector<uint8_t> rgb;
    // Ends up pointing into one of three buffers; linear and rgb are declared outside the branches
    // so that the chosen one is still alive at write_image.
    const void *pixels = image.pixels.data();
    if (floats) {
        linear = linearRgb(image, options.linear);
        pixels = linear.data();
    } else if (!alpha) {
        rgb = rgbOnly(image);
        pixels = rgb.data();
    }

    // Declared before output, so that the proxy and its bytes are destroyed after the writer that
    // uses them.
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(plugin);
    const auto fail = [&](const std::string &reason) {
        return ImageError(name + ": cannot encode the image (" + trimmed(reason) + ")");
    };
    if (!output)
        throw fail(OIIO::geterror());
    // Formats that record a file name (DPX) get the name alone, not its folder.
    const std::string fileName = name.substr(name.find_last_of('/') + 1);
    // The proxy has to be set before open, which would otherwise create a file of that name on
    // disk.
    if (!output->set_ioproxy(&memory) || !output->open(fileName, header))
        throw fail(output->geterror());
    // Closing is part of the test because a writer may finish its file only then; bytes is not
    // complete before.
    if (!output->write_image(header.format, pixels) || !output->close())
        throw fail(output->geterror());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace cli::image::detail
