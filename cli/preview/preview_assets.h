// The page's files, compiled into the tool from cli/preview/web/.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_ASSETS_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_ASSETS_H

#include <cstddef>

namespace cli::preview {

struct Asset {
    const char *name; // e.g. "index.html"
    const unsigned char *data;
    size_t size;
};

extern const Asset PREVIEW_ASSETS[];
extern const size_t PREVIEW_ASSET_COUNT;

// The asset of that name, or null.
const Asset *findAsset(const char *name);

} // namespace cli::preview

#endif
