/*
 * Decides from its structure alone whether a PNG or OpenEXR file is complete, and finds its size
 * on the way. The entry points wrap memory or an open file in a source of bounded reads, the first
 * bytes pick the format, and that format's check follows the lengths and offsets the file itself
 * gives. Lengths are compared with the source's size before they are used to move on or to
 * allocate, and the first test that fails ends the check with its reason. Pixel data is not
 * verified, nor is any PNG checksum but that of IEND.
 */
#include "cli/image/whole_image.h"
#include "cli/image/byte_order.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace cli::image {
namespace {

using detail::bigEndian32;
using detail::littleEndian32;
using detail::littleEndian64;

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t EXR_MAGIC[4] = {0x76, 0x2f, 0x31, 0x01};
// The PNG limit of 2^31 - 1; a chunk that claims more is reported as broken.
constexpr uint32_t PNG_MOST_CHUNK_BYTES = 0x7fffffffu;

// Leaves whole false and the extent 0 x 0, as the defaults have them.
WholeCheck notWhole(const std::string &why) {
    WholeCheck check;
    check.why = why;
    return check;
}

WholeCheck wholeOf(int width, int height) {
    WholeCheck check;
    check.whole = true;
    check.extent = {width, height};
    return check;
}

// Takes four bytes with no terminator. Since only ASCII letters pass, the caller can put the type
// into an error text as it stands.
bool isChunkType(const uint8_t *type) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t count, uint8_t *out) const override {
        // Subtracting instead of adding keeps a huge offset from wrapping round. With size 100,
        // offset 96 and count 8, the test 8 > 4 refuses the read; the first test keeps size_ -
        // offset from going below zero.
        if (offset > size_ || count > size_ - offset)
            return false;
        std::memcpy(out, data_ + offset, count);
        return true;
    }

private:
    // Borrowed: the bytes must outlive this object.
    const uint8_t *data_;
    size_t size_;
};

// Reads by position with pread, so the descriptor's own offset stays put and reads may come in any
// order. The descriptor is borrowed: checkWholeImageFile opens and closes it.
class FileSource : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t count, uint8_t *out) const override {
        if (offset > size_ || count > size_ - offset)
            return false;
        // pread may return fewer bytes than asked, so the loop goes on from done. An interrupted
        // call is repeated; a result of 0 means the file is now shorter than size_ and fails the
        // read.
        size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, out + done, count - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

// OpenEXR headers: the attributes the chunk table's length and the size need.
struct ExrPart {
    // Set only when the attribute also has its expected length, so one of an odd length counts as
    // missing.
    bool hasDataWindow = false, hasDisplayWindow = false, hasTiles = false;
    int32_t data[4] = {}, display[4] = {}; // xMin, yMin, xMax, yMax
    // With -1, linesPerBlock answers 0, so a scan line part without this attribute cannot have its
    // chunks counted from its height.
    int compression = -1;
    std::optional<int32_t> chunkCount;
    std::string type; // "scanlineimage", "tiledimage", "deepscanline", "deeptile"
    uint32_t tileWidth = 0, tileHeight = 0;
    // The low four bits hold the level mode, the high four the rounding.
    uint8_t tileMode = 0;
};

// A zero-terminated name at `at`, at most `longest` bytes; nothing when cut short.
std::optional<std::string> readName(const ByteSource &source, uint64_t &at, size_t longest) {
    std::string name;
    for (;;) {
        uint8_t c;
        // On success at ends just past the terminator; on failure it has moved too, and the
        // callers give up.
        if (!source.read(at++, 1, &c))
            return std::nullopt;
        if (c == 0)
            return name;
        // Tested after the terminator, so a name of exactly the longest length passes: with 31,
        // the 32nd byte must be the zero.
        if (name.size() == longest)
            return std::nullopt;
        name.push_back(char(c));
    }
}

// Reads one header from `at`; an error text when it does not read.
std::optional<std::string> readExrHeader(const ByteSource &source, uint64_t &at, size_t longest,
                                         ExrPart &part) {
    // Each attribute is a name, a type name, a 4-byte length and the value. An empty name ends the
    // header and leaves at on the byte after it. An empty result here means success, the reverse
    // of readName.
    for (;;) {
        const std::optional<std::string> name = readName(source, at, longest);
        if (!name)
            return std::string("its header is cut short");
        if (name->empty())
            return std::nullopt;
        const std::optional<std::string> type = readName(source, at, longest);
        uint8_t sizeBytes[4];
        if (!type || !source.read(at, 4, sizeBytes))
            return std::string("its header is cut short");
        at += 4;
        const uint32_t size = littleEndian32(sizeBytes);
        // The read above proved that at lies within the source, so the subtraction cannot wrap.
        // The test also limits the allocation below to the source's size.
        if (size > source.size() - at)
            return std::string("its header is cut short");
        std::vector<uint8_t> value(size);
        // Other attributes are stepped over by their length, without reading their values.
        const bool wanted = *name == "dataWindow" || *name == "displayWindow" ||
                            *name == "compression" || *name == "chunkCount" || *name == "type" ||
                            *name == "tiles";
        if (wanted && !source.read(at, size, value.data()))
            return std::string("its header is cut short");
        at += size;
        if ((*name == "dataWindow" || *name == "displayWindow") && size == 16) {
            int32_t *box = *name == "dataWindow" ? part.data : part.display;
            for (int i = 0; i < 4; ++i)
                box[i] = int32_t(littleEndian32(&value[size_t(i) * 4]));
            (*name == "dataWindow" ? part.hasDataWindow : part.hasDisplayWindow) = true;
        } else if (*name == "compression" && size == 1) {
            part.compression = value[0];
        } else if (*name == "chunkCount" && size == 4) {
            part.chunkCount = int32_t(littleEndian32(value.data()));
        } else if (*name == "type") {
            part.type.assign(value.begin(), value.end());
        } else if (*name == "tiles" && size == 9) {
            part.hasTiles = true;
            part.tileWidth = littleEndian32(value.data());
            part.tileHeight = littleEndian32(value.data() + 4);
            part.tileMode = value[8];
        }
    }
}

// How many scan lines one chunk holds under each compression. The answer is 0 for a value not
// listed, which must be ruled out before dividing by it.
int linesPerBlock(int compression) {
    switch (compression) {
    case 0: // none
    case 1: // RLE
    case 2: // ZIPS
        return 1;
    case 3: // ZIP
    case 5: // PXR24
        return 16;
    case 4: // PIZ
    case 6: // B44
    case 7: // B44A
    case 8: // DWAA
        return 32;
    case 9: // DWAB
        return 256;
    default:
        return 0;
    }
}

// Counts the halvings down to 1, plus the full-size level. A 1 bit dropped on the way means the
// side is no power of two, and rounding up then needs one level more: 5 gives 5, 2, 1 (3 levels)
// rounding down, but 5, 3, 2, 1 (4 levels) rounding up.
int levelCount(uint64_t side, bool roundUp) {
    int levels = 0;
    uint64_t remaining = side;
    bool dropped = false;
    while (remaining > 1) {
        dropped = dropped || (remaining & 1) != 0;
        remaining >>= 1;
        ++levels;
    }
    return levels + 1 + (roundUp && dropped ? 1 : 0);
}

// Divides by 2 to the power of level: 5 at level 1 is 2, or 3 when rounding up. The result stays
// at least 1, which matters for the shorter side of a mipmap, whose levels are counted on the
// longer one.
uint64_t levelSide(uint64_t side, int level, bool roundUp) {
    const uint64_t divisor = uint64_t(1) << level;
    const uint64_t size = roundUp ? (side + divisor - 1) / divisor : side / divisor;
    return size < 1 ? 1 : size;
}

// Partly filled tiles at the edges count too: 1920 x 1080 in 64 x 64 tiles is 30 * 17 = 510. Both
// tile sides must be nonzero, which chunkCountOf tests first.
uint64_t tilesOf(uint64_t width, uint64_t height, const ExrPart &part) {
    return ((width + part.tileWidth - 1) / part.tileWidth) *
           ((height + part.tileHeight - 1) / part.tileHeight);
}

// The chunk table's length, or nothing when the header cannot tell it.
std::optional<uint64_t> chunkCountOf(const ExrPart &part, bool tiled) {
    // A count stated in the header is taken before one worked out from the window and compression;
    // a negative one is refused.
    if (part.chunkCount)
        return *part.chunkCount < 0 ? std::nullopt : std::optional<uint64_t>(*part.chunkCount);
    if (!part.hasDataWindow || part.data[2] < part.data[0] || part.data[3] < part.data[1])
        return std::nullopt;
    const uint64_t width = uint64_t(int64_t(part.data[2]) - part.data[0] + 1);
    const uint64_t height = uint64_t(int64_t(part.data[3]) - part.data[1] + 1);
    if (!tiled) {
        const int lines = linesPerBlock(part.compression);
        if (lines == 0)
            return std::nullopt;
        // The last block may be partly filled, so the division rounds up: 1080 lines at 16 a block
        // give 1095 / 16 = 68 chunks.
        return (height + uint64_t(lines) - 1) / uint64_t(lines);
    }
    if (!part.hasTiles || part.tileWidth == 0 || part.tileHeight == 0)
        return std::nullopt;
    // Mode 0 has one level, mode 1 halves both sides together, and mode 2 halves each side on its
    // own. Any other mode gives no count.
    const int mode = part.tileMode & 0x0f;
    const bool roundUp = (part.tileMode >> 4) != 0;
    if (mode == 0)
        return tilesOf(width, height, part);
    if (mode == 1) {
        // The longer side sets the number of levels. A 4 x 2 image in 2 x 2 tiles has levels 4 x
        // 2, 2 x 1 and 1 x 1, so 2 + 1 + 1 = 4 tiles.
        uint64_t tiles = 0;
        const int levels = levelCount(width > height ? width : height, roundUp);
        for (int level = 0; level < levels; ++level)
            tiles +=
                tilesOf(levelSide(width, level, roundUp), levelSide(height, level, roundUp), part);
        return tiles;
    }
    if (mode == 2) {
        // Every width level is paired with every height level. The same 4 x 2 image has widths 4,
        // 2, 1 and heights 2, 1, so (2 + 1 + 1) * 2 = 8 tiles.
        uint64_t tiles = 0;
        const int xLevels = levelCount(width, roundUp), yLevels = levelCount(height, roundUp);
        for (int y = 0; y < yLevels; ++y)
            for (int x = 0; x < xLevels; ++x)
                tiles += tilesOf(levelSide(width, x, roundUp), levelSide(height, y, roundUp), part);
        return tiles;
    }
    return std::nullopt;
}

} // namespace

WholeCheck checkWholePng(const ByteSource &source) {
    // The signature, the first chunk's length and type, and the 13 data bytes of IHDR: 29 bytes in
    // all.
    uint8_t head[8 + 8 + 13];
    if (!source.read(0, sizeof head, head) || std::memcmp(head, PNG_SIGNATURE, 8) != 0)
        return notWhole("it is cut short before its header");
    if (bigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return notWhole("it does not begin with its IHDR chunk");
    const uint32_t width = bigEndian32(head + 16), height = bigEndian32(head + 20);
    // The upper bound also keeps the later conversion to int in range.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return notWhole("its IHDR chunk gives no size");
    bool sawData = false;
    // Starts right after the signature, so IHDR is walked like the other chunks and its end is
    // tested as well.
    for (uint64_t at = 8;;) {
        uint8_t chunk[8];
        if (!source.read(at, sizeof chunk, chunk))
            return notWhole("it ends before its IEND chunk");
        const uint32_t length = bigEndian32(chunk);
        if (length > PNG_MOST_CHUNK_BYTES || !isChunkType(chunk + 4))
            return notWhole("it holds a broken chunk at byte " + std::to_string(at));
        // The 12 bytes are the length, type and CRC fields around the data: IHDR at 8 puts the
        // next chunk at 8 + 12 + 13 = 33. The sum is made in 64 bits, where a 32-bit length cannot
        // wrap it.
        const uint64_t next = at + 12 + length;
        if (next > source.size())
            return notWhole("its " + std::string(chunk + 4, chunk + 8) +
                            " chunk runs past the end of the file");
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0)
            sawData = true;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            // IEND carries no data and the CRC covers only type and data, so it is the same in
            // every PNG. Bytes after it are not looked at.
            static constexpr uint8_t END_CRC[4] = {0xae, 0x42, 0x60, 0x82};
            uint8_t crc[4];
            if (length != 0 || !source.read(at + 8, 4, crc) || std::memcmp(crc, END_CRC, 4) != 0)
                return notWhole("its IEND chunk is broken");
            if (!sawData)
                return notWhole("it holds no image data (IDAT)");
            return wholeOf(int(width), int(height));
        }
        at = next;
    }
}

// Works in three passes: it reads all headers, adds up the chunk counts to get the table's length,
// then follows each table entry to its chunk. The parts' tables lie one after another in header
// order, so one running index serves them all.
WholeCheck checkWholeExr(const ByteSource &source) {
    uint8_t head[8];
    if (!source.read(0, sizeof head, head) || std::memcmp(head, EXR_MAGIC, 4) != 0)
        return notWhole("it is cut short before its header");
    const uint32_t version = littleEndian32(head + 4);
    // The tiled and deep bits are used for single-part files; in a multi-part file each part's
    // type attribute decides instead.
    const bool tiledSingle = (version & 0x200) != 0, longNames = (version & 0x400) != 0;
    const bool deep = (version & 0x800) != 0, multiPart = (version & 0x1000) != 0;
    if ((version & 0xff) != 2)
        return notWhole("its version is not 2");
    const size_t longest = longNames ? 255 : 31;

    std::vector<ExrPart> parts;
    uint64_t at = 8;
    for (;;) {
        ExrPart part;
        if (const std::optional<std::string> why = readExrHeader(source, at, longest, part))
            return notWhole(*why);
        parts.push_back(part);
        if (!multiPart)
            break;
        // Looks at the byte after a header without moving at. A nonzero byte begins the next
        // header's first name; a zero ends the list and is stepped over.
        uint8_t next;
        if (!source.read(at, 1, &next))
            return notWhole("its header is cut short");
        if (next == 0) {
            ++at;
            break;
        }
    }
    // There is at least one part, since the loop adds a header before it can leave. The reported
    // size comes from this part alone.
    const ExrPart &first = parts.front();
    if (!first.hasDisplayWindow || first.display[2] < first.display[0] ||
        first.display[3] < first.display[1])
        return notWhole("its header gives no display window");

    std::vector<uint64_t> counts;
    uint64_t entries = 0;
    for (const ExrPart &part : parts) {
        const bool tiled = multiPart ? part.type.find("tile") != std::string::npos : tiledSingle;
        const std::optional<uint64_t> count = chunkCountOf(part, tiled);
        if (!count)
            return notWhole("its header does not tell how many chunks it holds");
        counts.push_back(*count);
        entries += *count;
    }
    // Tested before the table is allocated, so a count too large for the file is refused first.
    if (entries > (source.size() - at) / 8)
        return notWhole("it ends inside its chunk table");
    std::vector<uint8_t> table(size_t(entries) * 8);
    if (!source.read(at, table.size(), table.data()))
        return notWhole("it ends inside its chunk table");
    const uint64_t tableEnd = at + table.size();

    size_t index = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        const bool tiled =
            multiPart ? parts[p].type.find("tile") != std::string::npos : tiledSingle;
        const bool deepPart = multiPart ? parts[p].type.find("deep") != std::string::npos : deep;
        // Before each chunk's data: its part (multi-part files), its line or
        // its tile's four coordinates, and the data's length.
        const uint64_t lead = (multiPart ? 4 : 0) + (tiled ? 16 : 4);
        for (uint64_t c = 0; c < counts[p]; ++c, ++index) {
            const uint64_t offset = littleEndian64(&table[index * 8]);
            // Chunks lie after the table, so an entry that is still 0 is refused here.
            if (offset < tableEnd || offset >= source.size())
                return notWhole("its chunk table points outside the file (chunk " +
                                std::to_string(c) + ")");
            // Deep chunks have different length fields, so only their offset is tested.
            if (deepPart)
                continue;
            // Room for the longest case: 4 bytes of part number, 16 of tile coordinates and 4 of
            // length.
            uint8_t chunk[24];
            if (!source.read(offset, size_t(lead + 4), chunk))
                return notWhole("chunk " + std::to_string(c) + " runs past the end of the file");
            const uint8_t *fields = chunk + (multiPart ? 4 : 0);
            const uint32_t length = littleEndian32(chunk + lead);
            const bool placed =
                (!multiPart || littleEndian32(chunk) == p) &&
                (tiled || int32_t(littleEndian32(fields)) ==
                              parts[p].data[1] + int32_t(c) * linesPerBlock(parts[p].compression));
            if (!placed || length == 0)
                return notWhole("chunk " + std::to_string(c) + " is not where its table says");
            if (offset + lead + 4 + length > source.size())
                return notWhole("chunk " + std::to_string(c) + " runs past the end of the file");
        }
    }
    return wholeOf(first.display[2] - first.display[0] + 1,
                   first.display[3] - first.display[1] + 1);
}

WholeCheck checkWholeImage(const ByteSource &source) {
    // In a source shorter than 8 bytes the rest stays zero.
    uint8_t head[8] = {};
    const size_t got = source.size() < sizeof head ? size_t(source.size()) : sizeof head;
    if (got == 0)
        return notWhole("it is empty");
    source.read(0, got, head);
    if (got >= 4 && std::memcmp(head, EXR_MAGIC, 4) == 0)
        return checkWholeExr(source);
    // Compares only the bytes there are, so a file cut inside the signature is still reported as a
    // PNG cut short.
    if (std::memcmp(head, PNG_SIGNATURE, got) == 0)
        return checkWholePng(source);
    return notWhole("it is neither a PNG nor an OpenEXR file");
}

// The temporary source lasts until the check returns, and the caller's bytes must last as long.
WholeCheck checkWholeImage(const uint8_t *data, size_t size) {
    return checkWholeImage(MemorySource(data, size));
}

WholeCheck checkWholeImageFile(const std::string &path) {
    int fd;
    // A signal can interrupt open, which is then tried again.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return notWhole(std::string("it cannot be opened: ") + std::strerror(errno));
    // The size is taken once, and the reads and length tests are held to it from then on.
    struct stat info {};
    WholeCheck check;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        check = notWhole("it is not a regular file");
    else
        check = checkWholeImage(FileSource(fd, uint64_t(info.st_size)));
    ::close(fd);
    return check;
}

} // namespace cli::image
