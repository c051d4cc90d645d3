// Entry point of the _ivra extension module.
#include <pybind11/pybind11.h>

#include "module/register.hpp"

PYBIND11_MODULE(_ivra, m) {
    m.doc() = "ivra - Numerical Inversion of Laplace Transforms (compiled, accelerated implementation)";
    ivra::register_stehfest(m);
    ivra::register_talbot(m);
    ivra::register_dehoog(m);
    m.attr("pi") = 3.141592653589793;
}
