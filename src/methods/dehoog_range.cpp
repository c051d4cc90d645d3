#include "methods/dehoog_range.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "methods/continued_fraction.hpp"
#include "methods/qd_table.hpp"

namespace ivra {

namespace {
constexpr double pi = 3.141592653589793;
}

void dehoog_range(std::size_t M, double T, double gamma, std::size_t count, const double* t,
                  std::size_t columns, const complex* F, double* f, double* change,
                  double* floor) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const std::size_t samples = 2 * M + 1;
    // z_j = e^{i pi t_j / T} and the scale e^{gamma t_j} / T, once for all
    // columns; then the value and the previous convergent of one column.
    std::unique_ptr<double[]> zs(new double[3 * count]);
    double* zr = zs.get();
    double* zi = zr + count;
    double* scale = zi + count;
    for (std::size_t j = 0; j < count; ++j) {
        const double phi = (t[j] * pi) / T;
        zr[j] = std::cos(phi);
        zi[j] = std::sin(phi);
        scale[j] = std::exp(gamma * t[j]) / T;
    }
    std::unique_ptr<complex[]> fractions(new complex[2 * count]);
    complex* value = fractions.get();
    complex* previous = value + count;

    QdTable table(M, 1);
    // The coefficients of a fraction that ends early (below), zero past
    // its end.
    std::unique_ptr<double[]> ended(new double[2 * samples]);
    for (std::size_t c = 0; c < columns; ++c) {
        const complex* a = F + c * samples;
        double* ar = table.series_re();
        double* ai = table.series_im();
        // The series starts with a_0 / 2.
        ar[0] = 0.5 * a[0].real();
        ai[0] = 0.5 * a[0].imag();
        double size = std::abs(a[0]) * 0.5;
        for (std::size_t k = 1; k < samples; ++k) {
            ar[k] = a[k].real();
            ai[k] = a[k].imag();
            size += std::abs(a[k]);
        }
        if (size == 0.0) {
            // F vanishes at every sample: f is 0 (the q-d table of a zero
            // series would divide zero by zero).
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t at = j * columns + c;
                f[at] = change[at] = floor[at] = 0.0;
            }
            continue;
        }
        table.build(1);
        const double* d_re = table.d_re();
        const double* d_im = table.d_im();
        // Where F along the line is, to working precision, a rational
        // function of low degree (F nearly constant over the band at late
        // times: 1 / (s + 1) at t = 1e9, whose f is 0), the table's
        // differences cancel to rounding noise or to zero: the coefficients
        // past them are noise, or infinite and 0/0 where it divides by a
        // zero, and f would come out NaN.  A coefficient whose parts both
        // lie within eps of 0 ends the fraction (1 + d_n z X is 1 to
        // working precision: every later convergent is A_{n-1} / B_{n-1},
        // its change 0, what is left within the rounding floor); past a
        // non-finite one the fraction of the highest order whose
        // coefficients are all finite serves, with its own last change.
        std::size_t order = M;
        for (std::size_t n = 1; n < samples; ++n) {
            if (std::fabs(d_re[n]) <= eps && std::fabs(d_im[n]) <= eps) {
                double* er = ended.get();
                double* ei = er + samples;
                for (std::size_t k = 0; k < samples; ++k) {
                    er[k] = k < n ? d_re[k] : 0.0;
                    ei[k] = k < n ? d_im[k] : 0.0;
                }
                d_re = er;
                d_im = ei;
                break;
            }
            if (!(std::isfinite(d_re[n]) && std::isfinite(d_im[n]))) {
                // d_0 .. d_{2 order} finite; an order of 0 has no tail
                // estimate, and f stays NaN.
                if (n >= 3) order = (n - 1) / 2;
                break;
            }
        }
        continued_fraction_at(order, d_re, d_im, count, zr, zi, value, previous);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t at = j * columns + c;
            f[at] = scale[j] * value[j].real();
            change[at] = scale[j] * std::fabs(value[j].real() - previous[j].real());
            floor[at] = eps * scale[j] * size;
        }
    }
}

}  // namespace ivra
