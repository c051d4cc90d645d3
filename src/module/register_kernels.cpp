// Bindings of the range kernels: arrays in, arrays out, the arithmetic in
// src/methods/.  Each entry point checks the shapes it relies on; the
// package's Python layer checks everything a user can get wrong.
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "methods/dehoog_range.hpp"
#include "methods/fast_exp.hpp"
#include "methods/hyperbola.hpp"
#include "methods/sliding_max.hpp"
#include "module/register_kernels.hpp"

namespace ivra {

namespace {

using Real = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Complex = py::array_t<complex, py::array::c_style | py::array::forcecast>;

void require(bool condition, const char* message) {
    if (!condition) throw std::invalid_argument(message);
}

// Three new (n, columns) arrays filled by fill(f, a, b) without the GIL:
// the kernels touch only buffers the arguments keep alive.
template <class Fill>
py::tuple range_result(py::ssize_t n, py::ssize_t columns, Fill fill) {
    Real f({n, columns}), a({n, columns}), b({n, columns});
    double* pf = f.mutable_data();
    double* pa = a.mutable_data();
    double* pb = b.mutable_data();
    {
        py::gil_scoped_release release;
        fill(pf, pa, pb);
    }
    return py::make_tuple(f, a, b);
}

std::size_t size(py::ssize_t n) { return static_cast<std::size_t>(n); }

py::tuple hyperbola(const Real& t, const Complex& s, const Complex& G) {
    require(t.ndim() == 1, "hyperbola: t must be one-dimensional");
    require(s.ndim() == 1, "hyperbola: s must be one-dimensional");
    require(G.ndim() == 2 && G.shape(1) == s.shape(0),
            "hyperbola: G must have shape (columns, len(s))");
    require(s.shape(0) >= 3 && s.shape(0) % 2 == 1, "hyperbola: len(s) must be odd and >= 3");
    return range_result(t.shape(0), G.shape(0), [&](double* f, double* nested, double* floor) {
        hyperbola_sum(size(t.shape(0)), t.data(), size(s.shape(0)), s.data(), size(G.shape(0)),
                      G.data(), f, nested, floor);
    });
}

py::tuple dehoog(int M, double T, double gamma, const Real& t, const Complex& F) {
    require(M >= 1, "dehoog: M must be >= 1");
    require(t.ndim() == 1, "dehoog: t must be one-dimensional");
    require(F.ndim() == 2 && F.shape(1) == 2 * static_cast<py::ssize_t>(M) + 1,
            "dehoog: F must have shape (columns, 2M+1)");
    require(T > 0.0 && std::isfinite(T), "dehoog: T must be positive and finite");
    return range_result(t.shape(0), F.shape(0), [&](double* f, double* change, double* floor) {
        dehoog_range(static_cast<std::size_t>(M), T, gamma, size(t.shape(0)), t.data(),
                     size(F.shape(0)), F.data(), f, change, floor);
    });
}

Real sliding_max_of(const Real& t, const Real& v, double half) {
    require(t.ndim() == 1, "sliding_max: t must be one-dimensional");
    require(v.ndim() == 2 && v.shape(0) == t.shape(0), "sliding_max: v must have shape (len(t), columns)");
    require(half >= 0.0, "sliding_max: half must be >= 0");
    const double* pt = t.data();
    for (py::ssize_t j = 1; j < t.shape(0); ++j) {
        require(pt[j - 1] <= pt[j], "sliding_max: t must be ascending");
    }
    Real out({v.shape(0), v.shape(1)});
    double* po = out.mutable_data();
    {
        py::gil_scoped_release release;
        sliding_max(size(t.shape(0)), pt, size(v.shape(1)), v.data(), half, po);
    }
    return out;
}

// The fast exponential of the hyperbola, element by element, for its tests.
Complex exp_parts(const Complex& z) {
    Complex out(z.size());
    const complex* in = z.data();
    complex* o = out.mutable_data();
    for (py::ssize_t j = 0; j < z.size(); ++j) {
        double c, s;
        fast::sincos(in[j].imag(), c, s);
        const double m = fast::exp(in[j].real());
        o[j] = fast::sincos_in_range(in[j].imag()) ? complex(m * c, m * s)
                                                    : complex(NAN, NAN);
    }
    return out;
}

}  // namespace

void register_kernels(py::module_& m) {
    m.def("hyperbola", &hyperbola, py::arg("t"), py::arg("s"), py::arg("G"),
          "Im sum_k e^{s_k t} G[c, k] at each time t and column c: (f, nested, floor), "
          "each of shape (len(t), columns).");
    m.def("dehoog", &dehoog, py::arg("M"), py::arg("T"), py::arg("gamma"), py::arg("t"),
          py::arg("F"),
          "De Hoog's inverse at the times t of one group from the 2M+1 samples of each "
          "column of F: (f, change, floor), each of shape (len(t), columns).");
    m.def("sliding_max", &sliding_max_of, py::arg("t"), py::arg("v"), py::arg("half"),
          "max of v[j] over the ascending times t[j] within half of each t[i], NaN above every "
          "number: shape (len(t), columns).");
    m.def("fast_exp", &exp_parts, py::arg("z"),
          "e^z by the hyperbola's vectorised exp and sincos (NaN where |Im z| > 2**19 pi/2).");
}

}  // namespace ivra
