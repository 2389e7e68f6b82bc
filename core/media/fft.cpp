#include "core/media/fft.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <cassert>
#include <climits>

namespace vc {

void Fft::Closer::operator()(AVTXContext* context) const {
  av_tx_uninit(&context);
}

std::expected<Fft, FfmpegError> Fft::make(size_t size, FftDirection direction) {
  // A power-of-two transform out of place keeps its context read-only while
  // it runs, which is what lets threads share it; other sizes may not.
  assert(size >= 2 && (size & (size - 1)) == 0 && size <= INT_MAX);
  AVTXContext* context = nullptr;
  av_tx_fn transform = nullptr;
  const double scale = 1.0;
  const int made =
      av_tx_init(&context, &transform, AV_TX_DOUBLE_FFT, direction == FftDirection::Inverse,
                 static_cast<int>(size), &scale, AV_TX_UNALIGNED);
  if (made < 0) return std::unexpected(ffmpeg_error(made));
  return Fft(std::unique_ptr<AVTXContext, Closer>(context), transform, size);
}

void Fft::run(std::span<const std::complex<double>> in, std::span<std::complex<double>> out) const {
  assert(in.size() == size_ && out.size() == size_);
  // FFmpeg's signature takes a mutable input; an out-of-place transform only reads it.
  transform_(context_.get(), out.data(), const_cast<std::complex<double>*>(in.data()),
             sizeof(std::complex<double>));
}

}  // namespace vc
