#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/talbot.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

namespace py = pybind11;

void register_talbot(py::module_& m) {
    py::class_<Talbot>(m, "Talbot", "Fixed Talbot algorithm (complex-valued F(s)).")
        .def(py::init<>())
        .def(py::init(&talbot_from_kwargs))
        .def_readwrite("N", &Talbot::N,
                       "Number of quadrature points (default 50, table-accelerated 8-64)")
        .def_readwrite("SHIFT", &Talbot::SHIFT, "Real-axis contour shift (default 0.0)")
        .def("__call__", &talbot_scalar, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at scalar time t")
        .def("__call__", &talbot_array, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at array of times t");
}

}  // namespace ivra
