// The page a browser gets for an address whose token is not this run's.
#ifndef LENSMIST_CLI_PREVIEW_STALE_ADDRESS_PAGE_H
#define LENSMIST_CLI_PREVIEW_STALE_ADDRESS_PAGE_H

#include <string>

namespace cli::preview {

// A short HTML page: the token changes each time the preview starts, and the
// current address is in the terminal that started it (on `port`).
std::string staleAddressPage(int port);

} // namespace cli::preview

#endif
