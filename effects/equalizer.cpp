/*
 * Drives a ten-band equalizer on the current channel, one engine peaking-EQ effect per band. Each
 * band's slider stores its gain, redraws the curve image and, when the channel exists and the
 * check box is ticked, pushes that gain to the band's effect. set_up_bands must run on each new
 * channel before any gain can be sent, because it creates the handles in EqFx. InitEqualizer must
 * run before sending too, so that every band has its centre and bandwidth. Switching off sends 0
 * dB to every band and leaves the effects installed.
 */
#include "equalizer.h"

#include <QLabel>
#include <QPainter>

#include "dynamic_bass.h"
#include "paint_box.h"
#include "skin_controls.h"

namespace {

// These are the band centres in Hz; the bandwidths are passed to BASS as fBandwidth, in semitones.
constexpr int kCenters[Equalizer::kBands] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
constexpr int kBandwidths[Equalizer::kBands] = {4, 4, 4, 4, 5, 6, 5, 4, 3, 3};
constexpr QRgb kAqua = 0x00FFFF;

// The curve area's picture: dark glass with a faint grid and the 0 dB line,
// at the screen's pixel ratio so that it and the curve stay crisp.
QImage curve_background(QSize size, qreal ratio) {
    // The image is sized in device pixels and then tagged with the ratio, so painting can use
    // logical coordinates. With a ratio of 2, a 250-wide area becomes a 500-pixel image.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(6, 18, 30));
    QPainter p(&image);
    p.setPen(QColor(20, 55, 75));
    for (int x = 15; x < size.width(); x += 25) p.drawLine(x, 0, x, size.height() - 1);
    // Starting at (height / 2) % 8 puts one grid line exactly on the middle row, under the
    // brighter 0 dB line.
    for (int y = size.height() / 2 % 8; y < size.height(); y += 8) p.drawLine(0, y, size.width() - 1, y);
    p.setPen(QColor(30, 90, 120));
    p.drawLine(0, size.height() / 2, size.width() - 1, size.height() / 2);
    return image;
}

}  // namespace

Equalizer::Equalizer(const MainWindowControls &ui, PlayerState &state) : ui_(ui), state_(state) {
    // The picture is kept aside, and each redraw starts again from a copy of it.
    background_ = curve_background(ui_.PaintEqGraph->size(), ui_.PaintEqGraph->devicePixelRatioF());
    ui_.ImageBack->setPixmap(QPixmap::fromImage(background_));
    graph_ = background_;
    // Painting only blits graph_, so a repaint never recomputes the curve.
    ui_.PaintEqGraph->on_paint = [this](QPainter &painter) { painter.drawImage(0, 0, graph_); };
    for (int b = 0; b < kBands; ++b)
        connect(ui_.equalizer_bands[b], &QSlider::valueChanged, this, [this, b] { TrackBarChange(b); });
    connect(ui_.checkEq, &SkinCheckBox::clickHandler, this, &Equalizer::checkEqClick);
    // This relies on the equalizer's row being first in effect_rows.
    const EffectControls &strip = ui_.effects.front();  // the equalizer's row comes first
    connect(strip.led, &SkinLed::clicked, this, &Equalizer::ledequClick);
    connect(strip.page_button, &QAbstractButton::clicked, this, &Equalizer::btnequClick);
    connect(ui_.bsSkinButtonLabel1, &QAbstractButton::clicked, this, [this] { preset(15); });
    connect(ui_.bsSkinButtonLabel3, &QAbstractButton::clicked, this, [this] { preset(0); });
    connect(ui_.bsSkinLabel12, &QAbstractButton::clicked, this, [this] { preset(-15); });
}

void Equalizer::InitEqualizer() {
    std::copy(std::begin(kCenters), std::end(kCenters), EqCenter.begin());
    std::copy(std::begin(kBandwidths), std::end(kBandwidths), EqBandwidth.begin());
}

// One dB is one pixel around the middle; the points lie at x = 15, 40 ... 240.
void Equalizer::DrawEqCurve() {
    graph_ = background_;
    // For a 250-pixel-wide area, step is 25 and the points fall at i * 25 - 10, which is 15, 40
    // and so on up to 240.
    const int mid = ui_.PaintEqGraph->height() / 2, step = ui_.PaintEqGraph->width() / 10;
    QPainter p(&graph_);
    p.setPen(QPen(QColor(kAqua), 2, Qt::DotLine));
    QPoint at(15, mid - gain_[0]);
    for (int i = 1; i <= kBands; ++i) {
        const QPoint to(i * step - 10, mid - gain_[i - 1]);
        // When step is 25, the first pass lands back on the starting point (1 * 25 - 10 = 15), so
        // this test skips a zero-length segment.
        if (to != at) p.drawLine(at, to);
        at = to;
    }
    p.end();
    ui_.PaintEqGraph->update();
}

void Equalizer::send_band(int band, int gain) {
    // Reading the effect's parameters first keeps any fields the code does not overwrite.
    bass::BASS_FXGetParameters(EqFx[band], &EqParams);
    EqParams.fGain = static_cast<float>(gain);
    EqParams.fBandwidth = static_cast<float>(EqBandwidth[band]);
    EqParams.fCenter = static_cast<float>(EqCenter[band]);
    bass::BASS_FXSetParameters(EqFx[band], &EqParams);
}

void Equalizer::TrackBarChange(int band) {
    SkinSlider *bar = ui_.equalizer_bands[band];
    bar->setToolTip(QString("%1 db").arg(bar->value()));
    gain_[band] = bar->value();
    DrawEqCurve();
    // The gain is always stored and drawn. It reaches the engine only with a channel and the
    // equalizer switched on.
    if (state_.CurrentChannel != 0 && ui_.checkEq->isChecked()) send_band(band, gain_[band]);
}

void Equalizer::checkEqClick() {
    ui_.effects.front().led->set_on(ui_.checkEq->isChecked());
    if (state_.CurrentChannel == 0) return;
    // Switching off sends 0 dB to each band, and switching on restores the stored gains.
    for (int b = 0; b < kBands; ++b) send_band(b, ui_.checkEq->isChecked() ? gain_[b] : 0);
}

void Equalizer::ledequClick() {
    SkinLed *led = ui_.effects.front().led;
    // The LED toggles itself, then mirrors its state into the check box and shows the equalizer's
    // page.
    led->set_on(!led->on());
    ui_.checkEq->set_checked(led->on());
    btnequClick();
}

void Equalizer::btnequClick() {
    ui_.pagesfilter->setCurrentWidget(ui_.page1);
    // The curve image is shown only if it is not already showing.
    if (ui_.pagesimage->currentWidget() != ui_.paimage1) ui_.pagesimage->setCurrentWidget(ui_.paimage1);
}

// A band already at the gain is not set again, so it sends nothing.
void Equalizer::preset(int gain) {
    // setValue emits valueChanged, so each changed band goes through TrackBarChange: it is stored,
    // redrawn and sent.
    for (SkinSlider *bar : ui_.equalizer_bands) bar->setValue(gain);
}

void Equalizer::set_up_bands() {
    const BASS_CHANNELINFO &info = state_.ChannelInfo;
    // On an 8-bit or non-stereo channel no band effects are created, so EqFx keeps the previous
    // channel's handles and the disabled check box blocks sending.
    if ((info.flags & BASS_SAMPLE_8BITS) || info.chans != 2) {
        ui_.checkEq->set_checked(false);
        ui_.effects.front().led->set_on(false);
        ui_.checkEq->setEnabled(false);
        return;
    }
    for (int b = 0; b < kBands; ++b)
        EqFx[b] = bass::BASS_ChannelSetFX(state_.CurrentChannel, BASS_FX_PARAMEQ, static_cast<DWORD>(b + 1));
    ui_.checkEq->setEnabled(true);
}
