/*
 * Builds frames from arithmetic on pixel coordinates, stores them as a color PNG and a float EXR,
 * and runs the module over the same frame in memory. A test gives the files to the command-line
 * tool, reads its PNG back and compares the pixels with the module's pass. Both ways start from
 * one SyntheticFrame, whose color and depth share row-major order: the pixel at index i has its
 * depth at i and its four color bytes from i * 4.
 */
#include "synthetic_frames.h"

#include "cli/image/image_io.h"
#include "cli/output/atomic_file.h"
#include "harness/filter_host.h"
#include "harness/frame_buffers.h"
#include "support/test_module.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <stdexcept>

namespace cli_testing {

SyntheticFrame makeFrame(int width, int height, const std::function<float(int, int)> &depth,
                         int seed) {
    SyntheticFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each channel follows its own formula, so swapped channels or shifted pixels change
            // the result. With seed 0, pixel (1, 0) gets red 37, green 1, blue 91 and alpha 254.
            // Alpha stays within 192 to 255 for seeds of zero or more.
            frame.rgba.push_back(static_cast<uint8_t>((x * 37 + y * 11 + seed) % 256));
            frame.rgba.push_back(static_cast<uint8_t>((x * x + y * 53 + seed * 3) % 256));
            frame.rgba.push_back(static_cast<uint8_t>((x * 7 * y + 91 + seed * 5) % 256));
            frame.rgba.push_back(static_cast<uint8_t>(255 - (x + y + seed) % 64));
            frame.depth.push_back(depth(x, y));
        }
    return frame;
}

void writeColorPng(const std::string &path, const SyntheticFrame &frame) {
    cli::image::RgbaImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = frame.rgba;
    cli::output::writePngAtomic(path, image);
}

void writeDepthExr(const std::string &path, const SyntheticFrame &frame,
                   const std::string &channel) {
    Imf::Header header(frame.width, frame.height);
    header.channels().insert(channel, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
    Imf::FrameBuffer buffer;
    // The slice describes the depth vector in place, with strides in bytes: 4 from pixel to pixel
    // and 4 * width from row to row, so 36 for a width of 9. OpenEXR wants a mutable char pointer
    // because reading uses the same type; writing only reads through it, which makes the
    // const_cast acceptable.
    buffer.insert(channel,
                  Imf::Slice(Imf::FLOAT,
                             reinterpret_cast<char *>(const_cast<float *>(frame.depth.data())),
                             sizeof(float), sizeof(float) * frame.width));
    file.setFrameBuffer(buffer);
    file.writePixels(frame.height);
}

std::vector<uint8_t> readRgbaPng(const std::string &path, int *width, int *height) {
    const cli::image::RgbaImage image = cli::image::readColor(path);
    if (width != nullptr)
        *width = image.width;
    if (height != nullptr)
        *height = image.height;
    return image.pixels;
}

std::vector<uint8_t> referencePass(const SyntheticFrame &frame, harness::Scene &scene,
                                   const harness::FilterSettings &settings, double startTime,
                                   double endTime) {
    harness::HostServices services;
    // The scene is attached to the services before the host is built on them and before the
    // instance exists.
    scene.attachTo(services);
    harness::FilterHost host(testing_support::moduleUnderTest(), services);
    host.requireHandler();
    harness::FilterInstance instance = host.createInstance();
    harness::applySettings(host, instance.get(), settings);

    harness::FrameBuffers buffers(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            // Widened before the multiplication, so the index is not computed in int.
            const size_t at = static_cast<size_t>(y) * frame.width + x;
            buffers.setPixel(x, y, frame.rgba[at * 4], frame.rgba[at * 4 + 1],
                             frame.rgba[at * 4 + 2], frame.rgba[at * 4 + 3], frame.depth[at]);
        }
    host.processFrame(instance.get(), buffers, startTime, endTime);
    // A pass that stopped early would leave pixels to compare that the module never wrote. For a 9
    // by 6 frame the count must be exactly 54.
    if (buffers.counters().putRGB != static_cast<uint64_t>(frame.width) * frame.height)
        throw std::runtime_error("the reference pass did not write every pixel");
    return buffers.outputRGBA();
}

} // namespace cli_testing
