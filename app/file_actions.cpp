/*
 * Acts on the file at hand: the playing stream's file while a channel is open, otherwise the
 * browser's selected row. One action shows an album window with the file's length, format and
 * bitrate. The other converts the file to WAV or FLAC in a convert window. Both windows delete
 * themselves on close, and while a convert window exists no second conversion starts.
 */
#include "file_actions.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "album_window.h"
#include "convert_window.h"
#include "dialogs.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "media_kinds.h"

namespace {

constexpr char kConvertFilter[] = "WAV (*.wav)|*.wav|FLAC (*.flac)|*.flac";

// The nearest existing folder at or above `path` (a CD track's sheet or
// drive is no folder).
QString folder_of(const QString &path) {
    // Starts at the parent of `path` and climbs until it reaches a folder or the root. For
    // example, a track under "/cd/sheet.cue" ends at "/cd", and the home folder is used if no
    // folder is found.
    QFileInfo at(QFileInfo(path).path());
    while (!at.isDir() && at.path() != at.filePath()) at.setFile(at.path());
    return at.isDir() ? at.filePath() : QDir::homePath();
}

}  // namespace

AlbumWindow *FileActions::album_window() const { return album_; }
ConvertWindow *FileActions::convert_window() const { return convert_; }

QString FileActions::file_at_hand() const {
    // The current file counts only while a channel is open. With no stream and no selected row,
    // the result is empty and both actions do nothing.
    if (state_.CurrentChannel && !state_.CurrentFile.isEmpty()) return state_.CurrentFile;
    const int row = browser_.selected_row();
    return row >= 0 ? browser_.path_of_row(row) : QString();
}

void FileActions::bsSkinSpeedButton4Click() {
    const QString path = file_at_hand();
    if (path.isEmpty()) return;
    AlbumWindow::Playing playing;
    const bool current = state_.CurrentChannel && path == state_.CurrentFile;
    // The engine's length: the current stream's, or a decoder opened for it.
    const DWORD channel = current ? state_.CurrentChannel : create_decoding_channel(path, 0);
    // A decoder that failed to open gives channel 0, so no length is shown.
    if (const QWORD length = bass::BASS_ChannelGetLength(channel); channel && length != static_cast<QWORD>(-1))
        playing.length = LengthLabelText(bass::BASS_ChannelBytes2Seconds(channel, length));
    if (current) {
        // Format and bitrate come from the info labels, which describe only the playing stream.
        playing.format = labels_.labelctype->text();
        playing.bitrate = labels_.labelbitrate->text().section(": ", 1);
    } else if (channel) {
        // The decoder was needed only for the length.
        free_decoding_channel(channel);
    }
    // Only one album window stays open.
    if (album_) album_->close();
    album_ = new AlbumWindow(path, playing, &window_);
    album_->setAttribute(Qt::WA_DeleteOnClose);
    album_->open();
}

void FileActions::abort() {
    delete convert_;  // cancels the work and waits for it
    if (album_) album_->close();
}

void FileActions::btntoolsClick() {
    const QString source = file_at_hand();
    if (source.isEmpty() || convert_) return;
    const QString suggested = folder_of(source) + "/" + QFileInfo(source).completeBaseName() + ".wav";
    QString target = dialogs().save_file(&window_, "Convert to", suggested, kConvertFilter);
    if (target.isEmpty()) return;
    const QString extension = ExtensionOf(target);
    // Any other extension gets ".wav" appended, so "song.mp3" becomes "song.mp3.wav".
    if (extension != ".WAV" && extension != ".FLAC") target += ".wav";
    const QFileInfo target_info(target), source_info(source);
    // The canonical comparison also catches a target that is a link to the source.
    if (target_info.absoluteFilePath() == source_info.absoluteFilePath() ||
        (target_info.exists() && target_info.canonicalFilePath() == source_info.canonicalFilePath())) {
        dialogs().message(&window_, "Choose another name: that is the file being converted.");
        return;
    }
    if (target_info.exists() && !dialogs().ask(&window_, target_info.fileName() + " exists already. Replace it?"))
        return;

    const ConvertFormat format = ExtensionOf(target) == ".FLAC" ? ConvertFormat::Flac : ConvertFormat::Wav;
    // FLAC output never uses float samples.
    const bool float_output = format == ConvertFormat::Wav && has_float_samples(source);
    auto converter = std::make_unique<FileConverter>(source, target.toStdString(), format, float_output);
    convert_ = new ConvertWindow(std::move(converter), target, &window_);
    convert_->setAttribute(Qt::WA_DeleteOnClose);
    convert_->open();
}
