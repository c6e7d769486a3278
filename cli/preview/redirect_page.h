// A page that sends the browser on to the preview's address, in a folder of
// its own that only this user may enter: the address holds the token, so the
// browser is handed this file's name instead, which every user may see.
#ifndef LENSMIST_CLI_PREVIEW_REDIRECT_PAGE_H
#define LENSMIST_CLI_PREVIEW_REDIRECT_PAGE_H

#include <string>

namespace cli::preview {

class RedirectPage {
public:
    // Writes the page (mode 0600, in a new folder of mode 0700 under
    // $XDG_RUNTIME_DIR, else $TMPDIR or /tmp); ToolError when it cannot.
    explicit RedirectPage(const std::string &address);
    ~RedirectPage(); // removes the page and its folder
    RedirectPage(const RedirectPage &) = delete;
    RedirectPage &operator=(const RedirectPage &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    int slot_ = -1; // so that a second Ctrl-C, which ends the tool at once, removes it too
};

} // namespace cli::preview

#endif
