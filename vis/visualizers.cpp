/*
 * Drives the main window's built-in visualizers: the constructor binds each paint box to a Screen
 * holding an offscreen frame and a live flag, so a box paints its background picture until a
 * drawer has filled that frame. CreateVisualizers must run before the render timer has any effect,
 * since each tick returns while the drawers are null. On each tick the playing channel's samples
 * become 16-bit stereo pairs that are drawn into the Screens' frames, and the boxes are asked to
 * repaint. Clicks cycle the scope style or toggle the display frame's mode, and RepaintVisualizers
 * drops every box back to its background.
 */
#include "visualizers.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "dynamic_bass.h"
#include "paint_box.h"
#include "skin_controls.h"

namespace {

// heard_ holds 4096 floats, so 512 frames fit for up to 8 channels; with more channels fewer
// frames are read.
constexpr int kPairsPerTick = 512;

constexpr QRgb kAqua = qRgb(0, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);

int16_t to_16_bit(float sample) {
    // Clamping happens before the narrowing cast: 1.0f gives 32768, clamped to 32767, while -1.0f
    // gives exactly -32768.
    return static_cast<int16_t>(std::clamp(std::lrint(sample * 32768.0f), -32768L, 32767L));
}

QImage picture_of(const QLabel *label) { return label->pixmap().toImage(); }

}  // namespace

Visualizers::Visualizers(const VisualizerControls &ui, PlayerState &player) : ui_(ui), player_(player) {
    right_screen_.box = ui.PaintFramer;
    left_screen_.box = ui.PaintFramel;
    frame_screen_.box = ui.PaintFrame;
    // Each box shows its background picture until it draws. The boxes paint
    // every pixel, so a frame repaints nothing beneath them.
    for (auto [screen, background] :
         {std::pair{&right_screen_, ui.bandright}, {&left_screen_, ui.bandleft}, {&frame_screen_, ui.BackImageRes}}) {
        // The frame keeps the box's size at construction; drawImage scales it into the current
        // rect if the box is resized later.
        screen->frame = vis::make_frame(screen->box->size());
        screen->box->setAttribute(Qt::WA_OpaquePaintEvent);
        // The lambda holds a pointer into this object, which is why the destructor clears on_paint
        // and on_click.
        screen->box->on_paint = [screen, background](QPainter &p) {
            if (screen->live)
                p.drawImage(screen->box->rect(), screen->frame);
            else
                p.drawPixmap(screen->box->rect(), background->pixmap());
        };
    }
    ui.PaintFramer->on_click = [this] { PaintFramerClick(); };
    ui.PaintFramel->on_click = [this] { PaintFramelClick(); };
    ui.PaintFrame->on_click = [this] { PaintFrameClick(); };
}

Visualizers::~Visualizers() {
    for (Screen *screen : {&right_screen_, &left_screen_, &frame_screen_}) {
        screen->box->on_paint = nullptr;
        screen->box->on_click = nullptr;
    }
}

void Visualizers::CreateVisualizers() {
    right_ = std::make_unique<TCircleScope>(ui_.PaintFramer->width(), ui_.PaintFramer->height());
    right_->Radius = 50;
    left_ = std::make_unique<TCircleScope>(ui_.PaintFramel->width(), ui_.PaintFramel->height());
    left_->Radius = 50;
    oscillo_ = std::make_unique<TOcilloScope>(ui_.PaintFrame->width(), ui_.PaintFrame->height());
    spectrum_ = std::make_unique<TSpectrum>(ui_.PaintFrame->width(), ui_.PaintFrame->height());

    right_->SetBackground(true, picture_of(ui_.bandright));
    left_->SetBackground(true, picture_of(ui_.bandleft));
    const QImage display = picture_of(ui_.BackImageRes);
    oscillo_->SetBackground(true, display);
    spectrum_->SetBackground(true, display);

    right_->DrawMode = left_->DrawMode = 0;
    oscillo_->DrawMode = 1;
    spectrum_->DrawMode = 1;
    spectrum_->BarWidth = 2;
    spectrum_->BarFall = 3;
    spectrum_->PeakFall = 1;
    spectrum_->DrawPeaks = true;
    // The colours are read once here, so later panel changes take effect only after
    // CreateVisualizers runs again.
    spectrum_->PeakColor = ui_.PanelPeak->Color.rgb();

    right_->Step = left_->Step = oscillo_->Step = spectrum_->Step = 2;
    right_->Amplitude = left_->Amplitude = oscillo_->Amplitude = 50;
    spectrum_->MaxHeight = 50;

    right_->PenColor = kAqua;
    left_->PenColor = kRed;
    oscillo_->PenColor = spectrum_->PenColor = ui_.PanelPen->Color.rgb();
}

void Visualizers::FreeVisualizers() {
    // After the reset, TimerRenderTimer returns early on the null right_, and the scope click
    // handlers check their own drawer.
    right_.reset();
    left_.reset();
    oscillo_.reset();
    spectrum_.reset();
}

// The engine answers the samples being heard as floats whatever the
// channel's own format (BASS_DATA_FLOAT), while the drawers read 16-bit
// stereo pairs: each frame becomes a pair (x 32768, clamped), a mono frame
// is its own left and right, channels past the second are left out. A
// failed or short answer leaves the rest of the pairs as they were.
void Visualizers::fetch_samples(DWORD channel) {
    BASS_CHANNELINFO info{};
    if (!bass::BASS_ChannelGetInfo(channel, &info) || info.chans == 0) return;
    const DWORD chans = info.chans;
    // Example: for stereo, frames = min(512, 2048) = 512, and 4096 bytes are requested; if 2048
    // come back, filled = 256 and pairs 256 to 511 keep older values.
    const DWORD frames = std::min<DWORD>(kPairsPerTick, heard_.size() / chans);
    const DWORD got = bass::BASS_ChannelGetData(channel, heard_.data(),
                                                static_cast<DWORD>(frames * chans * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == static_cast<DWORD>(-1)) return;
    const DWORD filled = std::min<DWORD>(frames, got / (chans * sizeof(float)));
    for (DWORD k = 0; k < filled; ++k) {
        // A mono frame has no second value, so its left value is reused as the right.
        const float left = heard_[k * chans], right = chans > 1 ? heard_[k * chans + 1] : left;
        samples_[k] = vis::sample_pair(to_16_bit(left), to_16_bit(right));
    }
}

void Visualizers::show(Screen &screen) {
    // live is set before update so the paint callback draws the frame instead of the background.
    screen.live = true;
    screen.box->update();
}

void Visualizers::TimerRenderTimer() {
    // The four drawers are created and freed together, so checking right_ covers all of them.
    if (!right_) return;
    const DWORD channel = player_.CurrentChannel;
    // While paused or stopped, the boxes keep showing their last frames.
    if (bass::BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) return;

    fetch_samples(channel);
    right_->Draw(right_screen_.frame, samples_.data(), ui_.PaintFramer->width() / 2, ui_.PaintFramer->height() / 2);
    show(right_screen_);
    left_->Draw(left_screen_.frame, samples_.data(), ui_.PaintFramel->width() / 2, ui_.PaintFramel->height() / 2);
    show(left_screen_);

    switch (ui_.RadioDraw->item_index()) {
    case 0:
        // The return value is not checked; on failure the spectrum draws the previous values.
        bass::BASS_ChannelGetData(channel, spectrum_values_.data(), BASS_DATA_FFT1024);
        spectrum_->Draw(frame_screen_.frame, spectrum_values_.data(), 1, -1);  // bars on the bottom row
        show(frame_screen_);
        break;
    case 1:
        // The samples are fetched again, so the oscilloscope draws the data as of this call rather
        // than the pairs the scopes used.
        fetch_samples(channel);
        oscillo_->Draw(frame_screen_.frame, samples_.data(), 1, ui_.PaintFrame->height() / 2);
        show(frame_screen_);
        break;
    default:
        break;
    }
}

void Visualizers::next_scope_style(int current) {
    // Cycles 0 to 1, 1 to 2, and 2 to 0; any other value also goes to 0.
    const int next = current == 0 ? 1 : current == 1 ? 2 : 0;
    right_->DrawMode = left_->DrawMode = next;
}

void Visualizers::PaintFramerClick() {
    // Both scopes take the same next style, so they stay in step whichever one is clicked.
    if (right_) next_scope_style(right_->DrawMode);
}

void Visualizers::PaintFramelClick() {
    if (left_) next_scope_style(left_->DrawMode);
}

// Index 0 goes to 1, and 1 or 2 goes to 0, so a click always leaves the "nothing" mode.
void Visualizers::PaintFrameClick() { ui_.RadioDraw->set_item_index(ui_.RadioDraw->item_index() == 0 ? 1 : 0); }

void Visualizers::RepaintVisualizers() {
    for (Screen *screen : {&right_screen_, &left_screen_, &frame_screen_}) {
        // repaint paints immediately instead of scheduling, so the backgrounds appear before this
        // returns.
        screen->live = false;
        screen->box->repaint();
    }
}

QImage Visualizers::shown(const PaintBox *box) const {
    for (const Screen *screen : {&right_screen_, &left_screen_, &frame_screen_})
        if (screen->box == box) return screen->live ? screen->frame : QImage();
    // A box that is not one of the three screens also yields a null image.
    return {};
}
