#include "cli/plan/frame_inputs.h"

#include "cli/base/tool_error.h"
#include "cli/base/work_pool.h"

#include <exception>
#include <new>
#include <utility>

namespace cli {

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

FrameInputs readFrameInputs(const std::string &colorPath, const std::string &depthPath,
                            const std::string &depthChannel) {
    FrameInputs inputs;
    try {
        if (depthPath == colorPath) {
            // One multi-layer file: opened and decoded once for both passes.
            cli::image::ColorAndDepth both = cli::image::readColorAndDepth(colorPath, depthChannel);
            inputs.color = std::move(both.color);
            inputs.depth = std::move(both.depth);
        } else {
            // Both files at once when a helper is free; a fault of the color
            // file is reported first. The depth (OpenEXR, whose blocks go to
            // the pool from a thread that is not a helper) is the caller's part.
            std::exception_ptr colorFailure, depthFailure;
            runParts(2, [&](size_t part) {
                try {
                    if (part == 0)
                        inputs.depth = image::readDepth(depthPath, depthChannel);
                    else
                        inputs.color = image::readColor(colorPath);
                } catch (...) {
                    (part == 0 ? depthFailure : colorFailure) = std::current_exception();
                }
            });
            if (colorFailure)
                std::rethrow_exception(colorFailure);
            if (depthFailure)
                std::rethrow_exception(depthFailure);
        }
    } catch (const std::bad_alloc &) {
        throw ToolError(EXIT_FAILURE_OTHER,
                        "out of memory reading " + colorPath +
                            (depthPath == colorPath ? std::string() : " and " + depthPath));
    } catch (const cli::image::ImageError &error) {
        if (depthPath == colorPath)
            throw ToolError(EXIT_INPUT, std::string(error.what()) +
                                            " (without a DEPTH file, the color file must be a "
                                            "multi-layer OpenEXR file holding the depth too)");
        throw ToolError(EXIT_INPUT, error.what());
    }
    if (inputs.color.width != inputs.depth.width || inputs.color.height != inputs.depth.height)
        throw ToolError(EXIT_INPUT, "the color " + colorPath + " is " +
                                        sizeText(inputs.color.width, inputs.color.height) +
                                        " pixels but the depth " + depthPath + " is " +
                                        sizeText(inputs.depth.width, inputs.depth.height) +
                                        "; both passes must have the same size");
    return inputs;
}

void fillFrameBuffers(const FrameInputs &inputs, harness::FrameBuffers &frame) {
    const std::vector<uint8_t> &rgba = inputs.color.pixels;
    std::vector<uint8_t> *planes[4] = {&frame.input(BUF_RED), &frame.input(BUF_GREEN),
                                       &frame.input(BUF_BLUE), &frame.input(BUF_ALPHA)};
    const size_t pixels = rgba.size() / 4;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            (*planes[c])[i] = rgba[i * 4 + c];
    frame.depth() = inputs.depth.depth;
}

} // namespace cli
