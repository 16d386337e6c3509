// Renders the main window (built-in skin) into a PNG, as it starts or a few
// seconds into playing FILE: docs/screenshot.png is made with it. With
// --video, the rolled-up main window and the video window under it, a moment
// into playing the video FILE.
//
//   tonewell-screenshot OUTPUT.png [FILE | --video FILE]
#include <QApplication>
#include <QPainter>
#include <QTimer>

#include "Formvideo.h"
#include "skin_controls.h"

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
    if (argc > 3 && QString(argv[2]) == "--video") {
        windows.main->ui().btnvideo->click();
        windows.video->VideoPath = QString::fromLocal8Bit(argv[3]);
        windows.video->btnstartplay->click();
        QTimer::singleShot(wait_ms, [&] {
            const QPixmap main = windows.main->grab(), video = windows.video->grab();
            QImage both(video.width(), main.height() + video.height(), QImage::Format_RGB32);
            QPainter painter(&both);
            painter.drawPixmap(0, 0, main);
            painter.drawPixmap(0, main.height(), video);
            painter.end();
            both.save(argv[1]);
            app.quit();
        });
        return app.exec();
    }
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
