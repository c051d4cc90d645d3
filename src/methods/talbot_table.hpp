// Unscaled contour values of the fixed Talbot method at its N midpoint nodes,
// and the weights derived from them.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace ivra {

using complex = std::complex<double>;

// Contour z(theta) = 0.5017 theta cot(0.6407 theta) - 0.6122 + 0.2645 i theta
// at theta_k = -pi + (k + 1/2) 2pi/N, k = 0 .. N-1, and its derivative z'.
// The four doubles Re z, Im z, Re z', Im z' of node k are written to out.
void talbot_node(std::int32_t N, std::int32_t k, double out[4]);

// The quantities a call reads for one N, each as its own array so that the
// loops over the nodes run in SIMD registers: the contour points z_k split
// into parts, and the quadrature factors exp(N z_k) z'_k (talbot_factors),
// also split.
struct TalbotRow {
    const double* z_re;
    const double* z_im;
    const double* c_re;
    const double* c_im;
};

// Rows N = 8 .. 64 of the node values, 64 entries of four doubles per row,
// entries k >= N all zero; generated once per process from talbot_node, so
// that the calls in this range need no trigonometry.
class TalbotNodeTable {
public:
    static constexpr std::int32_t first_N = 8;
    static constexpr std::int32_t last_N = 64;
    static constexpr std::int32_t row_length = 64;

    static const TalbotNodeTable& get();

    // Row N's entries, four doubles each; 8 <= N <= 64.
    const double* row(std::int32_t N) const { return &nodes_[index(N) * row_length * 4]; }

    // Row N's points and factors, split into parts.
    TalbotRow split_row(std::int32_t N) const {
        const double* base = &split_[index(N) * row_length * 4];
        return {base, base + row_length, base + 2 * row_length, base + 3 * row_length};
    }

    static bool covers(std::int32_t N) { return N >= first_N && N <= last_N; }

private:
    TalbotNodeTable();
    static std::size_t index(std::int32_t N) { return static_cast<std::size_t>(N - first_N); }

    std::vector<double> nodes_;
    std::vector<double> split_;
};

// Since r t = N for r = N/t, the term e^{t s_k} w_k of time t equals
// e^{SHIFT t} r (e^{N z_k} z'_k) up to rounding: the bracket depends on N and
// k only.  Writes, for k = 0 .. N-1, the parts of z_k and of that factor
// from the node values of `nodes`.
void talbot_split(std::int32_t N, const double* nodes, double* z_re, double* z_im, double* c_re,
                  double* c_im);

}  // namespace ivra
