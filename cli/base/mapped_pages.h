// Pages of a new buffer given by the kernel ahead of its first write, on a few
// threads at once. A frame buffer faulted in page by page on the one thread
// that first fills it (a vector's zero fill, a decoder) costs more than the
// work that fills it.
#ifndef LENSMIST_CLI_BASE_MAPPED_PAGES_H
#define LENSMIST_CLI_BASE_MAPPED_PAGES_H

#include <cstddef>
#include <vector>

namespace cli {

// Maps the whole pages within [data, data + bytes) for writing without
// changing a byte; a no-op for small buffers and where the kernel cannot
// (the pages then come on first use, as always).
void mapPagesAhead(void *data, size_t bytes);

// Reserves room for `count` values, its pages mapped ahead.
template <typename T> void reserveMapped(std::vector<T> &values, size_t count) {
    values.reserve(count);
    if (values.capacity() > values.size())
        mapPagesAhead(values.data() + values.size(),
                      (values.capacity() - values.size()) * sizeof(T));
}

} // namespace cli

#endif
