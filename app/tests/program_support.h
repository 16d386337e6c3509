// What the program's tests share: one QApplication (offscreen unless a
// platform is set), dialogs that answer at once and remember what was
// asked, and the fake engines' folders.
#pragma once

#include <QApplication>
#include <QStringList>
#include <ostream>

#include "dialogs.h"

QApplication &test_application();
// Whether the tests were given a sound server of their own (PULSE_SERVER,
// as scripts/test.sh starts one); without it they reach none.
bool test_sound_server();

// Test failures print texts as texts.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

// Answers every dialog at once: messages and questions are kept, an open
// dialog answers `answer`, a save dialog `save_answer`, a question `yes`.
class RecordingDialogs final : public Dialogs {
public:
    RecordingDialogs() { previous_ = set_dialogs(this); }
    ~RecordingDialogs() override { set_dialogs(previous_); }
    void message(QWidget *, const QString &text) override { messages << text; }
    void error(QWidget *, const QString &text, const QString &caption) override { errors << caption + ": " + text; }
    QString open_file(QWidget *, const QString &title, const QString &folder, const QString &filter) override {
        asked << title << folder << filter;
        return answer;
    }
    QString save_file(QWidget *, const QString &title, const QString &suggested, const QString &filter) override {
        asked << title << suggested << filter;
        return save_answer;
    }
    bool ask(QWidget *, const QString &text) override {
        questions << text;
        return yes;
    }
    QStringList messages;
    QStringList errors;  // "caption: text"
    QStringList questions;
    QString save_answer;  // what a save dialog answers
    bool yes = false;     // what a question answers
    QStringList asked;  // title, folder, filter of each file dialog
    QString answer;

private:
    Dialogs *previous_;
};

// The program folder of a fake engine built for the tests (ends in "/").
QString fake_engine(const QString &kind);
