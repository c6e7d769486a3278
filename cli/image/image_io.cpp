/*
 * Routes image reading and encoding to the codec for each format. The readers load the file's
 * bytes and choose by content, never by extension: OpenEXR goes to its own decoder, PNG and WebP
 * do so where a reader has a branch for them, and the rest goes to the formats calls by path.
 * Encoding instead follows the format the caller passes, which formatOfExtension can derive from a
 * file extension.
 */
#include "cli/image/image_io.h"

#include "cli/image/exr_reader.h"
#include "cli/image/exr_writer.h"
#include "cli/image/file_bytes.h"
#include "cli/image/formats_calls.h"
#include "cli/image/png_codec.h"

#include <cctype>

namespace cli::image {
namespace {

struct Extension {
    const char *text;
    ImageFormat format;
};

// Texts must be lower case with their dot, since formatOfExtension lowers only its argument before
// comparing. Several texts may share a format.
constexpr Extension kExtensions[] = {
    {".png", ImageFormat::Png},   {".exr", ImageFormat::OpenExr}, {".tif", ImageFormat::Tiff},
    {".tiff", ImageFormat::Tiff}, {".jpg", ImageFormat::Jpeg},    {".jpeg", ImageFormat::Jpeg},
    {".dpx", ImageFormat::Dpx},   {".tga", ImageFormat::Targa},   {".hdr", ImageFormat::Hdr},
    {".webp", ImageFormat::WebP},
};

} // namespace

ImageFormat detectFormat(const std::string &path) {
    return detail::formatOfFile(path);
}

std::string otherFormatsRead() {
    return "TIFF, JPEG, DPX, Targa, HDR, WebP and the other formats of OpenImageIO";
}

// PNG and OpenEXR (and WebP color) are read once, into memory, and decoded
// from there; any other file is left to OpenImageIO, which opens it again by its name.
RgbaImage readColor(const std::string &path) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    switch (detail::formatOfBytes(bytes.data(), bytes.size())) {
    case ImageFormat::Png:
        return detail::decodePng(bytes.data(), bytes.size(), path);
    case ImageFormat::OpenExr:
        return detail::decodeExrColor(bytes.data(), bytes.size(), path);
    default:
        // WebP needs its own test because formatOfBytes reports only Png, OpenExr or Unknown.
        if (detail::isWebp(bytes.data(), bytes.size()))
            return formats::decodeWebp(bytes.data(), bytes.size(), path);
        return formats::readColor(path);
    }
}

FloatImage readColorFloat(const std::string &path) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    // PNG has no branch here, unlike in readColor: it falls through to the formats call at the
    // end, so that its samples need not pass through the 8-bit decoder.
    if (detail::formatOfBytes(bytes.data(), bytes.size()) == ImageFormat::OpenExr)
        return detail::decodeExrColorFloat(bytes.data(), bytes.size(), path);
    if (detail::isWebp(bytes.data(), bytes.size())) {
        const RgbaImage image = formats::decodeWebp(bytes.data(), bytes.size(), path);
        // The pixel vector starts empty and is filled below, four floats a pixel in the same RGBA
        // order as the bytes.
        FloatImage fractions{image.width, image.height, {}};
        fractions.rgba.reserve(image.pixels.size());
        // Dividing by 255 maps the full byte range onto 0 to 1, alpha included: 51 becomes 0.2.
        // The values stay sRGB-encoded; no linearization happens here.
        for (const uint8_t byte : image.pixels)
            fractions.rgba.push_back(float(byte) / 255.0f);
        return fractions;
    }
    return formats::readColorFloat(path);
}

DepthImage readDepth(const std::string &path, const std::string &channel) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    // Only OpenEXR is decoded from the bytes in memory; a PNG or WebP depth map takes the
    // path-based call below, with the channel name passed on unchanged.
    if (detail::formatOfBytes(bytes.data(), bytes.size()) == ImageFormat::OpenExr)
        return detail::decodeExrDepth(bytes.data(), bytes.size(), path, channel);
    return formats::readDepth(path, channel);
}

ColorAndDepth readColorAndDepth(const std::string &path, const std::string &channel) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    if (detail::formatOfBytes(bytes.data(), bytes.size()) == ImageFormat::OpenExr)
        return detail::decodeExrColorAndDepth(bytes.data(), bytes.size(), path, channel);
    return formats::readColorAndDepth(path, channel);
}

std::vector<uint8_t> encodeImage(const RgbaImage &image, ImageFormat format,
                                 const std::string &name, const EncodeOptions &options) {
    switch (format) {
    case ImageFormat::Png:
        return detail::encodePng(image, name);
    case ImageFormat::OpenExr:
        // The linear color replaces only the source of the samples; the 8-bit image is still
        // passed along. A null pointer selects the encoder that works from the bytes alone.
        return options.linear ? detail::encodeExrLinear(image, *options.linear, name)
                              : detail::encodeExr(image, name);
    // Leaves the switch for the throw below, so an unrecognized extension turned into Unknown ends
    // as an ImageError and never reaches the formats library.
    case ImageFormat::Unknown:
        break;
    default:
        return formats::encode(image, format, name, options);
    }
    throw ImageError(name + ": no image format to write");
}

std::string formatsWritten() {
    return ".png (8-bit RGBA), .exr (half-float RGBA, linear light), .tif or .tiff (8-bit "
           "RGBA), .jpg or .jpeg (8-bit RGB), .dpx, .tga, .webp (8-bit RGBA), .hdr (linear RGB)";
}

ImageFormat formatOfExtension(const std::string &extension) {
    std::string lower = extension;
    // The cast to unsigned char is required: tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The whole text must match, dot included: ".TIF" finds Tiff, while "tif" and an empty string
    // give Unknown.
    for (const Extension &known : kExtensions)
        if (lower == known.text)
            return known.format;
    return ImageFormat::Unknown;
}

} // namespace cli::image
