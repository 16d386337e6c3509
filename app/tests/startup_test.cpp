// Start-up and shutdown of the program: binding the engine, the start-up
// checks against fake engines, the windows and their order, the about and
// closing windows, docking, and single instance with real processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "Unitasli.h"
#include "twwin.h"
#include "auxiliary_windows.h"
#include "dialogs.h"
#include "program_support.h"
#include "dynamic_bass.h"
#include "magnifier.h"
#include "program.h"
#include "radio/Formnetplay.h"
#include "single_instance.h"
#include "video/ColorControlForm.h"
#include "video/Formvideo.h"

namespace {

void wait_ms(int ms) { QTest::qWait(ms); }

bool any_window_visible() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) return true;
    return false;
}

// Each test starts from the shared test application and ends by unloading the audio library.
// Loading is refused once a library is bound, so without this unload a library bound by one test
// would stay in place for the next.
class Startup : public ::testing::Test {
protected:
    void SetUp() override { test_application(); }
    void TearDown() override { UnloadAudioLibrary(); }
};

// Only a load that binds every entry point counts. A failed load leaves nothing usable behind: the
// loaded flag stays false and BASS_GetVersion stays null.
TEST_F(Startup, BindingTakesAllEntryPointsOrNothing) {
    // An empty path searches the standard library path (here: the build's
    // program folder). First, before any library of that name is loaded.
    // (AddressSanitizer's dlopen makes itself the caller, whose search path
    // is not ours.)
#ifndef __SANITIZE_ADDRESS__
    ASSERT_TRUE(LoadAudioLibrary(""));
    // The top 16 bits of the version hold the part the program checks, so the shift drops the low
    // word before it is compared with 0x0203.
    EXPECT_EQ(bass::BASS_GetVersion() >> 16, 0x0203u);
    UnloadAudioLibrary();
#endif

    // The "missing" fake lacks entry points. The load must fail, and the next two checks prove
    // that no half-bound state remains.
    EXPECT_FALSE(LoadAudioLibrary((fake_engine("missing") + "libbass.so").toStdString()));
    EXPECT_FALSE(AudioLibraryLoaded());
    EXPECT_EQ(bass::BASS_GetVersion, nullptr);
    EXPECT_FALSE(LoadAudioLibrary("/nonexistent/libbass.so"));

    ASSERT_TRUE(LoadAudioLibrary((fake_engine("ok") + "libbass.so").toStdString()));
    // The effects entry point is bound together with the core ones, so a successful load makes it
    // callable at once.
    EXPECT_NE(bass::BASS_FXGetParameters, nullptr);
    // A second load answers at once, keeping the first library.
    EXPECT_TRUE(LoadAudioLibrary((fake_engine("v0204") + "libbass.so").toStdString()));
    // The version is still 0x0203, which proves that the v0204 fake named by the second load was
    // never opened.
    EXPECT_EQ(bass::BASS_GetVersion() >> 16, 0x0203u);
    UnloadAudioLibrary();
    EXPECT_FALSE(AudioLibraryLoaded());
    UnloadAudioLibrary();  // without a library: nothing happens
}

TEST_F(Startup, FileFiltersOfTheWindowsBecomeQtFilters) {
    // A lone "description|pattern" pair keeps only the description, because it already shows its
    // pattern in parentheses.
    EXPECT_EQ(qt_file_filter("Skins (*.skn)|*.skn"), "Skins (*.skn)");
    const QString mask = "Local Playable Files |*.wav;*.mp3|Windows Media (wma)|*.wma|AudioCD Track (cda)|*.cda";
    // Pairs are joined by ";;" and the semicolons of a pattern become spaces. The description's
    // trailing parenthesised part, or its trailing space, gives way to the pattern: "Windows Media
    // (wma)" with "*.wma" becomes "Windows Media (*.wma)".
    EXPECT_EQ(qt_file_filter(mask),
              "Local Playable Files (*.wav *.mp3);;Windows Media (*.wma);;AudioCD Track (*.cda)");
}

TEST_F(Startup, EngineChecksShowTheirMessagesAndEndWithoutAWindow) {
    QTemporaryDir empty;
    struct Case {
        QString folder;
        bool runs;
        QString message;
        // This is the player's expected FloatFlag, checked only in the cases where a main window
        // was made.
        DWORD float_flag;
    };
    // The cases run from the earliest check to the latest: no library, incomplete library, wrong
    // version, device start failing, then the two that run. "ds7" still runs after its message and
    // keeps float samples; "nofloat" runs silently with the flag cleared.
    const Case cases[] = {
        {empty.path() + "/", false, "Cannot Load AUDIO DLL File - Call Quillmere", 0},
        {fake_engine("missing"), false, "Cannot Load AUDIO DLL File - Call Quillmere", 0},
        {fake_engine("v0204"), false, "Wrong Version of AUDIO DLL File - Call Quillmere", 0},
        {fake_engine("initfail"), false, "Couldnt Initialize DIGITAL OUTPUT Device - Call Quillmere", 0},
        {fake_engine("ds7"), true, "DirectX V8 or Higher Not Installed", BASS_SAMPLE_FLOAT},
        {fake_engine("nofloat"), true, "", 0},
        {fake_engine("ok"), true, "", BASS_SAMPLE_FLOAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Made anew for each case, so each case compares only the messages shown during that case.
        RecordingDialogs dialogs;
        {
            // The inner block destroys the windows before the library is unloaded. The unload lets
            // the next case bind its own folder's fake, since a second load would otherwise keep
            // the first.
            ProgramWindows windows(c.folder);
            EXPECT_EQ(windows.main != nullptr, c.runs);
            EXPECT_EQ(windows.end != nullptr, c.runs) << "the other windows come after the main window's checks";
            EXPECT_EQ(dialogs.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
            // Even the failing cases end without any visible window; their messages reach only the
            // recorded dialogs.
            EXPECT_FALSE(any_window_visible());
            if (windows.main) {
                EXPECT_EQ(windows.main->player().FloatFlag, c.float_flag);
            }
        }
        UnloadAudioLibrary();
    }
}

TEST_F(Startup, EngineIsConfiguredInOrderAndFreedAtTheEnd) {
    QTemporaryDir dir;
    const QString log = dir.filePath("calls.log");
    // The fake engine writes one line per engine call to this file, which gives the test the order
    // of the calls.
    qputenv("TONEWELL_FAKE_LOG", log.toUtf8());
    {
        RecordingDialogs dialogs;
        ProgramWindows windows(fake_engine("ok"));
        ASSERT_TRUE(windows.main);
        windows.main->close();  // runs the close sequence (the splash takes 3.5 s)
    }
    // Unset at once, so fakes loaded by later tests do not append to this log.
    qunsetenv("TONEWELL_FAKE_LOG");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList calls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {"init 44100",        "config 90001",  "config 1000", "config 668160001",
                                  "config 210001",     "probe 256",     "free 7",      "free 0",
                                  "free 0",            "device_free 0", "device_free 0"};
    // Exact list equality fails on any call that is added, missing or out of order: start-up
    // configuration first, then the frees made by the close sequence.
    EXPECT_EQ(calls, expected);
}

TEST_F(Startup, WindowsAreMadeHiddenAndTheMainWindowOpensTopRight) {
    RecordingDialogs dialogs;
    ProgramWindows windows(fake_engine("ok"));
    ASSERT_TRUE(windows.main);
    const std::pair<QWidget *, const char *> expected[] = {
        {windows.main.get(), "Quillmere Tonewell"}, {windows.message.get(), "Quillmere Warning"},
        {windows.help.get(), "Help"},               {windows.tools.get(), "Formtools"}};
    for (auto [window, caption] : expected) EXPECT_EQ(window->windowTitle(), caption);
    for (QWidget *w : {static_cast<QWidget *>(windows.end.get()), static_cast<QWidget *>(windows.about.get()),
                       static_cast<QWidget *>(windows.video.get()), static_cast<QWidget *>(windows.netplay.get()),
                       static_cast<QWidget *>(windows.color_control.get())})
        EXPECT_FALSE(w->isVisible());
    // These are the fixed sizes each window is given when it is made, checked before anything is
    // shown.
    EXPECT_EQ(windows.about->size(), QSize(400, 300));
    EXPECT_EQ(windows.end->size(), QSize(700, 500));
    EXPECT_EQ(windows.message->size(), QSize(492, 152));
    EXPECT_EQ(windows.help->size(), QSize(800, 600));
    EXPECT_EQ(windows.main->findChild<QLabel *>("Labelpath")->text(), fake_engine("ok"));
    // The default timings of the closing splash: 500 ms of transition plus 3000 ms of stay make
    // the 3.5 s that closing waits for.
    EXPECT_EQ(windows.end->transition_ms(), 500);
    EXPECT_EQ(windows.end->stay_ms(), 3000);

    windows.main->show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(windows.main->frameGeometry().top(), 0);
    // The main window sits at the top right with one pixel to spare. On a screen 1920 wide with a
    // frame 400 wide, left = 1920 − (400 + 1) = 1519.
    EXPECT_EQ(windows.main->frameGeometry().left(), screen.width() - (windows.main->frameGeometry().width() + 1));
    EXPECT_TRUE(windows.main->Timerrx().enabled());
    EXPECT_EQ(windows.main->Timerrx().interval(), 500);
    EXPECT_EQ(windows.main->TimerRender().interval(), 35);

    // The video window stays docked under the main window when it moves.
    windows.video->show();
    windows.main->move(100, 50);
    // QRect::bottom() is the last row inside the frame, so the +1 puts the video window's top edge
    // directly under it.
    EXPECT_EQ(windows.video->pos(), QPoint(windows.main->frameGeometry().left(), windows.main->frameGeometry().bottom() + 1));

    // Plug-ins see the window and its plug-in panel where they are, and cannot destroy them.
    RECT host{}, panel{};
    ASSERT_TRUE(twGetWindowRect(windows.main->host_window(), &host));
    ASSERT_TRUE(twGetWindowRect(windows.main->vis_panel_window(), &panel));
    // twGetWindowRect reports edges, so width and height are right − left and bottom − top.
    EXPECT_EQ(QRect(host.left, host.top, host.right - host.left, host.bottom - host.top), windows.main->geometry());
    const QWidget *vis_panel = windows.main->ui().VisPanel;
    // The panel's rectangle is the main window's top-left plus the panel's offset mapped into the
    // main window, with the panel's own size.
    EXPECT_EQ(QRect(panel.left, panel.top, panel.right - panel.left, panel.bottom - panel.top),
              QRect(windows.main->geometry().topLeft() + vis_panel->mapTo(windows.main.get(), QPoint()), vis_panel->size()));
    // twDestroyWindow refuses both handles and returns false, so the windows stay alive.
    EXPECT_FALSE(twDestroyWindow(windows.main->host_window()));
    EXPECT_FALSE(twDestroyWindow(windows.main->vis_panel_window()));
}

// Waits until `done`, failing after `ms`.
template <class F>
bool wait_for(F done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) wait_ms(10);
    // done() is asked once more after the loop, so a condition that turned true at the deadline
    // still counts.
    return done();
}

TEST_F(Startup, AboutShowsFlamesOnlyAfterEachOpeningsOwnTransition) {
    // A default-made about window uses a 1500 ms transition. The test uses 200 ms to stay fast.
    EXPECT_EQ(TFormabout().transition_ms(), 1500);
    constexpr int kTransition = 200;
    TFormabout about(nullptr, kTransition);
    // Closed before its transition ended: the flames never start on the hidden window.
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    // Waiting twice the transition gives any pending start of the flames time to fire on the
    // hidden window.
    wait_ms(2 * kTransition);
    EXPECT_FALSE(about.fire_enabled());
    EXPECT_FALSE(about.panelfire()->isVisible());
    // Two openings prove that each show restarts its own transition rather than reusing time left
    // over from an earlier one.
    for (int opening = 0; opening < 2; ++opening) {
        QElapsedTimer clock;
        clock.start();
        about.show();
        EXPECT_FALSE(about.panelfire()->isVisible());
        EXPECT_FALSE(about.fire_enabled());
        ASSERT_TRUE(wait_for([&] { return about.fire_enabled(); }));
        // The flames never start before a full transition has passed since show().
        EXPECT_GE(clock.elapsed(), kTransition);
        EXPECT_TRUE(about.panelfire()->isVisible());
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_FALSE(about.isVisible());
        EXPECT_FALSE(about.fire_enabled());
    }
}

TEST_F(Startup, HelpMakesItsMagnifierEachTimeAndAlwaysRemovesIt) {
    QWidget main;
    main.resize(400, 300);
    TFormhelp help(&main, {{&main, "All of it"}});
    for (int opening = 0; opening < 2; ++opening) {
        help.show();
        // QPointer turns null when the Magnifier is deleted, which lets the test see its removal
        // after help closes.
        QPointer<Magnifier> lens = help.magnifier();
        ASSERT_TRUE(lens);
        EXPECT_TRUE(lens->isVisible());
        EXPECT_FALSE(help.findChild<QLabel *>("Image1")->pixmap().isNull());
        QTest::mouseClick(help.findChild<QLabel *>("Image1"), Qt::LeftButton);
        EXPECT_FALSE(help.isVisible());
        EXPECT_TRUE(lens.isNull()) << "closing help destroys the magnifier";
    }
}

TEST_F(Startup, ClosingSplashStaysItsTimeWhateverTheUserDoesCentredOnTheMainWindow) {
    QWidget main;
    main.setGeometry(40, 30, 800, 742);
    constexpr int kTransition = 100, kStay = 300;
    TFormend end(&main, kTransition, kStay);
    // Moving the main window after the splash was made proves that the centring is worked out when
    // the splash is shown.
    main.move(300, 200);  // after the splash was made
    QElapsedTimer clock;
    clock.start();
    end.show();
    EXPECT_EQ(end.frameGeometry().center(), main.frameGeometry().center());
    QTest::mouseClick(&end, Qt::LeftButton);
    QTest::keyClick(&end, Qt::Key_Escape);
    end.close();
    // The click, Escape and close() are all ignored while the splash's time runs.
    EXPECT_TRUE(end.isVisible());
    ASSERT_TRUE(wait_for([&] { return !end.isVisible(); }));
    // The splash hides only after transition plus stay: 100 + 300 = 400 ms at least.
    EXPECT_GE(clock.elapsed(), kTransition + kStay);
}

TEST_F(Startup, TheToolsWindowIsItsOuterSize) {
    TFormtools tools;
    tools.show();
    // frameGeometry includes the window frame, so 870×640 is the outer size, not the client area.
    EXPECT_EQ(tools.frameGeometry().size(), QSize(870, 640));
}

// The first copy here, in the test, the later starts real processes: a
// second start shows nothing, says nothing, and asks the first to come
// forward; after the first ended, a new start is first again.
TEST_F(Startup, SecondStartOnlyBringsTheFirstForward) {
    if (!test_sound_server()) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
    QTemporaryDir runtime;
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    // The child environment is copied at the next line while this variable points at the temporary
    // folder. The first copy made below and the child processes therefore share one runtime
    // folder, and the test's own value is restored once the first copy exists.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = QString(TONEWELL_PROGRAM_DIR) + "/tonewell";
    auto start = [&](QProcess &p) {
        p.setProcessEnvironment(env);
        p.start(program, {});
        return p.waitForStarted(5000);
    };
    // The key must match the one the program uses, or the children would never find this first
    // copy.
    auto first = std::make_unique<SingleInstance>("QTonewell");
    qputenv("XDG_RUNTIME_DIR", saved_runtime);
    ASSERT_TRUE(first->is_first());
    int asked_forward = 0;
    QObject::connect(first.get(), &SingleInstance::activation_requested, [&] { ++asked_forward; });
    QProcess second, third;
    ASSERT_TRUE(start(second));
    // The first copy answers on this thread's event loop while the second waits.
    ASSERT_TRUE(wait_for([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(asked_forward, 1);
    // An empty stderr backs "says nothing": the second start prints no warning.
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    // Destroying the first copy frees the instance key, so the third start becomes first.
    first.reset();
    ASSERT_TRUE(start(third));
    // A process still running after 1.5 s did not quit as a second copy would.
    EXPECT_FALSE(third.waitForFinished(1500)) << "a start after the first ended runs on its own";
    third.kill();
    // Wait after kill so the process is reaped before the test ends.
    third.waitForFinished(5000);
}

}  // namespace
