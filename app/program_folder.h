// The folder of the program file, ending in "/": where the engine, the
// plug-ins and the skins are found.
#pragma once

#include <QString>

// executable: the program file's full path. An empty folder stays empty.
QString program_folder_of(const QString &executable);
