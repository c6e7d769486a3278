// Ctrl-C (SIGINT) and SIGTERM: the first one asks the render to stop, which
// the progress monitor passes to the module; a second one ends the process at
// once, after removing the temporary files of unfinished outputs and saying
// how many frames were written.
#ifndef LENSMIST_CLI_BASE_INTERRUPT_H
#define LENSMIST_CLI_BASE_INTERRUPT_H

namespace cli {

void installInterruptHandlers();
bool interruptRequested();
// The signal that asked to stop, or 0.
int interruptSignal();

// The counts a second signal reports: frames written so far of those planned.
void setFramesPlanned(int frames);
void setFramesWritten(int frames);

} // namespace cli

#endif
