// Registration of the inverter classes on the module, one unit per class.
#pragma once

#include <pybind11/pybind11.h>

namespace ivra {

void register_stehfest(pybind11::module_& m);
void register_talbot(pybind11::module_& m);
void register_dehoog(pybind11::module_& m);

}  // namespace ivra
