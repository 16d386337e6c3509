// The waveform gauge under the transport: the whole file as a waveform (left
// channel red above the middle, right aqua below), the played part in
// yellow, the elapsed time at the play position, and a click that moves
// playback there. Its peaks come from the file's scan (waveform_scan.h).
//
// GUI thread only; the scan threads share only GaugePeaks.
#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "bass.h"
#include "player_state.h"
#include "waveform_scan.h"

class PaintBox;

class WaveformGauge {
public:
    static constexpr QRgb kBlack = 0x000000, kRed = 0xFF0000, kAqua = 0x00FFFF, kYellow = 0xFFFF00,
                          kWhite = 0xFFFFFF;

    // play: btnplayClick, for a click on a stream that is not playing.
    WaveformGauge(PaintBox &PB, PlayerState &state, std::function<void()> play);
    ~WaveformGauge();  // aborts the scans and waits for them

    // Start-up: the bitmap and the peak arrays at PB's size.
    void create();
    // When a file has opened: the column size rule.
    void SizeGauge();
    // A scan of the new file's scan channel (0 for a CD track: it ends at once).
    void StartScan(DWORD scan_channel);
    // The 500 ms tick while the stream plays: waveform, played part, time, repaint.
    void DrawGauge(QWORD position);
    // Shutdown: no gauge any more, every scan told to end (and waited for), bitmap freed.
    void AbortScan();
    // The gauge shows black (the video window took the output).
    void Blacken();

    void DrawWaveform();
    void DrawPosition(int x, int y, QColor colour, QWORD position);
    void PBPaint(QPainter &painter);
    void PBMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    uint32_t ColumnBytes() const { return peaks_ ? peaks_->ColumnBytes.load() : 0; }
    const GaugePeaks &peaks() const { return *peaks_; }
    const QImage &GaugeBitmap() const { return bitmap_; }
    // Scans started and not yet ended.
    int running_scans() const;

    // "m:ss": minutes without a leading zero.
    static QString TimeText(int seconds);

private:
    void draw_columns(QPainter &painter, int last_column, QColor left, QColor right) const;
    void reap_finished_scans();

    PaintBox &PB_;
    PlayerState &state_;
    std::function<void()> play_;
    std::shared_ptr<GaugePeaks> peaks_;
    QImage bitmap_;
    std::vector<std::unique_ptr<TScanThread>> scans_;
};
