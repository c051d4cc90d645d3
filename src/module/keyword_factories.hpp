// Construction of the inverters from keyword options, as in Stehfest(N=12).
// Values are converted here and validated only when an instance is called.
#pragma once

#include <pybind11/pybind11.h>

#include "methods/dehoog.hpp"
#include "methods/stehfest.hpp"
#include "methods/talbot.hpp"

namespace ivra {

namespace py = pybind11;

Stehfest stehfest_from_kwargs(py::kwargs kwargs);
Talbot talbot_from_kwargs(py::kwargs kwargs);
DeHoog dehoog_from_kwargs(py::kwargs kwargs);

}  // namespace ivra
