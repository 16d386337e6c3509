// What the program's benchmark tools share: CPU time, and the program's
// windows made from the tool's own folder (the program folder), shown.
#pragma once

#include <sys/resource.h>

#include <QCoreApplication>
#include <memory>

#include "Unitasli.h"
#include "program.h"
#include "program_folder.h"

// CPU seconds (user and system) of the process, or of the calling thread.
inline double cpu_seconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Null main window when the engine could not be opened (the message was shown).
inline std::unique_ptr<ProgramWindows> start_program() {
    QCoreApplication::setApplicationName("QTonewell");
    auto windows = std::make_unique<ProgramWindows>(program_folder_of(QCoreApplication::applicationFilePath()));
    if (windows->main) windows->main->show();
    return windows;
}
