// Small frames with known content, written as the files a renderer would
// write, and the harness's own pass over the same frame for comparison.
#ifndef LENSMIST_TESTS_CLI_SYNTHETIC_FRAMES_H
#define LENSMIST_TESTS_CLI_SYNTHETIC_FRAMES_H

#include "harness/scene.h"
#include "harness/settings_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli_testing {

struct SyntheticFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // interleaved
    std::vector<float> depth;
};

// Colors that vary in every channel from pixel to pixel, alpha included, and
// the depth given per pixel.
SyntheticFrame makeFrame(int width, int height, const std::function<float(int x, int y)> &depth,
                         int seed = 0);

void writeColorPng(const std::string &path, const SyntheticFrame &frame);
void writeDepthExr(const std::string &path, const SyntheticFrame &frame,
                   const std::string &channel = "Z");

// The pixels of an 8-bit RGBA PNG, as written.
std::vector<uint8_t> readRgbaPng(const std::string &path, int *width = nullptr,
                                 int *height = nullptr);

// The module's pass through the harness, on its own host and instance.
std::vector<uint8_t> referencePass(const SyntheticFrame &frame, harness::Scene &scene,
                                   const harness::FilterSettings &settings, double startTime,
                                   double endTime);

} // namespace cli_testing

#endif
