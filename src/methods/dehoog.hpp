// De Hoog, Knight and Stokes' inversion of a complex-valued transform: the
// Bromwich integral along Re s = gamma as a Fourier series of period 2T,
//
//     f(t) ~ (e^{gamma t} / T) Re[ a_0/2 + sum_{k=1..2M} a_k z^k ],
//     a_k = F(gamma + i k pi / T),  z = e^{i pi t / T},
//
// summed as the continued fraction that the quotient-difference algorithm
// builds from the a_k, with its tail replaced by a closed-form estimate.
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/times.hpp"

namespace ivra {

namespace py = pybind11;

struct DeHoog {
    std::int32_t M = 40;     // order: 2M+1 sample points per time
    double T_FACTOR = 4.0;   // period T = T_FACTOR * t
    double TOL = 1e-16;      // fixes the abscissa gamma = -ln(TOL) / (2T)
};

double dehoog_scalar(const DeHoog& self, const py::function& Fs, double t);
py::array_t<double> dehoog_array(const DeHoog& self, const py::function& Fs, const TimeArg& t);

}  // namespace ivra
