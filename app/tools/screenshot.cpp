// Renders the main window as it starts (built-in skin, nothing playing)
// into a PNG: docs/screenshot.png is made with it.
//
//   tonewell-screenshot OUTPUT.png
#include <QApplication>
#include <QTimer>

#include "Unitasli.h"
#include "program.h"
#include "program_folder.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName("QTonewell");
    ProgramWindows windows(program_folder_of(QCoreApplication::applicationFilePath()));
    if (!windows.main) return 1;
    windows.main->show();
    // Let the folder tree read its first folders before the picture is taken.
    QTimer::singleShot(1500, [&] {
        windows.main->grab().save(argv[1]);
        app.quit();
    });
    return app.exec();
}
