// Registration of the inverter classes on the module, one unit per class.
//
// Every class has the same frame: the default constructor, then the keyword
// constructor, then its parameters as read/write properties, then the
// scalar and the array __call__.  The order of the __init__ and __call__
// overloads decides which one a given argument reaches (pybind11 tries them
// in order), so the helpers below fix it for all three classes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/times.hpp"

namespace ivra {

namespace py = pybind11;

void register_stehfest(py::module_& m);
void register_talbot(py::module_& m);
void register_dehoog(py::module_& m);

// The class with its two constructors; the properties follow.
template <class Record>
py::class_<Record> inverter_class(py::module_& m, const char* name, const char* doc,
                                  Record (*from_kwargs)(py::kwargs)) {
    return py::class_<Record>(m, name, doc).def(py::init<>()).def(py::init(from_kwargs));
}

// The two __call__ overloads, scalar first, after the properties.
template <class Record>
void def_calls(py::class_<Record>& cls,
               double (*scalar)(const Record&, const py::function&, double),
               py::array_t<double> (*array)(const Record&, const py::function&, const TimeArg&)) {
    cls.def("__call__", scalar, py::arg("Fs"), py::arg("t"), "Invert F(s) at scalar time t")
        .def("__call__", array, py::arg("Fs"), py::arg("t"), "Invert F(s) at array of times t");
}

}  // namespace ivra
