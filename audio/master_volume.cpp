/*
 * Keeps volume_ and balance_ in step with a MasterMixer. The setters check the range, store the
 * value and push both levels to the mixer. The getters first read the levels back from the mixer.
 * Changes made by another program arrive through the mixer's watch callback.
 */
#include "master_volume.h"

#include <algorithm>

TMasterVolumeController::TMasterVolumeController(std::unique_ptr<MasterMixer> mixer, QObject *owner)
    : QObject(owner), mixer_(std::move(mixer)) {
    // The callback is posted as a queued call, so changedElsewhere is emitted from the
    // controller's event loop whatever thread the mixer calls from.
    mixer_->watch(
        [this] { QMetaObject::invokeMethod(this, &TMasterVolumeController::changedElsewhere, Qt::QueuedConnection); });
    SetMute(false);
    read();
}

// The mixer goes first, so no change arrives for a controller that is gone.
TMasterVolumeController::~TMasterVolumeController() { mixer_.reset(); }

// Volume 50 and balance -50 give x = 32767, left 32767 and right 32767*50/100 = 16383; a negative
// balance cuts the right side and a positive one the left.
std::pair<uint32_t, uint32_t> TMasterVolumeController::levels(int volume, int balance) {
    const int64_t x = int64_t{volume} * 65535 / 100;
    if (balance < 0) return {static_cast<uint32_t>(x), static_cast<uint32_t>(x * (balance + 100) / 100)};
    return {static_cast<uint32_t>(x * (100 - balance) / 100), static_cast<uint32_t>(x)};
}

void TMasterVolumeController::apply() {
    const auto [left, right] = levels(volume_, balance_);
    mixer_->set_volume(left, right);
}

// Without a volume control the fields keep their last values.
void TMasterVolumeController::read() {
    uint32_t left = 0, right = 0;
    if (!mixer_->volume(left, right)) return;
    // Volume is the louder side, and balance is the quieter side's shortfall relative to it: left
    // 65535 and right 32767 give volume 100 and balance -50 (integer division truncates toward
    // zero).
    const int64_t l = std::min<uint32_t>(left, 65535), r = std::min<uint32_t>(right, 65535);
    volume_ = static_cast<int>(std::max(l, r) * 100 / 65535);
    if (volume_ == 0)
        balance_ = 0;
    else if (r < l)
        balance_ = static_cast<int>((r - l) * 100 / l);
    else
        balance_ = static_cast<int>((r - l) * 100 / r);
}

int TMasterVolumeController::Volume() {
    read();
    return volume_;
}

int TMasterVolumeController::Balance() {
    read();
    return balance_;
}

void TMasterVolumeController::SetVolume(int volume) {
    if (volume < 0 || volume > 100) return;
    volume_ = volume;
    apply();
}

void TMasterVolumeController::SetBalance(int balance) {
    if (balance < -100 || balance > 100) return;
    balance_ = balance;
    apply();
}

void TMasterVolumeController::SetMute(bool mute) {
    mute_ = mute;
    mixer_->set_mute(mute);
}
