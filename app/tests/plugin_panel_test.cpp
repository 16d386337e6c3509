// Our plug-in in the main window on the real engine: started at the first
// play, its picture taken into the plug-in panel and moving with what is
// heard, fed every later file without a second start.
#include <dlfcn.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QProcess>

#include "VisDrive.h"
#include "player_fixture.h"
#include "plugin_visualization.h"
#include "window_bridge.h"

// The column of the tallest bar in the spectrum, the picture's upper half; -1 when nothing is lit there.
int tallest_bar(const QImage &picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int tallest = -1, most = 0;
    for (int x = 0; x < image.width(); ++x) {
        int height = 0;
        for (int y = 0; y < image.height() / 2; ++y) height += (image.pixel(x, y) & 0xFFFFFF) != 0;
        if (height > most) most = height, tallest = x;
    }
    return tallest;
}

TEST_F(Player, ThePluginsPictureSitsInThePanelAndFollowsEveryFile) {
    PluginVisualization &plugin = main().plugin_visualization();
    QWidget *panel = main().ui().VisPanel;
    open(QString::fromStdString(fixture("two_tones.wav")));  // 3 s of 440 Hz, then 3 s of 880 Hz
    ASSERT_TRUE(state().VisStarted);
    QWidget *picture = nullptr;
    ASSERT_TRUE(wait_until(
        [&] {
            picture = main().window_bridge().widget_of(plugin.ChildHandle());
            return picture && picture->parentWidget() == panel && picture->isVisible();
        },
        10))
        << dialogs_.errors.join("; ").toStdString();
    EXPECT_EQ(picture->geometry(), QRect(2, 2, panel->width() - 4, panel->height() - 4));
    EXPECT_FALSE(twIsWindowVisible(plugin.VisHandle())) << "the empty frame is hidden";
    const uint32_t drawer = VisDrawerThreadId();

    // A plug-in that shows its frame again sees it hidden at the next tick; its picture stays.
    twShowWindow(plugin.VisHandle(), SW_SHOW);
    main().transport().TimerrxTimer();
    EXPECT_FALSE(twIsWindowVisible(plugin.VisHandle()));
    EXPECT_TRUE(picture->isVisible());

    // The picture follows what is heard: the tallest bar moves right when 440 Hz gives way to 880 Hz.
    int low = -1;
    ASSERT_TRUE(wait_until([&] { return (low = tallest_bar(picture->grab().toImage())) >= 0; }, 5));
    ASSERT_LT(position(), 2.8) << "the first picture came too late to show the first tone";
    EXPECT_TRUE(wait_until([&] { return tallest_bar(picture->grab().toImage()) > low + 4; }, 5)) << "from " << low;

    std::vector<TPlayerMode> modes;
    plugin.player()->OnModeChange = [&](TBASSVISPlayer &, TPlayerMode, TPlayerMode now) { modes.push_back(now); };

    // Play while paused resumes without a new feed.
    main().transport().btnpauseClick();
    main().transport().btnplayClick();
    EXPECT_TRUE(modes.empty()) << "still fed: no SetStream";

    open(QString::fromStdString(fixture("two_tones.wav")));
    EXPECT_EQ(modes, (std::vector<TPlayerMode>{TPlayerMode::plmStopped, TPlayerMode::plmPlaying}));
    EXPECT_EQ(VisDrawerThreadId(), drawer) << "no second start";
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join("; ").toStdString();

    // A click on the picture changes its layout: the spectrum alone, its bars standing on the bottom row.
    int column = -1;
    ASSERT_TRUE(wait_until([&] { return (column = tallest_bar(picture->grab().toImage())) >= 0; }, 5));
    const auto lit = [](QRgb pixel) { return (pixel & 0xFFFFFF) != 0; };
    EXPECT_FALSE(lit(picture->grab().toImage().pixel(column, picture->height() - 1)));
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(wait_until([&] { return lit(picture->grab().toImage().pixel(column, picture->height() - 1)); }, 3));

    // On silence the bars and their caps fall away.
    open(QString::fromStdString(fixture("silence_6s.wav")));
    EXPECT_TRUE(wait_until([&] { return tallest_bar(picture->grab().toImage()) < 0; }, 6)) << "no bars on silence";

    // The tuner's opening stops the feed; the plug-in goes on.
    main().btnnetplayClick();
    EXPECT_EQ(plugin.player()->PlayerMode(), TPlayerMode::plmStopped);
    EXPECT_EQ(VisDrawerThreadId(), drawer);
}

// A program folder whose files are the build's, but whose plug-in is `plugin` (none when empty).
void make_program_folder(const QTemporaryDir &folder, const QString &plugin) {
    for (const QFileInfo &entry : QDir(TONEWELL_PROGRAM_DIR).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        if (entry.fileName() != "Plugins") {
            ASSERT_TRUE(QFile::link(entry.absoluteFilePath(), folder.filePath(entry.fileName())));
        }
    if (!plugin.isEmpty()) {
        ASSERT_TRUE(QDir(folder.path()).mkdir("Plugins"));
        ASSERT_TRUE(QFile::link(plugin, folder.filePath("Plugins/vis_Quillmere.so")));
    }
}

// The program again, from a folder whose plug-in is `plugin`.
void restart_with_plugin(std::unique_ptr<ProgramWindows> &windows, QTemporaryDir &folder, const QString &plugin) {
    make_program_folder(folder, plugin);
    windows.reset();
    UnloadAudioLibrary();
    windows = std::make_unique<ProgramWindows>(folder.path() + "/");
    ASSERT_TRUE(windows->main);
    windows->main->show();
}

// A plug-in with a window of its own (no embedding) keeps it: nothing is moved or hidden.
TEST_F(Player, APluginWithItsOwnWindowKeepsIt) {
    QTemporaryDir folder;
    restart_with_plugin(windows_, folder, TONEWELL_VIS_FIXTURE);
    PluginVisualization &plugin = main().plugin_visualization();
    open(QString::fromStdString(fixture("vis_tones.wav")));
    ASSERT_TRUE(wait_until([&] { return plugin.VisHandle() != nullptr; }, 10)) << dialogs_.errors.join("; ").toStdString();
    EXPECT_EQ(plugin.ChildHandle(), nullptr);
    main().transport().TimerrxTimer();
    EXPECT_TRUE(twIsWindowVisible(plugin.VisHandle())) << "its own window stays shown";
    EXPECT_EQ(twGetParent(plugin.VisHandle()), nullptr) << "and stays top-level";
    QWidget *own = nullptr;
    ASSERT_TRUE(wait_until([&] { return (own = main().window_bridge().widget_of(plugin.VisHandle())) && own->isVisible(); }, 5));
    EXPECT_TRUE(own->isWindow());

    // No frames while the channel is paused; they come again with Play.
    const auto renders = [] {
        static const auto count = reinterpret_cast<int (*)(int)>(
            dlsym(dlopen(TONEWELL_VIS_FIXTURE, RTLD_NOW | RTLD_NOLOAD), "fixture_count"));
        return count(1);  // Render calls
    };
    ASSERT_TRUE(wait_until([&] { return renders() > 0; }, 5));
    main().transport().btnpauseClick();
    QTest::qWait(200);  // a frame already sent is drawn
    const int paused = renders();
    QTest::qWait(500);
    EXPECT_EQ(renders(), paused) << "no Render while paused";
    main().transport().btnplayClick();
    EXPECT_TRUE(wait_until([&] { return renders() > paused; }, 5));
}

// Without the plug-in file the box comes at the first play only, and playback goes on.
TEST_F(Player, AMissingPluginIsSaidOnceAndTheMusicPlays) {
    QTemporaryDir folder;
    restart_with_plugin(windows_, folder, QString());
    for (int play = 0; play < 2; ++play) {
        open(QString::fromStdString(fixture("vis_tones.wav")));
        EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    }
    QTest::qWait(100);  // the box is queued to the GUI thread
    EXPECT_EQ(dialogs_.errors, QStringList{"Error: Specified visualization plug-in does not exist"});
}

// Closes the window at once: the close sequence without the farewell splash.
void close_now(ProgramWindows &windows) {
    windows.main->set_windows(nullptr, windows.about.get(), windows.help.get(), windows.video.get());
    windows.main->close();
}

bool shared_record_exists() { return QFile::exists(QString("/dev/shm/VisOutSharedMemory.%1").arg(geteuid())); }

TEST_F(Player, TheCloseLeavesNoDrawerAndNoSharedRecord) {
    open(QString::fromStdString(fixture("vis_tones.wav")));
    ASSERT_TRUE(wait_until([&] { return main().plugin_visualization().ChildHandle() != nullptr; }, 10));
    EXPECT_TRUE(shared_record_exists());
    close_now(*windows_);
    EXPECT_EQ(VisDrawerThreadId(), 0u);
    EXPECT_FALSE(shared_record_exists());
}

// Last: the hung plug-in stays abandoned for the rest of this process.
TEST_F(Player, ZAPluginThatHangsDelaysTheCloseByTwoSecondsAtMost) {
    QTemporaryDir folder;
    restart_with_plugin(windows_, folder, TONEWELL_VIS_HANG_FIXTURE);
    open(QString::fromStdString(fixture("vis_tones.wav")));
    ASSERT_TRUE(wait_until([&] { return main().plugin_visualization().VisHandle() != nullptr; }, 10));
    QTest::qWait(500);  // frames come, and the first Render never returns
    QElapsedTimer closing;
    closing.start();
    close_now(*windows_);
    EXPECT_LT(closing.elapsed(), 4000) << "one bounded stop of 2 s, not two";
    EXPECT_TRUE(VisDrawerAbandoned());
}

// The close as a real process, farewell splash included: the close sequence takes at most the splash + 3 s even
// when the plug-in's Render never returns (one bounded stop of 2 s), and the program then ends with status 0,
// leaving no shared record.
TEST_F(Player, TheProgramEndsAfterItsCloseWithOrWithoutAHungPlugin) {
    constexpr int kSplashMs = 3500;
    for (const QString plugin : {TONEWELL_PROGRAM_DIR "/Plugins/vis_Quillmere.so", TONEWELL_VIS_HANG_FIXTURE}) {
        SCOPED_TRACE(plugin.toStdString());
        QTemporaryDir folder;
        make_program_folder(folder, plugin);
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(TONEWELL_SESSION, {folder.path(), QString::fromStdString(fixture("vis_tones.wav"))});
        ASSERT_TRUE(session.waitForStarted(5000));
        const auto next_line = [&] {
            return wait_until([&] { return session.canReadLine() || session.state() == QProcess::NotRunning; }, 20)
                       ? session.readLine()
                       : QByteArray();
        };
        ASSERT_EQ(next_line(), "closing\n");
        QElapsedTimer closing;
        closing.start();
        ASSERT_EQ(next_line(), "closed\n");
        EXPECT_LT(closing.elapsed(), kSplashMs + 3000);
        ASSERT_TRUE(wait_until([&] { return session.state() == QProcess::NotRunning; }, 20));
        EXPECT_EQ(session.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(session.exitCode(), 0);
        EXPECT_FALSE(shared_record_exists());
    }
}
