// The program's windows, created in their fixed order (the main window
// first, opening the engine), and the entry routine that runs them.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TFormasli;
class TFormend;
class TFormmessage;
class TFormabout;
class TFormtools;
class TFormhelp;
class TFormvideo;
class TColorControlForm;
class TFormnetplay;

struct ProgramWindows {
    // Creates the nine windows, hidden; `main` is null when the engine could
    // not be opened (the message was shown; the program must end).
    explicit ProgramWindows(const QString &program_folder);
    ~ProgramWindows();

    std::unique_ptr<TFormasli> main;
    std::unique_ptr<TFormend> end;
    std::unique_ptr<TFormmessage> message;
    std::unique_ptr<TFormabout> about;
    std::unique_ptr<TFormtools> tools;
    std::unique_ptr<TFormhelp> help;
    std::unique_ptr<TFormvideo> video;
    std::unique_ptr<TColorControlForm> color_control;
    std::unique_ptr<TFormnetplay> netplay;
};

class QApplication;

// What the command line asks for: `tonewell [OPTION] [FILE|URL]...`.
struct CommandLine {
    enum class Action { Run, Help, Version, Unknown };
    Action action = Action::Run;
    // What to play, the first first: files as clean absolute paths (a file:// address becomes its path),
    // other addresses as given.
    QStringList items;
    QString unknown;  // the option not understood
};
// Reads the arguments after the program's name; relative paths are taken from the current folder.
CommandLine parse_command_line(const QStringList &arguments);
// The text of --help: the options and the main window's keys.
QString command_line_help();

// The entry routine; answers the process exit status.
int run_program(int argc, char **argv);
// Shows the main window and serves events until it has closed; answers the
// exit status. A plug-in left running ends the process here, before anything
// it might still use is destroyed.
int run_until_closed(QApplication &app, ProgramWindows &windows);
