/*
 * Pulls the StreamTitle value out of ICY metadata and decodes server bytes. It tries strict UTF-8
 * first, then Windows-1252, then Latin-1 when that codec is not available.
 */
#include "stream_title.h"

#include <QStringDecoder>

QString server_text(const QByteArray &bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder windows("windows-1252");
    if (windows.isValid()) return windows.decode(bytes);
    return QString::fromLatin1(bytes);
}

std::optional<QString> ParseStreamTitle(const QByteArray &meta) {
    static const QByteArray kField = "StreamTitle='";
    const qsizetype start = meta.indexOf(kField);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + kField.size();
    qsizetype end = meta.indexOf("';", from);
    if (end < 0) {
        end = meta.size();
        // For "StreamTitle='Song'" the closing quote is dropped and "Song" is returned. For
        // "StreamTitle='" the span is empty and an empty title comes back.
        if (end > from && meta.endsWith('\'')) --end;  // closed without its semicolon
    }
    return server_text(meta.mid(from, end - from));
}
