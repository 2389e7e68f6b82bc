#include "core/analysis/wpe.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vc {
namespace {

using Complex = std::complex<double>;

constexpr double kPowerFloor = 1e-10;
constexpr double kFirstLoad = 1e-10;

// Factors A = R + load·I as L·L^H in place of a copy of R's lower triangle;
// none when a pivot is not a positive finite number.
std::optional<ComplexSeries> cholesky(std::span<const Complex> r, size_t n, double load) {
  ComplexSeries l(r.begin(), r.end());
  for (size_t j = 0; j < n; ++j) {
    double d = l[j * n + j].real() + load;
    for (size_t k = 0; k < j; ++k) d -= std::norm(l[j * n + k]);
    if (!(d > 0 && std::isfinite(d))) return std::nullopt;
    const double pivot = std::sqrt(d);
    l[j * n + j] = pivot;
    for (size_t i = j + 1; i < n; ++i) {
      Complex sum = l[i * n + j];
      for (size_t k = 0; k < j; ++k) sum -= l[i * n + k] * std::conj(l[j * n + k]);
      l[i * n + j] = sum / pivot;
    }
  }
  return l;
}

// Solves L·z = p, then L^H·g = z.
ComplexSeries substitute(const ComplexSeries& l, std::span<const Complex> p, size_t n) {
  ComplexSeries z(n);
  for (size_t i = 0; i < n; ++i) {
    Complex sum = p[i];
    for (size_t k = 0; k < i; ++k) sum -= l[i * n + k] * z[k];
    z[i] = sum / l[i * n + i].real();
  }
  ComplexSeries g(n);
  for (size_t i = n; i-- > 0;) {
    Complex sum = z[i];
    for (size_t k = i + 1; k < n; ++k) sum -= std::conj(l[k * n + i]) * g[k];
    g[i] = sum / l[i * n + i].real();
  }
  return g;
}

// The weighted correlations of one channel's input: R's lower triangle and P,
// kept as separate real and imaginary parts so that the rows vectorise.
struct Correlations {
  std::vector<double> r_re, r_im, p_re, p_im;
};

Correlations correlate(const ComplexSeries& x, std::span<const double> power, size_t taps,
                       size_t delay) {
  const size_t frames = x.size();
  // Reversed, the taps of frame t are consecutive: x[t - delay - j] is
  // reversed[frames - 1 - t + delay + j].
  std::vector<double> re(frames), im(frames);
  for (size_t u = 0; u < frames; ++u) {
    re[u] = x[frames - 1 - u].real();
    im[u] = x[frames - 1 - u].imag();
  }
  Correlations c{std::vector<double>(taps * taps), std::vector<double>(taps * taps),
                 std::vector<double>(taps), std::vector<double>(taps)};
  for (size_t t = delay; t < frames; ++t) {
    const size_t count = std::min(taps, t - delay + 1);
    const size_t base = frames - 1 - t + delay;
    const double* xr = re.data() + base;
    const double* xi = im.data() + base;
    const double weight = 1 / power[t];
    const double now_re = x[t].real();
    const double now_im = x[t].imag();
    for (size_t j = 0; j < count; ++j) {
      // a = x_j / λ; R[j][k] += a · conj(x_k), P[j] += a · conj(x[t]).
      const double a_re = xr[j] * weight;
      const double a_im = xi[j] * weight;
      double* row_re = c.r_re.data() + j * taps;
      double* row_im = c.r_im.data() + j * taps;
      for (size_t k = 0; k <= j; ++k) {
        row_re[k] += a_re * xr[k] + a_im * xi[k];
        row_im[k] += a_im * xr[k] - a_re * xi[k];
      }
      c.p_re[j] += a_re * now_re + a_im * now_im;
      c.p_im[j] += a_im * now_re - a_re * now_im;
    }
  }
  return c;
}

// λ[t]: the mean power of the channels' current estimates, floored.
std::vector<double> clean_power(std::span<const ComplexSeries> estimates, size_t frames) {
  std::vector<double> power(frames, 0.0);
  for (const ComplexSeries& estimate : estimates) {
    for (size_t t = 0; t < frames; ++t) power[t] += std::norm(estimate[t]);
  }
  const double channels = static_cast<double>(estimates.size());
  for (double& value : power) value = std::max(value / channels, kPowerFloor);
  return power;
}

// x[t] minus the prediction from frames t - delay - j, for t from delay on.
void subtract_prediction(const ComplexSeries& x, const ComplexSeries& g, size_t delay,
                         ComplexSeries& estimate) {
  std::copy_n(x.begin(), delay, estimate.begin());
  for (size_t t = delay; t < x.size(); ++t) {
    const size_t count = std::min(g.size(), t - delay + 1);
    Complex value = x[t];
    for (size_t j = 0; j < count; ++j) value -= std::conj(g[j]) * x[t - delay - j];
    estimate[t] = value;
  }
}

}  // namespace

std::optional<ComplexSeries> solve_prediction_filter(std::span<const Complex> r,
                                                     std::span<const Complex> p, size_t taps) {
  assert(r.size() == taps * taps && p.size() == taps);
  auto l = cholesky(r, taps, kFirstLoad);
  if (!l) {
    double trace = 0;
    for (size_t j = 0; j < taps; ++j) trace += r[j * taps + j].real();
    l = cholesky(r, taps, trace * 1e-6 / static_cast<double>(taps) + 1e-12);
  }
  if (!l) return std::nullopt;
  return substitute(*l, p, taps);
}

std::vector<ComplexSeries> wpe_bin(std::span<const ComplexSeries> sequences, size_t taps,
                                   size_t delay, size_t iterations) {
  std::vector<ComplexSeries> estimates(sequences.begin(), sequences.end());
  if (sequences.empty()) return estimates;
  const size_t frames = sequences[0].size();
  assert(
      std::ranges::all_of(sequences, [&](const ComplexSeries& s) { return s.size() == frames; }));
  if (taps == 0 || delay + 1 >= frames) return estimates;
  ComplexSeries r(taps * taps);
  ComplexSeries p(taps);
  for (size_t iteration = 0; iteration < iterations; ++iteration) {
    const std::vector<double> power = clean_power(estimates, frames);
    for (size_t c = 0; c < sequences.size(); ++c) {
      const Correlations found = correlate(sequences[c], power, taps, delay);
      for (size_t i = 0; i < taps * taps; ++i) r[i] = {found.r_re[i], found.r_im[i]};
      for (size_t j = 0; j < taps; ++j) p[j] = {found.p_re[j], found.p_im[j]};
      const auto g = solve_prediction_filter(r, p, taps);
      if (g) subtract_prediction(sequences[c], *g, delay, estimates[c]);
    }
  }
  return estimates;
}

}  // namespace vc
