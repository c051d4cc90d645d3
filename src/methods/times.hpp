// Intake of the times of an array call, shared by every method.
#pragma once

#include <cstdint>
#include <cstring>

#include <pybind11/numpy.h>

namespace ivra {

namespace py = pybind11;

using TimeArg = py::array_t<double, py::array::forcecast>;

// The times of one array call, read in place from the float64 array the
// binding layer delivered (the caller keeps it alive).  An array of any
// strides qualifies: when its element count equals the extent of its first
// axis, time j is the element at j times the first stride, which is also the
// j-th value in row-major order.  Reading in place means no copy of the
// times is made, so that an array call can be refused for its size before
// it allocates anything.
class Times {
public:
    Times(const char* base, py::ssize_t stride, std::int32_t count)
        : base_(base), stride_(stride), count_(count) {}

    std::int32_t count() const { return count_; }

    // memcpy: a view at an odd byte offset need not be aligned for double.
    double operator[](std::int32_t j) const {
        double value;
        std::memcpy(&value, base_ + j * stride_, sizeof value);
        return value;
    }

private:
    const char* base_;
    py::ssize_t stride_;
    std::int32_t count_;
};

// The times of `t`.  Refuses a zero-dimensional array with pybind11's
// "invalid axis" IndexError, an array whose element count differs from the
// extent of its first axis (which values are the times would be ambiguous)
// with "<method>: t must be a one-dimensional array of times", and more than
// 2**31 - 1 times.
Times take_times(const TimeArg& t, const char* method);

// Throws std::domain_error("<method>: t must be positive") at the first time
// that compares <= 0; NaN passes.
void check_time_positive(double t, const char* method);
void check_times_positive(const Times& times, const char* method);

// The size of a batch of `per_time` points for each of `count` times, or
// ValueError when it does not fit the 32-bit count of one Fs call.
std::int32_t batch_count(std::int64_t per_time, std::int32_t count, const char* method);

// A new one-dimensional float64 array of `count` elements.
py::array_t<double> new_result(std::int32_t count);

// A new result array holding a copy of the times.  A call that still needs
// its times after Fs has run reads them from here until their values
// replace them: Fs may change the caller's array.
py::array_t<double> result_holding_times(const Times& times);

}  // namespace ivra
