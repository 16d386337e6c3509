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

    // The checks below must see the names Qt will see. Qt decodes escapes
    // ("q\70roperty-", "\75rl(") and skips comments ("qproperty-text/**/:")
    // before it reads a name, so no escape is allowed, and each comment
    // becomes a space, which keeps the text around it apart as Qt does.
    if (style_sheet.contains('\\'))
        return rejected("the style sheet holds a backslash escape, which skins may not use");
    static const QRegularExpression comment(R"(/\*.*?(?:\*/|\z))", QRegularExpression::DotMatchesEverythingOption);
    style_sheet.replace(comment, " ");
    // No property settings, in any case. A space stands for each one cut, so
    // the text around it cannot join into a new one.
    static const QRegularExpression property(R"(qproperty-[^;}]*;?)", QRegularExpression::CaseInsensitiveOption);
    style_sheet.replace(property, " ");
    // Every url(...) Qt could read must name an image of the skin itself,
    // and is pointed at our copy of it.
    static const QRegularExpression url(R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^\s"'()]*))\s*\))re",
                                        QRegularExpression::CaseInsensitiveOption);
    QString rewritten;
    qsizetype last = 0;
    for (qsizetype at; (at = style_sheet.indexOf("url(", last, Qt::CaseInsensitive)) >= 0;) {
        const QRegularExpressionMatch m =
            url.match(style_sheet, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) return rejected("the style sheet has a url( that is not well formed");
        const QString name = m.captured(1) + m.captured(2) + m.captured(3);  // one of them matched
        const auto found = images.constFind(name);
        if (found == images.constEnd())
            return rejected(QString("the style sheet names \"%1\", which the skin does not hold").arg(name));
        rewritten += style_sheet.mid(last, at - last) + "url(\"" + found.value() + "\")";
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
