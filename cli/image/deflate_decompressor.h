// A libdeflate decompressor that frees itself; each thread needs its own.
#ifndef LENSMIST_CLI_IMAGE_DEFLATE_DECOMPRESSOR_H
#define LENSMIST_CLI_IMAGE_DEFLATE_DECOMPRESSOR_H

#include <libdeflate.h>

#include <memory>

namespace cli::image::detail {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

// Null when out of memory.
inline Decompressor newDecompressor() {
    return Decompressor(libdeflate_alloc_decompressor());
}

} // namespace cli::image::detail

#endif
