// Every dialog the program shows goes through this interface, so tests
// answer dialogs without a nested event loop (set_dialogs), and the
// program's own windows never call QMessageBox or QFileDialog directly.
#pragma once

#include <QString>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain modal box showing only `text`, titled with the application title.
    virtual void message(QWidget *parent, const QString &text) = 0;
    // A modal error box with its own caption and the error icon.
    virtual void error(QWidget *parent, const QString &text, const QString &caption) = 0;
    // A file chosen to open, or an empty string when cancelled. `filter`
    // is in the "Description|*.ext;*.ext2|..." form the windows use.
    virtual QString open_file(QWidget *parent, const QString &title, const QString &folder, const QString &filter) = 0;
    // A file name to save to, starting at `suggested` (folder and name), or
    // empty when cancelled; `filter` as for open_file. Asks nothing about
    // an existing file: the caller does.
    virtual QString save_file(QWidget *parent, const QString &title, const QString &suggested,
                              const QString &filter) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(QWidget *parent, const QString &text) = 0;
};

// The dialogs in use: Qt's own unless a test has set others.
Dialogs &dialogs();
// Replaces the dialogs in use (null: back to Qt's); answers the previous.
Dialogs *set_dialogs(Dialogs *replacement);

// "Skins (*.skn)|*.skn" -> "Skins (*.skn)" for Qt's file dialog.
QString qt_file_filter(const QString &filter);
