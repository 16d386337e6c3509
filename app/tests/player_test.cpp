// The player end to end, with the real engine playing to the test sound
// server's null sink: opening every kind of file with its labels, what the
// transport and tempo do to what is heard, repeat and Auto Next on real end
// of data, and the file browser on a real folder tree. (The player's rules
// in detail: player_rules_test.cpp.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "Formvideo.h"
#include "Unitasli.h"
#include "dialogs.h"
#include "program_support.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "folder_window.h"
#include "media_kinds.h"
#include "media_opener.h"
#include "player_fixture.h"
#include "program.h"
#include "skin_controls.h"
#include "sound_check.h"
#include "tempo_control.h"
#include "transport.h"

namespace {

TEST(MediaKinds, ExtensionsTypeNamesAndLengthTexts) {
    const std::pair<const char *, const char *> extensions[] = {
        {"song.Mp3", ".MP3"}, {"/music/a.b/track", ""}, {"C:\\x.y\\song", ""}, {"disc:1", ""},
        {"noext", ""},        {"x.\u00e9t", ".\u00e9T"},  {"gen.it", ".IT"}};
    for (auto [path, extension] : extensions) EXPECT_EQ(ExtensionOf(QString::fromUtf8(path)), QString::fromUtf8(extension)) << path;
    EXPECT_TRUE(IsPlayableExtension("/a/b.Xm"));
    EXPECT_FALSE(IsPlayableExtension("/a/b.aiff"));
    EXPECT_FALSE(IsPlayableExtension("/a/b.wma"));  // opened by its own add-on, not as a plain file
    EXPECT_EQ(ChannelTypeName(0x10005), "MPEG layer 3");
    EXPECT_EQ(ChannelTypeName(0x20004 | 0x100), "Unknown");
    EXPECT_EQ(ChannelTypeName(0x100), "Music MO3");
    const std::pair<double, const char *> lengths[] = {{2.0, "00:02"}, {2.5, "00:02"}, {3.5, "00:04"},
                                                       {59.6, "01:00"}, {125 * 60 + 3, "125:03"}, {0, "00:00"}};
    for (auto [seconds, text] : lengths) EXPECT_EQ(LengthLabelText(seconds), text) << seconds;
    EXPECT_EQ(NameLabelText("/home/me/Music/song.Mp3"), "SONG.MP3");
}

TEST_F(Player, EachKindOpensWithItsLabels) {
    struct Case {
        const char *fixture, *name;
        const char *type, *chans, *time;
    };
    const Case cases[] = {
        {"tone_s16.wav", "a.wav", "PCM WAVE", "Stereo", "00:03"},
        {"tone_f32.wav", "f.wav", "Floating-point WAVE", "Stereo", "00:03"},
        {"tone_adpcm.wav", "adpcm.wav", "Wave", "Stereo", "00:03"},
        {"chirp.mp1", "c.mp1", "MPEG layer 1", "Stereo", "00:03"},
        {"tone.mp2", "t.mp2", "MPEG layer 2", "Stereo", "00:03"},
        {"tone_cbr.mp3", "song.Mp3", "MPEG layer 3", "Stereo", "00:03"},
        {"tone.ogg", "t.ogg", "OGG Vorbis", "Stereo", "00:03"},
        {"tone.aif", "t.aif", "Audio IFF", "Stereo", "00:03"},
        {"gen.mod", "g.mod", "Music MOD", "Stereo", "00:02"},
        {"gen.s3m", "g.s3m", "Music S3M", "Stereo", "00:02"},
        {"gen.xm", "g.xm", "Music XM", "Stereo", "00:02"},
        {"gen.it", "g.it", "Music IT", "Stereo", "00:02"},
        {"gen.mtm", "g.mtm", "Music MTM", "Stereo", "00:02"},
        {"gen.umx", "g.umx", "Music IT", "Stereo", "00:02"},
        {"gen.mo3", "g.mo3", "Unknown", "Stereo", "00:02"},  // MO3 flag added to the IT code
        {"tone.wma", "t.wma", "WMA", "Stereo", "00:03"},
        {"tone.ac3", "t.ac3", "AC3", "Stereo", "00:03"},
        {"tone_mono.wav", "mono.wav", "PCM WAVE", "Mono", "00:03"},
        {"len_2_5s.wav", "short.wav", "PCM WAVE", "Stereo", "00:02"},
        {"len_3_5s.wav", "longer.wav", "PCM WAVE", "Stereo", "00:04"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(c.name);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture(c.fixture)), path));
        open(path);
        ASSERT_NE(state().CurrentChannel, 0u);
        EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
        EXPECT_EQ(text("labelctype"), c.type);
        EXPECT_EQ(text("labelchans"), c.chans);
        EXPECT_EQ(text("labeltime"), c.time);
        EXPECT_EQ(text("labelfreq"), "Freq : 44100 HZ");
        EXPECT_EQ(text("Labelname"), QString(c.name).toUpper());
        EXPECT_TRUE(text("labelbitrate").startsWith("Bitrate : ") && text("labelbitrate").endsWith(" KBPS"));
    }
    // A CD track of an image.
    open(QString::fromStdString(fixture("disc.cue")) + "/Track02.cda");
    ASSERT_NE(state().CurrentChannel, 0u);
    EXPECT_EQ(text("labelctype"), "Track (CDA)");
    EXPECT_EQ(text("labeltime"), "00:03");
    EXPECT_EQ(text("labelbitrate"), "Bitrate : 1411 KBPS");
    EXPECT_EQ(state().ScanChannel, 0u);

    // An MP3 of 192 kbit/s says so.
    open(QString::fromStdString(fixture("tone_cbr.mp3")));
    EXPECT_EQ(text("labelbitrate"), "Bitrate : 196 KBPS");  // the whole file (tags included) over its length
    EXPECT_NE(state().ScanChannel, 0u);

    // ".aiff" is not one of the extensions: nothing opens, the labels clear.
    const QString aiff = dir_.filePath("a.aiff");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture("tone.aif")), aiff));
    open(aiff);
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_EQ(text("labelctype"), "");
    EXPECT_EQ(text("Labelname"), "");
    EXPECT_EQ(text("labeltime"), "00:00");
}

// What the transport does is heard: Restart goes back to the first
// sample (the first tone of two), Pause silences, Play sounds again.
TEST_F(Player, RestartPauseAndPlayAreHeard) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    dialogs_.answer = QString::fromStdString(fixture("two_tones.wav"));  // 3 s of 440 Hz, then 3 s of 880 Hz
    main().transport().btnopenClick();
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    capture.wait(3.5);
    ASSERT_GE(first_frame_above(capture.samples(), 0, 880, 0.2), 0) << "the second tone";

    const size_t restarted_at = capture.frames();
    main().transport().btnrestartClick();
    capture.wait(0.5);
    EXPECT_GE(first_frame_above(capture.samples(), restarted_at, 440, 0.2), 0) << "the first tone again";

    main().transport().btnpauseClick();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    capture.wait(0.3);  // what was already sent to the sound server plays out
    const size_t paused_from = capture.frames();
    capture.wait(0.3);
    auto heard = capture.samples();
    EXPECT_LT(tone_amplitude(heard.data() + paused_from * 2, heard.size() / 2 - paused_from, 2, 0, 440, kRate), 0.01)
        << "silent while paused";

    const size_t resumed_at = capture.frames();
    main().transport().btnplayClick();
    capture.wait(0.4);
    EXPECT_GE(first_frame_above(capture.samples(), resumed_at, 440, 0.2), 0) << "heard again after Play";
}

// "Video" silences the music; the video's own sound is heard at the video window's volume: 5000 is 7.5 dB
// under 10000.
TEST_F(Player, TheVideoButtonSilencesTheMusicAndTheVideoIsHeardAtItsVolume) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    open(QString::fromStdString(fixture("two_tones.wav")));
    capture.wait(0.5);
    ASSERT_GE(first_frame_above(capture.samples(), 0, 440, 0.2), 0);
    main().ui().btnvideo->click();
    capture.wait(0.3);  // what was already sent to the sound server plays out
    const size_t silent_from = capture.frames();
    capture.wait(0.3);
    std::vector<float> heard = capture.samples();
    EXPECT_LT(tone_amplitude(heard.data() + silent_from * 2, heard.size() / 2 - silent_from, 2, 0, 440, kRate), 0.01);

    // The 1 kHz tone of the pattern film, half a second of it at each volume.
    TFormvideo &video = *windows_->video;
    auto tone_after_start = [&] {
        video.FilterGraphv.SetPositions(0);
        capture.wait(0.4);
        const size_t from = capture.frames();
        capture.wait(0.5);
        heard = capture.samples();
        return tone_amplitude(heard.data() + from * 2, heard.size() / 2 - from, 2, 0, 1000, kRate);
    };
    video.VideoPath = QString::fromStdString(fixture("pattern.mp4"));
    video.btnstartplay->click();
    ASSERT_TRUE(video.FilterGraphv.Running()) << dialogs_.messages.join("; ").toStdString();
    const double full = tone_after_start();
    ASSERT_GT(full, 0.02);
    video.SoundLevel->setValue(5000);
    EXPECT_NEAR(decibels(tone_after_start() / full), -7.5, 1.0);
}

TEST_F(Player, RepeatPlaysAnEndedTrackAgainAndAutoNextWinsOverIt) {
    // Repeat: the ended track plays again within one tick.
    open(QString::fromStdString(fixture("blip.wav")));
    auto *repeat = main().findChild<SkinSpeedButton *>("btnshuffle");
    repeat->click();
    EXPECT_TRUE(main().findChild<SkinLed *>("shuffle")->on());
    ASSERT_TRUE(wait_until([&] { return activity() == BASS_ACTIVE_STOPPED; }, 10));
    main().transport().TimerrxTimer();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));

    // Auto Next: the next row plays, wrapping to the first; it wins over repeat.
    FileBrowser &browser = main().browser();
    browser.set_folder(folder_of({{"blip.wav", "1.wav"}, {"blip.wav", "2.wav"}}));
    ASSERT_EQ(browser.row_count(), 2);
    browser.bsSkinSpeedButton5Click();
    ASSERT_TRUE(browser.auto_next());
    browser.select_row(1);
    browser.FileListView1DblClick();
    EXPECT_EQ(state().CurrentFile, browser.path_of_row(1));
    ASSERT_TRUE(tick_until([&] { return state().CurrentFile == browser.path_of_row(0); }, 10));
    EXPECT_EQ(browser.selected_row(), 0);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(text("Labelname"), "1.WAV");
}

// Tempo is measured in what was heard: the second tone of two_tones.wav
// (3 s of the source) lasts 2.5 s at +20 %, at its own pitch.
TEST_F(Player, TempoSpeedsUpWithoutChangingPitch) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    const size_t from = capture.frames();
    open(QString::fromStdString(fixture("two_tones.wav")));
    EXPECT_TRUE(main().ui().tempo.page13->isEnabled());
    main().ui().tempo.tracktp->setValue(20);
    ASSERT_TRUE(wait_until([&] { return activity() == BASS_ACTIVE_STOPPED; }, 20));
    capture.wait(0.3);
    const auto heard = capture.samples();
    const long high_from = first_frame_above(heard, from, 880, 0.2);
    ASSERT_GE(high_from, 0) << "the second tone was never heard";
    // Its length in the 5 ms windows where it sounds: silence the sound
    // server inserted when the player fell behind (on a loaded machine)
    // delays the music but does not count.
    long sounding = 0, middle = high_from;
    for (long at = high_from; at + 220 < static_cast<long>(heard.size() / 2); at += 220)
        if (tone_amplitude(heard.data() + at * 2, 220, 2, 0, 880, kRate) > 0.2 && ++sounding == 250) middle = at;
    EXPECT_NEAR(sounding * 220, 2.5 * kRate, 0.03 * 2.5 * kRate);
    EXPECT_NEAR(tone_amplitude(heard.data() + middle * 2, 4410, 2, 0, 880, kRate), 0.5, 0.1) << "the pitch stays";
    EXPECT_LT(tone_amplitude(heard.data() + middle * 2, 4410, 2, 0, 1056, kRate), 0.05);
}

TEST_F(Player, BrowserListsMatchingFilesInOrderFollowsTheDiskAndOpensCdImages) {
    FileBrowser &browser = main().browser();
    QTemporaryDir folder;
    for (const char *name : {"b.mp3", "A.wav", "c.aiff", "track01.cda", "10.ogg", "9.ogg", "x.txt"}) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    browser.set_folder(folder.path());
    QStringList rows;
    for (int r = 0; r < browser.row_count(); ++r) rows << QFileInfo(browser.path_of_row(r)).fileName();
    EXPECT_EQ(rows, (QStringList{"9.ogg", "10.ogg", "A.wav", "b.mp3", "track01.cda"}));

    // A file added on disk appears; the selected row stays selected.
    browser.select_row(3);
    QFile(folder.filePath("d.mp3")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_until([&] { return browser.row_count() == 6; }, 5));
    EXPECT_EQ(QFileInfo(browser.path_of_row(browser.selected_row())).fileName(), "b.mp3");
    // A .cue image is a folder of its tracks.
    browser.set_folder(QString::fromStdString(fixture("disc.cue")));
    ASSERT_EQ(browser.row_count(), 3);
    EXPECT_TRUE(browser.path_of_row(1).endsWith("disc.cue/Track02.cda"));
    browser.select_row(1);
    browser.FileListView1DblClick();
    EXPECT_EQ(text("labelctype"), "Track (CDA)");
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    browser.select_row(2);
    browser.btnnextClick();
    EXPECT_EQ(browser.selected_row(), 0);
    EXPECT_EQ(text("labeltime"), "00:02");  // track 1: 2 s

    // The folder window opens on the client area and passes a chosen folder on.
    TFormlist window(&main());
    window.show();
    EXPECT_EQ(window.pos(), main().frameGeometry().topLeft() + QPoint(5, 26));
    QSignalSpy chosen(&window, &TFormlist::folderChosen);
    window.DirTreeView1Click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QDir::homePath());
    window.btntoolsClick();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
