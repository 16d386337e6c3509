// A scripted session of the program, for the tests and benchmarks that need
// it as a real process: the program runs from FOLDER, plays FILE, waits until
// the plug-in has reported its window (and half a second more), prints
// "closing" and closes the main window, and prints "closed" when the close
// sequence has run. It ends the way the program does.
//
//   tonewell-session FOLDER FILE [nosplash] [noplugin]
//     nosplash  close without the farewell splash
//     noplugin  never start the plug-in
//
// Boxes are written to standard error instead of waiting for a click.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "Unitasli.h"
#include "auxiliary_windows.h"
#include "dialogs.h"
#include "media_opener.h"
#include "plugin_visualization.h"
#include "program.h"
#include "video/Formvideo.h"

namespace {

class PrintedDialogs final : public Dialogs {
public:
    void message(QWidget *, const QString &text) override { std::fprintf(stderr, "box: %s\n", qPrintable(text)); }
    void error(QWidget *, const QString &text, const QString &caption) override {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(caption), qPrintable(text));
    }
    QString open_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString save_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    bool ask(QWidget *, const QString &) override { return false; }
};

bool has_word(int argc, char **argv, const char *word) {
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER FILE [nosplash] [noplugin]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("QTonewell");
    PrintedDialogs printed;
    set_dialogs(&printed);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    ProgramWindows windows(folder);
    if (!windows.main) return 1;
    TFormasli &main = *windows.main;
    const bool plugin = !has_word(argc, argv, "noplugin");
    if (!plugin) main.player().VisStarted = true;
    if (has_word(argc, argv, "nosplash"))
        main.set_windows(nullptr, windows.about.get(), windows.help.get(), windows.video.get());

    QTimer::singleShot(0, &main, [&] {
        main.player().CurrentFile = QString::fromLocal8Bit(argv[2]);
        main.opener().btndetectmodeClick();
    });
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
        const bool reported = main.plugin_visualization().VisHandle() != nullptr;
        if (plugin && !reported && waited.elapsed() < 10000) return;
        poll.stop();
        QTimer::singleShot(500, &main, [&] {
            std::printf("closing\n");
            std::fflush(stdout);
            main.close();
        });
    });
    poll.start(20);
    // The close sequence has run: what is left is the process's own end (the system may still be releasing
    // what the program held, such as the file list's folder watches).
    QObject::connect(&main, &TFormasli::closed, [] {
        std::printf("closed\n");
        std::fflush(stdout);
    });
    return run_until_closed(app, windows);
}
