// A campaign's inventory for Python: the library's scan of files and directories, its
// report as `varlo scan --json` prints it, and the plan of one identifier's frames across
// its files, so that Python stitches files by the library's rules and states none itself.
#pragma once

#include <pybind11/pybind11.h>

namespace varlo::python {

void BindScan(pybind11::module_& module);

}  // namespace varlo::python
