// The library's selection grammar for Python: the channels and the window as a user writes
// them, parsed and resolved for an open file by the same code the command line runs.
#pragma once

#include <pybind11/pybind11.h>

namespace varlo::python {

void BindSelection(pybind11::module_& module);

}  // namespace varlo::python
