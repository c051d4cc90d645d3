// Intake of the times of an array call, shared by every method.
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>

namespace ivra {

namespace py = pybind11;

using TimeArg = py::array_t<double, py::array::forcecast>;

// The times of one array call, read through a C-contiguous float64 view that
// this object keeps alive.
struct Times {
    py::object owner;
    const double* data;
    std::int32_t count;
};

// Makes the C-contiguous view of `t`; refuses a zero-dimensional array with
// pybind11's "invalid axis" IndexError, an array whose element count is not
// the extent of its first axis (its times would be ambiguous) and more than
// 2**31 - 1 times.  `method` names the class in messages.
Times take_times(const TimeArg& t, const char* method);

// Throws std::domain_error("<method>: t must be positive") at the first time
// that compares <= 0; NaN passes.
void check_times_positive(const Times& times, const char* method);
void check_time_positive(double t, const char* method);

// The size of a batch of `per_time` points for each of `count` times, or
// ValueError when it does not fit the 32-bit count of one Fs call.
std::int32_t batch_count(std::int64_t per_time, std::int32_t count, const char* method);

// A new one-dimensional float64 array of `count` elements.
py::array_t<double> new_result(std::int32_t count);

}  // namespace ivra
