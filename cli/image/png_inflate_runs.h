// The IDAT data of a PNG whose chunks each hold an even share of the rows
// deflated on its own, as the tool's own encoder writes them, inflated chunk
// by chunk on the work pool.
#ifndef LENSMIST_CLI_IMAGE_PNG_INFLATE_RUNS_H
#define LENSMIST_CLI_IMAGE_PNG_INFLATE_RUNS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cli::image::detail {

struct ByteSpan {
    const uint8_t *data;
    size_t size;
};

// The rows of one run, filter bytes included, as inflated; true if taken.
using TakeRun = std::function<bool(size_t firstRow, size_t rowCount, const uint8_t *rows)>;

// The zlib stream split over `pieces` (the IDAT chunks' data, in order),
// when piece i holds rows [rows * i / n, rows * (i + 1) / n) of the n pieces
// as raw deflate blocks of their own, every piece but the last ending on a
// sync flush: each piece inflated on the work pool into a scratch of its own
// rows of `rowBytes` (filter byte included), handed to `takeRun` on the same
// thread while they are in the core's cache, and the Adler-32 of the whole
// checked against the stream's own. False when the stream is not laid out so,
// a piece does not inflate to its rows, `takeRun` refuses one or the checksum
// differs: what `takeRun` was given is then to be thrown away, and the stream
// inflated in one piece.
bool inflateIndependentRuns(const std::vector<ByteSpan> &pieces, size_t rowBytes, size_t rows,
                            const TakeRun &takeRun);

} // namespace cli::image::detail

#endif
