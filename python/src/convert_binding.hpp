// The tool's converter for Python: the inputs expanded, the run's record names planned, and
// planned files converted, each part where the caller runs it (this process, a pool of
// local processes, the workers of a Dask cluster).
#pragma once

#include <pybind11/pybind11.h>

namespace varlo::python {

void BindConvert(pybind11::module_& module);

}  // namespace varlo::python
