/*
 * Decodes color and depth from OpenEXR bytes in memory into images the size of the display window.
 * Each decode function works inside withExr, which opens the file over the caller's bytes and
 * closes it afterwards. There it picks channels by name, lists the names to read, reads them as
 * interleaved floats over the data window and copies those into the display window. The order of
 * the list fixes each channel's place within a pixel, so indices fit only samples read with that
 * same list. Depth whose two windows agree skips the copy and is read straight into the image.
 */
#include "cli/image/exr_reader.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <Iex.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "cli/image/depth_channels.h"
#include "cli/image/exr_zip_lines.h"
#include "cli/image/exr_threads.h"
#include "cli/image/frame_size_checks.h"
#include "cli/image/image_limits.h"
#include "cli/image/srgb.h"
#include "cli/base/mapped_pages.h"

namespace cli::image::detail {
namespace {

// Presents the caller's bytes to the library as a file. It neither copies nor owns them, so they
// must outlive the stream; being memory mapped, it hands out pointers into them.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const uint8_t *data, size_t size, const std::string &name)
        : Imf::IStream(name.c_str()), data_(reinterpret_cast<const char *>(data)), size_(size) {}

    bool isMemoryMapped() const override { return true; }

    // The result tells whether bytes remain after this read, not whether it worked: a read past
    // the end throws from take().
    bool read(char c[], int n) override {
        std::memcpy(c, take(n), size_t(n));
        return position_ < size_;
    }

    // The cast only fits the library's signature. The bytes are const to the caller and must not
    // be written through this pointer.
    char *readMemoryMapped(int n) override { return const_cast<char *>(take(n)); }

    uint64_t tellg() override { return position_; }
    // Takes any position, even one beyond the end; the next take() refuses it.
    void seekg(uint64_t position) override { position_ = position; }

private:
    const char *take(int n) {
        // `position_ > size_` is tested before the subtraction, which would otherwise wrap round
        // to a huge count. With size_ 100 and position_ 90, n = 10 is served and n = 11 throws
        // with the position unchanged.
        if (n < 0 || position_ > size_ || size_t(n) > size_ - position_)
            throw Iex::InputExc("unexpected end of file");
        const char *at = data_ + position_;
        position_ += size_t(n);
        return at;
    }

    const char *data_;
    size_t size_;
    uint64_t position_ = 0;
};

struct OpenExr {
    OpenExr(const uint8_t *data, size_t size, const std::string &name)
        : stream(data, size, name), file(stream) {}
    // Declared before `file`, which reads through it: members are built in this order and
    // destroyed in reverse.
    MemoryStream stream;
    Imf::MultiPartInputFile file;
};

// The library's limits, and the threads that decompress blocks of lines (the
// tool's work pool, unless an application that loaded the Python module set a
// pool up already: see useWorkPoolForExr). Set up once by a static's
// initialisation rather than std::call_once, whose thread-local state would
// need __tls_get_addr in position-independent code.
void setUpLibrary() {
    static const bool setUp = [] {
        // The limits hold for the whole process, and the library applies them when it checks a
        // header, so withExr calls this function before it opens a file.
        Imf::Header::setMaxImageSize(int(kMaxSide), int(kMaxSide));
        Imf::Header::setMaxTileSize(int(kMaxSide), int(kMaxSide));
        useWorkPoolForExr();
        return true;
    }();
    static_cast<void>(setUp);
}

// Runs `work` on the opened file; the library's failures become ImageError.
template <typename Work>
auto withExr(const uint8_t *data, size_t size, const std::string &name, Work work) {
    setUpLibrary();
    try {
        OpenExr exr(data, size, name);
        // The file closes as this returns, so the result must own its data and keep no reference
        // to the file or its headers.
        return work(exr.file);
    } catch (const ImageError &) {
        // Such an error already has its own wording; it is passed on as it is, not wrapped in the
        // message about a corrupt file below.
        throw;
    } catch (const std::bad_alloc &) {
        throw; // not the file's fault: the caller reports it as out of memory
    } catch (const std::exception &e) {
        throw ImageError(name + ": corrupt or unreadable OpenEXR file (" + e.what() + ")");
    }
}

bool isFlat(const Imf::Header &header) {
    // A header without a type, as in plain single-part files, counts as flat. Deep parts hold a
    // varying number of samples per pixel, which does not fit the fixed floats per pixel read
    // here.
    return !header.hasType() || !Imf::isDeepData(header.type());
}

bool has(const Imf::ChannelList &channels, const std::string &name) {
    return channels.findChannel(name) != nullptr;
}

bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string channelsPresent(Imf::MultiPartInputFile &file) {
    std::string list;
    // Goes through deep parts too, though the searches skip them, and a name held by two parts is
    // listed twice.
    for (int part = 0; part < file.parts(); ++part)
        for (auto c = file.header(part).channels().begin(); c != file.header(part).channels().end();
             ++c)
            list += (list.empty() ? "" : ", ") + std::string(c.name());
    return list.empty() ? "none" : list;
}

// The channels read for color: three (R, G, B) or one (grey), and alpha or "".
struct ColorChannels {
    int part = -1;
    std::vector<std::string> color;
    std::string alpha;
};

// Tries R, G, B, then a Combined layer, then Y, and leaves `found` untouched when none fits. The
// three colors must all be present: R and G without B do not count.
bool findColorInPart(const Imf::ChannelList &channels, ColorChannels &found) {
    const auto take = [&](const std::string &prefix) {
        found.color = {prefix + "R", prefix + "G", prefix + "B"};
        found.alpha = has(channels, prefix + "A") ? prefix + "A" : "";
        return true;
    };
    if (has(channels, "R") && has(channels, "G") && has(channels, "B"))
        return take("");
    std::set<std::string> layers;
    // A layer is what stands before the last dot of a channel name, so ViewLayer.Combined.R gives
    // ViewLayer.Combined. The set is sorted, so of several fitting layers the first in that order
    // is taken, whatever their order in the file.
    channels.layers(layers);
    for (const std::string &layer : layers) {
        const std::string prefix = layer + ".";
        if ((layer == "Combined" || endsWith(layer, ".Combined")) && has(channels, prefix + "R") &&
            has(channels, prefix + "G") && has(channels, prefix + "B"))
            return take(prefix);
    }
    if (has(channels, "Y")) {
        found.color = {"Y"};
        found.alpha = has(channels, "A") ? "A" : "";
        return true;
    }
    return false;
}

ColorChannels findColor(Imf::MultiPartInputFile &file, const std::string &name) {
    ColorChannels found;
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header &header = file.header(part);
        // The first flat part with color wins, even if it has only Y and a later part has R, G and
        // B.
        if (!isFlat(header) || !findColorInPart(header.channels(), found))
            continue;
        // One color channel means Y was taken. Beside RY or BY it is only the luminance of a color
        // image and would pass for a grey picture, so this is an error and later parts are not
        // tried.
        if (found.color.size() == 1 &&
            (has(header.channels(), "RY") || has(header.channels(), "BY")))
            throw ImageError(name +
                             ": luminance/chroma (Y, RY, BY) OpenEXR images are not supported");
        found.part = part;
        return found;
    }
    throw ImageError(name +
                     ": no color channels (R, G, B, a layer <name>.Combined.R/G/B, or Y); "
                     "channels present: " +
                     channelsPresent(file));
}

struct DepthChannel {
    int part = -1;
    std::string channel;
};

// Part order outranks name order: with depth.z in part 0 and Z in part 1, depth.z is chosen. A
// requested name must match exactly, and no usual name takes its place. The part stays -1 when
// nothing fits.
DepthChannel findDepth(Imf::MultiPartInputFile &file, const std::string &requested) {
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header &header = file.header(part);
        if (!isFlat(header))
            continue;
        const Imf::ChannelList &channels = header.channels();
        if (!requested.empty()) {
            if (has(channels, requested))
                return {part, requested};
            continue;
        }
        std::vector<std::string> names;
        for (auto c = channels.begin(); c != channels.end(); ++c)
            names.push_back(c.name());
        const std::string usual = usualDepthChannel(names);
        if (!usual.empty())
            return {part, usual};
    }
    return {};
}

DepthChannel requireDepth(Imf::MultiPartInputFile &file, const std::string &name,
                          const std::string &requested) {
    DepthChannel found = findDepth(file, requested);
    if (found.part >= 0)
        return found;
    const std::string wanted =
        requested.empty() ? std::string("no depth channel (") + usualDepthChannelsText() + ")"
                          : "no channel \"" + requested + "\"";
    throw MissingDepthChannel(name + ": " + wanted +
                              "; channels present: " + channelsPresent(file));
}

struct FreeMemory {
    void operator()(float *memory) const { std::free(memory); }
};

// Float samples of some channels over the data window, interleaved.
struct Samples {
    Imath::Box2i data, display;
    int64_t dataWidth = 0;
    size_t count = 0; // channels per pixel
    // From calloc: fresh pages are zero without being touched, so a corrupt
    // header's huge window costs no memory before the read fails.
    std::unique_ptr<float, FreeMemory> values;

    bool covers(int64_t x, int64_t y) const {
        return x >= data.min.x && x <= data.max.x && y >= data.min.y && y <= data.max.y;
    }
    // Valid only where covers(x, y) holds; nothing is checked here. With a data window starting at
    // (10, 20), dataWidth 100 and count 4, pixel (12, 21) starts at float (1 * 100 + 2) * 4 = 408.
    const float *at(int64_t x, int64_t y) const {
        return values.get() +
               (size_t(y - data.min.y) * size_t(dataWidth) + size_t(x - data.min.x)) * count;
    }
};

int64_t widthOf(const Imath::Box2i &box) {
    // Both ends of a window belong to it, so 0 .. 1919 is 1920 wide. The sum is done in 64 bits
    // because corrupt corners could overflow an int.
    return int64_t(box.max.x) - box.min.x + 1;
}
int64_t heightOf(const Imath::Box2i &box) {
    return int64_t(box.max.y) - box.min.y + 1;
}

// Every entry of `names` must be a channel of this part, since the lookup below is used without a
// null test; the callers pass names they found there.
Samples readSamples(Imf::MultiPartInputFile &file, int part, const std::vector<std::string> &names,
                    const std::string &name, size_t fileBytes) {
    const Imf::Header &header = file.header(part);
    Samples samples;
    samples.data = header.dataWindow();
    samples.display = header.displayWindow();
    // The windows come straight from the header, so both sizes are checked before any of them is
    // used for an allocation.
    checkImageSize(name, widthOf(samples.display), heightOf(samples.display));
    checkImageSize(name, widthOf(samples.data), heightOf(samples.data));
    checkExrFitsFile(header, fileBytes, name);
    for (const std::string &channel : names) {
        const Imf::Channel *found = header.channels().findChannel(channel);
        // A subsampled channel stores fewer samples than the window has pixels and would not fill
        // one float per pixel.
        if (found->xSampling != 1 || found->ySampling != 1)
            throw ImageError(name + ": channel \"" + channel + "\" is subsampled; not supported");
    }
    samples.dataWidth = widthOf(samples.data);
    samples.count = names.size();
    samples.values.reset(static_cast<float *>(
        std::calloc(size_t(samples.dataWidth) * size_t(heightOf(samples.data)) * samples.count,
                    sizeof(float))));
    if (!samples.values)
        throw std::bad_alloc();

    // With 4 channels a pixel takes 16 bytes, and a row of 1920 pixels takes 30720.
    const size_t xStride = sizeof(float) * samples.count;
    Imf::FrameBuffer frameBuffer;
    // Adding i starts each channel at its own float within the pixel. Slice::Make takes the
    // address of the window's first pixel and allows for a window that does not start at (0, 0).
    // FLOAT makes the library convert half and integer samples.
    for (size_t i = 0; i < names.size(); ++i)
        frameBuffer.insert(names[i],
                           Imf::Slice::Make(Imf::FLOAT, samples.values.get() + i, samples.data,
                                            xStride, xStride * size_t(samples.dataWidth)));
    Imf::InputPart input(file, part);
    input.setFrameBuffer(frameBuffer);
    input.readPixels(samples.data.min.y, samples.data.max.y);
    return samples;
}

// Positions of the color channels among the samples' channels.
struct ColorIndices {
    size_t red = 0, green = 0, blue = 0;
    bool hasAlpha = false;
    size_t alpha = 0;
};

// Adds the channel to `names` unless there, and gives its position.
size_t indexOf(std::vector<std::string> &names, const std::string &channel) {
    // A name must not be listed twice: the frame buffer keeps one slice per name, so the second
    // would replace the first and leave the first one's floats at zero.
    const auto found = std::find(names.begin(), names.end(), channel);
    if (found != names.end())
        return size_t(found - names.begin());
    names.push_back(channel);
    return names.size() - 1;
}

ColorIndices addColor(std::vector<std::string> &names, const ColorChannels &channels) {
    ColorIndices indices;
    // Works for both lengths: three names give entries 0, 1 and 2, while a single grey name gives
    // entry 0 three times, so grey is read once and copied to red, green and blue.
    indices.red = indexOf(names, channels.color.front());
    indices.green = indexOf(names, channels.color[channels.color.size() / 2]);
    indices.blue = indexOf(names, channels.color.back());
    indices.hasAlpha = !channels.alpha.empty();
    if (indices.hasAlpha)
        indices.alpha = indexOf(names, channels.alpha);
    return indices;
}

RgbaImage rgbaOf(const Samples &samples, const ColorIndices &indices) {
    RgbaImage image;
    image.width = int(widthOf(samples.display));
    image.height = int(heightOf(samples.display));
    // Pixels of the display window that the data window does not cover keep these zeros, which is
    // transparent black.
    image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    uint8_t *out = image.pixels.data();
    for (int64_t y = samples.display.min.y; y <= samples.display.max.y; ++y)
        for (int64_t x = samples.display.min.x; x <= samples.display.max.x; ++x, out += 4) {
            // The loop header still moves `out` on, so skipped pixels keep their place in the
            // image.
            if (!samples.covers(x, y))
                continue;
            const float *in = samples.at(x, y);
            out[0] = linearToSrgb8(in[indices.red]);
            out[1] = linearToSrgb8(in[indices.green]);
            out[2] = linearToSrgb8(in[indices.blue]);
            // Alpha does not go through the sRGB conversion used for the colors. A file without
            // alpha is opaque wherever it has data.
            out[3] = indices.hasAlpha ? unitToByte(in[indices.alpha]) : 255;
        }
    return image;
}

// As rgbaOf, the samples kept as floats; alpha 1 where the file has none.
FloatImage floatRgbaOf(const Samples &samples, const ColorIndices &indices) {
    FloatImage image;
    image.width = int(widthOf(samples.display));
    image.height = int(heightOf(samples.display));
    // Uncovered pixels keep alpha 0 as well; the alpha of 1 goes only to pixels inside the data
    // window.
    image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0.0f);
    float *out = image.rgba.data();
    for (int64_t y = samples.display.min.y; y <= samples.display.max.y; ++y)
        for (int64_t x = samples.display.min.x; x <= samples.display.max.x; ++x, out += 4) {
            if (!samples.covers(x, y))
                continue;
            const float *in = samples.at(x, y);
            out[0] = in[indices.red];
            out[1] = in[indices.green];
            out[2] = in[indices.blue];
            out[3] = indices.hasAlpha ? in[indices.alpha] : 1.0f;
        }
    return image;
}

DepthImage depthOf(const Samples &samples, size_t index) {
    DepthImage depth;
    depth.width = int(widthOf(samples.display));
    depth.height = int(heightOf(samples.display));
    // Pixels outside the data window stay infinitely far, which isSurfaceDepth does not count as a
    // surface.
    depth.depth.assign(size_t(depth.width) * size_t(depth.height),
                       std::numeric_limits<float>::infinity());
    float *out = depth.depth.data();
    // Rows can be copied whole only when depth is the sole channel, so that its floats lie side by
    // side, and the data spans the display's full width. With display columns 0 .. 99 and data
    // columns -10 .. 109, each copy takes 100 floats from the row's eleventh on.
    const bool wholeRows = samples.count == 1 && samples.data.min.x <= samples.display.min.x &&
                           samples.data.max.x >= samples.display.max.x;
    for (int64_t y = samples.display.min.y; y <= samples.display.max.y; ++y) {
        if (wholeRows && samples.covers(samples.display.min.x, y)) {
            std::memcpy(out, samples.at(samples.display.min.x, y),
                        size_t(depth.width) * sizeof(float));
            out += depth.width;
            continue;
        }
        // Also handles rows above or below the data window: no pixel there is covered, so `out`
        // just steps over the infinities.
        for (int64_t x = samples.display.min.x; x <= samples.display.max.x; ++x, ++out)
            if (samples.covers(x, y))
                *out = samples.at(x, y)[index];
    }
    return depth;
}

// A depth channel whose data covers the display window exactly, read straight
// into the image (no second copy of the frame).
DepthImage readDepthWhole(Imf::MultiPartInputFile &file, const DepthChannel &found,
                          const std::string &name, const uint8_t *data, size_t fileBytes) {
    // The caller has checked that both windows are equal, so the data window alone sets the image
    // size and no pixel needs filling in.
    const Imf::Header &header = file.header(found.part);
    const Imath::Box2i window = header.dataWindow();
    checkImageSize(name, widthOf(window), heightOf(window));
    checkExrFitsFile(header, fileBytes, name);
    const Imf::Channel *channel = header.channels().findChannel(found.channel);
    if (channel->xSampling != 1 || channel->ySampling != 1)
        throw ImageError(name + ": channel \"" + found.channel + "\" is subsampled; not supported");
    DepthImage depth;
    depth.width = int(widthOf(window));
    depth.height = int(heightOf(window));
    cli::reserveMapped(depth.depth, size_t(depth.width) * size_t(depth.height));
    depth.depth.resize(size_t(depth.width) * size_t(depth.height));
    // When this gives false, the library reads the channel instead and writes every pixel of the
    // window, so nothing left in the buffer matters.
    if (file.parts() == 1 &&
        readZipLinesChannel(data, fileBytes, header, found.channel, depth.depth.data()))
        return depth;
    Imf::FrameBuffer frameBuffer;
    frameBuffer.insert(found.channel,
                       Imf::Slice::Make(Imf::FLOAT, depth.depth.data(), window, sizeof(float),
                                        sizeof(float) * size_t(depth.width)));
    Imf::InputPart input(file, found.part);
    input.setFrameBuffer(frameBuffer);
    input.readPixels(window.min.y, window.max.y);
    return depth;
}

} // namespace

RgbaImage decodeExrColor(const uint8_t *data, size_t size, const std::string &name) {
    return withExr(data, size, name, [&](Imf::MultiPartInputFile &file) {
        const ColorChannels channels = findColor(file, name);
        std::vector<std::string> names;
        // Has to run before readSamples, as it fills `names` along with the indices into it.
        const ColorIndices indices = addColor(names, channels);
        return rgbaOf(readSamples(file, channels.part, names, name, size), indices);
    });
}

DepthImage decodeExrDepth(const uint8_t *data, size_t size, const std::string &name,
                          const std::string &channel) {
    return withExr(data, size, name, [&](Imf::MultiPartInputFile &file) {
        const DepthChannel found = requireDepth(file, name, channel);
        const Imf::Header &header = file.header(found.part);
        // Equal windows allow the direct read; otherwise the samples need a buffer of their own
        // and are then moved into the display window. Depth is the only channel read, hence index
        // 0.
        DepthImage depth =
            header.dataWindow() == header.displayWindow()
                ? readDepthWhole(file, found, name, data, size)
                : depthOf(readSamples(file, found.part, {found.channel}, name, size), 0);
        // Tells the caller which channel was picked when none was asked for.
        depth.channel = found.channel;
        return depth;
    });
}

ColorAndDepth decodeExrColorAndDepth(const uint8_t *data, size_t size, const std::string &name,
                                     const std::string &channel) {
    return withExr(data, size, name, [&](Imf::MultiPartInputFile &file) {
        const ColorChannels color = findColor(file, name);
        // Both searches come before any pixels are read, so a missing channel is reported without
        // decompressing the image.
        const DepthChannel depth = requireDepth(file, name, channel);
        std::vector<std::string> names;
        const ColorIndices indices = addColor(names, color);
        ColorAndDepth both;
        // One read serves a single part, so channels in different parts take two, each with its
        // own list of names.
        if (depth.part != color.part) {
            const Samples depthSamples = readSamples(file, depth.part, {depth.channel}, name, size);
            both = ColorAndDepth{rgbaOf(readSamples(file, color.part, names, name, size), indices),
                                 depthOf(depthSamples, 0)};
        } else {
            // Adds depth to the color list so that the part is decompressed once. After R, G, B
            // and A, Z gets index 4 and a pixel takes 5 floats; a depth channel that is also a
            // color channel shares its index.
            const size_t depthIndex = indexOf(names, depth.channel);
            const Samples samples = readSamples(file, color.part, names, name, size);
            both = ColorAndDepth{rgbaOf(samples, indices), depthOf(samples, depthIndex)};
        }
        both.depth.channel = depth.channel;
        return both;
    });
}

FloatImage decodeExrColorFloat(const uint8_t *data, size_t size, const std::string &name) {
    return withExr(data, size, name, [&](Imf::MultiPartInputFile &file) {
        const ColorChannels channels = findColor(file, name);
        std::vector<std::string> names;
        const ColorIndices indices = addColor(names, channels);
        // Same steps as decodeExrColor up to here; only the last one differs, keeping the linear
        // floats without conversion or clamping.
        return floatRgbaOf(readSamples(file, channels.part, names, name, size), indices);
    });
}

} // namespace cli::image::detail
