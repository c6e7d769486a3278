// The preview's listening socket and what stands before the HTTP server: each
// request is read whole, within a deadline and size limits, and its Host and
// Origin checked, before a serving thread takes it. Connections still sending
// their request and requests waiting to be served are both bounded in number.
#ifndef LENSMIST_CLI_PREVIEW_REQUEST_GATE_H
#define LENSMIST_CLI_PREVIEW_REQUEST_GATE_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace cli::preview {

struct GateLimits {
    size_t requestLine = 8 * 1024; // the method, the target and the version
    size_t headBytes = 16 * 1024;  // the request line and every header line
    size_t headerLines = 64;
    size_t bodyBytes = 16 * 1024; // by Content-Length; no other transfer coding is taken
    size_t arriving = 32;         // connections still sending; the oldest gives way
    size_t waiting = 32;          // whole requests no serving thread has taken yet
    size_t servingThreads = 8;
    size_t streams = 4; // long-lived answers at once, beside the serving threads
    std::chrono::milliseconds requestDeadline{10000}; // from the connection to its last byte
    std::chrono::milliseconds writeDeadline{10000};   // for an answer, plus 1 s per 64 MiB;
                                                      // a stream's: for each of its writes
};

// One request as it arrived, and a way to answer on its connection.
class ArrivedRequest {
public:
    // `closing`: set when the server stops, which ends the answer too.
    // `stream`: the deadline applies to each write rather than to the answer.
    ArrivedRequest(int socket, std::string bytes, std::chrono::milliseconds writeDeadline,
                   const std::atomic<bool> &closing, bool stream = false);
    ~ArrivedRequest();
    ArrivedRequest(const ArrivedRequest &) = delete;
    ArrivedRequest &operator=(const ArrivedRequest &) = delete;

    const std::string &bytes() const { return bytes_; }
    int socket() const { return socket_; }
    // Waits until `size` more bytes may be sent and sends them; false when the
    // peer is gone or the answer's deadline passed.
    bool send(const char *data, size_t size);
    bool writable();

private:
    int socket_;
    std::string bytes_;
    std::chrono::milliseconds writeBase_;
    std::chrono::steady_clock::time_point started_;
    size_t sent_ = 0;
    bool stopped_ = false;
    const std::atomic<bool> &closing_;
    const bool stream_;

    std::chrono::steady_clock::time_point deadline() const;
    void beginWrite();
    bool waitWritable();
};

class RequestGate {
public:
    using Serve = std::function<void(ArrivedRequest &request)>;
    // Whether a request (its method and path) gets a long-lived answer.
    using IsStream = std::function<bool(const std::string &method, const std::string &path)>;

    RequestGate(GateLimits limits, Serve serve, IsStream isStream = {});
    ~RequestGate();
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    // Listens on 127.0.0.1 (port 0: one the system picks) and returns the
    // port; ToolError (usage) when it cannot, "port P is in use" when another
    // socket holds it.
    int listen(int port);
    void start();
    // Stops taking connections, closes those still arriving, ends the answers
    // still being written and waits for the requests being served.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cli::preview

#endif
