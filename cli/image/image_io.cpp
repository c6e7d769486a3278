#include "cli/image/image_io.h"

#include "cli/image/exr_reader.h"
#include "cli/image/exr_writer.h"
#include "cli/image/file_bytes.h"
#include "cli/image/png_codec.h"

namespace cli::image {
namespace {

[[noreturn]] void throwUnknownFormat(const std::string &path) {
    throw ImageError(path + ": not a PNG or OpenEXR file");
}

[[noreturn]] void throwPngHasNoDepth(const std::string &path) {
    throw ImageError(path + ": a PNG file holds no depth in scene units; "
                            "give the depth pass as an OpenEXR file (channel Z)");
}

} // namespace

ImageFormat detectFormat(const std::string &path) {
    return detail::formatOfFile(path);
}

RgbaImage readColor(const std::string &path) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    switch (detail::formatOfBytes(bytes.data(), bytes.size())) {
    case ImageFormat::Png:
        return detail::decodePng(bytes.data(), bytes.size(), path);
    case ImageFormat::OpenExr:
        return detail::decodeExrColor(bytes.data(), bytes.size(), path);
    case ImageFormat::Unknown:
        break;
    }
    throwUnknownFormat(path);
}

DepthImage readDepth(const std::string &path, const std::string &channel) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    switch (detail::formatOfBytes(bytes.data(), bytes.size())) {
    case ImageFormat::Png:
        throwPngHasNoDepth(path);
    case ImageFormat::OpenExr:
        return detail::decodeExrDepth(bytes.data(), bytes.size(), path, channel);
    case ImageFormat::Unknown:
        break;
    }
    throwUnknownFormat(path);
}

ColorAndDepth readColorAndDepth(const std::string &path, const std::string &channel) {
    const std::vector<uint8_t> bytes = detail::readFileBytes(path);
    switch (detail::formatOfBytes(bytes.data(), bytes.size())) {
    case ImageFormat::Png:
        throwPngHasNoDepth(path);
    case ImageFormat::OpenExr:
        return detail::decodeExrColorAndDepth(bytes.data(), bytes.size(), path, channel);
    case ImageFormat::Unknown:
        break;
    }
    throwUnknownFormat(path);
}

std::vector<uint8_t> encodeImage(const RgbaImage &image, ImageFormat format,
                                 const std::string &name) {
    switch (format) {
    case ImageFormat::Png:
        return detail::encodePng(image, name);
    case ImageFormat::OpenExr:
        return detail::encodeExr(image, name);
    case ImageFormat::Unknown:
        break;
    }
    throw ImageError(name + ": no image format to write");
}

} // namespace cli::image
