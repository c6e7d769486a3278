// The hidden temporary files of writers that were killed before they could
// remove them: named so that a later run knows them for its own, and removed
// by the first write of a run into their folder.
#ifndef LENSMIST_CLI_OUTPUT_LEFT_TEMPORARIES_H
#define LENSMIST_CLI_OUTPUT_LEFT_TEMPORARIES_H

#include <sys/types.h>

#include <optional>
#include <string>

namespace cli::output {

// What a temporary file's name holds after ".NAME": TEMPORARY_MARK, then the
// host, the writer's process id and a count, each after a '-'.
constexpr char TEMPORARY_MARK[] = ".tmp-lensmist-";

// This machine's name as it goes into a temporary file's name: letters, digits
// and '-' only.
const std::string &thisHost();

// The writer's process id when `name` is the name of a temporary file written
// on this host.
std::optional<pid_t> temporaryWriter(const std::string &name);

// Removes from `folder` the regular files of this user whose names are
// temporary files of this host whose writer no longer runs; once per folder
// and run.
void removeLeftTemporariesOnce(const std::string &folder);

} // namespace cli::output

#endif
