// Ctrl-C (SIGINT) and SIGTERM: the first one asks the render to stop, which
// the progress monitor passes to the module; a second one ends the process.
#ifndef LENSMIST_CLI_INTERRUPT_H
#define LENSMIST_CLI_INTERRUPT_H

namespace cli {

void installInterruptHandlers();
bool interruptRequested();
// The signal that asked to stop, or 0.
int interruptSignal();

} // namespace cli

#endif
