#include "program.h"

#include <QApplication>
#include <QIcon>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "Unitasli.h"
#include "VisDrive.h"
#include "auxiliary_windows.h"
#include "mpris_bridge.h"
#include "program_folder.h"
#include "radio/Formnetplay.h"
#include "single_instance.h"
#include "video/ColorControlForm.h"
#include "video/Formvideo.h"

namespace {

constexpr char kApplicationTitle[] = "QTonewell";
constexpr char kProgram[] = "tonewell";

// An address names its scheme before "://"; anything else is a path, even with a colon in its name.
bool is_address(const QString &item) {
    const QUrl url(item);
    return url.isValid() && !url.scheme().isEmpty() && item.startsWith(url.scheme() + "://", Qt::CaseInsensitive);
}

QString item_of(const QString &argument) {
    if (is_address(argument)) {
        const QUrl url(argument);
        return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : argument;
    }
    return QDir::cleanPath(QDir::current().absoluteFilePath(argument));
}

}  // namespace

CommandLine parse_command_line(const QStringList &arguments) {
    CommandLine line;
    bool options = true;
    for (const QString &argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            if (line.action != CommandLine::Action::Run) continue;  // the first option that ends the program counts
            if (argument == "--help" || argument == "-h") {
                line.action = CommandLine::Action::Help;
            } else if (argument == "--version") {
                line.action = CommandLine::Action::Version;
            } else {
                line.action = CommandLine::Action::Unknown;
                line.unknown = argument;
            }
        } else if (!argument.isEmpty()) {
            line.items << item_of(argument);
        }
    }
    return line;
}

QString command_line_help() {
    QString text = QString("Usage: %1 [OPTION] [FILE|URL]...\n").arg(kProgram);
    text +=
        "Plays the first FILE, showing its folder in the browser (a video plays in the video window),\n"
        "or tunes into an http(s) URL as \"Open URL\" does. When the player is already running, the\n"
        "running one plays it and comes forward.\n\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n"
        "      --         every later argument is a FILE, even one starting with '-'\n\n"
        "Keys in the main window:\n";
    for (const auto &[keys, action] : TFormasli::key_help()) text += QString("  %1%2\n").arg(keys, -15).arg(action);
    return text;
}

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
    // The command line is read before anything starts: --help and --version open no window and no sound device,
    // and need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    const CommandLine line = parse_command_line(arguments);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(command_line_help().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("%s %s\n", TFormasli::kCaption, TONEWELL_VERSION);
        return 0;
    case CommandLine::Action::Unknown:
        std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help'.\n", kProgram, qPrintable(line.unknown),
                     kProgram);
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    // Qt sees only the program's name: a file may be named like one of its options.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    // Ties the windows to the installed desktop entry: its icon and name in task bars, on Wayland too.
    QGuiApplication::setDesktopFileName("tonewell");
    QApplication::setWindowIcon(QIcon::fromTheme("tonewell"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its files to the first and ends. (It opens no
    // window and no sound device on the way.)
    SingleInstance instance(kApplicationTitle);
    if (!instance.is_first()) {
        if (instance.activate_first(line.items)) return 0;
        std::fprintf(stderr, "%s: the running player did not answer\n", kProgram);
        return 1;
    }

    ProgramWindows windows(program_folder_of(QCoreApplication::applicationFilePath()));
    if (!windows.main) return 1;
    // The desktop's media keys and widgets: nothing happens without a session bus.
    const auto media_player = attach_media_player_interface(windows);
    TFormasli *main = windows.main.get();
    QObject::connect(&instance, &SingleInstance::activation_requested, main, [main](const QStringList &items) {
        main->play_arguments(items);
        main->bring_forward();
    });
    // Once the window is shown, its parts are ready to play.
    if (!line.items.isEmpty())
        QMetaObject::invokeMethod(
            main, [main, items = line.items] { main->play_arguments(items); }, Qt::QueuedConnection);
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
