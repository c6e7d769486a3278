// The tool's errors as Python exceptions, and its warnings as Python warnings.
#ifndef LENSMIST_PYTHON_PYTHON_ERRORS_H
#define LENSMIST_PYTHON_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace lensmist_python {

// Raised as ValueError by the translator below.
class ValueProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ToolError: a bad value (exit code 2) is ValueError, a file, scene, settings
// or module problem (3, 4, 5) OSError, anything else RuntimeError; an
// ImageError is OSError, a ValueProblem ValueError.
void registerErrors(pybind11::module_ &module);

// Each warning as a lensmist.LensmistWarning.
void warn(const std::vector<std::string> &warnings);

} // namespace lensmist_python

#endif
