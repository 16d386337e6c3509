/*
 * Cuts a program file's path after its last slash, keeping the slash: "/usr/bin/tonewell" gives
 * "/usr/bin/".
 */
#include "program_folder.h"

QString program_folder_of(const QString &executable) {
    const int slash = executable.lastIndexOf('/');
    // A path with no slash at all answers an empty folder.
    if (slash < 0) return QString();
    return executable.left(slash + 1);
}
