// The GIL released for the work of one call, on the calling thread, and taken
// back only there, with the same thread state. pybind11's gil_scoped_acquire
// is not used: in a thread an application made (Blender's render job), its
// own search for a thread state finds one that is not this call's.
#ifndef LENSMIST_PYTHON_RELEASED_GIL_H
#define LENSMIST_PYTHON_RELEASED_GIL_H

#include <Python.h>

namespace lensmist_python {

class ReleasedGil {
public:
    ReleasedGil() : state_(PyEval_SaveThread()) {}
    ~ReleasedGil() { PyEval_RestoreThread(state_); }
    ReleasedGil(const ReleasedGil &) = delete;
    ReleasedGil &operator=(const ReleasedGil &) = delete;

    // Whether Python was asked to stop (Ctrl-C): the signal handlers run,
    // with the GIL taken for that moment. Only on the thread that released it.
    bool interrupted() {
        PyEval_RestoreThread(state_);
        const bool stop = PyErr_CheckSignals() != 0;
        state_ = PyEval_SaveThread();
        return stop;
    }

private:
    PyThreadState *state_;
};

} // namespace lensmist_python

#endif
