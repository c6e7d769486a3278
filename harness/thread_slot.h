// A thread's slot for the host the module calls into. Initial-exec on ELF:
// built position-independent (the Python module links the simulator into a
// shared object) the slot still needs no __tls_get_addr, which would make
// the tool's executable depend on the dynamic loader by name; a shared object
// loaded later gets a pointer's worth of the static TLS the loader keeps spare.
#ifndef LENSMIST_HARNESS_THREAD_SLOT_H
#define LENSMIST_HARNESS_THREAD_SLOT_H

#if defined(__ELF__)
#define HARNESS_THREAD_SLOT thread_local __attribute__((tls_model("initial-exec")))
#else
#define HARNESS_THREAD_SLOT thread_local
#endif

#endif
