// Magnitude spectra for BASS_ChannelGetData (FFTW, single precision).
// Plans are made once per size and shared; computing is thread-safe.
#pragma once

#include <cstddef>

namespace tw {

// `frames` interleaved frames of `channels` channels (fewer than `size`
// are padded with silence). Writes size/2 magnitudes, or size/2 x channels
// interleaved when `individual`; a sine of amplitude A centred on a bin
// reads A there. `size` is a power of two from 256 to 8192.
void magnitude_spectrum(const float *samples, size_t frames, unsigned channels, size_t size, bool individual,
                        bool hann_window, float *out);

}  // namespace tw
