// What a file is by its name, and how its stream is described to the user:
// the extension rule, the playable extensions, the type names of the
// engine's type codes, and the texts of the information labels.
#pragma once

#include <QString>

#include "bass.h"

// The extension of `path` in capitals (".MP3"): the text from the last "."
// on, provided no "/", "\" or ":" follows it; empty when there is none.
// Only the letters a to z are made capitals.
QString ExtensionOf(const QString &path);

// ".WAV", ".MP1", ".MP2", ".MP3", ".OGG", ".MOD", ".AIF", ".S3M", ".UMX",
// ".MO3", ".MTM", ".IT", ".XM": files the core opens (streams or modules).
bool IsPlayableExtension(const QString &path);

// "MPEG layer 3", "Music IT", ... or "Unknown" (the code must match exactly).
QString ChannelTypeName(DWORD type_code);

// The file name part of a path (after the last "/", "\" or ":") in capitals.
QString NameLabelText(const QString &path);

// "MM:SS" from a length in seconds, rounded to the nearest whole second
// (halves to the even neighbour); minutes may have more than two digits.
QString LengthLabelText(double seconds);
