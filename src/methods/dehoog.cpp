#include "methods/dehoog.hpp"

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "bridge/eval_fs.hpp"

namespace ivra {

namespace {

constexpr double pi = 3.141592653589793;

// x / y.  The q-d table spends nearly all of its time here, and the library
// quotient always takes the careful path that scales operands and recovers
// infinities.  For ordinary operands the textbook formula is as accurate to
// a few ulps; anything else (a zero, tiny or huge divisor, a non-finite
// operand or result) falls back to the library quotient and its IEEE rules.
inline complex quotient(const complex& x, const complex& y) {
    const double c = y.real();
    const double d = y.imag();
    const double den = c * c + d * d;
    if (den >= 0x1p-900 && den <= 0x1p900) {
        const double re = (x.real() * c + x.imag() * d) / den;
        const double im = (x.imag() * c - x.real() * d) / den;
        if (std::isfinite(re) && std::isfinite(im)) return complex(re, im);
    }
    return x / y;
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

    // Working columns of the q-d table and the continued fraction's
    // coefficients: one set per call, reused for every time.
    struct Work {
        explicit Work(std::int32_t M)
            : q(2 * static_cast<std::size_t>(M)),
              e(2 * static_cast<std::size_t>(M) + 1),
              d(2 * static_cast<std::size_t>(M) + 1) {}
        std::vector<complex> q, e, d;
    };

    double combine(double t, const complex* a, Work& work) const {
        const std::size_t m = static_cast<std::size_t>(M_);
        const double T = t * T_factor_;
        const double gamma = half_log_tol_ / T;
        complex* q = work.q.data();
        complex* e = work.e.data();
        complex* d = work.d.data();

        // The series starts with a_0 / 2; it enters the table halved.
        const complex a0 = 0.5 * a[0];
        d[0] = a0;

        // Quotient-difference table, one column at a time (r = column):
        //   q(i,1)   = a_{i+1} / a_i
        //   e(i,r)   = (q(i+1,r) - q(i,r)) + e(i+1,r-1),   e(i,0) = 0
        //   q(i,r+1) = (q(i+1,r) e(i+1,r)) / e(i,r)
        // Column r of each rule reads only column r and r-1, entry i+1 before
        // entry i is replaced, so one array per rule suffices when i ascends.
        q[0] = quotient(a[1], a0);
        for (std::size_t i = 1; i < 2 * m; ++i) q[i] = quotient(a[i + 1], a[i]);
        std::fill(work.e.begin(), work.e.end(), complex(0.0, 0.0));
        for (std::size_t r = 1; r <= m; ++r) {
            const std::size_t rows = 2 * (m - r);
            for (std::size_t i = 0; i <= rows; ++i) e[i] = (q[i + 1] - q[i]) + e[i + 1];
            // d_{2r-1} = -q(0,r), d_{2r} = -e(0,r)
            d[2 * r - 1] = -q[0];
            d[2 * r] = -e[0];
            if (r < m) {
                for (std::size_t i = 0; i < rows; ++i) q[i] = quotient(q[i + 1] * e[i + 1], e[i]);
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
    const std::int32_t n = times.count;
    // Without any time there is nothing for the order to size.
    if (n > 0) rule.check_order();
    const std::int64_t per_time = n > 0 ? rule.points_per_time() : 0;

    ComplexBatch batch(batch_count(per_time, n, "DeHoog"));
    complex* s = batch.points();
    for (std::int32_t j = 0; j < n; ++j) rule.points(times.data[j], s + j * per_time);
    const FsValues<complex> F = eval_fs_complex(Fs, std::move(batch));

    py::array_t<double> result = new_result(n);
    double* out = result.mutable_data();
    if (n > 0) {
        DeHoogRule::Work work(rule.M());
        for (std::int32_t j = 0; j < n; ++j) {
            out[j] = rule.combine(times.data[j], F.data() + j * per_time, work);
        }
    }
    return result;
}

}  // namespace ivra
