/*
 * Carries failures and warnings across to Python. registerErrors makes the warning class, keeps it
 * in a file-level pointer and installs a translator that pybind11 runs when a C++ exception leaves
 * a bound call. warn uses that pointer, so registerErrors has to run first.
 */
#include "python_errors.h"

#include "cli/image/image_io.h"
#include "cli/base/tool_error.h"

namespace py = pybind11;

namespace lensmist_python {

namespace {

PyObject *warningClass = nullptr;

} // namespace

void registerErrors(py::module_ &module) {
    warningClass = PyErr_NewExceptionWithDoc(
        "lensmist.LensmistWarning",
        "A result that may surprise: no focus object, a focus object the scene does not "
        "hold, a focus depth outside the depth pass, NaN depths, special settings values.",
        PyExc_UserWarning, nullptr);
    // add_object takes a reference of its own, so warningClass stays valid even if the attribute
    // is deleted from the module.
    module.add_object("LensmistWarning", py::handle(warningClass));
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const cli::ToolError &error) {
            PyObject *type = PyExc_RuntimeError;
            switch (error.code()) {
            case cli::EXIT_USAGE:
                type = PyExc_ValueError;
                break;
            case cli::EXIT_INPUT:
            case cli::EXIT_MODULE:
            case cli::EXIT_OUTPUT:
                type = PyExc_OSError;
                break;
            case cli::EXIT_INTERRUPTED:
                type = PyExc_KeyboardInterrupt;
                break;
            default:
                break;
            }
            PyErr_SetString(type, error.what());
        } catch (const cli::image::ImageError &error) {
            PyErr_SetString(PyExc_OSError, error.what());
        } catch (const ValueProblem &error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        }
    });
}

void warn(const std::vector<std::string> &warnings) {
    // A nonzero result means a warning filter turned the warning into an exception. It is already
    // set in Python, so error_already_set passes it on, and the remaining texts are not issued.
    for (const std::string &text : warnings)
        if (PyErr_WarnEx(warningClass, text.c_str(), 2) != 0)
            throw py::error_already_set();
}

} // namespace lensmist_python
