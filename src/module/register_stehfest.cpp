#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/stehfest.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

namespace py = pybind11;

void register_stehfest(py::module_& m) {
    // The order of the __init__ and __call__ overloads decides which one a
    // given argument reaches: keep the default constructor first and the
    // scalar call before the array call.
    py::class_<Stehfest>(m, "Stehfest", "Gaver-Stehfest algorithm (real-valued F(s)).")
        .def(py::init<>())
        .def(py::init(&stehfest_from_kwargs))
        .def_readwrite("N", &Stehfest::N, "Number of terms (must be even, 2-20, default 18)")
        .def("__call__", &stehfest_scalar, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at scalar time t")
        .def("__call__", &stehfest_array, py::arg("Fs"), py::arg("t"),
             "Invert F(s) at array of times t");
}

}  // namespace ivra
