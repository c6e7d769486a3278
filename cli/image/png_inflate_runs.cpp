#include "cli/image/png_inflate_runs.h"

#include "cli/base/work_pool.h"
#include "cli/image/byte_order.h"
#include "cli/image/deflate_decompressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace cli::image::detail {
namespace {

constexpr size_t kZlibHeader = 2, kAdlerTrailer = 4;
// A run larger than this (not the tool's own layout) is left to the one-piece
// inflation rather than held in a thread's scratch.
constexpr size_t kMostRunBytes = size_t(8) << 20;
// The empty stored block a sync flush ends with.
constexpr uint8_t kSyncFlush[4] = {0x00, 0x00, 0xff, 0xff};
// An empty final block (fixed codes, end of block only): after a sync flush
// it ends a raw deflate stream, as zlib's own finish does.
constexpr uint8_t kEmptyFinalBlock[2] = {0x03, 0x00};

bool soundZlibHeader(const uint8_t *header) {
    const unsigned method = header[0] & 0x0f, flags = header[1];
    return method == 8 && (header[0] >> 4) <= 7 && (header[0] * 256u + flags) % 31 == 0 &&
           (flags & 0x20) == 0;
}

// One piece's deflate data as a whole raw stream: a piece but the last gets
// the final block it lacks.
std::vector<uint8_t> wholeStream(const ByteSpan &piece, bool last) {
    std::vector<uint8_t> stream(piece.data, piece.data + piece.size);
    if (!last)
        stream.insert(stream.end(), kEmptyFinalBlock, kEmptyFinalBlock + sizeof kEmptyFinalBlock);
    return stream;
}

} // namespace

bool inflateIndependentRuns(const std::vector<ByteSpan> &pieces, size_t rowBytes, size_t rows,
                            const TakeRun &takeRun) {
    const size_t count = pieces.size();
    if (count < 2 || count > rows)
        return false;
    // The deflate data of each piece: the zlib header off the first, the
    // Adler-32 off the last.
    std::vector<ByteSpan> runs = pieces;
    if (runs.front().size < kZlibHeader || !soundZlibHeader(runs.front().data) ||
        runs.back().size < kAdlerTrailer)
        return false;
    runs.front().data += kZlibHeader;
    runs.front().size -= kZlibHeader;
    runs.back().size -= kAdlerTrailer;
    const uint32_t expectedAdler = bigEndian32(runs.back().data + runs.back().size);
    for (size_t i = 0; i + 1 < count; ++i)
        if (runs[i].size < sizeof kSyncFlush ||
            std::memcmp(runs[i].data + runs[i].size - sizeof kSyncFlush, kSyncFlush,
                        sizeof kSyncFlush) != 0)
            return false;

    const auto firstRow = [&](size_t run) { return rows * run / count; };
    if ((firstRow(1) - firstRow(0) + 1) * rowBytes > kMostRunBytes)
        return false;
    std::vector<uLong> adlers(count, 1);
    std::atomic<bool> sound{true};
    runParts(count, [&](size_t run) {
        if (!sound.load(std::memory_order_relaxed))
            return;
        const Decompressor decompressor = newDecompressor();
        const std::vector<uint8_t> stream = wholeStream(runs[run], run + 1 == count);
        const size_t runRows = firstRow(run + 1) - firstRow(run);
        const size_t bytes = runRows * rowBytes;
        // A run is a few hundred kilobytes, which stay in the core's cache
        // until taken. Freed with the run, not kept by the thread: a block
        // kept above a frame's buffers would stop the heap giving them back.
        const std::unique_ptr<uint8_t[]> scratch(new uint8_t[bytes]);
        // Exactly `bytes`, or a failure; a back-reference before the run's
        // own start is refused as bad data.
        if (!decompressor ||
            libdeflate_deflate_decompress(decompressor.get(), stream.data(), stream.size(),
                                          scratch.get(), bytes, nullptr) != LIBDEFLATE_SUCCESS ||
            !takeRun(firstRow(run), runRows, scratch.get())) {
            sound = false;
            return;
        }
        adlers[run] = libdeflate_adler32(1, scratch.get(), bytes);
    });
    if (!sound)
        return false;
    uLong adler = adlers[0];
    for (size_t run = 1; run < count; ++run)
        adler = adler32_combine(adler, adlers[run],
                                z_off_t((firstRow(run + 1) - firstRow(run)) * rowBytes));
    return adler == expectedAdler;
}

} // namespace cli::image::detail
