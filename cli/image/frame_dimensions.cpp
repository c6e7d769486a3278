/*
 * Reads just enough of a file to tell its pixel size: PNG from fixed offsets in the first 24
 * bytes, OpenEXR through the library once the magic number matches.
 */
#include "cli/image/frame_dimensions.h"

#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace lensmist_image {

std::optional<FrameDimensions> frameDimensions(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // 8 signature bytes, 4 of chunk length, 4 of "IHDR", then width at 16 and height at 20; a
    // shorter file gives nothing.
    unsigned char head[24] = {};
    {
        std::ifstream file(path, std::ios::binary);
        if (!file.read(reinterpret_cast<char *>(head), sizeof head))
            return std::nullopt;
    }
    // Big-endian, widened before shifting so that a high first byte stays positive: 00 00 07 80
    // gives 1920.
    const auto word = [&](int at) {
        return int64_t(head[at]) << 24 | int64_t(head[at + 1]) << 16 | int64_t(head[at + 2]) << 8 |
               int64_t(head[at + 3]);
    };
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0)
        return FrameDimensions{word(16), word(20)};
    if (std::memcmp(head, "\x76\x2f\x31\x01", 4) != 0)
        return std::nullopt;
    try {
        Imf::MultiPartInputFile file(path.c_str());
        const Imath::Box2i window = file.header(0).displayWindow();
        // Window bounds are inclusive, so 0 to 1919 is 1920 wide.
        return FrameDimensions{int64_t(window.max.x) - window.min.x + 1,
                               int64_t(window.max.y) - window.min.y + 1};
    } catch (...) {
        return std::nullopt; // the reader tells what is wrong with it
    }
}

} // namespace lensmist_image
