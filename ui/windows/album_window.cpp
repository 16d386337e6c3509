/*
 * Builds a modal dialog that lists one file's tags as caption and value labels beside its cover
 * picture. Tags are read from the file once, in the constructor; for length, format and bit rate
 * the values in Playing win, and the file's own values are the fallback. Each value label is kept
 * under its caption so field() can return exactly what is shown.
 */
#include "album_window.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "media_kinds.h"

namespace {

constexpr int kCoverSide = 220;

}  // namespace

AlbumWindow::AlbumWindow(const QString &path, const Playing &playing, QWidget *parent)
    : QDialog(parent), cover_(new QLabel(this)) {
    setObjectName("Formalbum");
    setWindowTitle("Album");
    setModal(true);
    const TrackTags tags = read_track_tags(path);

    auto *fields = new QGridLayout;
    int row = 0;
    // row is captured by reference and advances once per field; an empty value is shown, and
    // returned by field(), as "-".
    auto add = [&](const QString &caption, const QString &value) {
        auto *name = new QLabel(caption + ":", this);
        auto *shown = new QLabel(value.isEmpty() ? QString("-") : value, this);
        fields_.insert(caption, shown);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
        fields->addWidget(name, row, 0, Qt::AlignTop | Qt::AlignRight);
        fields->addWidget(shown, row++, 1, Qt::AlignTop);
    };
    add("File", QFileInfo(path).fileName());
    // This row exists only for untagged files, so field("Tags") is empty otherwise.
    if (!tags.tagged) add("Tags", "No tags");
    add("Title", tags.title);
    add("Artist", tags.artist);
    add("Album", tags.album);
    add("Year", tags.year);
    add("Track", tags.track);
    add("Genre", tags.genre);
    add("Comment", tags.comment);
    // With no engine length and tags.seconds of 0, the value is empty and the row shows "-".
    add("Length", !playing.length.isEmpty() ? playing.length
                  : tags.seconds > 0        ? LengthLabelText(tags.seconds)
                                            : QString());
    add("Format", !playing.format.isEmpty() ? playing.format
                  : !tags.format.isEmpty()  ? tags.format
                                            : ExtensionOf(path).mid(1));
    add("Bit rate", !playing.bitrate.isEmpty() ? playing.bitrate
                    : tags.kbps > 0            ? QString("%1 KBPS").arg(tags.kbps)
                                               : QString());
    fields->setColumnStretch(1, 1);

    cover_->setObjectName("ImageCover");
    cover_->setFixedSize(kCoverSide, kCoverSide);
    cover_->setAlignment(Qt::AlignCenter);
    // Scaling keeps the aspect ratio within the square, so a 600 x 300 cover becomes 220 x 110,
    // centred in the label.
    if (tags.cover.isNull())
        cover_->setText("No picture");
    else
        cover_->setPixmap(QPixmap::fromImage(
            tags.cover.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

    auto *close = new QPushButton("Close", this);
    close->setObjectName("btnclose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *body = new QHBoxLayout;
    body->addWidget(cover_, 0, Qt::AlignTop);
    body->addLayout(fields, 1);
    auto *column = new QVBoxLayout(this);
    column->addLayout(body);
    column->addWidget(close, 0, Qt::AlignRight);
    setMinimumWidth(560);
}

QString AlbumWindow::field(const QString &caption) const {
    const QLabel *shown = fields_.value(caption);
    return shown ? shown->text() : QString();
}
