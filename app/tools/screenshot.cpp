// Renders the main window (built-in skin) into a PNG, as it starts or a few
// seconds into playing FILE: docs/screenshot.png is made with it.
//
//   tonewell-screenshot OUTPUT.png [FILE]
#include <QApplication>
#include <QTimer>

#include "Unitasli.h"
#include "media_opener.h"
#include "program.h"
#include "program_folder.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName("QTonewell");
    ProgramWindows windows(program_folder_of(QCoreApplication::applicationFilePath()));
    if (!windows.main) return 1;
    windows.main->show();
    int wait_ms = 1500;  // the folder tree reads its first folders
    if (argc > 2) {
        windows.main->player().CurrentFile = QString::fromLocal8Bit(argv[2]);
        windows.main->opener().btndetectmodeClick();
        wait_ms = 4200;  // the gauge fills in and the position timer draws it
    }
    QTimer::singleShot(wait_ms, [&] {
        windows.main->grab().save(argv[1]);
        app.quit();
    });
    return app.exec();
}
