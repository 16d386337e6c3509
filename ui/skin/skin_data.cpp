#include "skin_data.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

constexpr zip_int64_t kMaxEntries = 512;
constexpr qint64 kMaxEntryBytes = 8 << 20;
constexpr qint64 kMaxTotalBytes = 32 << 20;
constexpr int kMaxImageSide = 4096;
constexpr char kStyleSheetName[] = "skin.qss";

struct ZipArchive {
    zip_t *zip = nullptr;
    ~ZipArchive() {
        if (zip) zip_discard(zip);
    }
};

bool plain_name(const QString &name) {
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(':')) return false;
    for (const QString &segment : name.split('/'))
        if (segment.isEmpty() || segment == "." || segment == "..") return false;
    return true;
}

bool is_link(zip_t *zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return true;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads one entry, never more than the limits allow, whatever its header says.
bool read_entry(zip_t *zip, zip_uint64_t index, qint64 &total, QByteArray &out, QString &reason) {
    zip_file_t *file = zip_fopen_index(zip, index, 0);
    if (!file) {
        reason = "an entry cannot be read";
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            reason = "the file is damaged";
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<int>(n));
        total += n;
        if (out.size() > kMaxEntryBytes) {
            reason = "an entry is larger than 8 MB";
            ok = false;
            break;
        }
        if (total > kMaxTotalBytes) {
            reason = "the skin is larger than 32 MB";
            ok = false;
            break;
        }
    }
    zip_fclose(file);
    // Sizes in the headers may lie; the checksum of what was read may not.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (ok && (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_CRC) ||
               crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), static_cast<uInt>(out.size())) != stat.crc)) {
        reason = "the file is damaged";
        ok = false;
    }
    return ok;
}

SkinLoadResult rejected(const QString &reason) { return {false, reason}; }

}  // namespace

// The built-in skin lives in a static library: its resources need a nudge.
static void init_skin_resources() { Q_INIT_RESOURCE(skins); }

SkinData::SkinData() { init_skin_resources(); }
SkinData::~SkinData() = default;

QString SkinData::builtin_style_sheet() {
    QFile file(":/skins/orion.qss");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void SkinData::load_builtin() {
    apply(builtin_style_sheet());
    images_.reset();
    builtin_ = true;
}

SkinLoadResult SkinData::load_file(const QString &path) {
    int error = 0;
    ZipArchive archive;
    archive.zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive.zip) {
        switch (error) {
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ: return rejected("the file cannot be opened");
        case ZIP_ER_NOZIP: return rejected("it is not a skin file (not a zip archive)");
        default: return rejected("the file is damaged");
        }
    }
    const zip_int64_t entries = zip_get_num_entries(archive.zip, 0);
    if (entries < 0 || entries > kMaxEntries) return rejected("it has more than 512 entries");

    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) return rejected("no room for its images");
    QSet<QString> seen;                 // lower-case names
    QHash<QString, QString> images;     // name in the archive -> our copy
    QString style_sheet;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *raw = zip_get_name(archive.zip, index, ZIP_FL_ENC_GUESS);
        if (!raw) return rejected("an entry has no name");
        const QString name = QString::fromUtf8(raw);
        if (name.endsWith('/')) continue;  // a folder
        if (!plain_name(name)) return rejected(QString("the entry \"%1\" has a path that is not allowed").arg(name));
        if (is_link(archive.zip, index)) return rejected(QString("the entry \"%1\" is a link").arg(name));
        if (seen.contains(name.toLower())) return rejected(QString("two entries are named \"%1\"").arg(name));
        seen.insert(name.toLower());

        QByteArray bytes;
        QString reason;
        if (!read_entry(archive.zip, index, total, bytes, reason)) return rejected(reason);
        if (name == kStyleSheetName) {
            style_sheet = QString::fromUtf8(bytes);
            continue;
        }
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        if (!reader.canRead()) continue;  // not an image: ignored
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
            return rejected(QString("the image \"%1\" is larger than 4096 pixels a side").arg(name));
        const QImage image = reader.read();
        if (image.isNull()) return rejected(QString("the image \"%1\" is damaged").arg(name));
        const QString copy = folder->filePath(QString("image%1.png").arg(images.size()));
        if (!image.save(copy, "PNG")) return rejected("no room for its images");
        images.insert(name, copy);
    }
    if (style_sheet.isEmpty()) return rejected("it holds no skin.qss");

    // Only our own copies of its images, and no property settings.
    static const QRegularExpression property(R"(qproperty-[\w-]+\s*:[^;}]*;?)");
    style_sheet.remove(property);
    // url() may only name images of the skin itself: they point at our copies.
    static const QRegularExpression url(R"(url\(\s*['"]?([^'")]*)['"]?\s*\))");
    QString rewritten;
    qsizetype last = 0;
    for (auto it = url.globalMatch(style_sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto found = images.constFind(m.captured(1).trimmed());
        if (found == images.constEnd())
            return rejected(QString("the style sheet names \"%1\", which the skin does not hold").arg(m.captured(1)));
        rewritten += style_sheet.mid(last, m.capturedStart() - last) + "url(\"" + found.value() + "\")";
        last = m.capturedEnd();
    }
    rewritten += style_sheet.mid(last);
    images_ = std::move(folder);
    builtin_ = false;
    apply(rewritten);
    return {true, {}};
}

void SkinData::apply(const QString &style_sheet) {
    style_sheet_ = style_sheet;
    if (qApp) qApp->setStyleSheet(style_sheet);
}
