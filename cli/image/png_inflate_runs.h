// The IDAT data of a PNG whose chunks each hold an even share of the rows
// deflated on its own, as the tool's own encoder writes them, inflated chunk
// by chunk on the work pool.
#ifndef LENSMIST_CLI_IMAGE_PNG_INFLATE_RUNS_H
#define LENSMIST_CLI_IMAGE_PNG_INFLATE_RUNS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli::image::detail {

struct ByteSpan {
    const uint8_t *data;
    size_t size;
};

// The zlib stream split over `pieces` (the IDAT chunks' data, in order)
// inflated into the `rows` rows of `rowBytes` (filter byte included) at
// `out`, when piece i holds rows [rows * i / n, rows * (i + 1) / n) of the n
// pieces as raw deflate blocks of their own, every piece but the last ending
// on a sync flush, and the Adler-32 of the whole matches the stream's own.
// False otherwise: `out` then holds anything, and the stream is to be
// inflated in one piece.
bool inflateIndependentRuns(const std::vector<ByteSpan> &pieces, uint8_t *out, size_t rowBytes,
                            size_t rows);

} // namespace cli::image::detail

#endif
