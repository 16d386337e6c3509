// The song title in a station's ICY metadata ("StreamTitle='...';
// StreamUrl='...';"): everything between StreamTitle=' and the quote that
// closes it (the first "';", or the end), semicolons included. Servers send
// UTF-8 or, often, Windows-1252: the bytes are read as UTF-8 when they are
// valid UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Nothing when the metadata holds no StreamTitle.
std::optional<QString> ParseStreamTitle(const QByteArray &meta);

// Text from a server: UTF-8 when valid, else Windows-1252.
QString server_text(const QByteArray &bytes);
