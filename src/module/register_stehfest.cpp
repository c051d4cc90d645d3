/*
 * Builds a Python class for Stehfest inversion, then attaches its term count and its scalar and
 * array functions.
 */
#include "methods/stehfest.hpp"
#include "module/keyword_factories.hpp"
#include "module/register.hpp"

namespace ivra {

void register_stehfest(py::module_& m) {
    auto cls = inverter_class<Stehfest>(m, "Stehfest",
                                        "Gaver-Stehfest algorithm (real-valued F(s)).",
                                        &stehfest_from_kwargs);
    // Binds the member itself, so Python assignments write straight into the C++ object.
    cls.def_readwrite("N", &Stehfest::N, "Number of terms (must be even, 2-20, default 18)");
    def_calls(cls, &stehfest_scalar, &stehfest_array);
}

}  // namespace ivra
