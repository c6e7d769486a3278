// The preview's web server: 127.0.0.1 only, every request carrying the
// session's token, the page served from the tool itself.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_SERVER_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_SERVER_H

#include "cli/preview/preview_session.h"

#include <cstddef>
#include <memory>
#include <string>

namespace cli::preview {

// Largest request body the server takes.
constexpr size_t MAX_REQUEST_BODY = 16 * 1024;

// 32 hexadecimal digits from the system's random source.
std::string randomToken();

class PreviewServer {
public:
    PreviewServer(PreviewSession &session, std::string token);
    ~PreviewServer();
    PreviewServer(const PreviewServer &) = delete;
    PreviewServer &operator=(const PreviewServer &) = delete;

    // Binds 127.0.0.1 on `port` (0: a free one) and returns the port; throws
    // ToolError when it cannot.
    int bind(int port);
    // Serves on a thread of its own, from when start() returns until stop().
    void start();
    // Tells every page that gets pushed changes that the preview stops, with
    // `message` (a JSON object) as the last event, and waits a little for the
    // pages to have it. Requests after it are still served until stop().
    void sayFarewell(const std::string &message);
    // Something changed outside a request: the pages are told.
    void changed();
    // Ends the serving and waits for the requests in progress.
    void stop();

    std::string address() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cli::preview

#endif
