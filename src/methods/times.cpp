#include "methods/times.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace ivra {

namespace {
using npy = py::detail::npy_api;
constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();
}  // namespace

Times take_times(const TimeArg& t, const char* method) {
    auto& api = npy::get();
    // ALIGNED besides C-contiguous: the times are read in place as doubles.
    constexpr int flags = npy::NPY_ARRAY_C_CONTIGUOUS_ | npy::NPY_ARRAY_FORCECAST_ |
                          npy::NPY_ARRAY_ENSUREARRAY_ | npy::NPY_ARRAY_ALIGNED_;
    PyObject* view = api.PyArray_FromAny_(t.ptr(), py::dtype::of<double>().release().ptr(), 0, 0,
                                          flags, nullptr);
    if (view == nullptr) throw py::error_already_set();
    auto array = py::reinterpret_steal<py::array_t<double>>(view);

    const py::ssize_t extent = array.shape(0);  // "invalid axis" IndexError for 0-d
    if (array.size() != extent) {
        throw py::value_error(std::string(method) +
                              ": t must be a one-dimensional array of times");
    }
    if (extent > max_count) {
        throw py::value_error(std::string(method) + ": too many times (" +
                              std::to_string(extent) + "); at most " +
                              std::to_string(max_count) + " sample points fit one call");
    }
    const double* data = array.data();
    return Times{std::move(array), data, static_cast<std::int32_t>(extent)};
}

void check_time_positive(double t, const char* method) {
    if (t <= 0.0) throw std::domain_error(std::string(method) + ": t must be positive");
}

void check_times_positive(const Times& times, const char* method) {
    for (std::int32_t j = 0; j < times.count; ++j) check_time_positive(times.data[j], method);
}

std::int32_t batch_count(std::int64_t per_time, std::int32_t count, const char* method) {
    // per_time < 2**33 and count < 2**31, so the product cannot overflow.
    const std::int64_t total = per_time * count;
    if (total > max_count) {
        throw py::value_error(std::string(method) + ": " + std::to_string(count) +
                              " times need " + std::to_string(total) +
                              " sample points; at most " + std::to_string(max_count) +
                              " fit one call");
    }
    return static_cast<std::int32_t>(total);
}

py::array_t<double> new_result(std::int32_t count) { return py::array_t<double>(count); }

}  // namespace ivra
