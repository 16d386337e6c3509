#include "tempo_control.h"

#include <QAbstractButton>

#include "bass_addons.h"
#include "dynamic_bass.h"
#include "skin_controls.h"

TempoControl::TempoControl(QWidget &window, PlayerState &state)
    : state_(state), tracktp_(window.findChild<SkinSlider *>("tracktp")),
      tracksr_(window.findChild<SkinSlider *>("tracksr")),
      pagesfilter_(window.findChild<SkinPages *>("pagesfilter")),
      pagesimage_(window.findChild<SkinPages *>("pagesimage")), page13_(pagesfilter_->page("page13")) {
    connect(tracktp_, &QSlider::valueChanged, this, &TempoControl::tracktpChange);
    connect(tracksr_, &QSlider::valueChanged, this, &TempoControl::tracksrChange);
    connect(window.findChild<QAbstractButton *>("bsSkinSpeedButton3"), &QAbstractButton::clicked, this,
            &TempoControl::bsSkinSpeedButton3Click);
    connect(window.findChild<QAbstractButton *>("btntempo"), &QAbstractButton::clicked, this,
            &TempoControl::btntempoClick);
}

void TempoControl::AttachTempoStream() {
    const DWORD source = state_.CurrentChannel;
    state_.CurrentChannel = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
    if (state_.CurrentChannel) {
        page13_->setEnabled(true);
        tracktp_->setValue(0);
    } else {
        page13_->setEnabled(false);
        // Nothing would ever free the decoding channel otherwise.
        bass::BASS_StreamFree(source);
        bass::BASS_MusicFree(source);
    }
}

void TempoControl::tracktpChange(int value) {
    if (bass::BASS_ChannelIsActive(state_.CurrentChannel) != BASS_ACTIVE_STOPPED)
        BASS_FX_TempoSet(state_.CurrentChannel, static_cast<float>(value), 0, BASS_FX_TEMPO_UNCHANGED);
}

void TempoControl::tracksrChange(int value) {
    if (bass::BASS_ChannelIsActive(state_.CurrentChannel) != BASS_ACTIVE_STOPPED)
        BASS_FX_TempoSet(state_.CurrentChannel, BASS_FX_TEMPO_UNCHANGED, static_cast<float>(value),
                         BASS_FX_TEMPO_UNCHANGED);
}

void TempoControl::bsSkinSpeedButton3Click() { tracktp_->setValue(0); }

void TempoControl::btntempoClick() {
    pagesfilter_->set_active("page13");
    if (pagesimage_->active() == "paimage1") pagesimage_->set_active("paimage2");
}
