// Tracker modules rendered by libopenmpt: MOD, MTM, S3M, XM, IT, and UMX
// and MO3 containers of them. Renders stereo (or mono) floats at the rate
// asked for; the length is libopenmpt's duration, and rendering stops there
// (libopenmpt would otherwise add a short tail).
#pragma once

#include <memory>
#include <vector>

#include "byte_source.h"
#include "decoder.h"

struct openmpt_module;

namespace tw {

class ModuleDecoder final : public Decoder {
public:
    struct Options {
        uint32_t rate = 44100;
        bool mono = false;
        bool ramping = true;  // soft volume changes (no clicks)
        bool loop = false;
    };
    // Answers null and sets the thread's error code when the bytes are not a module.
    static std::unique_ptr<ModuleDecoder> open(std::unique_ptr<ByteSource> source, const Options &options);
    ~ModuleDecoder() override;

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t length() const override { return length_; }
    int64_t file_position(DWORD mode) const override;

    // Attributes of BASS_MusicSetAttribute / GetAttribute; false if unknown.
    bool set_attribute(DWORD attrib, DWORD value);
    bool get_attribute(DWORD attrib, DWORD &value) const;
    DWORD order_count() const;
    DWORD order_position() const;  // order | row << 16

private:
    ModuleDecoder() = default;
    openmpt_module *module_ = nullptr;
    DecoderInfo info_;
    Options options_;
    int64_t length_ = 0;
    uint64_t position_ = 0;
    int64_t file_size_ = 0;
    DWORD amplify_ = 50, pan_separation_ = 50;
};

}  // namespace tw
