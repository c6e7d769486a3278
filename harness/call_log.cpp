/*
 * Counts log entries by whole leading words, so "firstItem" matches "firstItem 2" but not
 * "firstItems 2".
 */
#include "call_log.h"

namespace harness {

size_t CallLog::count(const std::string &call) const {
    size_t n = 0;
    for (const std::string &entry : entries_)
        if (entry == call ||
            (entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
             entry[call.size()] == ' '))
            ++n;
    return n;
}

} // namespace harness
