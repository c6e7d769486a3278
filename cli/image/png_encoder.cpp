// 8-bit RGBA PNG encoding with zlib at a low level (checksums by libdeflate), on the work pool: the
// rows are cut into runs, and each thread filters its run (the sub filter) and
// deflates it as a raw stream of its own. Every run but the last ends on a
// sync flush, at a byte boundary, so the runs joined are one deflate stream;
// the zlib header goes before it and the Adler-32 of all rows, combined from
// the runs' own, after it. Each run is one IDAT chunk.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <stdexcept>
#include <vector>

#include "cli/base/work_pool.h"
#include "cli/image/image_checks.h"
#include "cli/image/png_codec.h"

namespace cli::image::detail {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kSubFilter = 1;
constexpr int kBytesPerPixel = 4;
// Filtered bytes per run. The runs depend on the image alone, never on the
// number of threads, so a frame's file has the same bytes on every machine.
constexpr size_t kRunBytes = size_t(1) << 18;
// Filtered bytes handed to the compressor at a time.
constexpr size_t kBatchBytes = size_t(1) << 16;

void putBigEndian(std::vector<uint8_t> &out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk whose data is up to three pieces one after the other.
void putChunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *head, size_t headSize,
              const uint8_t *body = nullptr, size_t bodySize = 0, const uint8_t *tail = nullptr,
              size_t tailSize = 0) {
    putBigEndian(out, uint32_t(headSize + bodySize + tailSize));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto &[data, size] :
         {std::pair{head, headSize}, std::pair{body, bodySize}, std::pair{tail, tailSize}})
        if (size != 0)
            out.insert(out.end(), data, data + size);
    putBigEndian(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// One run of rows, filtered and deflated.
struct Run {
    int firstRow = 0, endRow = 0;
    bool last = false;
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
    std::string failure;
};

// Frames compress to a tenth of their filtered bytes or less: the room for a
// run's output starts at an eighth and doubles as it fills, so that no run
// holds room for the worst case.
constexpr size_t kFirstRoomShare = 8;
// A flush emits the symbols zlib holds (16384 at memory level 8, at most six
// bytes each) and the rest of its look-ahead: with this much room it does so
// in one call. Had it to stop for room, zlib would mark the flush twice.
constexpr size_t kFlushRoom = size_t(128) << 10;

// At least `room` bytes free at the end of the run's output.
void makeRoom(Run &run, z_stream &stream, size_t room) {
    const size_t used = stream.total_out;
    if (run.deflated.size() - used >= room)
        return;
    run.deflated.resize(std::max(run.deflated.size() * 2, used + room));
    stream.next_out = run.deflated.data() + used;
    stream.avail_out = uInt(run.deflated.size() - used);
}

// Deflates until the input is taken; with a flush, until all of it is out.
bool deflateAll(Run &run, z_stream &stream, int flush) {
    for (;;) {
        makeRoom(run, stream, flush == Z_NO_FLUSH ? 1 : kFlushRoom);
        const int result = deflate(&stream, flush);
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END)
                return true;
            if (result != Z_OK)
                return false;
            continue; // more room
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // zlib returns once the input is taken or the room is full; with room
        // left it holds nothing back that it could give.
        if (stream.avail_out != 0)
            return stream.avail_in == 0;
    }
}

// The run's rows filtered a few at a time into a small buffer and deflated
// as they come, so that no filtered copy of the whole image is made.
void deflateRows(const RgbaImage &image, Run &run, z_stream &stream) {
    const size_t rowBytes = size_t(image.width) * kBytesPerPixel;
    const int rowsPerBatch = int(std::max<size_t>(1, kBatchBytes / (rowBytes + 1)));
    std::vector<uint8_t> filtered(size_t(rowsPerBatch) * (rowBytes + 1));
    makeRoom(run, stream, std::max<size_t>(run.filteredBytes / kFirstRoomShare, 4096));
    bool complete = true;
    for (int y = run.firstRow; y < run.endRow && complete; y += rowsPerBatch) {
        const int end = std::min(run.endRow, y + rowsPerBatch);
        uint8_t *out = filtered.data();
        for (int row = y; row < end; ++row) {
            const uint8_t *in = image.pixels.data() + size_t(row) * rowBytes;
            *out++ = kSubFilter;
            std::memcpy(out, in, kBytesPerPixel);
            for (size_t i = kBytesPerPixel; i < rowBytes; ++i)
                out[i] = uint8_t(in[i] - in[i - kBytesPerPixel]);
            out += rowBytes;
        }
        const uInt bytes = uInt(out - filtered.data());
        run.adler = libdeflate_adler32(uint32_t(run.adler), filtered.data(), bytes);
        stream.next_in = filtered.data();
        stream.avail_in = bytes;
        complete = deflateAll(run, stream, Z_NO_FLUSH);
    }
    if (complete)
        complete = deflateAll(run, stream, run.last ? Z_FINISH : Z_SYNC_FLUSH);
    run.deflated.resize(stream.total_out);
    run.deflated.shrink_to_fit();
    if (!complete)
        run.failure = "the compressor stopped early";
}

// One run, on a compressor of its own.
void encodeRun(const RgbaImage &image, Run &run) {
    z_stream stream{};
    if (deflateInit2(&stream, kPngCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        run.failure = "cannot start the compressor";
        return;
    }
    run.filteredBytes =
        size_t(run.endRow - run.firstRow) * (size_t(image.width) * kBytesPerPixel + 1);
    try {
        deflateRows(image, run, stream);
    } catch (const std::bad_alloc &) {
        run.failure = "out of memory";
    }
    deflateEnd(&stream);
}

} // namespace

std::vector<uint8_t> encodePng(const RgbaImage &image, const std::string &name) {
    checkRgbaImage(image, name);
    if (image.width < 1 || image.height < 1)
        throw ImageError(name + ": nothing to write (the image is empty)");

    const size_t rowBytes = size_t(image.width) * kBytesPerPixel + 1;
    const size_t totalBytes = rowBytes * size_t(image.height);
    const int runCount =
        int(std::min<size_t>(size_t(image.height), std::max<size_t>(1, totalBytes / kRunBytes)));
    std::vector<Run> runs(static_cast<size_t>(runCount));
    for (int i = 0; i < runCount; ++i) {
        runs[i].firstRow = int(int64_t(image.height) * i / runCount);
        runs[i].endRow = int(int64_t(image.height) * (i + 1) / runCount);
        runs[i].last = i == runCount - 1;
    }
    runParts(runs.size(), [&image, &runs](size_t i) { encodeRun(image, runs[i]); });

    uLong adler = 1;
    size_t deflatedBytes = 0;
    for (const Run &run : runs) {
        if (!run.failure.empty())
            throw ImageError(name + ": cannot encode PNG (" + run.failure + ")");
        adler = adler32_combine(adler, run.adler, z_off_t(run.filteredBytes));
        deflatedBytes += run.deflated.size();
    }

    std::vector<uint8_t> png;
    png.reserve(deflatedBytes + 12 * runs.size() + 128);
    png.insert(png.end(), kSignature, kSignature + 8);
    uint8_t header[13] = {};
    const uint32_t size[2] = {uint32_t(image.width), uint32_t(image.height)};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            header[i * 4 + b] = uint8_t(size[i] >> (24 - 8 * b));
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    putChunk(png, "IHDR", header, sizeof header);
    const uint8_t perceptual = 0;
    putChunk(png, "sRGB", &perceptual, 1);
    // zlib header: deflate with a 32 KiB window, fastest level, no dictionary.
    const uint8_t zlibHeader[2] = {0x78, 0x01};
    const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                uint8_t(adler)};
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool first = i == 0, last = i + 1 == runs.size();
        putChunk(png, "IDAT", first ? zlibHeader : nullptr, first ? sizeof zlibHeader : 0,
                 runs[i].deflated.data(), runs[i].deflated.size(), last ? trailer : nullptr,
                 last ? sizeof trailer : 0);
        runs[i].deflated = std::vector<uint8_t>();
    }
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace cli::image::detail
