#include "waveform_gauge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "dynamic_bass.h"
#include "paint_box.h"

WaveformGauge::WaveformGauge(PaintBox &PB, PlayerState &state, std::function<void()> play)
    : PB_(PB), state_(state), play_(std::move(play)) {
    PB_.on_paint = [this](QPainter &painter) { PBPaint(painter); };
    PB_.on_mouse_down = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        PBMouseDown(button, shift, x, y);
    };
}

WaveformGauge::~WaveformGauge() { AbortScan(); }

void WaveformGauge::create() {
    // Drawn at the screen's pixel ratio, so the gauge stays crisp on a dense screen.
    const qreal ratio = PB_.devicePixelRatioF();
    bitmap_ = QImage(PB_.size() * ratio, QImage::Format_RGB32);
    bitmap_.setDevicePixelRatio(ratio);
    bitmap_.fill(kBlack);
    peaks_ = std::make_shared<GaugePeaks>(PB_.width());
}

void WaveformGauge::SizeGauge() {
    if (!peaks_) return;
    const DWORD channel = state_.CurrentChannel;
    // Both engine answers are read as signed: a failed call (-1) gives no gauge.
    auto column_bytes = static_cast<uint32_t>(static_cast<int64_t>(bass::BASS_ChannelGetLength(channel)) / PB_.width());
    const auto shortest = static_cast<int64_t>(bass::BASS_ChannelSeconds2Bytes(channel, 0.02));
    if (static_cast<int64_t>(column_bytes) < shortest) column_bytes = static_cast<uint32_t>(shortest);
    peaks_->ColumnBytes = column_bytes;
}

void WaveformGauge::StartScan(DWORD scan_channel) {
    if (!peaks_) return;
    reap_finished_scans();
    scans_.push_back(std::make_unique<TScanThread>(scan_channel, peaks_));
}

void WaveformGauge::reap_finished_scans() {
    std::erase_if(scans_, [](const auto &scan) { return scan->finished(); });
}

int WaveformGauge::running_scans() const {
    return static_cast<int>(std::count_if(scans_.begin(), scans_.end(), [](const auto &scan) { return !scan->finished(); }));
}

void WaveformGauge::AbortScan() {
    if (!peaks_) return;
    peaks_->ColumnBytes = 0;
    peaks_->ScanAbort = true;
    scans_.clear();  // each waits for its scan's current pass to end
    bitmap_ = QImage();
}

void WaveformGauge::Blacken() {
    if (!bitmap_.isNull()) bitmap_.fill(kBlack);
    PB_.update();
}

void WaveformGauge::DrawGauge(QWORD position) {
    const uint32_t column_bytes = ColumnBytes();
    if (column_bytes == 0 || bitmap_.isNull()) return;
    DrawWaveform();
    DrawPosition(static_cast<int>(static_cast<int64_t>(position) / column_bytes), 0, QColor(kWhite), position);
    PB_.repaint();
}

// Columns 0 to last_column: a line up from the middle for the left level, one
// down from two pixels under it for the right. Like the lines of the design,
// each stops one pixel short of its end point; a cell of 0 or -1 draws nothing.
void WaveformGauge::draw_columns(QPainter &painter, int last_column, QColor left, QColor right) const {
    const int mid = PB_.height() / 2;
    auto line = [&](int x, int from, int to, QColor colour) {
        if (to != from) painter.fillRect(QRectF(x, std::min(from, to + 1), 1, std::abs(to - from)), colour);
    };
    // The length truncates like the design's: trunc(level / 32768 * mid).
    auto length = [mid](int16_t level) { return static_cast<int>(std::trunc(level / 32768.0 * mid)); };
    for (int i = 0; i <= last_column; ++i) {
        line(i, mid, mid - length(peaks_->left(i)), left);
        line(i, mid + 2, mid + 2 + length(peaks_->right(i)), right);
    }
}

void WaveformGauge::DrawWaveform() {
    if (bitmap_.isNull()) return;
    bitmap_.fill(kBlack);
    QPainter painter(&bitmap_);
    draw_columns(painter, peaks_->columns() - 1, QColor(kRed), QColor(kAqua));
}

QString WaveformGauge::TimeText(int seconds) {
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

void WaveformGauge::DrawPosition(int x, int y, QColor colour, QWORD position) {
    if (bitmap_.isNull()) return;
    const int seconds = static_cast<int>(std::trunc(bass::BASS_ChannelBytes2Seconds(state_.CurrentChannel, position)));
    QPainter painter(&bitmap_);
    if (x >= 0) draw_columns(painter, std::min(x, peaks_->columns() - 1), QColor(kYellow), QColor(kYellow));
    QFont font = PB_.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    if (x > PB_.width() - 20) x -= 40;
    painter.drawText(QRect(x + 2, y, PB_.width(), PB_.height()), Qt::AlignLeft | Qt::AlignTop, TimeText(seconds));
}

void WaveformGauge::PBPaint(QPainter &painter) {
    if (ColumnBytes() != 0 && !bitmap_.isNull()) painter.drawImage(0, 0, bitmap_);
}

// Any button: seek there, and play a paused or ended stream from that point.
// The position is taken in 64 bits, so streams of more than 4 GiB of decoded
// audio can be reached to their end.
void WaveformGauge::PBMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int) {
    const uint32_t column_bytes = ColumnBytes();
    if (column_bytes == 0) return;
    const QWORD position = static_cast<QWORD>(std::max(x, 0)) * column_bytes;
    bass::BASS_ChannelSetPosition(state_.CurrentChannel, position);
    if (bass::BASS_ChannelIsActive(state_.CurrentChannel) != BASS_ACTIVE_PLAYING) play_();
}
