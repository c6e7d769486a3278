// The changes the preview's server pushes to its open pages, as server-sent
// events: each stream sends the state whenever it differs from what it sent
// last, a comment each second while nothing changes, and one last event when
// the preview stops. Each stream holds one of the server's threads, so there
// are at most MAX_STREAMS of them.
#ifndef LENSMIST_CLI_PREVIEW_PAGE_EVENTS_H
#define LENSMIST_CLI_PREVIEW_PAGE_EVENTS_H

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace cli::preview {

class PageEvents {
public:
    static constexpr int MAX_STREAMS = 4;

    // `stateText` gives the state as the page reads it (a JSON object); it is
    // asked on the streams' threads a few times a second.
    explicit PageEvents(std::function<std::string()> stateText);

    // Something may have changed: the streams look at once.
    void changed();
    // Answers a request for a stream: the stream, or 503 when there are
    // enough of them or the preview is stopping.
    void serve(httplib::Response &response);
    // Ends every stream with `farewell` (a JSON object) as its last event and
    // waits a little for them to have sent it; refuses new ones. A second call
    // keeps the first farewell.
    void close(const std::string &farewell);

private:
    const std::function<std::string()> stateText_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t revision_ = 0;
    int open_ = 0;
    bool closing_ = false;
    std::string farewell_;
};

} // namespace cli::preview

#endif
