#include "methods/sliding_max.hpp"

#include <cmath>
#include <memory>

namespace ivra {

namespace {

// Whether x is at least y, NaN counting as the largest value.
bool dominates(double x, double y) { return std::isnan(x) || (!std::isnan(y) && x >= y); }

}  // namespace

void sliding_max(std::size_t n, const double* t, std::size_t columns, const double* v, double half,
                 double* out) {
    // Both ends of the window [t_i - half, t_i + half] move forward with i,
    // so the indices of the window's candidate maxima, in a queue whose
    // values fall from front to back, change by amortised O(1) per time.
    std::unique_ptr<std::size_t[]> queue(new std::size_t[n > 0 ? n : 1]);
    for (std::size_t c = 0; c < columns; ++c) {
        std::size_t head = 0, tail = 0;  // the queue is queue[head, tail)
        std::size_t next = 0;            // the first time not yet in a window
        for (std::size_t i = 0; i < n; ++i) {
            while (next < n && t[next] <= t[i] + half) {
                const double x = v[next * columns + c];
                while (tail > head && dominates(x, v[queue[tail - 1] * columns + c])) --tail;
                queue[tail++] = next++;
            }
            while (t[queue[head]] < t[i] - half) ++head;
            out[i * columns + c] = v[queue[head] * columns + c];
        }
    }
}

}  // namespace ivra
