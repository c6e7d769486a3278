#ifndef LENSMIST_HARNESS_CALL_LOG_H
#define LENSMIST_HARNESS_CALL_LOG_H

#include <cstddef>
#include <string>
#include <vector>

namespace harness {

// The host calls a module made, in order, as short readable lines such as
// "lookup LW Item Info" or "firstItem 2". The per-sample frame calls are only
// counted (see FrameBuffers), never logged.
class CallLog {
public:
    void record(std::string call) { entries_.push_back(std::move(call)); }
    void clear() { entries_.clear(); }
    const std::vector<std::string> &entries() const { return entries_; }

    // Number of entries that are exactly `call`, or that start with `call` + " ".
    size_t count(const std::string &call) const;

private:
    std::vector<std::string> entries_;
};

} // namespace harness

#endif
