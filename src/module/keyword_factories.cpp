#include "module/keyword_factories.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

namespace ivra {

namespace {

// An int option takes the converted double truncated toward zero.  A value
// beyond the 32-bit range saturates and NaN becomes the most negative int,
// so that the method's own check refuses it when the instance is called.
std::int32_t to_int_option(double value) {
    using limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(value)) return limits::min();
    const double whole = std::trunc(value);
    if (whole <= static_cast<double>(limits::min())) return limits::min();
    if (whole >= static_cast<double>(limits::max())) return limits::max();
    return static_cast<std::int32_t>(whole);
}

template <class Record>
struct Option {
    const char* key;
    void (*store)(Record&, double);
};

// Starts from the defaults and applies the options in the dictionary's order
// (the order in which they were written).  Each value is converted before
// its key is looked at, so the first failing entry decides the error.
template <class Record>
Record from_kwargs(const py::kwargs& kwargs, const char* class_name,
                   std::initializer_list<Option<Record>> options) {
    Record record;
    for (auto item : kwargs) {
        const auto key = item.first.cast<std::string>();
        const auto value = item.second.cast<double>();
        const Option<Record>* match = nullptr;
        for (const auto& option : options) {
            if (key == option.key) {
                match = &option;
                break;
            }
        }
        if (match == nullptr) {
            throw py::type_error("Unknown option '" + key + "' for " + class_name);
        }
        match->store(record, value);
    }
    return record;
}

}  // namespace

Stehfest stehfest_from_kwargs(py::kwargs kwargs) {
    return from_kwargs<Stehfest>(
        kwargs, "Stehfest", {{"N", [](Stehfest& r, double v) { r.N = to_int_option(v); }}});
}

Talbot talbot_from_kwargs(py::kwargs kwargs) {
    return from_kwargs<Talbot>(kwargs, "Talbot",
                               {{"N", [](Talbot& r, double v) { r.N = to_int_option(v); }},
                                {"SHIFT", [](Talbot& r, double v) { r.SHIFT = v; }}});
}

DeHoog dehoog_from_kwargs(py::kwargs kwargs) {
    return from_kwargs<DeHoog>(kwargs, "DeHoog",
                               {{"M", [](DeHoog& r, double v) { r.M = to_int_option(v); }},
                                {"T_FACTOR", [](DeHoog& r, double v) { r.T_FACTOR = v; }},
                                {"TOL", [](DeHoog& r, double v) { r.TOL = v; }}});
}

}  // namespace ivra
