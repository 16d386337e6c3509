/*
 * Computes a scaled magnitude spectrum of interleaved samples. plan_for keeps one FFTW
 * real-to-complex plan and one Hann window per transform size, shared by every thread behind a
 * mutex, while each thread owns its own input and output arrays in Buffers. magnitude_spectrum
 * fills the input with one channel or the mean of all channels, optionally windows it, runs the
 * shared plan on the thread's own arrays and writes size/2 scaled magnitudes per set.
 */
#include "fft.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace tw {

namespace {

struct Plan {
    fftwf_plan plan = nullptr;
    std::vector<float> window;  // Hann
    float window_sum = 0;
};

const Plan &plan_for(size_t size) {
    static std::mutex mutex;  // FFTW's planner is not thread-safe
    static std::map<size_t, Plan> plans;
    std::lock_guard lock(mutex);
    Plan &p = plans[size];
    if (!p.plan) {
        // The plan is made against temporary arrays that are freed at once; it is only ever run
        // through fftwf_execute_dft_r2c on each thread's own buffers.
        float *in = fftwf_alloc_real(size);
        fftwf_complex *out = fftwf_alloc_complex(size / 2 + 1);
        p.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        p.window.resize(size);
        for (size_t i = 0; i < size; ++i) {
            // Dividing by size - 1 makes the window symmetric, zero at both ends.
            p.window[i] = 0.5f * (1.0f - std::cos(2.0f * static_cast<float>(M_PI) * i / (size - 1)));
            p.window_sum += p.window[i];
        }
    }
    return p;
}

struct Buffers {
    float *in = nullptr;
    fftwf_complex *out = nullptr;
    size_t size = 0;
    ~Buffers() {
        fftwf_free(in);
        fftwf_free(out);
    }
    void ensure(size_t n) {
        if (size == n) return;
        fftwf_free(in);
        fftwf_free(out);
        in = fftwf_alloc_real(n);
        out = fftwf_alloc_complex(n / 2 + 1);
        size = n;
    }
};

}  // namespace

void magnitude_spectrum(const float *samples, size_t frames, unsigned channels, size_t size, bool individual,
                        bool hann_window, float *out) {
    const Plan &plan = plan_for(size);
    // Per-thread arrays let threads run the shared plan at the same time without a lock; ensure()
    // reallocates only when the size changes.
    thread_local Buffers buffers;
    buffers.ensure(size);
    const size_t bins = size / 2;
    // A real FFT puts a sine of amplitude A at A x sum(window) / 2 in its bin, so 2 / sum brings
    // it back to A; unwindowed, with size 256, A x 128 x 2 / 256 = A.
    const float scale = 2.0f / (hann_window ? plan.window_sum : static_cast<float>(size));
    const unsigned sets = individual ? channels : 1;
    for (unsigned set = 0; set < sets; ++set) {
        for (size_t i = 0; i < size; ++i) {
            float v = 0;
            if (i < frames) {
                if (individual) {
                    v = samples[i * channels + set];
                } else {
                    for (unsigned c = 0; c < channels; ++c) v += samples[i * channels + c];
                    v /= static_cast<float>(channels);
                }
            }
            buffers.in[i] = hann_window ? v * plan.window[i] : v;
        }
        fftwf_execute_dft_r2c(plan.plan, buffers.in, buffers.out);
        for (size_t k = 0; k < bins; ++k) {
            float m = std::hypot(buffers.out[k][0], buffers.out[k][1]) * scale;
            out[individual ? k * channels + set : k] = m;
        }
    }
}

}  // namespace tw
