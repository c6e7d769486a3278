// Files the image tests write for themselves with libpng and OpenEXR.
#ifndef LENSMIST_TESTS_CLI_IMAGE_IMAGE_TEST_FILES_H
#define LENSMIST_TESTS_CLI_IMAGE_IMAGE_TEST_FILES_H

#include "support/temp_folder.h"

#include <ImathBox.h>
#include <ImfCompression.h>
#include <ImfPixelType.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace image_test {

// A fresh folder, removed with its contents at the end of the test.
using TempFolder = test_support::TempFolder;

std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);

struct PngLayout {
    int width = 0, height = 0;
    int colorType = 0; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    std::vector<std::vector<uint8_t>> rows; // packed as stored in the file, 16-bit big-endian
    std::vector<uint8_t> palette;           // RGB triples
    std::vector<uint8_t> transparency;      // tRNS: alpha per palette entry
    bool transparentKey = false;            // tRNS: one key color for grey or RGB
    uint16_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
    bool interlaced = false;
    int filters = 0; // PNG_FILTER_* flags for every row; 0: libpng's own choice
};

void writePng(const std::string &path, const PngLayout &layout);

struct ExrChannel {
    std::string name;
    Imf::PixelType type = Imf::FLOAT;
    std::vector<float> values; // over the data window, row-major
};

struct ExrPart {
    Imath::Box2i display, data;
    std::vector<ExrChannel> channels;
    bool tiled = false; // 4 x 4 tiles, one level (one part only)
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
};

ExrPart exrPart(int width, int height, std::vector<ExrChannel> channels);

// One part as a plain file, several as a multi-part file.
void writeExr(const std::string &path, const std::vector<ExrPart> &parts);

// The message of the ImageError that `action` throws, or "(no error)".
std::string imageErrorOf(const std::function<void()> &action);

// Folder of the bundled sample still.
std::string sampleStill();

} // namespace image_test

#endif
