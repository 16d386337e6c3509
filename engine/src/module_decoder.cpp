/*
 * Renders tracker modules through libopenmpt as a Decoder. open reads the whole ByteSource into
 * memory, hands it to libopenmpt, and applies the output rate, channel count, looping and ramping
 * from Options; the length in frames comes from libopenmpt's duration. read advances position_,
 * which seek sets and file_position uses to estimate a byte offset. The attribute methods keep the
 * amplify and pan separation values and pass them on to libopenmpt's render parameters.
 */
#include "module_decoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "error.h"

namespace tw {

namespace {

// 256 << 20 is 256 MiB. Larger sources, and ones of zero or unknown (negative) size, are rejected
// before any buffer is allocated.
constexpr int64_t kMaxModuleBytes = 256 << 20;

// libopenmpt hands back a string the caller must release with openmpt_free_string; a null answer
// becomes an empty string.
std::string metadata(openmpt_module *module, const char *key) {
    const char *value = openmpt_module_get_metadata(module, key);
    std::string text = value ? value : "";
    openmpt_free_string(value);
    return text;
}

// Any type not listed here, "mod" among them, maps to the MOD code.
DWORD type_code_of(const std::string &type) {
    if (type == "mtm") return BASS_CTYPE_MUSIC_MTM;
    if (type == "s3m") return BASS_CTYPE_MUSIC_S3M;
    if (type == "xm") return BASS_CTYPE_MUSIC_XM;
    if (type == "it") return BASS_CTYPE_MUSIC_IT;
    return BASS_CTYPE_MUSIC_MOD;
}

// Passed as libopenmpt's log function, so its messages are dropped.
void ignore_log(const char *, void *) {}

}  // namespace

std::unique_ptr<ModuleDecoder> ModuleDecoder::open(std::unique_ptr<ByteSource> source, const Options &options) {
    if (!source) return nullptr;
    int64_t size = source->size();
    if (size <= 0 || size > kMaxModuleBytes) return fail<std::unique_ptr<ModuleDecoder>>(BASS_ERROR_FILEFORM, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = 0;
    // A source may return fewer bytes than asked, so reading goes on until the buffer is full; a 0
    // or negative count stops it, and the short total then fails as BASS_ERROR_FILEOPEN.
    while (got < bytes.size()) {
        int64_t n = source->read(bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != bytes.size()) return fail<std::unique_ptr<ModuleDecoder>>(BASS_ERROR_FILEOPEN, nullptr);

    int error = 0;
    openmpt_module *module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), ignore_log, nullptr,
                                                                nullptr, nullptr, &error, nullptr, nullptr);
    if (!module) return fail<std::unique_ptr<ModuleDecoder>>(BASS_ERROR_FILEFORM, nullptr);

    std::unique_ptr<ModuleDecoder> d(new ModuleDecoder());
    d->module_ = module;
    d->options_ = options;
    d->file_size_ = size;
    d->info_.rate = options.rate;
    d->info_.channels = options.mono ? 1 : 2;
    d->info_.source_bits = 0;
    std::string type = metadata(module, "type");
    // For MO3, the format packed inside is taken from "originaltype" and the MO3 flag is ORed into
    // its code.
    if (type == "mo3")
        d->info_.type_code = type_code_of(metadata(module, "originaltype")) | BASS_CTYPE_MUSIC_MO3;
    else
        d->info_.type_code = type_code_of(type);
    // A repeat count of -1 makes libopenmpt repeat forever; 0 plays the song once.
    openmpt_module_set_repeat_count(module, options.loop ? -1 : 0);
    // -1 keeps libopenmpt's default ramping strength, and 0 turns ramping off.
    openmpt_module_ctl_set_integer(module, "render.volumeramping_strength", options.ramping ? -1 : 0);
    // e.g. 10.5 s at 44100 Hz gives floor(463050.0) = 463050 frames.
    d->length_ = static_cast<int64_t>(std::floor(openmpt_module_get_duration_seconds(module) * options.rate));
    return succeed(std::move(d));
}

ModuleDecoder::~ModuleDecoder() {
    if (module_) openmpt_module_destroy(module_);
}

size_t ModuleDecoder::read(float *out, size_t frames) {
    if (!options_.loop) {
        // Without looping, each read is cut to the frames left, so output ends exactly at length_.
        // With looping there is no cut, and position_ can pass length_.
        if (position_ >= static_cast<uint64_t>(length_)) return 0;
        frames = std::min<uint64_t>(frames, static_cast<uint64_t>(length_) - position_);
    }
    size_t done = 0;
    // libopenmpt may render fewer frames than asked, and 0 means the module has ended. A stereo
    // frame is two floats, hence the offset done * 2.
    while (done < frames) {
        size_t n = options_.mono
                       ? openmpt_module_read_float_mono(module_, static_cast<int32_t>(info_.rate), frames - done, out + done)
                       : openmpt_module_read_interleaved_float_stereo(module_, static_cast<int32_t>(info_.rate),
                                                                      frames - done, out + done * 2);
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

bool ModuleDecoder::seek(uint64_t frame) {
    // Seeking to length_ itself is allowed, and a non-looping read then returns 0. e.g. frame
    // 88200 at 44100 Hz seeks to 2.0 s.
    if (frame > static_cast<uint64_t>(length_)) return false;
    openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / info_.rate);
    position_ = frame;
    return true;
}

int64_t ModuleDecoder::file_position(DWORD mode) const {
    switch (mode) {
    // Scales the file size by the fraction played: 100000 bytes, length_ 441000, position_ 220500
    // gives 50000.
    case BASS_FILEPOS_CURRENT: return length_ > 0 ? file_size_ * static_cast<int64_t>(position_) / length_ : 0;
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END: return file_size_;
    case BASS_FILEPOS_START: return 0;
    default: return -1;
    }
}

bool ModuleDecoder::set_attribute(DWORD attrib, DWORD value) {
    switch (attrib) {
    case BASS_MUSIC_ATTRIB_AMPLIFY:
        // Values above 100 clamp to 100. e.g. 75 gives lround(602.06 × 25 / 50) = 301 millibel,
        // and 0 gives −602.
        amplify_ = std::min<DWORD>(value, 100);
        // 50 is unity gain; each step of 50 is a factor of two.
        openmpt_module_set_render_param(module_, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL,
                                        static_cast<int32_t>(std::lround(602.06 * (amplify_ - 50.0) / 50.0)));
        return true;
    case BASS_MUSIC_ATTRIB_PANSEP:
        // The percentage sent is twice the value: 50 becomes 100, and 100 becomes 200.
        pan_separation_ = std::min<DWORD>(value, 100);
        openmpt_module_set_render_param(module_, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT,
                                        static_cast<int32_t>(pan_separation_ * 2));
        return true;
    default: return false;
    }
}

bool ModuleDecoder::get_attribute(DWORD attrib, DWORD &value) const {
    switch (attrib) {
    case BASS_MUSIC_ATTRIB_AMPLIFY: value = amplify_; return true;
    case BASS_MUSIC_ATTRIB_PANSEP: value = pan_separation_; return true;
    // Tempo and speed are read live from libopenmpt and cast to whole numbers.
    case BASS_MUSIC_ATTRIB_BPM: value = static_cast<DWORD>(openmpt_module_get_current_tempo(module_)); return true;
    case BASS_MUSIC_ATTRIB_SPEED: value = static_cast<DWORD>(openmpt_module_get_current_speed(module_)); return true;
    default: return false;
    }
}

DWORD ModuleDecoder::order_count() const { return static_cast<DWORD>(openmpt_module_get_num_orders(module_)); }

DWORD ModuleDecoder::order_position() const {
    // e.g. order 3 at row 12 gives 3 | 12 << 16 = 0x000C0003.
    return static_cast<DWORD>(openmpt_module_get_current_order(module_)) |
           (static_cast<DWORD>(openmpt_module_get_current_row(module_)) << 16);
}

}  // namespace tw
