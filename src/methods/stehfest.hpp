// Gaver-Stehfest inversion of a transform that is real on the positive axis:
//
//     f(t) ~ (ln 2 / t) * sum_{k=1..N} V_k * F(k ln 2 / t)
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/times.hpp"

namespace ivra {

namespace py = pybind11;

struct Stehfest {
    std::int32_t N = 18;  // number of terms: even, 2 to 20
};

// Weights V_k of N terms at slots 0 .. N-1 of row N/2 - 1; slots N .. 20 are 0.
extern const double StehfestWeightTable[10][21];

double stehfest_scalar(const Stehfest& self, const py::function& Fs, double t);
py::array_t<double> stehfest_array(const Stehfest& self, const py::function& Fs, const TimeArg& t);

}  // namespace ivra
