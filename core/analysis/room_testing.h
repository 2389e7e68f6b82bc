// Synthetic rooms for the room-echo tests and benchmarks: noise bursts of
// 50 ms every second, convolved with an impulse response of noise whose energy
// falls 60 dB in rt60 seconds, at 48 kHz.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "core/media/fft.h"

namespace vc::testing {

inline constexpr uint32_t kRoomRate = 48000;
inline constexpr size_t kBurstSamples = kRoomRate / 20;

// Uniform noise in [-amplitude, amplitude).
inline std::vector<double> room_noise(size_t count, double amplitude, std::mt19937& random) {
  std::vector<double> noise(count);
  for (double& value : noise) {
    value = amplitude * (2 * std::generate_canonical<double, 53>(random) - 1);
  }
  return noise;
}

// Mono samples of `seconds`, a burst at the start of every second; the
// impulse response lasts until it is 80 dB down and has unit energy.
inline std::vector<float> reverberant_bursts(double rt60_s, double seconds, uint32_t seed = 1) {
  std::mt19937 random(seed);
  const auto length = static_cast<size_t>(seconds * kRoomRate);
  const auto response_length = static_cast<size_t>(rt60_s * 80 / 60 * kRoomRate);
  std::vector<double> response = room_noise(response_length, 1, random);
  double energy = 0;
  for (size_t i = 0; i < response_length; ++i) {
    // Amplitude falls 3 decades (60 dB of energy) in rt60_s.
    response[i] *= std::exp(-3 * std::log(10.0) * static_cast<double>(i) / (rt60_s * kRoomRate));
    energy += response[i] * response[i];
  }
  size_t size = 2;
  while (size < response_length + kBurstSamples) size *= 2;
  const auto forward = Fft::make(size, FftDirection::Forward);
  const auto inverse = Fft::make(size, FftDirection::Inverse);
  assert(forward && inverse);
  std::vector<std::complex<double>> padded(size);
  std::vector<std::complex<double>> response_spectrum(size);
  for (size_t i = 0; i < response_length; ++i) padded[i] = response[i] / std::sqrt(energy);
  forward->run(padded, response_spectrum);
  std::vector<double> out(length);
  std::vector<std::complex<double>> spectrum(size);
  for (size_t start = 0; start < length; start += kRoomRate) {
    const std::vector<double> burst = room_noise(kBurstSamples, 0.3, random);
    std::ranges::fill(padded, 0);
    for (size_t i = 0; i < kBurstSamples; ++i) padded[i] = burst[i];
    forward->run(padded, spectrum);
    for (size_t k = 0; k < size; ++k) spectrum[k] *= response_spectrum[k];
    inverse->run(spectrum, padded);
    for (size_t i = 0; i < size && start + i < length; ++i) {
      out[start + i] += padded[i].real() / static_cast<double>(size);
    }
  }
  return {out.begin(), out.end()};
}

}  // namespace vc::testing
