// The command line: what the arguments ask for, what the main window does with what they name (against the fake
// engine), and the program as a real process: --help and --version, an unknown option, a file that plays, and a
// second start handing its file to the first.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "player_rules_fixture.h"
#include "program.h"
#include "radio/Formnetplay.h"
#include "single_instance.h"
#include "skin_frame.h"
#include "sound_check.h"

namespace {

const QString kProgram = QString(TONEWELL_PROGRAM_DIR) + "/tonewell";

// Serves events until `done`, failing after `ms`.
template <class F>
bool wait_for(F done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(10);
    return done();
}

TEST(CommandLine, ArgumentsBecomeOptionsAndWhatToPlay) {
    const QString here = QDir::currentPath();
    using A = CommandLine::Action;
    struct Case {
        QStringList arguments;
        A action;
        QStringList items;
        QString unknown;
    };
    const Case cases[] = {
        {{}, A::Run, {}, {}},
        {{"a.mp3", "b.wav"}, A::Run, {here + "/a.mp3", here + "/b.wav"}, {}},
        {{"../x/./c.ogg"}, A::Run, {QDir::cleanPath(here + "/../x/c.ogg")}, {}},
        {{"/music/d.xm", ""}, A::Run, {"/music/d.xm"}, {}},
        {{"a:b.mp3"}, A::Run, {here + "/a:b.mp3"}, {}},  // a colon is no address
        {{"https://radio.example/live.pls"}, A::Run, {"https://radio.example/live.pls"}, {}},
        {{"HTTP://Radio.example/A"}, A::Run, {"HTTP://Radio.example/A"}, {}},
        {{"file:///music/a%20b.mp3"}, A::Run, {"/music/a b.mp3"}, {}},
        {{"--", "-odd.mp3", "--help"}, A::Run, {here + "/-odd.mp3", here + "/--help"}, {}},
        {{"-"}, A::Run, {here + "/-"}, {}},
        {{"--help"}, A::Help, {}, {}},
        {{"a.mp3", "-h"}, A::Help, {here + "/a.mp3"}, {}},
        {{"--version"}, A::Version, {}, {}},
        {{"--bogus"}, A::Unknown, {}, "--bogus"},
        {{"-x", "--help"}, A::Unknown, {}, "-x"},
        {{"--help", "--bogus"}, A::Help, {}, {}},
        {{"--version=2"}, A::Unknown, {}, "--version=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.items, c.items);
        EXPECT_EQ(line.unknown, c.unknown);
    }
}

// --- what the main window does with what the command line names -------------------------------------------------

class Arguments : public PlayerRules {
protected:
    void SetUp() override {
        PlayerRules::SetUp();
        video_ = std::make_unique<TFormvideo>();
        tuner_ = std::make_unique<TFormnetplay>(nullptr, dir_.filePath("stations"));
        main_->set_windows(nullptr, nullptr, nullptr, video_.get());
        main_->set_tuner(tuner_.get());
        main_->show();
        take_log();
    }
    void TearDown() override {
        if (tuner_) tuner_->abort_connect();
        PlayerRules::TearDown();
        tuner_.reset();
        video_.reset();
    }
    QString selected() { return main_->browser().path_of_row(main_->browser().selected_row()); }
    bool wait_for_connect_end() {
        return wait_for([&] { return !tuner_->connect_running() && tuner_->running_threads() == 0; }, 10000);
    }

    // Made once the application is.
    std::unique_ptr<TFormvideo> video_;
    std::unique_ptr<TFormnetplay> tuner_;
};

TEST_F(Arguments, AFilePlaysWithItsFolderShownAndAnythingElseFailsQuietly) {
    QDir(dir_.path()).mkpath("music/empty");
    const QString folder = dir_.filePath("music");
    media("music/a.mp3", "stream 44100 2 10005 3.0");
    const QString b = media("music/b.mp3", "stream 44100 2 10005 3.0");
    media("music/c.mp3", "stream 44100 2 10005 3.0");
    media("music/notes.txt", "no media");
    const QString elsewhere = media("elsewhere.mp3", "stream 44100 2 10005 3.0");
    struct Case {
        QString item;
        bool plays;
        QString shown_folder_file;  // a file the list shows afterwards (the folder shown), or empty
        QString selected;           // the selected row's file, or empty
    };
    const Case cases[] = {
        {b, true, b, b},
        {folder + "/missing.mp3", false, b, ""},
        {folder + "/notes.txt", false, b, ""},
        {folder + "/empty", false, "", ""},
        {dir_.filePath("nowhere/d.mp3"), false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        main_->browser().set_folder(dir_.path());  // elsewhere
        state().CurrentChannel = 0;
        dialogs_.asked.clear();
        main_->play_arguments({c.item, folder + "/c.mp3"});  // only the first counts
        EXPECT_EQ(state().CurrentChannel != 0, c.plays);
        if (c.plays) {
            EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
            EXPECT_EQ(ui().info.Labelname->text(), "B.MP3");
        }
        EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();
        EXPECT_TRUE(dialogs_.asked.isEmpty()) << "no open dialog instead";
        if (!c.shown_folder_file.isEmpty()) {
            EXPECT_EQ(main_->browser().row_count(), 3);
            EXPECT_EQ(main_->browser().path_of_row(1), c.shown_folder_file);
        }
        if (c.item.endsWith("/empty")) EXPECT_EQ(main_->browser().row_count(), 0);
        if (c.item.contains("nowhere")) EXPECT_EQ(main_->browser().path_of_row(0), elsewhere) << "the browser stays";
        EXPECT_EQ(main_->browser().selected_row() >= 0 ? selected() : QString(), c.selected);
    }
}

TEST_F(Arguments, AnAddressTunesInAsOpenUrlDoesAndAFileClosesTheTuner) {
    const QString song = media("a.mp3", "stream 44100 2 10005 3.0");
    main_->play_arguments({song});
    ASSERT_NE(state().CurrentChannel, 0u);
    // The fake engine opens no address: the tuner says so, as it does for one typed in.
    main_->play_arguments({"https://radio.example/live.pls"});
    EXPECT_EQ(state().CurrentChannel, 0u) << "the tuner took the output";
    EXPECT_TRUE(tuner_->isVisible());
    EXPECT_EQ(tuner_->editurl->text(), "https://radio.example/live.pls");
    EXPECT_EQ(tuner_->connections(), 1);
    ASSERT_TRUE(wait_for_connect_end());
    EXPECT_EQ(dialogs_.messages.value(0).left(22), "Can't play the stream\r");

    // A second address while the tuner is open connects there again.
    main_->play_arguments({"http://radio.example/other"});
    EXPECT_EQ(tuner_->editurl->text(), "http://radio.example/other");
    EXPECT_EQ(tuner_->connections(), 2);
    ASSERT_TRUE(wait_for_connect_end());

    main_->play_arguments({song});
    EXPECT_FALSE(tuner_->isVisible());
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

TEST_F(Arguments, AVideoGoesToTheVideoWindow) {
    const QString song = media("a.mp3", "stream 44100 2 10005 3.0");
    main_->play_arguments({song});
    const QString movie = dir_.filePath("movie.MKV");
    main_->play_arguments({movie});
    EXPECT_EQ(state().CurrentChannel, 0u) << "the music stopped";
    EXPECT_TRUE(video_->isVisible());
    EXPECT_TRUE(main_->frame().rolled_up());
    EXPECT_EQ(video_->VideoPath, movie);
    // There is no such file: the video window's own box says so.
    EXPECT_TRUE(dialogs_.messages.value(0).startsWith("File not found")) << dialogs_.messages.join("; ").toStdString();
}

// --- the program as a real process ----------------------------------------------------------------------------------

// A process of the program with a home and runtime folder of its own (shared by the starts of one test), off screen.
class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override {
        test_application();
        ASSERT_TRUE(home_.isValid() && runtime_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", home_.path());
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        env_.insert("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override {
        for (QProcess *p : started_) {
            if (p->state() != QProcess::NotRunning) p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    QProcess &start(const QStringList &arguments, const QString &folder = QDir::currentPath()) {
        auto *p = new QProcess;
        started_.push_back(p);
        p->setProcessEnvironment(env_);
        p->setWorkingDirectory(folder);
        p->start(kProgram, arguments);
        EXPECT_TRUE(p->waitForStarted(5000));
        return *p;
    }
    // The first start is ready for a second once it listens.
    bool listening() const {
        return QFileInfo::exists(runtime_.filePath(QString("QTonewell.OneInstance.%1.socket").arg(getuid())));
    }

    QTemporaryDir home_, runtime_;
    QProcessEnvironment env_;
    std::vector<QProcess *> started_;
};

// No display and no sound server at all: a window or the sound device would end the program with a failure or keep it
// waiting, so a quick, clean end shows it opened neither.
TEST_F(ProgramProcess, HelpAndVersionPrintAndEndAtOnceWithoutWindowOrSound) {
    env_.insert("QT_QPA_PLATFORM", "no-such-platform");
    env_.insert("PULSE_SERVER", "unix:/nonexistent/tonewell-command-line");
    env_.remove("DISPLAY");
    env_.remove("WAYLAND_DISPLAY");
    struct Case {
        QStringList arguments;
        int code;
        QString out;
        QStringList out_has, err_has;
    };
    const QStringList help_has = {
        "Usage: tonewell [OPTION] [FILE|URL]...", "--help", "--version", "Space", "Ctrl+O", "Left", "Right", "Ctrl+Q"};
    const Case cases[] = {
        {{"--version"}, 0, QString("Quillmere Tonewell %1\n").arg(TONEWELL_VERSION), {}, {}},
        {{"--help"}, 0, {}, help_has, {}},
        {{"song.mp3", "-h"}, 0, {}, help_has, {}},
        {{"--bogus"}, 2, "", {}, {"tonewell: unknown option '--bogus'", "--help"}},
        {{"-x", "song.mp3"}, 2, "", {}, {"'-x'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QElapsedTimer clock;
        clock.start();
        QProcess &p = start(c.arguments);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (!c.out.isNull()) EXPECT_EQ(out, c.out);
        for (const QString &text : c.out_has) EXPECT_TRUE(out.contains(text)) << text.toStdString();
        for (const QString &text : c.err_has) EXPECT_TRUE(err.contains(text)) << text.toStdString();
        if (c.code == 0) EXPECT_EQ(err, "");
    }
    EXPECT_TRUE(QDir(runtime_.path()).isEmpty()) << "no lock of a running copy was taken";
}

// The first copy is the test's own; a real second start hands it its arguments: files as absolute paths (names with
// spaces and line breaks too), addresses as given; with none, it only asks it forward.
TEST_F(ProgramProcess, ASecondStartHandsOverAbsolutePathsAndAddressesAsGiven) {
    env_.insert("PULSE_SERVER", "unix:/nonexistent/tonewell-command-line");  // a wrongly opened engine never answers
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    SingleInstance first("QTonewell");
    qputenv("XDG_RUNTIME_DIR", saved_runtime);
    ASSERT_TRUE(first.is_first());
    std::vector<QStringList> received;
    QObject::connect(&first, &SingleInstance::activation_requested,
                     [&](const QStringList &arguments) { received.push_back(arguments); });
    const QString folder = home_.path();
    const QStringList cases[] = {
        {"song.mp3", "sub/../two words.wav", "https://radio.example/a.pls?x=1&y=2", "--", "-line\nbreak.ogg"},
        {},
    };
    const QStringList expected[] = {
        {folder + "/song.mp3", folder + "/two words.wav", "https://radio.example/a.pls?x=1&y=2",
         folder + "/-line\nbreak.ogg"},
        {},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].join(' ').toStdString());
        received.clear();
        QProcess &second = start(cases[i], folder);
        // The first copy answers on this thread's event loop while the second waits.
        ASSERT_TRUE(wait_for([&] { return second.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(second.readAllStandardError(), "");
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], expected[i]);
    }
}

// End to end: what is heard on the test sound server's sink.
class ProgramHeard : public ProgramProcess {
protected:
    void SetUp() override {
        ProgramProcess::SetUp();
        if (!test_sound_server()) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        fixtures_ = QFileInfo(QString::fromStdString(fixture("tone_s16.wav"))).path();  // 440 Hz on the left, 3 s
        capture_ = std::make_unique<MonitorCapture>();  // after the check: never the user's own server
        ASSERT_TRUE(capture_->ok());
    }
    // Whether 440 Hz is heard from frame `from` on within `seconds`.
    bool heard_from(size_t from, double seconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            if (first_frame_above(capture_->samples(), from, 440, 0.2) >= 0) return true;
            QTest::qWait(50);
        }
        return false;
    }
    QString fixtures_;
    std::unique_ptr<MonitorCapture> capture_;
};

TEST_F(ProgramHeard, AFileNamedOnTheCommandLinePlays) {
    const size_t from = capture_->frames();
    QProcess &p = start({"tone_s16.wav"}, fixtures_);
    EXPECT_TRUE(heard_from(from, 15)) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
}

TEST_F(ProgramHeard, ASecondStartMakesTheFirstPlayItsFile) {
    QProcess &first = start({});
    ASSERT_TRUE(wait_for([&] { return listening(); }, 15000));
    QTest::qWait(500);  // the window shown
    EXPECT_FALSE(heard_from(capture_->frames(), 0.5)) << "nothing plays before";
    QProcess &second = start({"tone_s16.wav"}, fixtures_);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), "");
    // Heard after the second ended: the first plays it.
    const size_t after = capture_->frames() + MonitorCapture::kRate / 5;
    EXPECT_TRUE(heard_from(after, 10)) << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
