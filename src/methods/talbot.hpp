// Fixed Talbot inversion of a complex-valued transform: the Bromwich integral
// taken along the cotangent contour s(theta) = SHIFT + (N/t) z(theta),
// -pi < theta < pi, by the midpoint rule at N nodes:
//
//     f(t) ~ Re( h/(2 pi i) * sum_k e^{t s_k} F(s_k) w_k ),  w_k = (N/t) z'(theta_k)
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/times.hpp"

namespace ivra {

namespace py = pybind11;

struct Talbot {
    std::int32_t N = 50;   // quadrature nodes, >= 1
    double SHIFT = 0.0;    // real-axis shift of every sample point
};

double talbot_scalar(const Talbot& self, const py::function& Fs, double t);
py::array_t<double> talbot_array(const Talbot& self, const py::function& Fs, const TimeArg& t);

}  // namespace ivra
