// The room-echo estimate: the reverberation time RT60 (how long the room takes
// to fall 60 dB) read from the free decays after loud sounds, in four octave
// bands, each turned into a level per 5 ms step. Two paths share the decay
// finder: one over a whole buffer (dereverberation) and one over the band
// envelopes an analysis collects while it decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/media/audio_accumulators.h"

namespace vc {

// The reverberation times, in seconds, of the clean decays in a level series
// of one value in dB per 5 ms; none for fewer than 16 levels.
std::vector<double> find_decays(std::span<const double> levels);

// The median of more than 4 decay times, with their count; none otherwise.
// Audible from 0.15 s.
std::optional<RoomEchoReading> room_echo_reading(std::vector<double> decay_times);

// The buffer path: each band of a zero-phase copy of the signal, in 20 ms
// windows every 5 ms.
std::optional<RoomEchoReading> estimate_rt60(std::span<const float> mono, uint32_t sample_rate);

// The analysis path's collector for `channels` interleaved channels: the bands
// that fit the rate, each two sections at rest, and one mean energy per 5 ms
// of frames (each frame the mean of its channels). Fed by
// accumulate_band_energy.
BandEnergyEnvelopes new_room_echo_collector(uint32_t sample_rate, uint16_t channels);

// The analysis path: a 20 ms level from four consecutive energies of each
// band, every 5 ms.
std::optional<RoomEchoReading> estimate_room_echo(BandEnergyEnvelopes&& envelopes);

}  // namespace vc
