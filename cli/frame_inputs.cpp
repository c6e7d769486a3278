/*
 * Loads the colour and depth passes of a frame and copies them into the filter's buffers.
 * readFrameInputs decodes a shared file once or two files in parallel, turns image errors into the
 * tool's input errors and rejects passes of different sizes. fillFrameBuffers then splits the
 * interleaved colour bytes into planes, and needs a frame whose buffers already have the size of
 * the inputs.
 */
#include "frame_inputs.h"

#include "tool_error.h"

#include <exception>
#include <thread>
#include <utility>

namespace cli {

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Called before the depth is decoded, so that the message can say what is missing. The format is
// tested first, since advice about channels would not help with a file that is not OpenEXR.
void requireDepthChannel(const std::string &path, const std::string &channel,
                         bool sameAsColour) {
    if (lensmist_image::hasDepthChannel(path, channel))
        return;
    if (lensmist_image::detectFormat(path) != lensmist_image::ImageFormat::OpenExr)
        throw ToolError(EXIT_INPUT,
                        path + " holds no depth: " +
                            (sameAsColour ? std::string("without a DEPTH file the colour file must "
                                                        "be an OpenEXR file with a depth layer")
                                          : std::string("the depth pass must be an OpenEXR file")));
    if (channel.empty())
        throw ToolError(EXIT_INPUT, path + " has no depth channel (neither Z nor a *.Depth.Z "
                                           "layer); name one with --depth-channel");
    throw ToolError(EXIT_INPUT, path + " has no channel \"" + channel + "\" (--depth-channel)");
}

} // namespace

FrameInputs readFrameInputs(const std::string &colorPath, const std::string &depthPath,
                            const std::string &depthChannel) {
    FrameInputs inputs;
    try {
        // The paths are compared as text, so two spellings of one file are read as two files.
        if (depthPath == colorPath) {
            // One multi-layer file: decoded once for both passes.
            requireDepthChannel(depthPath, depthChannel, true);
            lensmist_image::ColorAndDepth both =
                lensmist_image::readColorAndDepth(colorPath, depthChannel);
            inputs.colour = std::move(both.color);
            inputs.depth = std::move(both.depth);
        } else {
            // Both files at once; a fault of the colour file is reported first.
            std::exception_ptr colourFailure;
            // The thread has to catch everything itself: an exception that left its function would
            // end the program through std::terminate.
            std::thread colour([&] {
                try {
                    inputs.colour = lensmist_image::readColor(colorPath);
                } catch (...) {
                    colourFailure = std::current_exception();
                }
            });
            std::exception_ptr depthFailure;
            // A depth failure is held back too, because leaving this block before the join would
            // destroy a joinable thread, which also ends the program.
            try {
                requireDepthChannel(depthPath, depthChannel, false);
                inputs.depth = lensmist_image::readDepth(depthPath, depthChannel);
            } catch (...) {
                depthFailure = std::current_exception();
            }
            // Nothing the thread writes may be read before this join. Until then the two sides
            // fill different members of inputs, so they need no lock.
            colour.join();
            if (colourFailure)
                std::rethrow_exception(colourFailure);
            if (depthFailure)
                std::rethrow_exception(depthFailure);
        }
    } catch (const lensmist_image::ImageError &error) {
        // A failure of the colour thread arrives here as well, since it is rethrown inside the try
        // block.
        throw ToolError(EXIT_INPUT, error.what());
    }
    if (inputs.colour.width != inputs.depth.width || inputs.colour.height != inputs.depth.height)
        throw ToolError(EXIT_INPUT,
                        "the colour " + colorPath + " is " +
                            sizeText(inputs.colour.width, inputs.colour.height) +
                            " pixels but the depth " + depthPath + " is " +
                            sizeText(inputs.depth.width, inputs.depth.height) +
                            "; both passes must have the same size");
    return inputs;
}

void fillFrameBuffers(const FrameInputs &inputs, harness::FrameBuffers &frame) {
    const std::vector<uint8_t> &rgba = inputs.colour.pixels;
    std::vector<uint8_t> *planes[4] = {&frame.input(BUF_RED), &frame.input(BUF_GREEN),
                                       &frame.input(BUF_BLUE), &frame.input(BUF_ALPHA)};
    const size_t pixels = rgba.size() / 4;
    // Pixel 1, channel 2 is byte 1 * 4 + 2 = 6 of the colour and goes to index 1 of the blue
    // plane.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            (*planes[c])[i] = rgba[i * 4 + c];
    frame.depth() = inputs.depth.depth;
}

} // namespace cli
