/*
 * Builds a Python class for Talbot inversion, then adds two tunable fields and the scalar and
 * array functions.
 */
#include "methods/talbot.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

void register_talbot(py::module_& m) {
    auto cls = inverter_class<Talbot>(m, "Talbot", "Fixed Talbot algorithm (complex-valued F(s)).",
                                      &talbot_from_kwargs);
    // def_readwrite returns the class object, which lets SHIFT chain onto N.
    cls.def_readwrite("N", &Talbot::N,
                      "Number of quadrature points (default 50, table-accelerated 8-64)")
        .def_readwrite("SHIFT", &Talbot::SHIFT, "Real-axis contour shift (default 0.0)");
    def_calls(cls, &talbot_scalar, &talbot_array);
}

}  // namespace ivra
