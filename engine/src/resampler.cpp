#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tw {

namespace {

constexpr size_t kHalfWidth = 16;    // zero crossings on each side at a step of 1 or less
constexpr size_t kPhases = 128;      // rows of the polyphase table; between rows it interpolates
constexpr double kBeta = 8.0;        // Kaiser window: about 80 dB stop band
constexpr double kLowered = 0.95;    // band kept when lowering the rate, of the output's Nyquist
constexpr size_t kPast = Resampler::kMaxTaps / 2;  // input kept before t
constexpr size_t kCapacity = 16384;  // input frames held, past and padding included

// Four floats: two stereo frames. Loads and stores need no alignment.
typedef float Quad __attribute__((vector_size(16), aligned(4), may_alias));

// Interleaved stereo frames times a row of duplicated taps, `floats` a
// multiple of 16; four sums side by side so the additions do not wait on
// each other. Answers left, right, left, right parts.
inline Quad dot(const float *x, const float *row, size_t floats) {
    Quad a = {0, 0, 0, 0}, b = a, c = a, d = a;
    auto at = [](const float *p) { return *reinterpret_cast<const Quad *>(p); };
    for (size_t k = 0; k < floats; k += 16) {
        a += at(x + k) * at(row + k);
        b += at(x + k + 4) * at(row + k + 4);
        c += at(x + k + 8) * at(row + k + 8);
        d += at(x + k + 12) * at(row + k + 12);
    }
    return (a + b) + (c + d);
}

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 64 && term > 1e-14 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

Resampler::Resampler()
    : buffer_(kCapacity * 2), table_((kPhases + 1) * kMaxTaps * 2) {
    reset(0);
}

void Resampler::reset(uint64_t index, const float *past, size_t frames) {
    // origin_ may wrap below 0: every use is a difference of indexes.
    origin_ = index - kPast;
    count_ = kPast;
    padded_ = 0;
    std::fill(buffer_.begin(), buffer_.begin() + kPast * 2, 0.0f);
    if (past && frames) {
        const size_t n = std::min(frames, kPast);
        std::memcpy(&buffer_[(kPast - n) * 2], past + (frames - n) * 2, n * 2 * sizeof(float));
    }
    index_ = index;
    num_ = 0;
    acc_ = 0;
    choose_filter(step_, r_ == 0);  // t's fraction is 0 now
}

size_t Resampler::room() {
    // Drop what t has passed, keeping kPast frames before it.
    const uint64_t keep_from = index_ - kPast;
    const size_t drop = static_cast<size_t>(std::min<uint64_t>(keep_from - origin_, count_));
    if (static_cast<int64_t>(keep_from - origin_) > 0 && drop > 0) {
        std::memmove(buffer_.data(), buffer_.data() + drop * 2, (count_ - drop) * 2 * sizeof(float));
        origin_ += drop;
        count_ -= drop;
    }
    return kCapacity - kPast - count_;  // kPast left for the silence after an ended input
}

void Resampler::push(const float *stereo, size_t frames) {
    frames = std::min(frames, kCapacity - kPast - count_);
    std::memcpy(&buffer_[count_ * 2], stereo, frames * 2 * sizeof(float));
    count_ += frames;
    padded_ = 0;
}

void Resampler::set_motion(uint64_t units, size_t frames, unsigned den) {
    if (frames == 0 || den == 0) return;
    if (den != den_) num_ = num_ * den / den_;
    den_ = den;
    const uint64_t q = units / frames;
    whole_ = q / den;
    part_ = q % den;
    r_ = units % frames;
    n_ = frames;
    acc_ = 0;
    step_ = static_cast<double>(units) / (static_cast<double>(frames) * den);
    choose_filter(step_, r_ == 0);
}

size_t Resampler::missing() const {
    const uint64_t end = input_end();
    if (num_ == 0 && table_scale_ == 1.0) return index_ < end ? 0 : static_cast<size_t>(index_ - end + 1);
    const uint64_t needed = index_ + taps_ / 2 + 1;  // one past the window's last frame
    return needed > end ? static_cast<size_t>(needed - end) : 0;
}

size_t Resampler::render(float *out, size_t frames, uint64_t limit, bool ended) {
    const size_t half = taps_ / 2, stride = taps_ * 2;
    const double to_phase = static_cast<double>(kPhases) / den_;
    size_t done = 0;
    for (; done < frames && index_ < limit && index_ < input_end(); ++done) {
        float *o = out + done * 2;
        if (num_ == 0 && table_scale_ == 1.0) {
            // On a frame the filter is that frame alone.
            std::memcpy(o, &buffer_[(index_ - origin_) * 2], 2 * sizeof(float));
        } else {
            if (index_ + half >= input_end()) {
                if (!ended) break;
                if (padded_ < kPast) {
                    std::fill(buffer_.begin() + count_ * 2, buffer_.begin() + (count_ + kPast) * 2, 0.0f);
                    padded_ = kPast;
                }
            }
            const float *x = &buffer_[(index_ + 1 - half - origin_) * 2];
            Quad acc;
            if (rows_) {
                acc = dot(x, &table_[row_ * stride], stride);
            } else {
                const double phase = static_cast<double>(num_) * to_phase;
                const size_t p = static_cast<size_t>(phase);
                const float a = static_cast<float>(phase - static_cast<double>(p));
                const Quad acc0 = dot(x, &table_[p * stride], stride);
                acc = acc0 + (dot(x, &table_[(p + 1) * stride], stride) - acc0) * a;
            }
            o[0] = acc[0] + acc[2];
            o[1] = acc[1] + acc[3];
        }
        // On to the next output frame's time.
        uint64_t extra = 0;
        if (r_) {
            acc_ += r_;
            if (acc_ >= n_) {
                acc_ -= n_;
                extra = 1;
            }
        }
        index_ += whole_;
        num_ += part_ + extra;
        row_ += row_step_;
        if (num_ >= den_) {
            num_ -= den_;
            ++index_;
            row_ -= rows_;
        }
    }
    return done;
}

void Resampler::choose_filter(double step, bool exact) {
    // Raising the rate (or keeping it) keeps the whole band; lowering it
    // keeps the band the output can carry. Steps are taken in sixteenths of
    // an octave, rounded up, so a slide remakes the filter now and then.
    double scale = 1.0;
    if (step > 1.01) scale = std::exp2(std::ceil(std::log2(step) * 16) / 16);
    // A multiple of 8 taps (16 floats), as dot() takes them.
    const size_t taps = std::min(kMaxTaps, (static_cast<size_t>(std::ceil(2 * kHalfWidth * scale)) + 7) / 8 * 8);
    // The fractions t takes with a constant step: a multiple of `spacing`
    // units past `base`.
    const uint64_t spacing = std::gcd(part_, uint64_t{den_});
    const uint64_t rows = exact ? den_ / spacing : 0;
    const bool fits = rows > 0 && rows * taps * 2 <= table_.size();
    if (fits) {
        const uint64_t base = num_ % spacing;
        if (scale != table_scale_ || rows != rows_ || spacing != spacing_ || base != base_ || den_ != rows_den_) {
            taps_ = taps;
            table_scale_ = scale;
            for (uint64_t i = 0; i < rows; ++i)
                fill_row(&table_[i * taps * 2], static_cast<double>(base + i * spacing) / den_);
            rows_ = rows;
            spacing_ = spacing;
            base_ = base;
            rows_den_ = den_;
        }
        row_ = (num_ - base_) / spacing_;
        row_step_ = part_ / spacing_;
        return;
    }
    row_ = row_step_ = 0;
    if (rows_ == 0 && scale == table_scale_) return;
    rows_ = 0;
    taps_ = taps;
    table_scale_ = scale;
    for (size_t p = 0; p <= kPhases; ++p) fill_row(&table_[p * taps * 2], static_cast<double>(p) / kPhases);
}

void Resampler::fill_row(float *row, double fraction) const {
    const double cutoff = table_scale_ == 1.0 ? 1.0 : kLowered / table_scale_;
    const double half = static_cast<double>(taps_ / 2);
    const double window_norm = 1.0 / bessel_i0(kBeta);
    double sum = 0;
    for (size_t k = 0; k < taps_; ++k) {
        const double d = fraction - (static_cast<double>(k) - (half - 1));  // from input frame to t
        double v;
        if (table_scale_ == 1.0 && (fraction == 0 || fraction == 1)) {
            v = d == 0 ? 1.0 : 0.0;  // exactly on a frame: that frame
        } else {
            const double x = M_PI * cutoff * d;
            const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
            const double w = d / half;
            v = std::abs(w) >= 1 ? 0.0 : cutoff * sinc * bessel_i0(kBeta * std::sqrt(1 - w * w)) * window_norm;
        }
        row[2 * k] = static_cast<float>(v);
        sum += v;
    }
    // Each row passes a constant unchanged.
    for (size_t k = 0; k < taps_; ++k) row[2 * k] = row[2 * k + 1] = static_cast<float>(row[2 * k] / sum);
}

}  // namespace tw
