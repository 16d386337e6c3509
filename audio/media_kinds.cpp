/*
 * Pure string helpers over file paths and engine type codes, used to pick how a file opens and
 * what the information labels show.
 */
#include "media_kinds.h"

#include <cmath>
#include <cstdio>

QString ExtensionOf(const QString &path) {
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0) return QString();
    QString extension = path.mid(dot);
    // A dot inside a folder name is not an extension: "music.v2/track" yields ".v2/track", which
    // is rejected here.
    if (extension.contains('/') || extension.contains('\\') || extension.contains(':')) return QString();
    for (QChar &c : extension)
        if (c >= 'a' && c <= 'z') c = QChar(c.unicode() - ('a' - 'A'));
    return extension;
}

bool IsPlayableExtension(const QString &path) {
    static const QStringList playable = {".WAV", ".MP1", ".MP2", ".MP3", ".OGG", ".MOD", ".AIF",
                                         ".S3M", ".UMX", ".MO3", ".MTM", ".IT",  ".XM"};
    return playable.contains(ExtensionOf(path));
}

QString ChannelTypeName(DWORD type_code) {
    switch (type_code) {
    case 0x00100: return "Music MO3";
    case 0x10002: return "OGG Vorbis";
    case 0x10003: return "MPEG layer 1";
    case 0x10004: return "MPEG layer 2";
    case 0x10005: return "MPEG layer 3";
    case 0x10006: return "Audio IFF";
    case 0x20000: return "Music MOD";
    case 0x20001: return "Music MTM";
    case 0x20002: return "Music S3M";
    case 0x20003: return "Music XM";
    case 0x20004: return "Music IT";
    case 0x40000: return "Wave";
    case 0x50001: return "PCM WAVE";
    case 0x50003: return "Floating-point WAVE";
    default: return "Unknown";
    }
}

QString NameLabelText(const QString &path) {
    // lastIndexOf gives -1 when a separator is absent, so a bare name keeps everything from index
    // 0.
    const qsizetype cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
    return path.mid(cut + 1).toUpper();
}

QString LengthLabelText(double seconds) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const long long whole = seconds > 0 ? static_cast<long long>(std::nearbyint(seconds)) : 0;
    char text[32];
    // Non-positive or NaN lengths became 0 above, and precision 2 pads each field with zeros to
    // two digits while minutes are not wrapped at 60, so 125.5 s reads "02:06" and 3725 s reads
    // "62:05".
    std::snprintf(text, sizeof text, "%2.2lld:%2.2lld", whole / 60, whole % 60);
    return QString::fromLatin1(text);
}
