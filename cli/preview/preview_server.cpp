/*
 * Answers the preview page's requests from one PreviewSession over HTTP. RequestGate takes the
 * connections and reads the requests, GatedServer lets httplib route and answer them through an
 * ArrivedStream, and a pre-routing check refuses whatever lacks the token. Handlers read the
 * request, ask the session to act, and answer with the state as JSON or with raw pixels; changed()
 * wakes the event streams. A BadRequest becomes 400, other exceptions 500, and a refusal by the
 * session 409. The calls go in the order constructor, bind(), start(), stop(), and the destructor
 * makes the last one too.
 */
#include "cli/preview/preview_server.h"

#include "cli/preview/frame_view.h"

#include "cli/image/image_io.h"
#include "cli/base/tool_error.h"
#include "cli/plan/focus_area_value.h"
#include "cli/preview/page_events.h"
#include "cli/preview/preview_assets.h"
#include "cli/preview/request_gate.h"
#include "cli/preview/stale_address_page.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace cli::preview {

namespace {

using nlohmann::json;

constexpr char TOKEN_HEADER[] = "X-Lensmist-Token";
constexpr char TOKEN_PLACEHOLDER[] = "__TOKEN__";
constexpr char EVENTS_PATH[] = "/api/events";
// The longest a progress request is held open waiting for a change.
constexpr int LONG_POLL_MS = 10000;
// Upper bound of one write to the connection, 1 MiB. A 1920 x 1080 RGBA frame has 8,294,400 bytes
// and so goes out in at least eight writes after its header.
constexpr size_t PIXELS_PER_WRITE = 1 << 20;
constexpr char FOCUS_AREA_LABEL[] = "Depth of focus area";
constexpr char RENDER_BUSY[] =
    "Rendering: the options panel is closed until the render ends (Cancel render stops it)";
constexpr char SAVE_BUSY[] =
    "Saving the settings: the options panel is closed until they are written";

// A request the server refuses with 400, its text for the page.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Compares the token without stopping at the first difference: the differing bits of all bytes are
// gathered in one value, so the time taken does not tell how many leading characters were right.
// Only a wrong length returns early.
bool sameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// Chosen by the end of the name. Every answer carries nosniff, so the browser does not guess: a
// script or style sheet sent as application/octet-stream would not be used, and a new kind of
// asset needs its own case here.
const char *contentTypeOf(const std::string &name) {
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0)
        return "text/html; charset=utf-8";
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".js") == 0)
        return "text/javascript; charset=utf-8";
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".css") == 0)
        return "text/css; charset=utf-8";
    return "application/octet-stream";
}

json bodyObject(const httplib::Request &request) {
    // With exceptions turned off, malformed text gives a discarded value instead of a json
    // exception, which would have reached the page as 500 rather than 400.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw BadRequest("the request body is not a JSON object");
    return body;
}

// Takes JSON integers and fractions alike. A missing field and one of another type get the same
// 400.
double numberField(const json &body, const char *name) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_number())
        throw BadRequest(std::string("the request needs the number \"") + name + "\"");
    return found->get<double>();
}

int intField(const json &body, const char *name) {
    const double value = numberField(body, name);
    // The range is tested before the cast, since casting a double outside int's range is
    // undefined. A double holds every 32-bit integer exactly, so nothing is lost on the way: 3 and
    // 3.0 give 3, while 3.5 and 3000000000 are refused.
    if (value != std::floor(value) || value < INT32_MIN || value > INT32_MAX)
        throw BadRequest(std::string("\"") + name + "\" must be a whole number");
    return static_cast<int>(value);
}

// Only a missing field takes the fallback; a field of another type, such as 1 or "true", is
// refused.
bool boolField(const json &body, const char *name, bool fallback) {
    const auto found = body.find(name);
    if (found == body.end())
        return fallback;
    if (!found->is_boolean())
        throw BadRequest(std::string("\"") + name + "\" must be true or false");
    return found->get<bool>();
}

// A depth the page can show: JSON has no infinities or NaN.
json depthJson(double depth) {
    if (std::isnan(depth))
        return "NaN";
    // The largest finite double counts as infinite too, so the page gets a number only for depths
    // below DBL_MAX in size. -DBL_MAX becomes "-inf".
    if (std::isinf(depth) || std::fabs(depth) >= DBL_MAX)
        return depth < 0 ? "-inf" : "inf";
    return depth;
}

// The one form in which a job reaches the page: in the state, and as the answer to cancel,
// progress and save. A progress request hands serial, permille and state back, so their names must
// match what that route reads.
json jobJson(const JobStatus &job) {
    return {{"state", jobStateName(job.state)}, {"serial", job.serial},
            {"permille", job.permille},         {"secondsLeft", job.secondsLeft},
            {"message", job.message},           {"path", job.path}};
}

// Joins the arguments into one line that can be pasted into a POSIX shell. An argument made only
// of the listed characters stays bare; others are put in single quotes, and so is an empty one,
// which would vanish otherwise. A quote inside closes the quoting, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string commandText(const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &arg : args) {
        const bool plain =
            !arg.empty() &&
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789-_./=+,:") == std::string::npos;
        if (!text.empty())
            text += ' ';
        if (plain) {
            text += arg;
            continue;
        }
        text += '\'';
        for (char c : arg)
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}

// Bytes that are not valid UTF-8, as a file name may hold, are replaced in the output; by default
// dump() would throw on them and the whole answer would be lost.
void sendJson(httplib::Response &response, const json &value) {
    response.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace),
                         "application/json");
}

// Every refusal made through here has the form {"error": text}, whatever its status.
void sendError(httplib::Response &response, int status, const std::string &message) {
    response.status = status;
    sendJson(response, {{"error", message}});
}

// Pixels as the page draws them: width and height as two little-endian 32-bit
// words, then the RGBA bytes, sent from the image itself.
void sendPixels(httplib::Response &response, std::shared_ptr<const cli::image::RgbaImage> image,
                double milliseconds) {
    // The provider below runs after this function has returned, so it must own what it sends: the
    // header is shared for that reason, and the captured image pointer keeps the pixels alive
    // until the answer is over.
    auto header = std::make_shared<std::array<char, 8>>();
    const uint32_t size[2] = {static_cast<uint32_t>(image->width),
                              static_cast<uint32_t>(image->height)};
    // Shifting gives little-endian bytes on any host. A width of 1920, 0x780, is sent as 80 07 00
    // 00.
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            (*header)[i * 4 + b] = static_cast<char>((size[i] >> (8 * b)) & 0xFF);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", milliseconds);
    response.set_header("X-Render-Milliseconds", ms);
    const size_t total = header->size() + image->pixels.size();
    response.set_content_provider(
        total, "application/octet-stream",
        [image, header](size_t offset, size_t length, httplib::DataSink &sink) {
            // Offsets count through header and pixels as one body. Bytes 0 to 7 come from the
            // header, and one call never crosses into the pixels; the library calls again with the
            // advanced offset, so offset 8 is pixel byte 0.
            if (offset < header->size()) {
                const size_t part = std::min(length, header->size() - offset);
                return sink.write(header->data() + offset, part);
            }
            const size_t at = offset - header->size();
            const size_t part =
                std::min(length, std::min<size_t>(image->pixels.size() - at, PIXELS_PER_WRITE));
            return sink.write(reinterpret_cast<const char *>(image->pixels.data()) + at, part);
        });
}

// The request as the gate read it, and its connection for the answer.
class ArrivedStream : public httplib::Stream {
public:
    // Keeps only a reference: the request must outlive the stream, as it does in
    // GatedServer::serve().
    explicit ArrivedStream(ArrivedRequest &request) : request_(request) {}

    bool is_readable() const override { return at_ < request_.bytes().size(); }
    bool is_writable() const override { return request_.writable(); }
    // Copies the next unread bytes and returns 0 once all are taken, which the library reads as
    // the end of input. at_ never passes the size, so the subtraction cannot wrap.
    ssize_t read(char *ptr, size_t size) override {
        const size_t part = std::min(size, request_.bytes().size() - at_);
        std::memcpy(ptr, request_.bytes().data() + at_, part);
        at_ += part;
        return static_cast<ssize_t>(part);
    }
    // There are no partial writes to report: send() either took everything, or the library is told
    // that the write failed.
    ssize_t write(const char *ptr, size_t size) override {
        return request_.send(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return request_.socket(); }

private:
    ArrivedRequest &request_;
    size_t at_ = 0;
};

// The library's routing and answers, for requests the gate has read. The
// library streams an answer only while it counts itself running, so its own
// loop runs idle on a pipe that never becomes readable, and accepts nothing.
class GatedServer : public httplib::Server {
public:
    // The idle interval makes the library's loop wait until its socket is readable, for 200,000
    // microseconds (0.2 s) at a time, before it tries to accept. On the silent pipe that wait just
    // times out again and again. The task queue replaces the library's thread pool, which would
    // have nothing to do.
    GatedServer() {
        new_task_queue = [] { return new NoTasks; };
        set_idle_interval(0, 200000);
    }
    // The thread must be joined before loop_ is destroyed; destroying a joinable std::thread ends
    // the process.
    ~GatedServer() override { end(); }

    void begin() {
        if (::pipe2(idle_, O_CLOEXEC) != 0)
            throw ToolError(EXIT_FAILURE_OTHER, "the preview's server did not start");
        // From here the base class owns the read end and closes it in stop(); the write end stays
        // with this class.
        svr_sock_ = idle_[0];
        loop_ = std::thread([this] { listen_after_bind(); });
        // The loop starts on another thread, and an answer cannot be streamed before the library
        // counts itself running, so begin() returns only when it does.
        while (!is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Does nothing when begin() never started the loop or end() has already run, so both
    // PreviewServer::stop() and the destructor may call it.
    void end() {
        if (!loop_.joinable())
            return;
        stop(); // closes idle_[0]
        // The write end is closed only after the join. A pipe without a writer counts as readable,
        // and a loop still running would then try to accept on it.
        loop_.join();
        ::close(idle_[1]);
    }
    void serve(ArrivedRequest &request) {
        ArrivedStream stream(request);
        bool closed = true;
        // The first true asks the library to treat the connection as closing after this answer, so
        // each connection carries one request. The call returns when the answer has been written,
        // and the stream lives just as long.
        process_request(stream, true, closed, nullptr);
    }

private:
    // Runs a task at once on the calling thread, so there are no workers to stop in shutdown().
    struct NoTasks : httplib::TaskQueue {
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override {}
    };
    int idle_[2] = {-1, -1};
    std::thread loop_;
};

} // namespace

// Gives 16 random bytes as 32 lowercase hex digits; the byte 0xA7 becomes "a7". Such text needs no
// escaping in an address or in the page's HTML.
std::string randomToken() {
    unsigned char bytes[16];
    size_t filled = 0;
    // getrandom() may be interrupted by a signal or give fewer bytes than asked, so the loop goes
    // on until all 16 are filled.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(EXIT_FAILURE_OTHER, "no random source for the preview's token");
        }
        filled += static_cast<size_t>(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// The order of the members matters: they are destroyed in reverse, so the event streams and the
// gate, whose callbacks use the server and this object, go before the server. The session is only
// referenced and must outlive the whole.
struct PreviewServer::Impl {
    PreviewSession &session;
    std::string token;
    GatedServer server;
    RequestGate gate;
    int port = 0;
    // The number of saves under way. It is a count, so that overlapping saves do not clear each
    // other's mark, and atomic, because requests are answered on several threads.
    std::atomic<int> saving{0};

    PageEvents events{
        [this] { return state().dump(-1, ' ', false, json::error_handler_t::replace); }};

    // The gate hands each request it has read to the server, and asks the last function whether a
    // request is an event stream. Only a GET of exactly EVENTS_PATH is, so moving that route means
    // moving the constant both places use.
    Impl(PreviewSession &s, std::string t)
        : session(s), token(std::move(t)),
          gate(
              gateLimits(), [this](ArrivedRequest &request) { server.serve(request); },
              [](const std::string &method, const std::string &path) {
                  return method == "GET" && path == EVENTS_PATH;
              }) {}

    // The page's event streams are served beside the other requests, one
    // thread each, so that they never take the others' threads.
    static GateLimits gateLimits() {
        GateLimits limits;
        limits.streams = PageEvents::MAX_STREAMS;
        return limits;
    }

    // The header decides alone when it is present: a wrong one is refused even if the address
    // carries the right token. The query parameter serves plain links and the printed address,
    // which cannot set headers.
    bool authorised(const httplib::Request &request) const {
        if (request.has_header(TOKEN_HEADER))
            return sameText(request.get_header_value(TOKEN_HEADER), token);
        return request.has_param("token") && sameText(request.get_param_value("token"), token);
    }

    // Gathers everything the page shows. It answers /api/state and successful changes, and feeds
    // the event streams, so all of them have the same form. The settings are read once and passed
    // on, so the live report, the command, the refusal and the legend describe the same values
    // even if another request changes the panel meanwhile.
    json state() {
        const PanelView view = session.panelUser().view();
        const PanelSettings s = session.current();
        const LiveReport live = session.liveReport(s);
        const json render = jobJson(session.renderStatus());
        const std::string busy = busyReason();
        // When this is not empty the command is left empty, so the page never offers a command
        // line that render would refuse.
        const std::string refused = refusedValue(s);
        json controls = json::array();
        for (const ControlView &control : view.controls) {
            json shown = {{"number", control.number},
                          {"typeName", control.typeName},
                          {"label", control.label},
                          {"kind", control.kind}};
            // "value" is a fraction for a float control and an integer for every other kind; the
            // page tells them apart by "kind".
            if (control.kind == DESC_FLOAT)
                shown["value"] = control.floatValue;
            else
                shown["value"] = control.intValue;
            if (control.kind == DESC_MINI_SLIDER)
                shown["slider"] = {{"width", control.words[0]},
                                   {"lowest", control.words[1]},
                                   {"highest", control.words[2]}};
            controls.push_back(std::move(shown));
        }
        json items = json::array();
        for (const ListItem &item : session.items())
            items.push_back(
                {{"id", item.id}, {"name", item.name}, {"focusPoint", item.focusPoint}});
        // Holding the pointer keeps this frame alive and the fields below consistent with one
        // another while another request shows a different frame.
        const std::shared_ptr<const ShownFrame> frame = session.shown();
        json frames = json::array();
        for (const FrameJob &job : session.frames())
            frames.push_back({{"label", job.label},
                              {"number", job.frame ? json(*job.frame) : json(nullptr)},
                              {"time", job.startTime}});
        return {
            {"title", view.title},
            {"panelOpen", view.open},
            {"openings", view.openings},
            {"panelFailure", session.panelFailure()},
            {"controls", std::move(controls)},
            {"items", std::move(items)},
            {"settings",
             {{"nearItem", s.nearItem},
              {"farItem", s.farItem},
              {"nearName", s.nearName},
              {"farName", s.farName},
              {"nearDepth", depthJson(s.nearDepth)},
              {"farDepth", depthJson(s.farDepth)},
              {"focusArea", s.focusArea},
              {"blurAmount", s.blurAmount}}},
            {"points",
             {{"near", depthJson(session.nearPointDepth())},
              {"far", depthJson(session.farPointDepth())}}},
            {"frames", std::move(frames)},
            {"frame", frame->index},
            {"width", frame->inputs.color.width},
            {"height", frame->inputs.color.height},
            {"fields", session.fields()},
            {"output", frame->job.outputPath},
            {"settingsOutput",
             {{"binary", session.settingsPath(true)}, {"text", session.settingsPath(false)}}},
            {"render", render},
            {"busy", busy},
            {"command", refused.empty() ? commandText(session.renderCommand(s)) : ""},
            {"refused", refused},
            {"warnings", live.warnings},
            {"sharp", {{"pixels", live.sharpPixels}, {"of", live.totalPixels}}},
            {"surface", surfaceJson()},
            {"offer", offerJson()},
            {"legend", legendJson(s)},
        };
    }

    // The frame a view shows, whole, as /api/frame sends it.
    std::shared_ptr<const cli::image::RgbaImage> viewImage(const std::string &view) {
        const std::shared_ptr<const ShownFrame> frame = session.shown();
        if (view == "result")
            return session.previewFrame(session.current());
        // The pointer aims at the picture inside the frame but shares ownership of the frame
        // itself. No pixels are copied, and the frame lives until the answer has been sent.
        if (view == "input")
            return {frame, &frame->inputs.color};
        if (view == "depth")
            return {frame, &frame->depthPicture};
        // The focus map is returned by value, belonging to no frame, so it moves into an image of
        // its own.
        if (view == "focus")
            return std::make_shared<const cli::image::RgbaImage>(
                session.focusMapFrame(session.current()));
        throw BadRequest("no view \"" + view + "\" (result, input, depth or focus)");
    }

    // Why the panel cannot be changed now, or "".
    std::string busyReason() {
        // A running render is named first when a save is counted too.
        if (session.renderStatus().state == JobState::Running)
            return RENDER_BUSY;
        if (saving > 0)
            return SAVE_BUSY;
        return "";
    }

    // What `lensmist render` would refuse in the panel's values, or "".
    static std::string refusedValue(const PanelSettings &s) {
        // Asked in three places: for the state, before a render and before a save, so the page
        // shows the same text with which the two actions are refused.
        return focusAreaValueError(s.focusArea, FOCUS_AREA_LABEL);
    }

    json surfaceJson() {
        const SurfaceReach reach = session.shown()->reach;
        const ClickedSurface clicked = session.clickedSurface();
        // The two fractions become percentages: 0.02 is sent as 2. The depths and the pixel count
        // are added only when "clicked" is true, so the page must test that first.
        json shown = {{"reachPercent", reach.depthFraction * 100.0},
                      {"stepPercent", reach.stepFraction * 100.0},
                      {"radius", reach.radius},
                      {"clicked", clicked.valid}};
        if (clicked.valid) {
            shown["single"] = clicked.single;
            shown["depth"] = depthJson(clicked.range.clicked);
            shown["nearest"] = depthJson(clicked.range.nearest);
            shown["farthest"] = depthJson(clicked.range.farthest);
            shown["pixels"] = clicked.range.pixels;
        }
        return shown;
    }

    json offerJson() {
        const FocusAreaOffer offer = session.offer();
        // Without a valid offer the page gets null, not an object with empty fields.
        if (!offer.valid)
            return nullptr;
        return {{"name", offer.name},         {"depth", depthJson(offer.depth)},
                {"sharp", offer.sharpPixels}, {"focusArea", offer.focusArea},
                {"within", offer.within},     {"sharpWithOffer", offer.sharpWithOffer}};
    }

    // A negative blur amount is shown as a largest radius of 0.
    json legendJson(const PanelSettings &s) {
        const cli::image::DepthPreviewScale scale = session.shown()->depthScale;
        return {{"depth",
                 {{"any", scale.any},
                  {"nearest", scale.nearest},
                  {"farthest", scale.farthest},
                  {"logarithmic", scale.logarithmic}}},
                {"focus", {{"largestRadius", std::max(s.blurAmount, 0)}}}};
    }

    // Wakes the streams: something may have changed.
    void changed() { events.changed(); }

    // Called once, by the constructor, before any request can arrive. Handlers may throw: the
    // exception handler set there turns it into an answer. None of them checks the token, since
    // the pre-routing handler has done so.
    void routes() {
        server.Get("/", [this](const httplib::Request &, httplib::Response &response) {
            serveAsset("index.html", response);
        });
        // Each handler captures name by value; the pointer stays valid after the loop because it
        // points to a string literal. A new asset must be listed here to be reachable.
        for (const char *name : {"app.js", "viewport_frame.js", "style.css"})
            server.Get(std::string("/") + name,
                       [this, name](const httplib::Request &, httplib::Response &response) {
                           serveAsset(name, response);
                       });
        server.Get("/api/state", [this](const httplib::Request &, httplib::Response &response) {
            sendJson(response, state());
        });
        server.Get(
            "/api/frame", [this](const httplib::Request &request, httplib::Response &response) {
                const std::string view =
                    request.has_param("view") ? request.get_param_value("view") : "result";
                // Times the making of the picture only, not its sending; the page gets it in the
                // X-Render-Milliseconds header.
                const auto started = std::chrono::steady_clock::now();
                std::shared_ptr<const cli::image::RgbaImage> image;
                const std::shared_ptr<const ShownFrame> frame = session.shown();
                if (view == "result")
                    image = session.previewFrame(session.current());
                else if (view == "input")
                    image = {frame, &frame->inputs.color};
                else if (view == "depth")
                    image = {frame, &frame->depthPicture};
                else if (view == "focus")
                    image = std::make_shared<const cli::image::RgbaImage>(
                        session.focusMapFrame(session.current()));
                else
                    throw BadRequest("no view \"" + view + "\" (result, input, depth or focus)");
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
                sendPixels(response, image, ms);
            });
        // The part of the frame the page's viewport shows, at the size it
        // shows it: x, y, w, h in frame pixels, ow, oh the size sent.
        server.Get("/api/frame-view", [this](const httplib::Request &request,
                                             httplib::Response &response) {
            const std::string view =
                request.has_param("view") ? request.get_param_value("view") : "result";
            // strtol() stops at the first character it cannot use, so text left over, as in
            // "12px", is refused, like an empty, missing or negative number. A value too large for
            // long comes back as LONG_MAX, which on 64-bit Linux lies above INT32_MAX and is
            // refused too.
            const auto number = [&](const char *name) {
                const std::string text =
                    request.has_param(name) ? request.get_param_value(name) : std::string();
                char *end = nullptr;
                const long value = std::strtol(text.c_str(), &end, 10);
                if (text.empty() || *end != '\0' || value < 0 || value > INT32_MAX)
                    throw BadRequest(std::string("\"") + name + "\" must be a whole number");
                return static_cast<int>(value);
            };
            FrameRegion region;
            region.x = number("x");
            region.y = number("y");
            region.width = number("w");
            region.height = number("h");
            region.outWidth = number("ow");
            region.outHeight = number("oh");
            const auto started = std::chrono::steady_clock::now();
            std::shared_ptr<const cli::image::RgbaImage> image = viewImage(view);
            std::shared_ptr<const cli::image::RgbaImage> part;
            // A region that frameView() rejects is the request's mistake, so its exception is
            // turned into a 400; otherwise it would be answered with 500.
            try {
                part = std::make_shared<const cli::image::RgbaImage>(frameView(*image, region));
            } catch (const std::invalid_argument &error) {
                throw BadRequest(error.what());
            }
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
            sendPixels(response, part, ms);
        });
        // Sends the depths as raw 32-bit floats in the machine's byte order with no size before
        // them, unlike the pictures. Infinities and NaN pass unchanged here, since this is not
        // JSON.
        server.Get("/api/depth", [this](const httplib::Request &, httplib::Response &response) {
            const std::shared_ptr<const ShownFrame> frame = session.shown();
            const cli::image::DepthImage &depth = frame->inputs.depth;
            std::string body(depth.depth.size() * sizeof(float), '\0');
            std::memcpy(&body[0], depth.depth.data(), body.size());
            response.set_content(std::move(body), "application/octet-stream");
        });
        server.Post("/api/control", [this](const httplib::Request &request,
                                           httplib::Response &response) {
            // The body is read before the busy check, so a malformed one gets 400 even during a
            // render.
            const json body = bodyObject(request);
            if (refuseWhileBusy(response))
                return;
            // "text" takes precedence: when it is present, "value" is neither needed nor looked
            // at.
            const auto text = body.find("text");
            if (text != body.end()) {
                if (!text->is_string())
                    throw BadRequest("\"text\" must be a string");
                answer(response,
                       session.setControlText(intField(body, "number"), text->get<std::string>()));
                return;
            }
            answer(response,
                   session.setControl(intField(body, "number"), numberField(body, "value")));
        });
        server.Post("/api/focus",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        const json body = bodyObject(request);
                        if (refuseWhileBusy(response))
                            return;
                        answer(response, session.focusAt(intField(body, "x"), intField(body, "y"),
                                                         boolField(body, "widen", false),
                                                         boolField(body, "single", false)));
                    });
        server.Post("/api/focus-object",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        const json body = bodyObject(request);
                        const double id = numberField(body, "item");
                        // Not read through intField(), because ids use the full unsigned 32-bit
                        // range: 3000000000 is valid here but too large for an int. The test comes
                        // before the cast, which would be undefined outside that range.
                        if (id != std::floor(id) || id < 0 || id > UINT32_MAX)
                            throw BadRequest("\"item\" must be an item id");
                        if (refuseWhileBusy(response))
                            return;
                        answer(response, session.focusOn(static_cast<ItemId>(id)));
                    });
        server.Post("/api/panel",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        const json body = bodyObject(request);
                        const auto confirm = body.find("confirm");
                        // Unlike the flags of /api/focus, this one has no default: the page must
                        // say whether closing the panel confirms it.
                        if (confirm == body.end() || !confirm->is_boolean())
                            throw BadRequest("the request needs \"confirm\": true or false");
                        if (refuseWhileBusy(response))
                            return;
                        answer(response, session.closePanel(confirm->get<bool>()));
                    });
        server.Post("/api/show-frame",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        const json body = bodyObject(request);
                        const int index = intField(body, "index");
                        // The cast to size_t would turn -1 into a huge index. The session judges
                        // the rest of the range, and a text from showFrame() is answered with 409.
                        if (index < 0)
                            throw BadRequest("\"index\" must be 0 or more");
                        answer(response, session.showFrame(static_cast<size_t>(index)));
                    });
        server.Post("/api/render", [this](const httplib::Request &, httplib::Response &response) {
            const std::string refused = refusedValue(session.current());
            if (!refused.empty()) {
                sendError(response, 409, refused);
                return;
            }
            answer(response, session.startRender());
            // The answer() for a bool does not wake the streams, so it is done here; the one for
            // an error text does it itself.
            changed();
        });
        server.Get(EVENTS_PATH, [this](const httplib::Request &, httplib::Response &response) {
            events.serve(response);
        });
        server.Post("/api/render/cancel",
                    [this](const httplib::Request &, httplib::Response &response) {
                        session.cancelRender();
                        // This is the status as read right after the call; the page follows what
                        // comes later through the progress route or the events.
                        sendJson(response, jobJson(session.renderStatus()));
                    });
        server.Get("/api/render/progress", [this](const httplib::Request &request,
                                                  httplib::Response &response) {
            // The page sends the status it last saw, and the session waits for one that differs.
            // Without "serial" the present status is the starting point, so the request waits for
            // the next change.
            JobStatus seen = session.renderStatus();
            if (request.has_param("serial")) {
                seen.serial = std::strtoull(request.get_param_value("serial").c_str(), nullptr, 10);
                seen.permille = static_cast<int32_t>(
                    std::strtol(request.get_param_value("permille").c_str(), nullptr, 10));
                const std::string state = request.get_param_value("state");
                // A state name that matches none leaves the present state in place.
                for (JobState s : {JobState::Idle, JobState::Running, JobState::Done,
                                   JobState::Cancelled, JobState::Failed})
                    if (state == jobStateName(s))
                        seen.state = s;
            }
            sendJson(response, jobJson(session.waitRenderChange(seen, LONG_POLL_MS)));
        });
        server.Post("/api/save",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        const json body = bodyObject(request);
                        const auto format = body.find("format");
                        if (format == body.end() || !format->is_string() ||
                            (*format != "binary" && *format != "text"))
                            throw BadRequest("\"format\" must be \"binary\" or \"text\"");
                        const std::string refused = refusedValue(session.current());
                        if (!refused.empty()) {
                            sendError(response, 409, refused);
                            return;
                        }
                        // The count goes up before the first wake and down before the second, so
                        // the streams send a state with the busy text and then one without it. In
                        // the other order they could keep showing the old one.
                        ++saving;
                        changed();
                        const JobStatus result = session.save(*format == "binary");
                        --saving;
                        changed();
                        // A failed save still answers with the job, not with an "error" field. The
                        // error handler leaves this body alone because it is not empty.
                        if (result.state != JobState::Done)
                            response.status = 409;
                        sendJson(response, jobJson(result));
                    });
    }

    // Answers 409 at once while a render or a save runs, rather than waiting
    // for a panel that is closed meanwhile.
    bool refuseWhileBusy(httplib::Response &response) {
        // True means that the answer has already been written, and the caller must return without
        // touching the response again.
        const std::string busy = busyReason();
        if (busy.empty())
            return false;
        sendError(response, 409, busy);
        return true;
    }

    void answer(httplib::Response &response, const std::string &error) {
        // The streams are woken even when the session refused. On success the answer is the whole
        // new state, so the page needs no second request.
        changed();
        if (!error.empty()) {
            sendError(response, 409, error);
            return;
        }
        sendJson(response, state());
    }

    // Chosen for a bool. A string literal would convert to bool and land here as well, so an error
    // text must be passed as a std::string.
    void answer(httplib::Response &response, bool started) {
        if (!started) {
            sendError(response, 409,
                      session.shown()->job.outputPath.empty()
                          ? "no output was given on the command line (-o)"
                          : "a render or a save is already running");
            return;
        }
        sendJson(response, state());
    }

    void serveAsset(const char *name, httplib::Response &response) {
        const Asset *asset = findAsset(name);
        if (asset == nullptr) {
            sendError(response, 404, "not found");
            return;
        }
        // Works on a copy, as the token differs from run to run. The replacing goes on until no
        // placeholder is left, so the token must not contain the placeholder; hex digits cannot.
        std::string text(reinterpret_cast<const char *>(asset->data), asset->size);
        // The page's own links carry the token as the address it came from did.
        for (size_t at; (at = text.find(TOKEN_PLACEHOLDER)) != std::string::npos;)
            text.replace(at, std::strlen(TOKEN_PLACEHOLDER), token);
        response.set_content(std::move(text), contentTypeOf(name));
    }
};

PreviewServer::PreviewServer(PreviewSession &session, std::string token)
    : impl_(std::make_unique<Impl>(session, std::move(token))) {
    httplib::Server &server = impl_->server;
    // A longer request body is answered with 413, for which the error handler below has its text.
    server.set_payload_max_length(MAX_REQUEST_BODY);
    // Runs before the routing, for assets and API alike. The headers are set first, so that
    // refusals carry them too; Unhandled lets the request go on to its route, Handled ends it
    // here.
    server.set_pre_routing_handler(
        [this](const httplib::Request &request, httplib::Response &response) {
            response.set_header("Cache-Control", "no-store");
            response.set_header("Referrer-Policy", "no-referrer");
            response.set_header("X-Content-Type-Options", "nosniff");
            // The page may load only what this server sends, and images from data: addresses.
            // Inline scripts and styles are blocked, so they must stay in files of their own.
            response.set_header("Content-Security-Policy",
                                "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
            if (impl_->authorised(request))
                return httplib::Server::HandlerResponse::Unhandled;
            // rfind() from position 0 tests for the prefix alone: "/api/state" is answered as JSON
            // further down, "/" and "/app.js" get the readable page.
            if (request.method == "GET" && request.path.rfind("/api/", 0) != 0) {
                // A person following an old or mistyped address gets words, not JSON.
                response.status = 403;
                response.set_content(staleAddressPage(impl_->port), "text/html; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            sendError(response, 403, "this address needs the preview's token");
            return httplib::Server::HandlerResponse::Handled;
        });
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr thrown) {
            try {
                std::rethrow_exception(thrown);
            } catch (const BadRequest &error) {
                sendError(response, 400, error.what());
            } catch (const std::exception &error) {
                sendError(response, 500, error.what());
            } catch (...) {
                sendError(response, 500, "unexpected failure");
            }
        });
    // The library calls this for every answer with an error status, including those the handlers
    // wrote themselves. Only an empty body is filled in, so their own texts survive.
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty()) {
            const char *text = response.status == 404   ? "no such page"
                               : response.status == 413 ? "the request body is too large"
                               : response.status == 400 ? "malformed request"
                                                        : "request refused";
            sendError(response, response.status, text);
        }
    });
    impl_->routes();
}

PreviewServer::~PreviewServer() {
    stop();
}

// Keeps the port the gate reports, which is the real one when 0 was asked for. address() and the
// page for stale addresses use it, so this comes before either.
int PreviewServer::bind(int port) {
    impl_->port = impl_->gate.listen(port);
    return impl_->port;
}

void PreviewServer::start() {
    // The server comes first: once the gate runs, a request may arrive at once, and it can be
    // answered only while the library is running.
    impl_->server.begin();
    impl_->gate.start();
}

void PreviewServer::sayFarewell(const std::string &message) {
    impl_->events.close(message);
}

void PreviewServer::changed() {
    impl_->changed();
}

void PreviewServer::stop() {
    // The streams end with a last word (the first one given, when
    // sayFarewell() came first); a stream whose reader is stalled is ended by
    // the gate, which stops taking requests and ends the answers in progress.
    impl_->events.close(R"({"message": "the preview's server stopped", "render": ""})");
    impl_->gate.stop();
    // Last, because answers still being streamed need the library running until the gate has ended
    // them.
    impl_->server.end();
}

// Meaningful only after bind(), since the port is 0 until then. The token travels in the query
// parameter that authorised() reads.
std::string PreviewServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

} // namespace cli::preview
