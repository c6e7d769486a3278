/*
 * Reads the color and depth passes of a frame, turns the depth values into distances and lays both
 * into the host's planes. readFrameInputs decodes the passes, compares their sizes and hands the
 * depth to toDistances, which readDepthPass also uses for a depth file alone. Both turn an
 * ImageError into a ToolError, with advice where an option may help. fillFrameBuffers takes the
 * finished FrameInputs and leaves them unchanged.
 */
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

// Decoded for the filter: by the fixed sRGB rules, or through the color space conversion.
cli::image::RgbaImage readColorFor(const std::string &path, const ImageConventions &conventions) {
    if (conventions.color)
        return conventions.color->toDisplay(cli::image::readColorFloat(path));
    return cli::image::readColor(path);
}

void readPasses(const std::string &colorPath, const std::string &depthPath,
                const std::string &depthChannel, const ImageConventions &conventions,
                FrameInputs &inputs) {
    // The shortcut is only for color without a conversion. With one, the color has to come from
    // readColorFloat, so a shared file is read twice below, once for each pass.
    if (depthPath == colorPath && !conventions.color) {
        // One multi-layer file: opened and decoded once for both passes.
        cli::image::ColorAndDepth both = cli::image::readColorAndDepth(colorPath, depthChannel);
        inputs.color = std::move(both.color);
        inputs.depth = std::move(both.depth);
        return;
    }
    // Both at once when a helper is free; a fault of the color file is
    // reported first. The depth (OpenEXR, whose blocks go to the pool from a
    // thread that is not a helper) is the caller's part.
    std::exception_ptr colorFailure, depthFailure;
    // Each part catches its own exception and stores it in its own slot, so neither part touches
    // what the other writes. The failures are looked at only after both parts have ended, which
    // keeps the order of reporting independent of which one failed first.
    runParts(2, [&](size_t part) {
        try {
            if (part == 0)
                inputs.depth = depthPath == colorPath
                                   ? cli::image::readColorAndDepth(colorPath, depthChannel).depth
                                   : cli::image::readDepth(depthPath, depthChannel);
            else
                inputs.color = readColorFor(colorPath, conventions);
        } catch (...) {
            (part == 0 ? depthFailure : colorFailure) = std::current_exception();
        }
    });
    if (colorFailure)
        std::rethrow_exception(colorFailure);
    if (depthFailure)
        std::rethrow_exception(depthFailure);
}

} // namespace

// Works in place and overwrites the samples, so it is meant for values fresh from the file: a
// second call would treat distances as raw samples again.
DepthSummary toDistances(cli::image::DepthImage &depth, const std::string &depthPath,
                         const ImageConventions &conventions) {
    cli::image::DepthConvention convention = conventions.depth;
    std::string note;
    // Only a default: a given --depth-kind wins even for this channel. Read as inverse, a stored
    // 0.25 becomes the distance 4.
    if (!conventions.depthKindGiven && depth.channel == "depth.Z") {
        convention.kind = cli::image::DepthKind::Inverse;
        note = "the depth channel depth.Z is read as 1/distance, as Nuke writes it "
               "(0 is infinitely far); give --depth-kind distance if it holds "
               "distances";
    }
    // Checked after the kind is settled and before anything is changed, so a refused pass keeps
    // its samples.
    if (depth.integerSamples && convention.kind != cli::image::DepthKind::Map)
        throw ToolError(EXIT_INPUT, depthPath +
                                        " holds no depth in scene units but integer samples: "
                                        "for a depth map give --depth-kind map --depth-range "
                                        "NEAR FAR, else give the depth pass as floating-point "
                                        "distances (an OpenEXR file, channel Z)");
    // The summary has to come before the conversion, which replaces the values it describes.
    DepthSummary summary = summarizeDepth(depth.depth, convention);
    summary.note = note;
    cli::image::convertToDistances(depth, convention);
    return summary;
}

cli::image::DepthImage readDepthPass(const std::string &path, const std::string &channel,
                                     const ImageConventions &conventions) {
    cli::image::DepthImage depth;
    // A missing channel is handled apart from other image faults because naming another channel
    // can cure it.
    try {
        depth = cli::image::readDepth(path, channel);
    } catch (const cli::image::MissingDepthChannel &error) {
        throw ToolError(EXIT_INPUT,
                        std::string(error.what()) + "; give --depth-channel NAME to read another");
    } catch (const cli::image::ImageError &error) {
        throw ToolError(EXIT_INPUT, error.what());
    }
    toDistances(depth, path, conventions);
    return depth;
}

FrameInputs readFrameInputs(const std::string &colorPath, const std::string &depthPath,
                            const std::string &depthChannel, const ImageConventions &conventions) {
    FrameInputs inputs;
    // Added to image faults when one file serves for both passes, since the user may simply have
    // left out the depth file. It stays empty when two files were named.
    const std::string oneFile = depthPath == colorPath
                                    ? " (without a DEPTH file, the color file must hold the depth "
                                      "too, as a multi-layer OpenEXR file does)"
                                    : "";
    try {
        readPasses(colorPath, depthPath, depthChannel, conventions, inputs);
    } catch (const std::bad_alloc &) {
        throw ToolError(EXIT_FAILURE_OTHER,
                        "out of memory reading " + colorPath +
                            (depthPath == colorPath ? std::string() : " and " + depthPath));
    } catch (const cli::image::MissingDepthChannel &error) {
        throw ToolError(EXIT_INPUT, std::string(error.what()) +
                                        "; give --depth-channel NAME to read another" + oneFile);
    } catch (const cli::image::ImageError &error) {
        throw ToolError(EXIT_INPUT, error.what() + oneFile);
    }
    // Must hold before the passes are used together: later code pairs color and depth by pixel
    // index. Checking it here also spares the conversion of a depth pass that is refused anyway.
    if (inputs.color.width != inputs.depth.width || inputs.color.height != inputs.depth.height)
        throw ToolError(EXIT_INPUT, "the color " + colorPath + " is " +
                                        sizeText(inputs.color.width, inputs.color.height) +
                                        " pixels but the depth " + depthPath + " is " +
                                        sizeText(inputs.depth.width, inputs.depth.height) +
                                        "; both passes must have the same size");
    inputs.depthSummary = toDistances(inputs.depth, depthPath, conventions);
    return inputs;
}

// The four color planes are written by index and must already hold one byte for each pixel; the
// depth plane is assigned whole and takes the size of the pass.
void fillFrameBuffers(const FrameInputs &inputs, harness::FrameBuffers &frame) {
    const std::vector<uint8_t> &rgba = inputs.color.pixels;
    std::vector<uint8_t> *planes[4] = {&frame.input(BUF_RED), &frame.input(BUF_GREEN),
                                       &frame.input(BUF_BLUE), &frame.input(BUF_ALPHA)};
    const size_t pixels = rgba.size() / 4;
    // Splits interleaved bytes into planes: pixel 2 takes bytes 8 to 11, and byte 9 goes to the
    // green plane at index 2.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            (*planes[c])[i] = rgba[i * 4 + c];
    frame.depth() = inputs.depth.depth;
}

} // namespace cli
