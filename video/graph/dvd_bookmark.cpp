#include "dvd_bookmark.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace video {

namespace {

constexpr char kStreamName[] = "BookMark";
// Our class id: {d2c5b7a4-3e91-4f6b-9c08-5a1e7f20b3d6}, as its 16 bytes.
constexpr std::array<uint8_t, 16> kClassId = {0xa4, 0xb7, 0xc5, 0xd2, 0x91, 0x3e, 0x6b, 0x4f,
                                              0x9c, 0x08, 0x5a, 0x1e, 0x7f, 0x20, 0xb3, 0xd6};
constexpr uint32_t kVersion = 1;
constexpr int kDiscIdSize = 16;
// Class id, version, six 32-bit fields, disc id.
constexpr int kStreamSize = 16 + 4 + 6 * 4 + kDiscIdSize;

void put32(QByteArray &out, uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

uint32_t get32(const char *at) { return qFromLittleEndian<uint32_t>(at); }

template <typename T>
struct Unref {
    void operator()(T *object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using Held = std::unique_ptr<T, Unref<T>>;

void init_gsf() {
    static const bool done = [] {
        gsf_init();
        return true;
    }();
    (void)done;
}

QString message_of(GError *error, const char *fallback) {
    QString text = error ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    if (error) g_error_free(error);
    return text;
}

// libgsf 1.14.50 reads the entries linked beside the root directory entry as roots of their own and never frees them. A
// well-formed compound file's root has no siblings, so such a file is turned away before libgsf reads it; anything else
// wrong with the header is left to libgsf.
bool root_has_siblings(const QByteArray &bytes) {
    constexpr qsizetype kHeaderSize = 512, kEntrySize = 128;
    if (bytes.size() < kHeaderSize) return false;
    const unsigned shift = qFromLittleEndian<uint16_t>(bytes.constData() + 0x1e);
    if (shift > 31) return false;
    // Sectors follow the header, which fills a whole sector when they are larger.
    const quint64 root =
        std::max<quint64>(kHeaderSize, quint64(1) << shift) + (quint64(get32(bytes.constData() + 0x30)) << shift);
    if (root + kEntrySize > quint64(bytes.size())) return false;
    const char *entry = bytes.constData() + root;
    constexpr uint32_t kNone = 0xffffffff;
    return get32(entry + 0x44) != kNone || get32(entry + 0x48) != kNone;
}

QString error_text(GsfOutput *output, const char *fallback) {
    const GError *error = output ? gsf_output_error(output) : nullptr;
    return QString::fromUtf8(error ? error->message : fallback);
}

}  // namespace

QString write_dvd_bookmark(const QString &path, const DvdPlace &place) {
    if (place.disc_id.size() != kDiscIdSize) return "The disc has no id to keep with the bookmark.";
    init_gsf();
    QByteArray stream(reinterpret_cast<const char *>(kClassId.data()), kClassId.size());
    put32(stream, kVersion);
    for (uint32_t field : {place.title, place.chapter, place.time_ms, static_cast<uint32_t>(place.audio),
                           static_cast<uint32_t>(place.subpicture), place.angle})
        put32(stream, field);
    stream += place.disc_id;

    // The stdio output writes a temporary file beside `path` and renames it over `path` when closed.
    GError *error = nullptr;
    Held<GsfOutput> file(gsf_output_stdio_new(QFile::encodeName(path).constData(), &error));
    if (!file) return "Cannot write the bookmark: " + message_of(error, "the file cannot be made");
    Held<GsfOutfile> storage(gsf_outfile_msole_new(file.get()));
    Held<GsfOutput> child(gsf_outfile_new_child(storage.get(), kStreamName, FALSE));
    QString why;
    bool written =
        child && gsf_output_write(child.get(), stream.size(), reinterpret_cast<const guint8 *>(stream.data()));
    written = child && gsf_output_close(child.get()) && written;
    if (!written) {
        why = error_text(child.get(), "the bookmark cannot be written");
        // Closing the storage closes the file output too, which renames its temporary file over the old bookmark unless
        // it is marked failed: then it removes the temporary file instead. So it is marked first.
        gsf_output_set_error(file.get(), 0, "abandoned");
    }
    if (!gsf_output_close(GSF_OUTPUT(storage.get())) && why.isEmpty())
        why = error_text(GSF_OUTPUT(storage.get()), "the file cannot be written");
    if (!gsf_output_is_closed(file.get())) {
        // A storage that leaves its output open: closed here, the same way.
        if (!why.isEmpty()) gsf_output_set_error(file.get(), 0, "abandoned");
        gsf_output_close(file.get());
    }
    // A failed write or rename marks the file output, not always its storage.
    if (why.isEmpty() && gsf_output_error(file.get())) why = error_text(file.get(), "the file cannot be saved");
    return why.isEmpty() ? QString() : "Cannot write the bookmark: " + why;
}

std::variant<DvdPlace, QString> parse_dvd_bookmark(const QByteArray &bytes) {
    if (bytes.size() > kDvdBookmarkFileLimit) return QString("The bookmark file is too large to be a bookmark.");
    if (root_has_siblings(bytes)) return QString("The bookmark file is not a bookmark.");
    init_gsf();
    Held<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()), bytes.size(), FALSE));
    GError *error = nullptr;
    Held<GsfInfile> storage(gsf_infile_msole_new(input.get(), &error));
    if (!storage) {
        if (error) g_error_free(error);
        return QString("The bookmark file is not a bookmark.");
    }
    Held<GsfInput> stream(gsf_infile_child_by_name(storage.get(), kStreamName));
    if (!stream) return QString("The bookmark file holds no bookmark.");
    if (gsf_input_size(stream.get()) != kStreamSize) return QString("The bookmark is damaged.");
    std::array<char, kStreamSize> data;
    if (!gsf_input_read(stream.get(), kStreamSize, reinterpret_cast<guint8 *>(data.data())))
        return QString("The bookmark is damaged.");
    if (std::memcmp(data.data(), kClassId.data(), kClassId.size()) != 0)
        return QString("The bookmark file holds another program's data.");
    const char *at = data.data() + kClassId.size();
    if (get32(at) != kVersion) return QString("The bookmark was saved by a newer version of Tonewell.");
    DvdPlace place;
    place.title = get32(at + 4);
    place.chapter = get32(at + 8);
    place.time_ms = get32(at + 12);
    place.audio = static_cast<int32_t>(get32(at + 16));
    place.subpicture = static_cast<int32_t>(get32(at + 20));
    place.angle = get32(at + 24);
    place.disc_id = QByteArray(at + 28, kDiscIdSize);
    const bool in_range = place.title >= 1 && place.title <= 99 && place.chapter >= 1 && place.chapter <= 999 &&
                          place.time_ms < 24u * 3600 * 1000 && place.audio >= -1 && place.audio <= 7 &&
                          place.subpicture >= -1 && place.subpicture <= 31 && place.angle >= 1 && place.angle <= 9;
    if (!in_range) return QString("The bookmark is damaged.");
    return place;
}

std::variant<DvdPlace, QString> read_dvd_bookmark(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString("There is no bookmark to restore.");
    // One byte over the limit tells a file that is too large without reading it all.
    const QByteArray bytes = file.read(kDvdBookmarkFileLimit + 1);
    return parse_dvd_bookmark(bytes);
}

}  // namespace video
