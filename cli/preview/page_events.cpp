/*
 * Streams the preview's state to open pages as server-sent events. serve() only sets up a stream;
 * the HTTP library then calls its provider again and again, and each call waits briefly for
 * changed() or close() and sends what is new. mutex_ guards the counters and the farewell, and is
 * released before the state is asked for or written, so a slow page does not hold up the others.
 */
#include "cli/preview/page_events.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <utility>

namespace cli::preview {

namespace {

constexpr auto CHECK_EVERY = std::chrono::milliseconds(200);
constexpr auto KEEPALIVE = std::chrono::seconds(1);
constexpr auto FAREWELL_WAIT = std::chrono::milliseconds(1500);

} // namespace

PageEvents::PageEvents(std::function<std::string()> stateText) : stateText_(std::move(stateText)) {}

void PageEvents::changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++revision_;
    changed_.notify_all();
}

void PageEvents::serve(httplib::Response &response) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked and counted under one lock, so that two requests at once cannot both take the
        // last place.
        if (closing_ || open_ >= MAX_STREAMS) {
            response.status = 503;
            response.set_content(
                nlohmann::json{{"error", closing_ ? "the preview is stopping"
                                                  : "enough pages get pushed changes already"}}
                    .dump(),
                "application/json");
            return;
        }
        ++open_;
    }
    struct Stream {
        std::string sent;
        // Differs from revision_ at the start, so the first call sends the state without waiting.
        uint64_t revision = UINT64_MAX;
        std::chrono::steady_clock::time_point wrote = std::chrono::steady_clock::now();
    };
    // The provider runs after serve() has returned, so it shares ownership of the stream's record.
    auto stream = std::make_shared<Stream>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink &sink) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, CHECK_EVERY,
                              [&] { return closing_ || revision_ != stream->revision; });
            if (closing_) {
                const std::string last = "event: stopped\ndata: " + farewell_ + "\n\n";
                lock.unlock();
                sink.write(last.data(), last.size());
                sink.done();
                return true;
            }
            // Noted before the state is read: a change that comes in between makes the next call
            // look again.
            stream->revision = revision_;
            lock.unlock();
            // The state is compared, not only the changes counted: the module
            // changes it too (a render's progress, a panel that opens again).
            std::string now = stateText_();
            std::string text;
            if (now != stream->sent) {
                text = "event: state\ndata: " + now + "\n\n";
                stream->sent = std::move(now);
            } else if (std::chrono::steady_clock::now() - stream->wrote >= KEEPALIVE) {
                text = ": alive\n\n";
            }
            if (text.empty())
                return sink.is_writable();
            stream->wrote = std::chrono::steady_clock::now();
            return sink.write(text.data(), text.size());
        },
        [this](bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Gives back the place taken in serve() and wakes close(), which waits for the count
            // to reach 0.
            --open_;
            changed_.notify_all();
        });
}

void PageEvents::close(const std::string &farewell) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!closing_)
        farewell_ = farewell;
    closing_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, FAREWELL_WAIT, [&] { return open_ == 0; });
}

} // namespace cli::preview
