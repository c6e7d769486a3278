// Where the Python module lies, and the module file it loads by default.
#ifndef LENSMIST_PYTHON_MODULE_LOCATION_H
#define LENSMIST_PYTHON_MODULE_LOCATION_H

#include <string>

namespace lensmist_python {

// The plug-in module beside this Python module: in the build tree the one the
// build made, in an installed tree the one installed with it.
std::string defaultPluginModule();

} // namespace lensmist_python

#endif
