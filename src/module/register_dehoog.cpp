#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/dehoog.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

namespace py = pybind11;

void register_dehoog(py::module_& m) {
    py::class_<DeHoog>(m, "DeHoog", "De Hoog et al. algorithm (complex-valued F(s)).")
        .def(py::init<>())
        .def(py::init(&dehoog_from_kwargs))
        .def_readwrite("M", &DeHoog::M, "Order of approximation (default 40)")
        .def_readwrite("T_FACTOR", &DeHoog::T_FACTOR,
                       "Period factor T = T_FACTOR * t (default 4.0)")
        .def_readwrite("TOL", &DeHoog::TOL, "Contour damping tolerance (default 1e-16)")
        .def("__call__", &dehoog_scalar, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at scalar time t")
        .def("__call__", &dehoog_array, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at array of times t");
}

}  // namespace ivra
