// The "Album" window: a file's title, artist, album, year, track, genre,
// comment, length, format and bit rate, and its cover picture.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMap>
#include <QString>

#include "track_tags.h"

class AlbumWindow final : public QDialog {
    Q_OBJECT
public:
    // What the player knows of the file: the engine's length, and for the
    // one playing its type and bit rate; empty fields come from the file.
    struct Playing {
        QString length, format, bitrate;
    };

    AlbumWindow(const QString &path, const Playing &playing, QWidget *parent = nullptr);

    // The value shown for a field ("Title", "Artist", ..., "Bit rate").
    QString field(const QString &caption) const;
    const QLabel *cover() const { return cover_; }

private:
    QLabel *cover_;
    QMap<QString, QLabel *> fields_;
};
