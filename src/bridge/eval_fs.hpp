// The one place where the user's transform Fs is called.
//
// An inversion gathers every sample point it needs into one batch and makes
// exactly one call of Fs on it.  The points are written straight into the
// NumPy array that Fs receives, and Fs's result is read in place once NumPy
// has converted it to a C-contiguous array of the batch's dtype, so the
// arrays Fs itself sees and returns are the only batch-sized buffers a call
// holds.
#pragma once

#include <complex>
#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace ivra {

namespace py = pybind11;

using complex = std::complex<double>;

// Fs's values at a batch of points: a read-only view of the converted result,
// kept alive for as long as this object lives.
template <class T>
class FsValues {
public:
    FsValues(py::object owner, const T* data) : owner_(std::move(owner)), data_(data) {}
    const T* data() const { return data_; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    py::object owner_;
    const T* data_;
};

// The argument array for one Fs call: a new one-dimensional C-contiguous
// array of `count` points, owned by nobody else, whose storage the caller
// fills through points() before handing the batch to eval_fs_*.
template <class T>
class SampleBatch {
public:
    explicit SampleBatch(std::int32_t count);
    T* points() { return data_; }
    std::int32_t count() const { return count_; }

    // Calls Fs once with the batch and returns its converted values.  The
    // batch gives up its reference to the argument array either way.
    FsValues<T> eval(const py::function& Fs) &&;

private:
    py::object array_;
    T* data_;
    std::int32_t count_;
};

using RealBatch = SampleBatch<double>;
using ComplexBatch = SampleBatch<complex>;

inline FsValues<double> eval_fs_real(const py::function& Fs, RealBatch&& batch) {
    return std::move(batch).eval(Fs);
}

inline FsValues<complex> eval_fs_complex(const py::function& Fs, ComplexBatch&& batch) {
    return std::move(batch).eval(Fs);
}

extern template class SampleBatch<double>;
extern template class SampleBatch<complex>;

}  // namespace ivra
