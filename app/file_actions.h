// The main window's two buttons for the file at hand (the current stream's
// file, or with none the file list's selected row): "Album" shows its tags
// and cover, "Convert" saves it decoded as WAV or FLAC.
#pragma once

#include <QPointer>
#include <QString>

#include "info_labels.h"
#include "player_state.h"

class AlbumWindow;
class ConvertWindow;
class FileBrowser;
class QWidget;

class FileActions {
public:
    FileActions(QWidget &window, const InfoLabels &labels, PlayerState &state, FileBrowser &browser)
        : window_(window), labels_(labels), state_(state), browser_(browser) {}

    void bsSkinSpeedButton4Click();  // "Album"
    void btntoolsClick();            // "Convert"
    // Ends a conversion at once (before the engine goes) and closes the windows.
    void abort();

    // The windows while they are open.
    AlbumWindow *album_window() const;
    ConvertWindow *convert_window() const;

private:
    QString file_at_hand() const;

    QWidget &window_;
    const InfoLabels &labels_;
    PlayerState &state_;
    FileBrowser &browser_;
    QPointer<AlbumWindow> album_;
    QPointer<ConvertWindow> convert_;
};
