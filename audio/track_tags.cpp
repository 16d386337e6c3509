/*
 * Gathers a track's tags, length and cover for display. read_track_tags picks one reader by
 * extension: a cue-sheet parser for "TrackNN.cda" paths, libopenmpt for module files and TagLib
 * for everything else. Each reader fills only what it finds and leaves the rest of TrackTags at
 * its defaults. When no embedded cover came out, a picture from the folder is tried. Every image,
 * embedded or from disk, passes through decode_cover, which checks byte size, format and
 * dimensions before decoding.
 */
#include "track_tags.h"

#include <libopenmpt/libopenmpt.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include "media_kinds.h"

namespace {

// 64 MiB: larger module files are not read at all, so their tags stay empty.
constexpr qint64 kMaxModuleBytes = 64 << 20;

QString text(const TagLib::String &s) { return QString::fromStdWString(s.toWString()).trimmed(); }

QByteArray bytes(const TagLib::ByteVector &v) { return QByteArray(v.data(), static_cast<qsizetype>(v.size())); }

// --- embedded pictures, by the container's own way of keeping them -----------

QByteArray id3v2_picture(TagLib::ID3v2::Tag *tag) {
    if (!tag) return {};
    // A front cover is returned at once; otherwise the first picture with data is kept.
    QByteArray any;
    for (TagLib::ID3v2::Frame *frame : tag->frameListMap()["APIC"]) {
        auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture) continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return bytes(picture->picture());
        if (any.isEmpty()) any = bytes(picture->picture());
    }
    return any;
}

QByteArray flac_picture(const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
    QByteArray any;
    for (TagLib::FLAC::Picture *picture : pictures) {
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) return bytes(picture->data());
        if (any.isEmpty()) any = bytes(picture->data());
    }
    return any;
}

QByteArray embedded_picture(TagLib::File *file) {
    // Dispatches on TagLib's concrete file type. Vorbis and Opus keep FLAC picture blocks in their
    // comment tag, ASF takes the first valid WM/Picture and MP4 takes the first covr item whatever
    // its type. Other types yield nothing and fall back to the folder.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) return id3v2_picture(mpeg->ID3v2Tag());
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) return id3v2_picture(wav->ID3v2Tag());
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) return flac_picture(flac->pictureList());
    if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
        return vorbis->tag() ? flac_picture(vorbis->tag()->pictureList()) : QByteArray();
    if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        return opus->tag() ? flac_picture(opus->tag()->pictureList()) : QByteArray();
    if (auto *asf = dynamic_cast<TagLib::ASF::File *>(file)) {
        if (!asf->tag() || !asf->tag()->contains("WM/Picture")) return {};
        for (const TagLib::ASF::Attribute &attribute : asf->tag()->attribute("WM/Picture"))
            if (attribute.toPicture().isValid()) return bytes(attribute.toPicture().picture());
        return {};
    }
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (!mp4->tag() || !mp4->tag()->contains("covr")) return {};
        const TagLib::MP4::CoverArtList covers = mp4->tag()->item("covr").toCoverArtList();
        return covers.isEmpty() ? QByteArray() : bytes(covers.front().data());
    }
    return {};
}

// --- the kinds -------------------------------------------------------------------

void read_tagged(const QString &path, TrackTags &tags) {
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileStream stream(name.constData(), true);  // read-only: nothing is ever written
    if (!stream.isOpen()) return;
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull()) return;
    if (TagLib::AudioProperties *properties = ref.audioProperties()) {
        tags.seconds = properties->lengthInMilliseconds() / 1000.0;
        tags.kbps = properties->bitrate();
    }
    // Text fields are taken only from a non-empty tag; a year or track of 0 means absent and
    // leaves that string empty.
    if (TagLib::Tag *tag = ref.tag(); tag && !tag->isEmpty()) {
        tags.tagged = true;
        tags.title = text(tag->title());
        tags.artist = text(tag->artist());
        tags.album = text(tag->album());
        tags.genre = text(tag->genre());
        tags.comment = text(tag->comment());
        if (tag->year()) tags.year = QString::number(tag->year());
        if (tag->track()) tags.track = QString::number(tag->track());
    }
    // The embedded cover is sought even when the tag was empty.
    tags.cover = decode_cover(embedded_picture(ref.file()));
}

bool is_module(const QString &path) {
    static const QStringList kinds = {".MOD", ".S3M", ".XM", ".IT", ".MTM", ".UMX", ".MO3"};
    return kinds.contains(ExtensionOf(path));
}

void read_module(const QString &path, TrackTags &tags) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxModuleBytes) return;
    const QByteArray data = file.readAll();
    // The whole file is handed over from memory, with logging silenced and errors ignored; a
    // failure leaves the tags untouched.
    openmpt_module *module =
        openmpt_module_create_from_memory2(data.constData(), data.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (!module) return;
    auto metadata = [module](const char *key) {
        // The returned string is copied and then released with openmpt_free_string; a null value
        // becomes an empty text.
        const char *value = openmpt_module_get_metadata(module, key);
        const QString result = QString::fromUtf8(value ? value : "").trimmed();
        openmpt_free_string(value);
        return result;
    };
    tags.title = metadata("title");
    tags.artist = metadata("artist");
    tags.comment = metadata("message");
    tags.format = metadata("type_long");
    tags.seconds = openmpt_module_get_duration_seconds(module);
    // Only title, artist or message text marks the module as tagged; the format name and length do
    // not.
    tags.tagged = !tags.title.isEmpty() || !tags.artist.isEmpty() || !tags.comment.isEmpty();
    openmpt_module_destroy(module);
}

// "…/disc.cue/Track03.cda": the sheet's disc TITLE and PERFORMER, and those
// of TRACK 03 where it has its own.
void read_cue_track(const QString &path, TrackTags &tags) {
    const QFileInfo track(path);
    // The sheet is the track's parent in the path: "…/disc.cue/Track03.cda" gives "…/disc.cue",
    // and the pattern captures "03", so wanted_track is 3.
    const QString sheet = track.path();
    static const QRegularExpression number(R"(^track(\d+)\.cda$)", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch wanted = number.match(track.fileName());
    QFile file(sheet);
    // A name that is not TrackNN.cda, a parent that is not a .cue, or a sheet over 1 MiB leaves
    // the tags untouched.
    if (!wanted.hasMatch() || !sheet.endsWith(".cue", Qt::CaseInsensitive) || file.size() > (1 << 20) ||
        !file.open(QIODevice::ReadOnly))
        return;
    // A keyword followed by a quoted value, which may hold spaces, or by a bare token: TITLE "Side
    // A" gives Side A, and TRACK 03 AUDIO gives 03.
    static const QRegularExpression line_rule(R"(^\s*(TRACK|TITLE|PERFORMER)\s+(?:"([^"]*)\"|(\S+)))");
    const int wanted_track = wanted.captured(1).toInt();
    int current_track = 0;  // 0: the disc
    // Lines before the first TRACK describe the disc, so TITLE becomes album and PERFORMER becomes
    // artist. Inside the wanted track they become title and artist, the latter replacing the
    // disc's performer. Lines of other tracks are ignored.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch m = line_rule.match(QString::fromUtf8(raw));
        if (!m.hasMatch()) continue;
        const QString key = m.captured(1), value = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        if (key == "TRACK") {
            current_track = value.toInt();
        } else if (current_track == 0) {
            (key == "TITLE" ? tags.album : tags.artist) = value;
        } else if (current_track == wanted_track) {
            (key == "TITLE" ? tags.title : tags.artist) = value;
        }
    }
    // Set from the file name even when the sheet lists no such track; "03" is stored as "3".
    tags.track = QString::number(wanted_track);
    tags.tagged = !tags.title.isEmpty() || !tags.album.isEmpty() || !tags.artist.isEmpty();
}

// cover.jpg, folder.jpg or front.jpg (or .jpeg, .png) beside the file, in any case.
QImage folder_picture(const QString &path) {
    static const QRegularExpression names(R"(^(cover|folder|front)\.(jpe?g|png)$)",
                                          QRegularExpression::CaseInsensitiveOption);
    const QDir folder = QFileInfo(path).dir();
    // Entries are visited in name order, and the first readable match within kMaxCoverBytes that
    // decodes wins.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (!names.match(entry.fileName()).hasMatch() || entry.size() > kMaxCoverBytes) continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (QImage image = decode_cover(file.readAll()); !image.isNull()) return image;
    }
    return {};
}

}  // namespace

QImage decode_cover(const QByteArray &data) {
    // Empty data or data over kMaxCoverBytes yields a null image before any decoder runs.
    if (data.isEmpty() || data.size() > kMaxCoverBytes) return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // JPEG and PNG only, as covers are: no other decoder sees the file's bytes.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "jpeg" && format != "png") return {};
    QImageReader reader(&buffer, format);
    // The size comes from the image header, so an image wider or taller than kMaxCoverSide is
    // refused before its pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxCoverSide || size.height() > kMaxCoverSide) return {};
    return reader.read();
}

TrackTags read_track_tags(const QString &path) {
    TrackTags tags;
    // Only one reader runs. For a CD track the cover fallback below passes the .cue path, so
    // folder_picture searches the folder that holds the sheet.
    if (ExtensionOf(path) == ".CDA")
        read_cue_track(path, tags);
    else if (is_module(path))
        read_module(path, tags);
    else
        read_tagged(path, tags);
    // A CD track's pictures lie beside its sheet.
    if (tags.cover.isNull()) tags.cover = folder_picture(ExtensionOf(path) == ".CDA" ? QFileInfo(path).path() : path);
    return tags;
}
