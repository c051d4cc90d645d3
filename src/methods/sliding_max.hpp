// The largest value within a fixed distance in t of each time, for the
// envelope of de Hoog's change: its approximants' error oscillates in t, and
// the change crosses zero where the error need not, so each time takes the
// largest change within a period of its neighbours.
#pragma once

#include <cstddef>

namespace ivra {

// For ascending t[0..n) and v of shape (n, columns) (row j at
// v[j * columns]), out[i * columns + c] = max { v[j * columns + c] :
// t[i] - half <= t[j] <= t[i] + half }, with NaN above every number, as
// NumPy's maximum has it.  O(n) per column.
void sliding_max(std::size_t n, const double* t, std::size_t columns, const double* v, double half,
                 double* out);

}  // namespace ivra
