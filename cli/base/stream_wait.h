// Spans in which a thread may wait without end on a FIFO, a pipe or a device
// (opening one without a peer, reading one that a writer holds open, writing
// one that nobody reads), so that a signal that asks the tool to stop can end
// it at once instead of waiting for the thread to come back.
#ifndef LENSMIST_CLI_BASE_STREAM_WAIT_H
#define LENSMIST_CLI_BASE_STREAM_WAIT_H

#include <string>

namespace cli {

class StreamWait {
public:
    // Marks the span for what is not a regular file (or not there yet).
    explicit StreamWait(const std::string &path);
    // The same for an open descriptor.
    explicit StreamWait(int fd);
    ~StreamWait();
    StreamWait(const StreamWait &) = delete;
    StreamWait &operator=(const StreamWait &) = delete;

private:
    bool marked_ = false;
};

// Whether some thread is in such a span now; safe in a signal handler.
bool waitingOnStream();

// Called as each span begins, to end the tool if it was asked to stop already.
void setStreamWaitCheck(void (*check)());

} // namespace cli

#endif
