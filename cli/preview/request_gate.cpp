/*
 * Accepts loopback connections on one gate thread, collects each request's bytes without blocking,
 * and passes whole, checked requests to serving threads. Bytes go from readMore through examine to
 * handOver, which queues an ArrivedRequest in one of two pools; serveLoop takes it out and runs
 * the caller's callback. The gate thread alone owns the connections still arriving, while a mutex
 * guards the pools and the stopping flag. Call listen before start, since the gate polls that
 * socket and checks Host against its port. A socket has one owner at a time, and the last one
 * closes it.
 */
#include "cli/preview/request_gate.h"

#include "cli/base/tool_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace cli::preview {

namespace {

using Clock = std::chrono::steady_clock;

// What the gate makes of the bytes a connection sent so far.
struct Verdict {
    enum Kind { Incomplete, Whole, Refused } kind = Incomplete;
    size_t length = 0; // Whole: the request's bytes, head and body
    int status = 0;    // Refused
    std::string reason;
};

Verdict refused(int status, std::string reason) {
    return {Verdict::Refused, 0, status, std::move(reason)};
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lowered(std::string text) {
    for (char &c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string trimmed(const std::string &text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos)
        return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// Methods are compared exactly, so an unknown one, or "get" in lower case, counts as changing
// state and has its Origin checked.
bool changesState(const std::string &method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// Judges all the bytes so far, and is run again after each read. The size checks come before the
// search for the head's end matters, so an endless first line is refused without waiting for its
// newline. An empty Verdict means that more bytes are needed.
Verdict examine(const std::string &bytes, const GateLimits &limits, int port) {
    const size_t firstLineEnd = bytes.find('\n');
    if ((firstLineEnd == std::string::npos ? bytes.size() : firstLineEnd) > limits.requestLine)
        return refused(414, "the request line is too long");
    const size_t headEnd = bytes.find("\r\n\r\n");
    const size_t headSeen = headEnd == std::string::npos ? bytes.size() : headEnd;
    if (static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + headSeen, '\n')) >
        limits.headerLines)
        return refused(431, "the request has too many header lines");
    if (headSeen > limits.headBytes)
        return refused(431, "the request's header is too large");
    if (headEnd == std::string::npos)
        return {};

    const std::string method = bytes.substr(0, bytes.find(' '));
    std::string host, origin;
    int hosts = 0, lengths = 0;
    size_t bodyLength = 0;
    // Starts after the request line and ends with the last header line, whose CRLF is the first
    // half of the blank-line mark at headEnd. With no header lines, at begins at headEnd + 2, the
    // loop does not run, and the missing Host is refused below.
    for (size_t at = firstLineEnd + 1; at < headEnd + 2;) {
        const size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return refused(400, "malformed header line");
        const std::string name = lowered(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (name == "host") {
            host = value;
            ++hosts;
        } else if (name == "origin") {
            origin = value;
        } else if (name == "transfer-encoding") {
            // The request's end is worked out from Content-Length alone, so a body framed in
            // another way could not be measured.
            return refused(411, "a request body is taken with a Content-Length only");
        } else if (name == "range") {
            return refused(416, "ranges are not served");
        } else if (name == "content-length") {
            ++lengths;
            // Digits only, and at most twelve of them, so stoull can neither meet a sign nor
            // overflow.
            if (value.empty() || value.size() > 12 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return refused(400, "malformed Content-Length");
            bodyLength = std::stoull(value);
        }
    }
    const std::string portText = ":" + std::to_string(port);
    if (hosts != 1 || (host != "127.0.0.1" + portText && lowered(host) != "localhost" + portText))
        return refused(421, "the preview answers for 127.0.0.1" + portText + " and localhost" +
                                portText + " only");
    if (changesState(method) && !origin.empty() && origin != "http://" + host)
        return refused(403, "a request from another site's page is refused");
    if (lengths > 1)
        return refused(400, "more than one Content-Length");
    if (bodyLength > limits.bodyBytes)
        return refused(413, "the request body is too large");
    // The body was held to its limit above, so the sum stays small. A head ending at 200 with a
    // Content-Length of 10 gives 200 + 4 + 10 = 214 bytes.
    const size_t length = headEnd + 4 + bodyLength;
    if (bytes.size() < length)
        return {};
    return {Verdict::Whole, length, 0, ""};
}

const char *statusText(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    // handOver's 503 lands here; a new status needs its own case or it gets this text.
    default:
        return "Service Unavailable";
    }
}

// A short answer that fits the socket's buffer, sent without waiting, then the
// connection closed.
void refuse(int socket, int status, const std::string &reason) {
    std::string body = "{\"error\":\"" + reason + "\"}";
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    // This can run on the gate thread, where waiting for one slow reader would hold up every
    // connection. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
    static_cast<void>(::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

// The deadline is set once, on accepting; bytes that trickle in do not extend it.
struct Arriving {
    int socket;
    Clock::time_point deadline;
    std::string bytes;
};

// The method and the path (without its query) of a whole request.
void requestLine(const std::string &bytes, std::string &method, std::string &path) {
    const size_t space = bytes.find(' ');
    method = bytes.substr(0, space);
    if (space == std::string::npos)
        return;
    // "GET /a?b=1 HTTP/1.1" gives "GET" and "/a". Without a space, the whole text becomes the
    // method and path is left as it was.
    const size_t end = bytes.find_first_of(" ?\r\n", space + 1);
    path = bytes.substr(space + 1, end == std::string::npos ? end : end - space - 1);
}

// Requests waiting for one kind of serving thread, and how many of those
// threads serve one now.
struct ServingPool {
    std::deque<std::unique_ptr<ArrivedRequest>> queue;
    std::condition_variable ready;
    // Raised under the same lock that takes a request off the queue, so busy plus the queue's size
    // does not dip as a request moves to its thread.
    size_t busy = 0;
};

} // namespace

// Takes ownership of the socket, and keeps a reference to closing, which must outlive this object.
// The clock starts here, when the request is queued, so for an ordinary answer the time spent
// waiting for a thread counts against its deadline.
ArrivedRequest::ArrivedRequest(int socket, std::string bytes, std::chrono::milliseconds writeBase,
                               const std::atomic<bool> &closing, bool stream)
    : socket_(socket), bytes_(std::move(bytes)), writeBase_(writeBase), started_(Clock::now()),
      closing_(closing), stream_(stream) {}

ArrivedRequest::~ArrivedRequest() {
    ::shutdown(socket_, SHUT_WR);
    ::close(socket_);
}

Clock::time_point ArrivedRequest::deadline() const {
    // A shift by 26 counts whole 64 MiB blocks: with a base of 10 s and 200 MiB sent, the limit is
    // 13 s after the start.
    return started_ + writeBase_ + std::chrono::seconds(sent_ >> 26);
}

// A stream's writes each get the whole deadline: a reader that stops
// reading still loses it once the socket's buffer is full.
void ArrivedRequest::beginWrite() {
    if (!stream_)
        return;
    started_ = Clock::now();
    sent_ = 0;
}

bool ArrivedRequest::writable() {
    beginWrite();
    return waitWritable();
}

// Once this fails, stopped_ stays set and later sends fail at once, so an answer broken off midway
// is not resumed with a gap.
bool ArrivedRequest::waitWritable() {
    while (!stopped_ && !closing_.load()) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now())
                .count();
        if (left <= 0)
            break;
        pollfd p{socket_, POLLOUT, 0};
        // Waits at most 100 ms at a time, so that a stopping server is noticed soon even if the
        // peer reads nothing.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, 100LL)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP)) != 0)
            break;
        if (ready > 0)
            return true;
    }
    stopped_ = true;
    return false;
}

// Tries the socket first and waits only when its buffer is full, so the deadline and the closing
// flag are looked at only then. False may follow a partly sent block.
bool ArrivedRequest::send(const char *data, size_t size) {
    if (stopped_)
        return false;
    beginWrite();
    while (size > 0) {
        const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
            sent_ += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            stopped_ = true;
            return false;
        }
        if (!waitWritable())
            return false;
    }
    return true;
}

// State shared by the gate thread, the serving threads and the owner. The limits, callbacks,
// listener and port are set before start and only read afterwards. closing cuts off answers in
// progress, while stopping, guarded by the mutex, makes the serving threads leave.
struct RequestGate::Impl {
    GateLimits limits;
    Serve serve;
    IsStream isStream;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::thread gate;
    std::vector<std::thread> servers;

    std::mutex mutex;
    ServingPool requests; // servingThreads of them, `waiting` requests queued
    ServingPool streams;  // one thread per stream; none queued beyond them
    bool stopping = false;
    std::atomic<bool> closing{false};

    void handOver(int socket, std::string bytes) {
        std::string method, path;
        requestLine(bytes, method, path);
        // Asked before the lock is taken, so the caller's code does not run while the mutex is
        // held.
        const bool stream = isStream && isStream(method, path);
        std::unique_lock<std::mutex> lock(mutex);
        ServingPool &pool = stream ? streams : requests;
        // A stream may hold its thread for long, so running ones count too: with a limit of 4,
        // three busy and one queued is full. Ordinary requests are limited by the queue alone,
        // beyond those being served.
        const bool full = stream ? pool.busy + pool.queue.size() >= limits.streams
                                 : pool.queue.size() >= limits.waiting;
        if (full) {
            // Refusing makes system calls, which need not keep the serving threads from the mutex.
            lock.unlock();
            refuse(socket, 503,
                   stream ? "enough pages hold a stream already; ask for the state instead"
                          : "the preview is busy; try again");
            return;
        }
        pool.queue.push_back(std::make_unique<ArrivedRequest>(
            socket, std::move(bytes), limits.writeDeadline, closing, stream));
        pool.ready.notify_one();
    }

    // Each serving thread runs this for its pool until stopping is set and the queue is empty. The
    // callback runs outside the lock, and an exception is caught because one leaving the thread's
    // function would end the process.
    void serveLoop(ServingPool &pool) {
        for (;;) {
            std::unique_ptr<ArrivedRequest> request;
            {
                std::unique_lock<std::mutex> lock(mutex);
                pool.ready.wait(lock, [&] { return stopping || !pool.queue.empty(); });
                if (pool.queue.empty())
                    return;
                request = std::move(pool.queue.front());
                pool.queue.pop_front();
                ++pool.busy;
            }
            try {
                serve(*request);
            } catch (...) {
                // The connection closes; the server goes on.
            }
            // Closes the connection before busy drops, so a stream's place is free only once its
            // socket is gone.
            request.reset();
            std::lock_guard<std::mutex> lock(mutex);
            --pool.busy;
        }
    }

    void acceptAll(std::deque<Arriving> &arriving) {
        for (;;) {
            // The listener does not block, so this loop ends when no connection is pending. The
            // new socket is non-blocking too, which readMore relies on.
            const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0)
                return;
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // New connections join at the back and gateLoop keeps their order, so the front is the
            // oldest.
            if (arriving.size() >= limits.arriving) {
                refuse(arriving.front().socket, 408, "the request did not arrive in time");
                arriving.pop_front();
            }
            arriving.push_back({socket, Clock::now() + limits.requestDeadline, {}});
        }
    }

    // False when the connection is done with: handed over, refused or gone.
    bool readMore(Arriving &connection) {
        const size_t most = limits.headBytes + 4 + limits.bodyBytes;
        char chunk[4096];
        for (;;) {
            // With the default limits, most is 32772; once 32768 bytes are held, room is 5. It
            // cannot reach 0, which would make recv return 0 and look like a closed peer.
            const size_t room = std::min(sizeof chunk, most + 1 - connection.bytes.size());
            const ssize_t got = ::recv(connection.socket, chunk, room, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            // The peer closed or failed before its request was whole, so there is nothing to
            // answer.
            if (got <= 0) {
                ::close(connection.socket);
                return false;
            }
            connection.bytes.append(chunk, static_cast<size_t>(got));
            const Verdict verdict = examine(connection.bytes, limits, port);
            if (verdict.kind == Verdict::Refused) {
                refuse(connection.socket, verdict.status, verdict.reason);
                return false;
            }
            if (verdict.kind == Verdict::Whole) {
                // Drops whatever the client sent beyond this request.
                connection.bytes.resize(verdict.length);
                handOver(connection.socket, std::move(connection.bytes));
                return false;
            }
            if (connection.bytes.size() > most) {
                refuse(connection.socket, 431, "the request is too large");
                return false;
            }
        }
    }

    void gateLoop() {
        std::deque<Arriving> arriving;
        std::vector<pollfd> polled;
        for (;;) {
            // Slot 0 is the wake pipe, slot 1 the listener, and arriving[i] sits in slot i + 2.
            // The list is rebuilt each round because connections come and go.
            polled.assign({{wake[0], POLLIN, 0}, {listener, POLLIN, 0}});
            auto soonest = Clock::time_point::max();
            for (const Arriving &connection : arriving) {
                polled.push_back({connection.socket, POLLIN, 0});
                soonest = std::min(soonest, connection.deadline);
            }
            // Waits without limit when nothing is arriving. Otherwise the added 1 ms makes up for
            // the cast's rounding down: with 0.4 ms left, a timeout of 0 would spin until the
            // deadline.
            int timeout = -1;
            if (soonest != Clock::time_point::max())
                timeout = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now())
                               .count() +
                           1));
            if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
                break;
            if (polled[0].revents != 0)
                break;
            std::deque<Arriving> kept;
            const auto now = Clock::now();
            for (size_t i = 0; i < arriving.size(); ++i) {
                Arriving &connection = arriving[i];
                if (polled[i + 2].revents != 0 && !readMore(connection))
                    continue;
                if (now >= connection.deadline) {
                    refuse(connection.socket, 408, "the request did not arrive in time");
                    continue;
                }
                kept.push_back(std::move(connection));
            }
            arriving = std::move(kept);
            // Accepting comes last because it changes arriving, whose positions must match polled
            // in the loop above.
            if (polled[1].revents != 0)
                acceptAll(arriving);
        }
        for (const Arriving &connection : arriving)
            ::close(connection.socket);
    }
};

RequestGate::RequestGate(GateLimits limits, Serve serve, IsStream isStream)
    : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->serve = std::move(serve);
    impl_->isStream = std::move(isStream);
}

// stop leaves the listener open and does nothing if the gate never started, so the socket is
// closed here in either case.
RequestGate::~RequestGate() {
    stop();
    if (impl_->listener >= 0)
        ::close(impl_->listener);
}

int RequestGate::listen(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw ToolError(EXIT_FAILURE_OTHER,
                        std::string("no socket for the preview: ") + std::strerror(errno));
    // Another run's connections in TIME_WAIT do not hold the port; a socket
    // listening on it does (no SO_REUSEPORT).
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The cast keeps 16 bits, so the caller must pass 0 to 65535.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(listener);
        if (error == EADDRINUSE)
            throw ToolError(EXIT_USAGE, port == 0 ? "no free port on 127.0.0.1 for the preview"
                                                  : "port " + std::to_string(port) + " is in use");
        throw ToolError(EXIT_USAGE, "cannot listen on 127.0.0.1 port " + std::to_string(port) +
                                        ": " + std::strerror(error));
    }
    // Reads back the port in use, since for port 0 the system has only now picked it.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    impl_->listener = listener;
    impl_->port = ntohs(address.sin_port);
    return impl_->port;
}

// Needs a successful listen first. With an IsStream callback and the default limits this makes 8 +
// 4 serving threads and the gate thread. The gate starts last, and stop uses it to tell whether
// there is anything to end.
void RequestGate::start() {
    if (::pipe2(impl_->wake, O_CLOEXEC) != 0)
        throw ToolError(EXIT_FAILURE_OTHER, "the preview's server did not start");
    for (size_t i = 0; i < impl_->limits.servingThreads; ++i)
        impl_->servers.emplace_back([this] { impl_->serveLoop(impl_->requests); });
    if (impl_->isStream)
        for (size_t i = 0; i < impl_->limits.streams; ++i)
            impl_->servers.emplace_back([this] { impl_->serveLoop(impl_->streams); });
    impl_->gate = std::thread([this] { impl_->gateLoop(); });
}

// The order matters: closing ends writes in progress, the byte in the pipe wakes the gate's poll,
// and joining the gate ensures nothing more is queued before the queues are cleared. A second call
// returns at once. It must not run on a serving thread, which would join itself, and neither flag
// is set back, so a stopped gate cannot be started again.
void RequestGate::stop() {
    if (!impl_->gate.joinable())
        return;
    impl_->closing = true;
    const char stop = 1;
    static_cast<void>(::write(impl_->wake[1], &stop, 1));
    impl_->gate.join();
    {
        // Setting stopping under the lock keeps a thread that has just found its queue empty from
        // missing the wake-up. Clearing the queues destroys the waiting requests, which closes
        // their connections unanswered.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        impl_->requests.queue.clear();
        impl_->streams.queue.clear();
    }
    impl_->requests.ready.notify_all();
    impl_->streams.ready.notify_all();
    for (std::thread &server : impl_->servers)
        server.join();
    impl_->servers.clear();
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
}

} // namespace cli::preview
