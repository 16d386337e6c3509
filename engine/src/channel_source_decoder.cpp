/*
 * Presents another channel as a decoder: its info is copied once, and seeks and lengths go to that
 * channel, converted between frames and bytes.
 */
#include "channel_source_decoder.h"

namespace tw {

ChannelSourceDecoder::ChannelSourceDecoder(std::shared_ptr<Channel> source) : source_(std::move(source)) {
    info_ = source_->decoder_info();
}

bool ChannelSourceDecoder::seek(uint64_t frame) {
    return source_->set_position(source_->format().bytes_from_frames(frame)) == BASS_OK;
}

int64_t ChannelSourceDecoder::length() const {
    int64_t bytes = source_->length_bytes();
    return bytes < 0 ? -1 : static_cast<int64_t>(source_->format().frames_from_bytes(static_cast<QWORD>(bytes)));
}

}  // namespace tw
