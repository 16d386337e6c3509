// Turning a decoder into a registered channel, shared by the core's
// stream calls and the add-on interface.
#pragma once

#include <memory>

#include "channel.h"

namespace tw {

// The sample format a channel of these creation flags reports.
SampleType sample_type(DWORD flags, const DecoderInfo &info);
// Frames decoded ahead by a playing channel of this rate.
size_t buffer_frames(uint32_t rate);
// Registers a channel around `decoder` (and `stage`, if given); answers
// the handle, or 0 with the error set.
DWORD register_channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags,
                       std::unique_ptr<Stage> stage = nullptr, std::shared_ptr<NetSource> net = nullptr);

}  // namespace tw
