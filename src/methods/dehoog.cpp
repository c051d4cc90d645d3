#include "methods/dehoog.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <vector>

#include "bridge/eval_fs.hpp"
#include "methods/simd.hpp"

namespace ivra {

namespace {

constexpr double pi = 3.141592653589793;

// The column kernels of the quotient-difference table are built twice
// (IVRA_SIMD_CLONES); both builds give the same bits.

// Bounds on |y|^2 inside which the textbook quotient below neither
// overflows nor loses precision to underflow for ordinary operands.
constexpr double tiny_norm = 0x1p-900;
constexpr double huge_norm = 0x1p900;
constexpr double max_double = std::numeric_limits<double>::max();

// x / y by the textbook formula x conj(y) / |y|^2 when that is exact to a
// few ulps; otherwise (a zero, tiny or huge divisor, a non-finite operand or
// result) the library quotient with its IEEE rules for infinities.  The
// library quotient scales its operands on every call, which would dominate
// the q-d table's cost.
inline complex quotient(const complex& x, const complex& y) {
    const double c = y.real();
    const double d = y.imag();
    const double norm = c * c + d * d;
    const double inv = 1.0 / norm;
    const double re = (x.real() * c + x.imag() * d) * inv;
    const double im = (x.imag() * c - x.real() * d) * inv;
    if (norm >= tiny_norm && norm <= huge_norm && std::fabs(re) <= max_double &&
        std::fabs(im) <= max_double) {
        return complex(re, im);
    }
    return x / y;
}

// x m / y, the product by the textbook formula unless it is not finite, in
// which case the library product recovers what it can of its infinities.
inline complex product_quotient(const complex& x, const complex& m, const complex& y) {
    complex p(x.real() * m.real() - x.imag() * m.imag(), x.real() * m.imag() + x.imag() * m.real());
    if (!(std::fabs(p.real()) <= max_double && std::fabs(p.imag()) <= max_double)) p = x * m;
    return quotient(p, y);
}

// The columns of the q-d table are held split into real and imaginary
// parts so that the loops below run in SIMD registers.  Each returns false
// when some entry may have left the ordinary range of `quotient`; the caller
// then recomputes that column entry by entry with the careful operations,
// which give the same bits for every ordinary entry.  The test is an integer
// AND over the column (a floating-point reduction could not be vectorised
// without reassociating): |y|^2 in range, and |re + im| finite, which fails
// for any non-finite part (an overflowing sum of two finite parts only sends
// the column down the careful path for nothing).  A non-finite product x m
// always makes its quotient non-finite, so it needs no test of its own.
inline int is_ordinary(double norm, double re, double im) {
    return (norm >= tiny_norm) & (norm <= huge_norm) & (std::fabs(re + im) <= max_double);
}

// q_i = a_{i+1} / a_i for i < n.
IVRA_SIMD_CLONES bool first_q_column(std::size_t n, const double* __restrict ar,
                                     const double* __restrict ai, double* __restrict qr,
                                     double* __restrict qi) {
    int ordinary = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = ar[i];
        const double d = ai[i];
        const double norm = c * c + d * d;
        const double inv = 1.0 / norm;
        const double re = (ar[i + 1] * c + ai[i + 1] * d) * inv;
        const double im = (ai[i + 1] * c - ar[i + 1] * d) * inv;
        ordinary &= is_ordinary(norm, re, im);
        qr[i] = re;
        qi[i] = im;
    }
    return ordinary != 0;
}

// e_i = (q_{i+1} - q_i) + e'_{i+1} for i <= rows, e' the previous column.
IVRA_SIMD_CLONES void e_column(std::size_t rows, const double* __restrict qr,
                               const double* __restrict qi, const double* __restrict er_prev,
                               const double* __restrict ei_prev, double* __restrict er,
                               double* __restrict ei) {
    for (std::size_t i = 0; i <= rows; ++i) {
        er[i] = (qr[i + 1] - qr[i]) + er_prev[i + 1];
        ei[i] = (qi[i + 1] - qi[i]) + ei_prev[i + 1];
    }
}

// q_i = (q'_{i+1} e_{i+1}) / e_i for i < rows, q' the previous column.
IVRA_SIMD_CLONES bool q_column(std::size_t rows, const double* __restrict qr_prev,
                               const double* __restrict qi_prev, const double* __restrict er,
                               const double* __restrict ei, double* __restrict qr,
                               double* __restrict qi) {
    int ordinary = 1;
    for (std::size_t i = 0; i < rows; ++i) {
        const double pr = qr_prev[i + 1] * er[i + 1] - qi_prev[i + 1] * ei[i + 1];
        const double pi = qr_prev[i + 1] * ei[i + 1] + qi_prev[i + 1] * er[i + 1];
        const double c = er[i];
        const double d = ei[i];
        const double norm = c * c + d * d;
        const double inv = 1.0 / norm;
        const double re = (pr * c + pi * d) * inv;
        const double im = (pi * c - pr * d) * inv;
        ordinary &= is_ordinary(norm, re, im);
        qr[i] = re;
        qi[i] = im;
    }
    return ordinary != 0;
}

// The parameters of one call, read once when it begins.
class DeHoogRule {
public:
    explicit DeHoogRule(const DeHoog& self)
        : M_(self.M), T_factor_(self.T_FACTOR), half_log_tol_(std::log(self.TOL) * -0.5) {}

    std::int32_t M() const { return M_; }
    std::int64_t points_per_time() const { return 2 * std::int64_t{M_} + 1; }

    void check_order() const {
        // M = 0 leaves no coefficients for the tail estimate, and a negative M
        // cannot size the tables.
        if (M_ < 1) throw std::invalid_argument("DeHoog: M must be >= 1");
    }

    // s_k = gamma + i k pi / T, k = 0 .. 2M.
    void points(double t, complex* s) const {
        const double T = t * T_factor_;
        const double gamma = half_log_tol_ / T;
        const std::int64_t count = points_per_time();
        for (std::int64_t k = 0; k < count; ++k) {
            s[k] = complex(gamma, (static_cast<double>(k) * pi) / T);
        }
    }

    // Working columns of the q-d table (two generations of q and of e, each
    // split into real and imaginary parts) and the continued fraction's
    // coefficients: one set per call, reused for every time.
    class Work {
    public:
        explicit Work(std::int32_t M)
            : length_(2 * static_cast<std::size_t>(M) + 2),
              columns_(8 * length_),
              d(2 * static_cast<std::size_t>(M) + 1) {}
        double* column(int c) { return columns_.data() + static_cast<std::size_t>(c) * length_; }
        std::size_t length() const { return length_; }

    private:
        std::size_t length_;
        std::vector<double> columns_;

    public:
        std::vector<complex> d;
    };

    double combine(double t, const complex* a, Work& work) const {
        const std::size_t m = static_cast<std::size_t>(M_);
        const double T = t * T_factor_;
        const double gamma = half_log_tol_ / T;
        complex* d = work.d.data();
        double* qr = work.column(0);
        double* qi = work.column(1);
        double* qr_next = work.column(2);
        double* qi_next = work.column(3);
        double* er = work.column(4);
        double* ei = work.column(5);
        double* er_next = work.column(6);
        double* ei_next = work.column(7);

        // The series starts with a_0 / 2; it enters the table halved.  The
        // samples are split into parts in the spare q columns.
        double* ar = qr_next;
        double* ai = qi_next;
        ar[0] = 0.5 * a[0].real();
        ai[0] = 0.5 * a[0].imag();
        for (std::size_t k = 1; k <= 2 * m; ++k) {
            ar[k] = a[k].real();
            ai[k] = a[k].imag();
        }
        d[0] = complex(ar[0], ai[0]);

        // Quotient-difference table, one column r at a time:
        //   q(i,1)   = a_{i+1} / a_i                            i < 2M
        //   e(i,r)   = (q(i+1,r) - q(i,r)) + e(i+1,r-1)         i <= 2M-2r, e(i,0) = 0
        //   q(i,r+1) = (q(i+1,r) e(i+1,r)) / e(i,r)            i < 2M-2r
        // and the coefficients d_{2r-1} = -q(0,r), d_{2r} = -e(0,r).
        if (!first_q_column(2 * m, ar, ai, qr, qi)) {
            for (std::size_t i = 0; i < 2 * m; ++i) {
                const complex q = quotient(complex(ar[i + 1], ai[i + 1]), complex(ar[i], ai[i]));
                qr[i] = q.real();
                qi[i] = q.imag();
            }
        }
        std::fill(er, er + work.length(), 0.0);
        std::fill(ei, ei + work.length(), 0.0);
        for (std::size_t r = 1; r <= m; ++r) {
            const std::size_t rows = 2 * (m - r);
            e_column(rows, qr, qi, er, ei, er_next, ei_next);
            std::swap(er, er_next);
            std::swap(ei, ei_next);
            d[2 * r - 1] = complex(-qr[0], -qi[0]);
            d[2 * r] = complex(-er[0], -ei[0]);
            if (r < m) {
                if (!q_column(rows, qr, qi, er, ei, qr_next, qi_next)) {
                    for (std::size_t i = 0; i < rows; ++i) {
                        const complex q = product_quotient(complex(qr[i + 1], qi[i + 1]),
                                                           complex(er[i + 1], ei[i + 1]),
                                                           complex(er[i], ei[i]));
                        qr_next[i] = q.real();
                        qi_next[i] = q.imag();
                    }
                }
                std::swap(qr, qr_next);
                std::swap(qi, qi_next);
            }
        }

        // The continued fraction d_0 / (1 + d_1 z / (1 + d_2 z / (1 + ...)))
        // at z = e^{i pi t / T}, by the three-term recurrence of its
        // convergents A_n / B_n up to n = 2M - 1.
        const double phi = (t * pi) / T;
        const complex z(std::cos(phi), std::sin(phi));
        complex A_prev(0.0, 0.0), B_prev(1.0, 0.0);  // A_{n-2}, B_{n-2}
        complex A(d[0]), B(1.0, 0.0);                // A_{n-1}, B_{n-1}
        for (std::size_t n = 1; n < 2 * m; ++n) {
            const complex w = z * d[n];
            const complex A_next = A + w * A_prev;
            const complex B_next = B + w * B_prev;
            A_prev = A;
            B_prev = B;
            A = A_next;
            B = B_next;
        }

        // The last step uses the estimated remainder R of the fraction's tail
        // in place of z d_{2M}:
        //   h = (1 + z (d_{2M-1} - d_{2M})) / 2
        //   R = -h (1 - sqrt(1 + z d_{2M} / h^2))
        const complex hz = z * (d[2 * m - 1] - d[2 * m]);
        const complex h = 0.5 * complex(1.0 + hz.real(), hz.imag());
        const complex h2((h.real() * h.real() - h.imag() * h.imag()), 2.0 * h.real() * h.imag());
        const complex R = -h * (1.0 - std::sqrt(1.0 + quotient(z * d[2 * m], h2)));
        const complex A_last = A + R * A_prev;
        const complex B_last = B + R * B_prev;

        return ((1.0 / T) * std::exp(t * gamma)) * quotient(A_last, B_last).real();
    }

private:
    std::int32_t M_;
    double T_factor_;
    double half_log_tol_;  // -ln(TOL) / 2
};

}  // namespace

double dehoog_scalar(const DeHoog& self, const py::function& Fs, double t) {
    check_time_positive(t, "DeHoog");
    const DeHoogRule rule(self);
    rule.check_order();
    ComplexBatch batch(batch_count(rule.points_per_time(), 1, "DeHoog"));
    rule.points(t, batch.points());
    DeHoogRule::Work work(rule.M());
    const FsValues<complex> F = eval_fs_complex(Fs, std::move(batch));
    return rule.combine(t, F.data(), work);
}

py::array_t<double> dehoog_array(const DeHoog& self, const py::function& Fs, const TimeArg& t) {
    const Times times = take_times(t, "DeHoog");
    const DeHoogRule rule(self);
    check_times_positive(times, "DeHoog");
    const std::int32_t n = times.count();
    // Without any time there is nothing for the order to size.
    if (n > 0) rule.check_order();
    const std::int64_t per_time = n > 0 ? rule.points_per_time() : 0;

    ComplexBatch batch(batch_count(per_time, n, "DeHoog"));
    complex* s = batch.points();
    for (std::int32_t j = 0; j < n; ++j) rule.points(times[j], s + j * per_time);
    const FsValues<complex> F = eval_fs_complex(Fs, std::move(batch));

    py::array_t<double> result = new_result(n);
    double* out = result.mutable_data();
    if (n > 0) {
        DeHoogRule::Work work(rule.M());
        for (std::int32_t j = 0; j < n; ++j) {
            out[j] = rule.combine(times[j], F.data() + j * per_time, work);
        }
    }
    return result;
}

}  // namespace ivra
