/*
 * Returns one fixed HTML page in which the port is the only variable part; the token is shown as
 * an ellipsis, so the page says where to find the address without giving the token away.
 */
#include "cli/preview/stale_address_page.h"

namespace cli::preview {

std::string staleAddressPage(int port) {
    // The charset has to stay, since the ellipsis below is not ASCII.
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>Lensmist preview: this address is out of date</title></head><body>\n"
           "<h1>This preview address is out of date</h1>\n"
           "<p>The address of a Lensmist preview holds a token that changes each time "
           "<code>lensmist preview</code> starts, so an address from an earlier run, or a "
           "mistyped one, no longer opens it.</p>\n"
           "<p>The current address is printed in the terminal that started the preview, on the "
           "line <code>lensmist preview: http://127.0.0.1:" +
           std::to_string(port) + "/?token=…</code>. Open that one.</p>\n</body></html>\n";
}

} // namespace cli::preview
