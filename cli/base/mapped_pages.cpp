#include "cli/base/mapped_pages.h"

#include "cli/base/work_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cli {

namespace {

// Below this a buffer's faults cost less than handing out the work.
constexpr size_t SMALLEST_BUFFER = size_t(4) << 20;
// The kernel maps one range on a few threads faster than on one, and not
// faster on more than four.
constexpr size_t BYTES_PER_PART = size_t(8) << 20;
constexpr size_t MOST_PARTS = 4;

} // namespace

void mapPagesAhead(void *data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (data == nullptr || bytes < SMALLEST_BUFFER)
        return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
    if (end <= begin)
        return;
    const size_t pages = (end - begin) / page;
    // Memory the process used before (a sequence's next frame) is mapped already.
    std::vector<unsigned char> resident(pages);
    if (::mincore(reinterpret_cast<void *>(begin), end - begin, resident.data()) == 0 &&
        std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }))
        return;
    const size_t parts = std::min(MOST_PARTS, std::max<size_t>(1, (end - begin) / BYTES_PER_PART));
    runParts(parts, [&](size_t part) {
        const uintptr_t first = begin + pages * part / parts * page;
        const uintptr_t last = begin + pages * (part + 1) / parts * page;
        // A kernel without the request (before Linux 5.14) says EINVAL: the
        // pages then come on first write.
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
    });
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

} // namespace cli
