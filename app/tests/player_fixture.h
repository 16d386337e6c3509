// The program with the real engine playing to the test sound server's null
// sink: the fixture of the end-to-end player tests.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Unitasli.h"
#include "dynamic_bass.h"
#include "media_opener.h"
#include "program.h"
#include "program_support.h"
#include "sound_check.h"
#include "transport.h"

inline constexpr double kRate = 44100;

// The program with the real engine from the build's program folder.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        test_application();
        if (!test_sound_server()) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        windows_ = std::make_unique<ProgramWindows>(QString(TONEWELL_PROGRAM_DIR) + "/");
        ASSERT_TRUE(windows_->main) << dialogs_.messages.join("; ").toStdString();
        main().show();  // FormShow: the file list's mask
    }
    void TearDown() override {
        windows_.reset();
        UnloadAudioLibrary();
    }
    TFormasli &main() { return *windows_->main; }
    PlayerState &state() { return main().player(); }
    QString text(const char *label) { return main().findChild<QLabel *>(label)->text(); }
    double position() {
        return bass::BASS_ChannelBytes2Seconds(state().CurrentChannel, bass::BASS_ChannelGetPosition(state().CurrentChannel));
    }
    DWORD activity() { return bass::BASS_ChannelIsActive(state().CurrentChannel); }
    void open(const QString &path) {
        state().CurrentFile = path;
        main().opener().btndetectmodeClick();
    }
    // A folder of copies of fixtures, under the given names.
    QString folder_of(const std::vector<std::pair<const char *, const char *>> &files) {
        for (auto [fixture_name, name] : files)
            EXPECT_TRUE(QFile::copy(QString::fromStdString(fixture(fixture_name)), dir_.filePath(name)));
        return dir_.path();
    }
    // Waits (without the position timer) until `done` or `seconds` passed.
    template <class F>
    static bool wait_until(F done, double seconds) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < seconds * 1000) QTest::qWait(20);
        return done();
    }
    // Runs the position timer's handler every tick until `done` or `seconds` passed.
    template <class F>
    bool tick_until(F done, double seconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            main().transport().TimerrxTimer();
            if (done()) return true;
            QTest::qWait(100);
        }
        return false;
    }

    RecordingDialogs dialogs_;
    QTemporaryDir dir_;
    std::unique_ptr<ProgramWindows> windows_;
};
