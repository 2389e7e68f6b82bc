// FFmpeg's exact complex FFT in 64-bit floats, for a power-of-two size in one
// direction. Unnormalised both ways: a forward then an inverse transform
// scales by the size. A transform is made once and may run from many threads
// at a time, each with its own buffers.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "core/media/ffmpeg.h"

struct AVTXContext;

namespace vc {

enum class FftDirection : uint8_t { Forward, Inverse };

class Fft {
 public:
  // `size` is a power of two of at least 2.
  [[nodiscard]] static std::expected<Fft, FfmpegError> make(size_t size, FftDirection direction);

  size_t size() const { return size_; }

  // out[k] = sum over n of in[n] e^(∓2πi nk / size), the sign − forward.
  // Both spans hold size values and do not overlap; `in` is left as it was.
  void run(std::span<const std::complex<double>> in, std::span<std::complex<double>> out) const;

 private:
  struct Closer {
    void operator()(AVTXContext* context) const;
  };
  using Transform = void (*)(AVTXContext*, void*, void*, ptrdiff_t);

  Fft(std::unique_ptr<AVTXContext, Closer> context, Transform transform, size_t size)
      : context_(std::move(context)), transform_(transform), size_(size) {}

  std::unique_ptr<AVTXContext, Closer> context_;
  Transform transform_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vc
