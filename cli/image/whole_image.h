// Cheap checks that an image file is all there, as a writer cut short (a
// crash, a power loss, a full disk) would not leave it. No pixel is decoded:
// a PNG's chunks are walked to its IEND, an OpenEXR's headers are read and
// every entry of its chunk table must point at a chunk inside the file.
#ifndef LENSMIST_CLI_IMAGE_WHOLE_IMAGE_H
#define LENSMIST_CLI_IMAGE_WHOLE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli::image {

struct ImageExtent {
    int width = 0;
    int height = 0;
    bool operator==(const ImageExtent &other) const {
        return width == other.width && height == other.height;
    }
    bool operator!=(const ImageExtent &other) const { return !(*this == other); }
};

struct WholeCheck {
    bool whole = false;
    std::string why;    // when not whole, e.g. "it ends before its IEND chunk"
    ImageExtent extent; // when whole: its size (an OpenEXR's display window)
};

// Bytes read at any offset: a file, or bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // False when the `count` bytes at `offset` are not all there.
    virtual bool read(uint64_t offset, size_t count, uint8_t *out) const = 0;
};

WholeCheck checkWholePng(const ByteSource &source);
WholeCheck checkWholeExr(const ByteSource &source);

// Either format, told by its first bytes; anything else is not whole.
WholeCheck checkWholeImage(const ByteSource &source);
WholeCheck checkWholeImage(const uint8_t *data, size_t size);
// The file is read in small pieces at the offsets the checks need, never whole.
// A file that cannot be opened is not whole, `why` saying so.
WholeCheck checkWholeImageFile(const std::string &path);

} // namespace cli::image

#endif
