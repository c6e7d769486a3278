// The hidden temporary files of unfinished outputs, kept track of so that a
// process about to end at once can remove them from a signal handler.
#ifndef LENSMIST_CLI_BASE_TEMPORARY_FILES_H
#define LENSMIST_CLI_BASE_TEMPORARY_FILES_H

#include <string>

namespace cli {

// Notes a temporary file that exists now; the slot to release, or -1 when
// it could not be kept track of (too many, or a path too long).
int holdTemporaryFile(const std::string &path);

// Forgets the file of `slot` (renamed or removed); -1 is ignored.
void releaseTemporaryFile(int slot);

// Removes every temporary file held now; safe in a signal handler (it only
// calls unlink). False when some could not be kept track of.
bool removeTemporaryFilesNow();

} // namespace cli

#endif
