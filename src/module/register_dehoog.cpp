#include "methods/dehoog.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

void register_dehoog(py::module_& m) {
    auto cls = inverter_class<DeHoog>(m, "DeHoog",
                                      "De Hoog et al. algorithm (complex-valued F(s)).",
                                      &dehoog_from_kwargs);
    cls.def_readwrite("M", &DeHoog::M, "Order of approximation (default 40)")
        .def_readwrite("T_FACTOR", &DeHoog::T_FACTOR, "Period factor T = T_FACTOR * t (default 4.0)")
        .def_readwrite("TOL", &DeHoog::TOL, "Contour damping tolerance (default 1e-16)");
    def_calls(cls, &dehoog_scalar, &dehoog_array);
}

}  // namespace ivra
