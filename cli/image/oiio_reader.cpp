#include "cli/image/oiio_reader.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#include "cli/image/depth_channels.h"
#include "cli/image/image_limits.h"
#include "cli/image/srgb.h"

namespace cli::image::detail {
namespace {

constexpr int kMostChannels = 64;

struct FreeMemory {
    void operator()(void *memory) const { std::free(memory); }
};

// From calloc: fresh pages are zero without being touched, so a header that
// claims more pixels than its file holds costs no memory before the read fails.
template <typename T> using Buffer = std::unique_ptr<T[], FreeMemory>;

template <typename T> Buffer<T> zeroed(size_t count) {
    Buffer<T> buffer(static_cast<T *>(std::calloc(count, sizeof(T))));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

// How the samples were stored, and so what their values mean.
enum class Samples {
    Byte,     // 8-bit integers, values 0-255
    Short,    // 16-bit integers, values 0-65535
    Fraction, // other integers, as fractions of their range
    Linear,   // floating point: linear light, or depth as stored
};

// The pixels of the first subimage over its data window, every channel.
struct Picture {
    OIIO::ImageSpec header;
    Samples samples = Samples::Byte;
    Buffer<float> values;

    int channels() const { return header.nchannels; }
    int channel(const std::string &name) const {
        const auto &names = header.channelnames;
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : int(found - names.begin());
    }
    // The samples of display pixel (x, y), or null outside the data window.
    const float *at(int64_t x, int64_t y) const {
        if (x < header.x || y < header.y || x >= int64_t(header.x) + header.width ||
            y >= int64_t(header.y) + header.height)
            return nullptr;
        return values.get() +
               ((size_t(y - header.y) * size_t(header.width)) + size_t(x - header.x)) *
                   size_t(header.nchannels);
    }
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// No codec these formats use packs more than this many bytes of samples into
// one byte of file (deflate: 1032, LZW: about 2730, JPEG and the run-length
// codes far less), so a file smaller than its samples / kMostCompression (and a
// megabyte) cannot hold them. Formats of wavelets and prediction (JPEG 2000,
// HEIF) may, and are left to their readers.
constexpr uint64_t kMostCompression = 4096;
constexpr const char *kBoundedFormats[] = {"tiff", "jpeg",   "dpx", "targa", "hdr",
                                           "bmp",  "cineon", "pnm", "sgi"};

// The errors the fast paths give for a missing, empty or unreadable file; its size.
uint64_t requireFile(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw ImageError(path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw ImageError(path + ": " + std::strerror(EISDIR));
    if (S_ISREG(info.st_mode) && info.st_size == 0)
        throw ImageError(path + ": the file is empty");
    return uint64_t(info.st_size);
}

void requireBytesFor(const std::string &path, const OIIO::ImageInput &input,
                     const OIIO::ImageSpec &header, uint64_t fileSize) {
    const std::string format = input.format_name();
    if (std::find(std::begin(kBoundedFormats), std::end(kBoundedFormats), format) ==
        std::end(kBoundedFormats))
        return;
    const uint64_t samples = uint64_t(header.width) * uint64_t(header.height) *
                             uint64_t(header.nchannels) * uint64_t(header.format.size());
    if (samples > fileSize * kMostCompression + (uint64_t(1) << 20))
        throw ImageError(path + ": corrupt file: its " + std::to_string(fileSize) +
                         " bytes cannot hold the " + std::to_string(header.width) + " x " +
                         std::to_string(header.height) + " pixels its header claims");
}

// The file opened by the reader of its format, its header in `header`: the
// reader its name suggests, else the one the library finds among all it has,
// opened again by name for the header.
std::unique_ptr<OIIO::ImageInput> openInput(const std::string &path, OIIO::ImageSpec &header,
                                            uint64_t &fileSize) {
    fileSize = requireFile(path);
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1); // alpha as stored, never premultiplied here
    std::unique_ptr<OIIO::ImageInput> named = OIIO::ImageInput::create(path, false, &config);
    if (named && named->open(path, header, config))
        return named;
    if (const std::unique_ptr<OIIO::ImageInput> found = OIIO::ImageInput::open(path, &config)) {
        std::unique_ptr<OIIO::ImageInput> input =
            OIIO::ImageInput::create(found->format_name(), false, &config);
        if (input && input->open(path, header, config))
            return input;
    }
    const std::string reason = trimmed(OIIO::geterror());
    // A file its name's format recognises is that format, broken.
    if (named && named->valid_file(path))
        throw ImageError(path + ": corrupt or unreadable " + named->format_name() + " file (" +
                         (reason.empty() ? "no reason given" : reason) + ")");
    throw ImageError(path + ": not an image file the tool can read (PNG, OpenEXR, " +
                     otherFormatsRead() + ")");
}

Samples samplesOf(const OIIO::ImageSpec &header) {
    if (header.format.is_floating_point())
        return Samples::Linear;
    if (!header.channelformats.empty())
        return Samples::Fraction;
    if (header.format == OIIO::TypeDesc::UINT8)
        return Samples::Byte;
    if (header.format == OIIO::TypeDesc::UINT16)
        return Samples::Short;
    return Samples::Fraction;
}

template <typename Stored>
Buffer<Stored> readStored(OIIO::ImageInput &input, OIIO::TypeDesc type, int channels, size_t count,
                          const std::string &path) {
    Buffer<Stored> stored = zeroed<Stored>(count);
    if (!input.read_image(0, 0, 0, channels, type, stored.get()))
        throw ImageError(path + ": corrupt or unreadable image (" + trimmed(input.geterror()) +
                         ")");
    return stored;
}

// Integer samples as floats of the same values, once all of them were read.
template <typename Stored> Buffer<float> widened(const Buffer<Stored> &stored, size_t count) {
    Buffer<float> values = zeroed<float>(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = float(stored[i]);
    return values;
}

Picture readPicture(const std::string &path) {
    uint64_t fileSize = 0;
    Picture picture;
    std::unique_ptr<OIIO::ImageInput> input = openInput(path, picture.header, fileSize);
    const OIIO::ImageSpec &header = picture.header;
    checkImageSize(path, header.full_width, header.full_height);
    checkImageSize(path, header.width, header.height);
    if (header.depth > 1)
        throw ImageError(path + ": a volume of " + std::to_string(header.depth) +
                         " slices; the tool reads flat images");
    if (header.nchannels < 1 || header.nchannels > kMostChannels)
        throw ImageError(path + ": " + std::to_string(header.nchannels) +
                         " channels; the tool reads 1 to " + std::to_string(kMostChannels));
    if (header.deep)
        throw ImageError(path + ": deep images are not supported");
    requireBytesFor(path, *input, header, fileSize);
    picture.samples = samplesOf(header);
    const size_t count = size_t(header.width) * size_t(header.height) * size_t(header.nchannels);
    try {
        switch (picture.samples) {
        case Samples::Byte:
            picture.values = widened(
                readStored<uint8_t>(*input, OIIO::TypeDesc::UINT8, header.nchannels, count, path),
                count);
            break;
        case Samples::Short:
            picture.values = widened(
                readStored<uint16_t>(*input, OIIO::TypeDesc::UINT16, header.nchannels, count, path),
                count);
            break;
        case Samples::Fraction:
        case Samples::Linear:
            picture.values =
                readStored<float>(*input, OIIO::TypeDesc::FLOAT, header.nchannels, count, path);
            break;
        }
    } catch (const std::bad_alloc &) {
        throw ImageError(path + ": out of memory reading the image");
    }
    return picture;
}

// Channel positions for color: red, green, blue (all 0 for grey), alpha or -1.
struct ColorChannels {
    int red = 0, green = 0, blue = 0, alpha = -1;
};

ColorChannels colorChannels(const Picture &picture) {
    ColorChannels found;
    const int r = picture.channel("R"), g = picture.channel("G"), b = picture.channel("B");
    if (r >= 0 && g >= 0 && b >= 0)
        found = {r, g, b, -1};
    else if (picture.channels() >= 3)
        found = {0, 1, 2, -1};
    const auto isColor = [&](int c) {
        return c == found.red || c == found.green || c == found.blue;
    };
    const int alpha = picture.header.alpha_channel;
    if (alpha >= 0 && alpha < picture.channels() && !isColor(alpha))
        found.alpha = alpha;
    else if (picture.channel("A") >= 0 && !isColor(picture.channel("A")))
        found.alpha = picture.channel("A");
    return found;
}

uint8_t byteOf(float value, Samples samples, bool isAlpha) {
    switch (samples) {
    case Samples::Byte:
        return uint8_t(value);
    case Samples::Short:
        return uint8_t((uint32_t(value) * 255u + 32767u) / 65535u);
    case Samples::Fraction:
        return unitToByte(value);
    case Samples::Linear:
        return isAlpha ? unitToByte(value) : linearToSrgb8(value);
    }
    return 0;
}

float fractionOf(float value, Samples samples) {
    switch (samples) {
    case Samples::Byte:
        return float(double(value) / 255.0);
    case Samples::Short:
        return float(double(value) / 65535.0);
    case Samples::Fraction:
    case Samples::Linear:
        break;
    }
    return value;
}

// Visits every pixel of the display window with its samples (null outside the data).
template <typename Visit> void forEachDisplayPixel(const Picture &picture, Visit visit) {
    const OIIO::ImageSpec &header = picture.header;
    size_t index = 0;
    for (int64_t y = header.full_y; y < int64_t(header.full_y) + header.full_height; ++y)
        for (int64_t x = header.full_x; x < int64_t(header.full_x) + header.full_width;
             ++x, ++index)
            visit(index, picture.at(x, y));
}

RgbaImage rgbaOf(const Picture &picture) {
    const ColorChannels c = colorChannels(picture);
    RgbaImage image;
    image.width = picture.header.full_width;
    image.height = picture.header.full_height;
    image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    const Samples samples = picture.samples;
    forEachDisplayPixel(picture, [&](size_t index, const float *in) {
        if (in == nullptr)
            return;
        uint8_t *out = &image.pixels[index * 4];
        out[0] = byteOf(in[c.red], samples, false);
        out[1] = byteOf(in[c.green], samples, false);
        out[2] = byteOf(in[c.blue], samples, false);
        out[3] = c.alpha >= 0 ? byteOf(in[c.alpha], samples, true) : 255;
    });
    return image;
}

FloatImage floatRgbaOf(const Picture &picture) {
    const ColorChannels c = colorChannels(picture);
    FloatImage image;
    image.width = picture.header.full_width;
    image.height = picture.header.full_height;
    image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0.0f);
    const Samples samples = picture.samples;
    forEachDisplayPixel(picture, [&](size_t index, const float *in) {
        if (in == nullptr)
            return;
        float *out = &image.rgba[index * 4];
        out[0] = fractionOf(in[c.red], samples);
        out[1] = fractionOf(in[c.green], samples);
        out[2] = fractionOf(in[c.blue], samples);
        out[3] = c.alpha >= 0 ? fractionOf(in[c.alpha], samples) : 1.0f;
    });
    return image;
}

std::string channelsPresent(const Picture &picture) {
    std::string list;
    for (const std::string &name : picture.header.channelnames)
        list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

// The depth channel's position; "" as its name for the only channel of a grey image.
// Only a file of depth alone may give an unnamed channel.
int depthChannel(const Picture &picture, const std::string &requested, const std::string &path,
                 bool depthAlone, std::string &name) {
    const std::vector<std::string> &names = picture.header.channelnames;
    if (!requested.empty()) {
        if (picture.channel(requested) >= 0) {
            name = requested;
            return picture.channel(requested);
        }
        throw MissingDepthChannel(path + ": no channel \"" + requested +
                                  "\"; channels present: " + channelsPresent(picture));
    }
    name = usualDepthChannel(names);
    if (!name.empty())
        return picture.channel(name);
    const bool grey =
        picture.channels() == 1 || (picture.channels() == 2 && picture.header.alpha_channel == 1);
    if (depthAlone && grey)
        return 0;
    if (depthAlone && picture.samples != Samples::Linear && picture.channel("R") >= 0) {
        name = "R";
        return picture.channel("R");
    }
    throw MissingDepthChannel(path + ": no depth channel (" + usualDepthChannelsText() +
                              (depthAlone ? ", or a grey image" : "") +
                              "); channels present: " + channelsPresent(picture));
}

DepthImage depthOf(const Picture &picture, const std::string &requested, const std::string &path,
                   bool depthAlone) {
    DepthImage depth;
    const int channel = depthChannel(picture, requested, path, depthAlone, depth.channel);
    depth.width = picture.header.full_width;
    depth.height = picture.header.full_height;
    depth.integerSamples = picture.samples != Samples::Linear;
    depth.depth.assign(size_t(depth.width) * size_t(depth.height),
                       std::numeric_limits<float>::infinity());
    const Samples samples = picture.samples;
    forEachDisplayPixel(picture, [&](size_t index, const float *in) {
        if (in != nullptr)
            depth.depth[index] = fractionOf(in[channel], samples);
    });
    return depth;
}

} // namespace

RgbaImage readOiioColor(const std::string &path) {
    return rgbaOf(readPicture(path));
}

FloatImage readOiioColorFloat(const std::string &path) {
    return floatRgbaOf(readPicture(path));
}

DepthImage readOiioDepth(const std::string &path, const std::string &channel) {
    return depthOf(readPicture(path), channel, path, true);
}

ColorAndDepth readOiioColorAndDepth(const std::string &path, const std::string &channel) {
    const Picture picture = readPicture(path);
    DepthImage depth = depthOf(picture, channel, path, false);
    return ColorAndDepth{rgbaOf(picture), std::move(depth)};
}

} // namespace cli::image::detail
