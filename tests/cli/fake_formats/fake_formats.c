/* Formats libraries the tool must refuse before calling anything: a table of
   another version (FAKE_OLD_VERSION), or no entry at all (FAKE_NO_ENTRY). */
#include "cli/image/formats_table.h"

#ifdef FAKE_OLD_VERSION
static const LensmistFormatsTable table = {LENSMIST_FORMATS_VERSION + 1u,
                                           (uint32_t)sizeof(LensmistFormatsTable)};

const LensmistFormatsTable *lensmistFormatsTable(void) {
    return &table;
}
#else
int lensmistFakeFormatsHasNoEntry(void) {
    return 0;
}
#endif
