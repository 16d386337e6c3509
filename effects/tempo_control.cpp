/*
 * Routes the current channel through a tempo stream and maps the tempo page's controls onto it.
 * AttachTempoStream must run right after a decoding channel is created, because it replaces
 * CurrentChannel with the tempo stream's handle. The sliders then change the tempo or the sample
 * rate of that stream while it is not stopped.
 */
#include "tempo_control.h"

#include "addon_calls.h"
#include "dynamic_bass.h"
#include "skin_controls.h"

TempoControl::TempoControl(const TempoControls &controls, PlayerState &state) : controls_(controls), state_(state) {
    connect(controls_.tracktp, &QSlider::valueChanged, this, &TempoControl::tracktpChange);
    connect(controls_.tracksr, &QSlider::valueChanged, this, &TempoControl::tracksrChange);
    connect(controls_.bsSkinSpeedButton3, &QAbstractButton::clicked, this, &TempoControl::bsSkinSpeedButton3Click);
    connect(controls_.btntempo, &QAbstractButton::clicked, this, &TempoControl::btntempoClick);
}

void TempoControl::AttachTempoStream() {
    const DWORD source = state_.CurrentChannel;
    // BASS_FX_FREESOURCE ties the decoding channel's lifetime to the tempo stream's, freeing the
    // source along with it.
    state_.CurrentChannel = addons::BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
    if (state_.CurrentChannel) {
        controls_.page13->setEnabled(true);
        // If the slider is already at 0, no valueChanged fires and nothing is sent.
        controls_.tracktp->setValue(0);
    } else {
        controls_.page13->setEnabled(false);
        // Nothing would ever free the decoding channel otherwise.
        bass::BASS_StreamFree(source);
        bass::BASS_MusicFree(source);
    }
}

void TempoControl::tracktpChange(int value) {
    // A stopped channel, including handle 0, is left alone.
    if (bass::BASS_ChannelIsActive(state_.CurrentChannel) != BASS_ACTIVE_STOPPED)
        addons::BASS_FX_TempoSet(state_.CurrentChannel, static_cast<float>(value), 0, BASS_FX_TEMPO_UNCHANGED);
}

void TempoControl::tracksrChange(int value) {
    if (bass::BASS_ChannelIsActive(state_.CurrentChannel) != BASS_ACTIVE_STOPPED)
        addons::BASS_FX_TempoSet(state_.CurrentChannel, BASS_FX_TEMPO_UNCHANGED, static_cast<float>(value),
                                 BASS_FX_TEMPO_UNCHANGED);
}

void TempoControl::bsSkinSpeedButton3Click() { controls_.tracktp->setValue(0); }

void TempoControl::btntempoClick() {
    controls_.pagesfilter->setCurrentWidget(controls_.page13);
    // If the equalizer curve is showing, the wide visualizer replaces it. Any other image page
    // stays as it is.
    if (controls_.pagesimage->currentWidget() == controls_.paimage1) controls_.pagesimage->setCurrentWidget(controls_.paimage2);
}
