// Weighted prediction error for one frequency bin: the reverberant tail of
// each frame, predicted from the frames `delay` and more before it, is
// subtracted. The prediction filter is the weighted least-squares one, the
// weights the inverse of the current estimate of the clean power, refined
// over a few iterations.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vc {

using ComplexSeries = std::vector<std::complex<double>>;

// One bin's values over the frames of a chunk, one series per channel (all of
// one length), dereverberated. The channels share the power estimate; each
// gets its own filter of `taps` values from its own input. With no taps, or
// too few frames to predict one (delay + 1 or fewer), the input comes back.
std::vector<ComplexSeries> wpe_bin(std::span<const ComplexSeries> sequences, size_t taps,
                                   size_t delay, size_t iterations);

// The filter g solving (R + εI) g = P through a Cholesky factorisation of the
// lower triangle of R (taps × taps, row-major; the upper triangle is not
// read), ε = 1e-10 and, when that fails, the trace-scaled tr · 1e-6 / taps +
// 1e-12; none when both fail.
std::optional<ComplexSeries> solve_prediction_filter(std::span<const std::complex<double>> r,
                                                     std::span<const std::complex<double>> p,
                                                     size_t taps);

}  // namespace vc
