/*
 * Builds input files for the image tests from descriptions in memory, as raw bytes, PNG or EXR,
 * and turns a thrown image or write error into text a test can compare. For an EXR, each part
 * becomes a header and a frame buffer; the frame buffer holds only pointers, so the channel values
 * and their converted copies must outlive the write. Tiled, single-part and multi-part files share
 * those two steps and differ in the OpenEXR class that writes them.
 */
#include "image_test_files.h"

#include "cli/output/atomic_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <half.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "cli/image/image_io.h"

namespace image_test {

// A file that cannot be opened throws, while an empty one gives an empty vector.
std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    // Binary mode keeps a 0x0A byte from being expanded on Windows; an existing file is replaced.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void writePng(const std::string &path, const PngLayout &layout) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        throw std::runtime_error("cannot create " + path);
    std::vector<png_color> palette;
    // Only whole triples count: 7 bytes give two colors and the last byte is ignored.
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    png_color_16 key{};
    key.gray = layout.keyGrey;
    key.red = layout.keyRed;
    key.green = layout.keyGreen;
    key.blue = layout.keyBlue;
    // These point into the layout's own rows. libpng reads `height` pointers and a full packed row
    // behind each, so the layout must hold that many.
    std::vector<png_bytep> rows;
    for (const auto &row : layout.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));

    // Nothing with a destructor is created from here on, as longjmp requires.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first; a libpng error in any call below jumps back here with another
    // value, and the structs are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // PLTE and tRNS have to be set before png_write_info, which writes them out. Alpha per palette
    // entry wins over a transparent key if both are given.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(), int(layout.transparency.size()),
                     nullptr);
    else if (layout.transparentKey)
        png_set_tRNS(png, info, nullptr, 0, &key);
    // Passing 0 on would turn filtering off instead of leaving the choice to libpng.
    if (layout.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    png_write_info(png, info);
    // png_write_image makes the Adam7 passes itself, so interlaced layouts also give whole rows.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

ExrPart exrPart(int width, int height, std::vector<ExrChannel> channels) {
    // A Box2i includes its maximum, hence the - 1: width 4 spans x = 0 to 3.
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
    return {window, window, std::move(channels)};
}

namespace {

// Owns the converted samples that a frame buffer points to. Growing an outer vector moves the
// inner ones without moving their samples, so earlier pointers stay valid.
struct ChannelBuffers {
    std::vector<std::vector<half>> halves;
    std::vector<std::vector<unsigned>> uints;
};

Imf::Header headerOf(const ExrPart &part, size_t index, bool multiPart) {
    Imf::Header header(part.display, part.data);
    header.compression() = part.compression;
    for (const ExrChannel &channel : part.channels)
        header.channels().insert(channel.name, Imf::Channel(channel.type));
    // The parts of a multi-part file need distinct names and a type; `index` serves only for the
    // name.
    if (multiPart) {
        header.setName("part" + std::to_string(index));
        header.setType(Imf::SCANLINEIMAGE);
    }
    return header;
}

// The channels' values stored in their own pixel types.
Imf::FrameBuffer frameBufferOf(const ExrPart &part, ChannelBuffers &buffers) {
    Imf::FrameBuffer frameBuffer;
    const size_t width = size_t(part.data.max.x - part.data.min.x + 1);
    for (const ExrChannel &channel : part.channels) {
        // FLOAT channels are written straight from the caller's values; HALF and UINT need a
        // converted copy. The cast to unsigned drops fractions, so UINT values must be
        // non-negative.
        const void *base = channel.values.data();
        size_t size = sizeof(float);
        if (channel.type == Imf::HALF) {
            buffers.halves.emplace_back(channel.values.begin(), channel.values.end());
            base = buffers.halves.back().data();
            size = sizeof(half);
        } else if (channel.type == Imf::UINT) {
            buffers.uints.emplace_back();
            for (float value : channel.values)
                buffers.uints.back().push_back(unsigned(value));
            base = buffers.uints.back().data();
            size = sizeof(unsigned);
        }
        // Make takes the address of the data window's first sample and allows for the window's
        // origin, so windows need not start at 0, 0.
        frameBuffer.insert(channel.name,
                           Imf::Slice::Make(channel.type, base, part.data, size, size * width));
    }
    return frameBuffer;
}

} // namespace

void writeExr(const std::string &path, const std::vector<ExrPart> &parts) {
    if (parts.size() == 1 && parts[0].tiled) {
        ChannelBuffers buffers;
        Imf::Header header = headerOf(parts[0], 0, false);
        // Tile ranges include their end: with 4 x 4 tiles a 5 x 3 image has 2 x 1 tiles, written
        // as 0 to 1 and 0 to 0.
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
        Imf::TiledOutputFile out(path.c_str(), header);
        out.setFrameBuffer(frameBufferOf(parts[0], buffers));
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        return;
    }
    if (parts.size() == 1) {
        ChannelBuffers buffers;
        Imf::OutputFile out(path.c_str(), headerOf(parts[0], 0, false));
        out.setFrameBuffer(frameBufferOf(parts[0], buffers));
        out.writePixels(parts[0].data.max.y - parts[0].data.min.y + 1);
        return;
    }
    // The constructor takes the headers of all parts at once, before the pixels of any part.
    std::vector<Imf::Header> headers;
    for (size_t i = 0; i < parts.size(); ++i)
        headers.push_back(headerOf(parts[i], i, true));
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), int(headers.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        ChannelBuffers buffers;
        Imf::OutputPart part(out, int(i));
        part.setFrameBuffer(frameBufferOf(parts[i], buffers));
        part.writePixels(parts[i].data.max.y - parts[i].data.min.y + 1);
    }
}

// Exceptions of other types pass through to the caller.
std::string imageErrorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const cli::image::ImageError &e) {
        return e.what();
    } catch (const cli::output::WriteError &e) {
        return e.what();
    }
    return "(no error)";
}

std::string sampleStill() {
    return std::string(LENSMIST_SAMPLES_DIR) + "/still";
}

} // namespace image_test
