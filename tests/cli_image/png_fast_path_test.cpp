// The fast path for plain 8-bit RGBA PNGs gives libpng's pixels for every
// filter type, and leaves every other file, and any damaged one, to libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <utility>

#include "cli/base/work_pool.h"
#include "cli/image/image_io.h"
#include "cli/image/png_codec.h"
#include "image_test_files.h"

using cli::image::RgbaImage;
using cli::image::detail::decodePlainRgba8;

namespace image_test {
namespace {

// Rows of smooth ramps, noise and flat runs, so that libpng's adaptive
// filtering picks every filter type somewhere.
PngLayout mixedRgba(int width, int height) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                state = state * 1664525u + 1013904223u;
                const int kind = (y / 3) % 4;
                row.push_back(kind == 0   ? uint8_t(x * (c + 1) + y)
                              : kind == 1 ? uint8_t(state >> 24)
                              : kind == 2 ? uint8_t(y * 3 + c)
                                          : uint8_t((x * y) >> (c + 1)));
            }
        layout.rows.push_back(row);
    }
    return layout;
}

// The filter types of the rows, from the file's inflated IDAT data.
std::set<int> filterTypes(const std::vector<uint8_t> &file, int width, int height) {
    std::vector<uint8_t> compressed;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                                uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT"))
            compressed.insert(compressed.end(), file.begin() + at + 8,
                              file.begin() + at + 8 + length);
        at += length + 12;
    }
    const size_t rowBytes = size_t(width) * 4 + 1;
    std::vector<uint8_t> rows(rowBytes * height);
    uLongf size = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, compressed.data(), uLong(compressed.size())), Z_OK);
    std::set<int> types;
    for (int y = 0; y < height; ++y)
        types.insert(rows[size_t(y) * rowBytes]);
    return types;
}

std::vector<uint8_t> joined(const PngLayout &layout) {
    std::vector<uint8_t> pixels;
    for (const auto &row : layout.rows)
        pixels.insert(pixels.end(), row.begin(), row.end());
    return pixels;
}

TEST(PngFastPath, GivesTheWrittenPixelsForEveryFilterType) {
    TempFolder folder;
    const PngLayout layout = mixedRgba(61, 48);
    writePng(folder.file("mixed.png"), layout);
    const std::vector<uint8_t> file = readBytes(folder.file("mixed.png"));
    EXPECT_EQ(filterTypes(file, 61, 48), (std::set<int>{0, 1, 2, 3, 4}));
    RgbaImage image;
    ASSERT_TRUE(decodePlainRgba8(file.data(), file.size(), image));
    EXPECT_EQ(image.width, 61);
    EXPECT_EQ(image.height, 48);
    EXPECT_TRUE(image.pixels == joined(layout));

    // Each filter alone on every row, over values near 0 and 255, where the
    // predictors tie and wrap around.
    PngLayout close = mixedRgba(33, 27);
    uint32_t state = 3;
    for (auto &row : close.rows)
        for (uint8_t &value : row) {
            state = state * 1664525u + 1013904223u;
            value = uint8_t((state >> 28) % 2 ? (state >> 24) % 6 : 250 + (state >> 24) % 6);
        }
    const std::pair<const char *, int> filters[] = {{"none", PNG_FILTER_NONE},
                                                    {"sub", PNG_FILTER_SUB},
                                                    {"up", PNG_FILTER_UP},
                                                    {"average", PNG_FILTER_AVG},
                                                    {"Paeth", PNG_FILTER_PAETH}};
    for (const auto &[name, filter] : filters) {
        close.filters = filter;
        writePng(folder.file("one-filter.png"), close);
        const std::vector<uint8_t> bytes = readBytes(folder.file("one-filter.png"));
        RgbaImage decoded;
        ASSERT_TRUE(decodePlainRgba8(bytes.data(), bytes.size(), decoded)) << name;
        EXPECT_TRUE(decoded.pixels == joined(close)) << name;
    }
}

TEST(PngFastPath, LeavesOtherAndDamagedFilesToLibpng) {
    TempFolder folder;
    PngLayout rgb = mixedRgba(5, 4);
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    for (auto &row : rgb.rows)
        row.resize(15);
    PngLayout sixteen = mixedRgba(3, 2);
    sixteen.bitDepth = 16;
    for (auto &row : sixteen.rows)
        row.resize(24, 9);
    PngLayout interlaced = mixedRgba(9, 9);
    interlaced.interlaced = true;
    const std::vector<uint8_t> plain = [&] {
        writePng(folder.file("plain.png"), mixedRgba(20, 12));
        return readBytes(folder.file("plain.png"));
    }();

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const auto &[name, layout] : {std::pair{"RGB", rgb}, std::pair{"16-bit", sixteen},
                                       std::pair{"interlaced", interlaced}}) {
        writePng(folder.file("other.png"), layout);
        cases.push_back({name, readBytes(folder.file("other.png"))});
    }
    std::vector<uint8_t> badCrc = plain;
    badCrc[plain.size() - 20] ^= 1; // inside the last IDAT
    cases.push_back({"a CRC that does not match", badCrc});
    cases.push_back({"truncated", std::vector<uint8_t>(plain.begin(), plain.end() - 30)});
    std::vector<uint8_t> noEnd(plain.begin(), plain.end() - 12); // IEND removed
    cases.push_back({"no IEND", noEnd});
    cases.push_back({"not a PNG", std::vector<uint8_t>(40, 'x')});

    for (const Case &c : cases) {
        RgbaImage image;
        image.width = 77;
        EXPECT_FALSE(decodePlainRgba8(c.bytes.data(), c.bytes.size(), image)) << c.name;
        EXPECT_EQ(image.width, 77) << c.name << ": untouched";
    }
}

// A PNG's chunks, and the file made of them again (CRCs recomputed).
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

std::vector<PngChunk> chunksOf(const std::vector<uint8_t> &file) {
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                                uint32_t(file[at + 2]) << 8 | file[at + 3];
        chunks.push_back(
            {std::string(file.begin() + at + 4, file.begin() + at + 8),
             std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)});
        at += length + 12;
    }
    return chunks;
}

std::vector<uint8_t> fileOf(const std::vector<PngChunk> &chunks) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto put32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(uint8_t(value >> shift));
    };
    for (const PngChunk &chunk : chunks) {
        put32(uint32_t(chunk.data.size()));
        const size_t start = file.size();
        file.insert(file.end(), chunk.type.begin(), chunk.type.end());
        file.insert(file.end(), chunk.data.begin(), chunk.data.end());
        put32(uint32_t(crc32(0, file.data() + start, uInt(file.size() - start))));
    }
    return file;
}

size_t idatCount(const std::vector<PngChunk> &chunks) {
    return size_t(std::count_if(chunks.begin(), chunks.end(),
                                [](const PngChunk &chunk) { return chunk.type == "IDAT"; }));
}

// The zlib stream of `filtered` rows cut into `count` runs as the tool's own
// encoder cuts them: rows [rows * i / count, rows * (i + 1) / count) deflated
// on their own, every run but the last ending on a sync flush, one IDAT
// chunk each.
std::vector<PngChunk> runChunks(const std::vector<uint8_t> &filtered, size_t rowBytes,
                                size_t count) {
    const size_t rows = filtered.size() / rowBytes;
    std::vector<PngChunk> chunks;
    for (size_t i = 0; i < count; ++i) {
        z_stream stream{};
        EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const size_t first = rows * i / count, end = rows * (i + 1) / count;
        std::vector<uint8_t> out(deflateBound(&stream, uLong((end - first) * rowBytes)) + 16);
        stream.next_in = const_cast<uint8_t *>(filtered.data() + first * rowBytes);
        stream.avail_in = uInt((end - first) * rowBytes);
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        const bool last = i + 1 == count;
        EXPECT_EQ(deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        if (i == 0)
            out.insert(out.begin(), {0x78, 0x9c});
        if (last) {
            const uLong adler =
                adler32(adler32(0, nullptr, 0), filtered.data(), uInt(filtered.size()));
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(uint8_t(adler >> shift));
        }
        chunks.push_back({"IDAT", out});
    }
    return chunks;
}

// The tool's own files hold rows deflated run by run, one run to an IDAT
// chunk, which are inflated apart on the work pool, each run unfiltered as it
// is inflated. The pixels are those of one stream inflated whole, also where a
// run's first row is filtered against the run before it, on one thread or
// several; and a file whose runs do not add up to the stream's own checksum
// is refused, not read wrong.
TEST(PngFastPath, RunsDeflatedApartAreInflatedApart) {
    RgbaImage picture;
    picture.width = 300;
    picture.height = 1000;
    const PngLayout layout = mixedRgba(picture.width, picture.height);
    picture.pixels = joined(layout);
    const std::vector<uint8_t> own = cli::image::detail::encodePng(picture, "own.png");
    const std::vector<PngChunk> chunks = chunksOf(own);
    ASSERT_GE(idatCount(chunks), 4u);

    // The same rows as one zlib stream cut anywhere into IDAT chunks, as
    // other writers do.
    std::vector<uint8_t> stream;
    for (const PngChunk &chunk : chunks)
        if (chunk.type == "IDAT")
            stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    std::vector<uint8_t> rows(size_t(picture.width * 4 + 1) * picture.height);
    uLongf rowsSize = uLongf(rows.size());
    ASSERT_EQ(uncompress(rows.data(), &rowsSize, stream.data(), uLong(stream.size())), Z_OK);
    std::vector<uint8_t> whole(compressBound(uLong(rows.size())));
    uLongf wholeSize = uLongf(whole.size());
    ASSERT_EQ(compress2(whole.data(), &wholeSize, rows.data(), uLong(rows.size()), 6), Z_OK);
    whole.resize(wholeSize);
    std::vector<PngChunk> cut = {chunks.front()};
    for (size_t at = 0; at < whole.size(); at += 5000)
        cut.push_back(
            {"IDAT", std::vector<uint8_t>(whole.begin() + at,
                                          whole.begin() + std::min(whole.size(), at + 5000))});
    cut.push_back({"IEND", {}});

    // libpng's rows, filtered every way, cut into runs as the tool cuts them.
    TempFolder folder;
    writePng(folder.file("libpng.png"), layout);
    const std::vector<PngChunk> libpng = chunksOf(readBytes(folder.file("libpng.png")));
    std::vector<uint8_t> libpngStream;
    for (const PngChunk &chunk : libpng)
        if (chunk.type == "IDAT")
            libpngStream.insert(libpngStream.end(), chunk.data.begin(), chunk.data.end());
    std::vector<uint8_t> filtered(rows.size());
    uLongf filteredSize = uLongf(filtered.size());
    ASSERT_EQ(
        uncompress(filtered.data(), &filteredSize, libpngStream.data(), uLong(libpngStream.size())),
        Z_OK);
    const size_t rowBytes = size_t(picture.width) * 4 + 1, runs = 8;
    bool startsAbove = false;
    for (size_t i = 1; i < runs; ++i)
        startsAbove |= filtered[size_t(picture.height) * i / runs * rowBytes] >= 2;
    ASSERT_TRUE(startsAbove) << "no run starts on a row filtered against the one above";
    std::vector<PngChunk> libpngRuns = {chunks.front()};
    for (PngChunk &chunk : runChunks(filtered, rowBytes, runs))
        libpngRuns.push_back(std::move(chunk));
    libpngRuns.push_back({"IEND", {}});

    for (const int helpers : {0, 3}) {
        SCOPED_TRACE(helpers);
        cli::setWorkHelpers(helpers);
        for (const auto &[name, file] :
             {std::pair{"the tool's runs", own},
              std::pair{"one stream cut into chunks", fileOf(cut)},
              std::pair{"runs filtered against the run before", fileOf(libpngRuns)}}) {
            RgbaImage decoded;
            ASSERT_TRUE(decodePlainRgba8(file.data(), file.size(), decoded)) << name;
            EXPECT_TRUE(decoded.pixels == picture.pixels) << name;
        }
    }
    cli::setWorkHelpers(3);

    // Two middle runs of the same size swapped: each inflates in its place,
    // the whole does not match the stream's checksum.
    std::vector<size_t> idats;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT")
            idats.push_back(i);
    std::vector<PngChunk> swapped = chunks;
    std::swap(swapped[idats[1]].data, swapped[idats[2]].data);
    const std::vector<uint8_t> damaged = fileOf(swapped);
    RgbaImage decoded;
    EXPECT_FALSE(decodePlainRgba8(damaged.data(), damaged.size(), decoded));
    writeBytes(folder.file("swapped.png"), damaged);
    EXPECT_NE(imageErrorOf([&] { cli::image::readColor(folder.file("swapped.png")); }),
              "(no error)");
    cli::setWorkHelpers(-1);
}

// One pixel wide, Adam7's passes hold as many bytes as plain rows, in the
// order 0 4 2 6 1 3 5 7: only the interlace flag tells the two apart.
TEST(PngFastPath, AnInterlacedColumnIsReadInRowOrder) {
    TempFolder folder;
    for (const int height : {8, 5, 13}) {
        SCOPED_TRACE(height);
        PngLayout column = mixedRgba(1, height);
        for (int y = 0; y < height; ++y)
            column.rows[size_t(y)] = {uint8_t(y * 16), uint8_t(255 - y), uint8_t(y), 255};
        column.interlaced = true;
        writePng(folder.file("column.png"), column);
        const std::vector<uint8_t> bytes = readBytes(folder.file("column.png"));
        RgbaImage fast;
        EXPECT_FALSE(decodePlainRgba8(bytes.data(), bytes.size(), fast));
        const RgbaImage image = cli::image::readColor(folder.file("column.png"));
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.height, height);
        EXPECT_TRUE(image.pixels == joined(column));
    }
}

} // namespace
} // namespace image_test
