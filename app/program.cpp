#include "program.h"

#include <cstdlib>

#include <QApplication>

#include "Unitasli.h"
#include "VisDrive.h"
#include "auxiliary_windows.h"
#include "program_folder.h"
#include "radio/Formnetplay.h"
#include "single_instance.h"
#include "video/ColorControlForm.h"
#include "video/Formvideo.h"

namespace {

constexpr char kApplicationTitle[] = "QTonewell";

}  // namespace

ProgramWindows::ProgramWindows(const QString &program_folder) {
    main = std::make_unique<TFormasli>(program_folder);
    if (!main->FormCreate()) {
        main.reset();
        return;
    }
    end = std::make_unique<TFormend>(main.get());
    message = std::make_unique<TFormmessage>();
    about = std::make_unique<TFormabout>();
    tools = std::make_unique<TFormtools>();
    help = std::make_unique<TFormhelp>(main.get(), main->help_areas());
    video = std::make_unique<TFormvideo>();
    color_control = std::make_unique<TColorControlForm>();
    netplay = std::make_unique<TFormnetplay>();
    video->set_color_control(color_control.get());
    main->set_windows(end.get(), about.get(), help.get(), video.get());
    main->set_tuner(netplay.get());
}

ProgramWindows::~ProgramWindows() = default;

int run_program(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start only brings the first one forward. (It opens no
    // window and no sound device on the way.)
    SingleInstance instance(kApplicationTitle);
    if (!instance.is_first()) {
        instance.activate_first();
        return 0;
    }

    ProgramWindows windows(program_folder_of(QCoreApplication::applicationFilePath()));
    if (!windows.main) return 1;
    QObject::connect(&instance, &SingleInstance::activation_requested, windows.main.get(), &TFormasli::bring_forward);
    return run_until_closed(app, windows);
}

int run_until_closed(QApplication &app, ProgramWindows &windows) {
    QObject::connect(windows.main.get(), &TFormasli::closed, &app, &QApplication::quit);
    windows.main->show();
    const int code = app.exec();
    // A plug-in that never ended still runs its code on its own thread: nothing is torn down under it.
    if (VisDrawerAbandoned()) std::quick_exit(code);
    return code;
}
