/*
 * These are the Qt-backed dialogs the program uses by default. `dialogs()` hands out the
 * replacement installed by `set_dialogs` when there is one, and the built-in Qt instance
 * otherwise. `qt_file_filter` turns the program's "description|patterns" filter strings into the
 * form Qt's file dialogs take, and both file methods pass their filter through it.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

class QtDialogs final : public Dialogs {
public:
    void message(QWidget *parent, const QString &text) override {
        // The box is titled with the application name, as `ask` is, while `error` takes its
        // caption from the caller.
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
        box.exec();
    }
    void error(QWidget *parent, const QString &text, const QString &caption) override {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
        box.exec();
    }
    QString open_file(QWidget *parent, const QString &title, const QString &folder, const QString &filter) override {
        return QFileDialog::getOpenFileName(parent, title, folder, qt_file_filter(filter));
    }
    QString save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter) override {
        // DontConfirmOverwrite leaves the overwrite question to the caller.
        return QFileDialog::getSaveFileName(parent, title, suggested, qt_file_filter(filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    bool ask(QWidget *parent, const QString &text) override {
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        // No is the default button, so pressing Enter without choosing answers false.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

QtDialogs qt_dialogs;
// Null means the Qt dialogs are used.
Dialogs *current = nullptr;  // GUI thread only

}  // namespace

Dialogs &dialogs() { return current ? *current : qt_dialogs; }

// It returns the previous dialogs so a test can put them back afterwards.
Dialogs *set_dialogs(Dialogs *replacement) {
    Dialogs *previous = current;
    current = replacement;
    return previous;
}

QString qt_file_filter(const QString &filter) {
    // Pairs of description and patterns; Qt wants the patterns in brackets.
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Stepping by two takes description and patterns together; a trailing description with no
    // patterns is dropped. For example, "Skins (*.skn)|*.skn;*.sk2" becomes "Skins (*.skn *.sk2)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // The description without its own bracketed pattern list.
        const QString description = parts[i].left(parts[i].indexOf('(')).trimmed();
        filters << description + " (" + patterns + ")";
    }
    // Qt separates the filters with ";;".
    return filters.join(";;");
}
