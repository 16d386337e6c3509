// The player's rules through the real handlers and controls, against a fake
// engine whose channels play without sound and whose time moves only when a
// test says so: opening by kind and the order of the finishing steps, the
// transport, the 500 ms tick with repeat and Auto Next, tempo, and the
// window's show and close sequences.
#include "player_rules_fixture.h"
#include "radio/Formnetplay.h"
#include "skin_frame.h"

namespace {

TEST_F(PlayerRules, OpeningFreesTheOldChannelsAndRunsTheFinishingStepsInOrder) {
    const QString song = media("a.mp3", "stream 44100 2 10005 3.0");
    const QString module = media("b.xm", "module 44100 2 20003 2.0");
    open(song);  // handle 1 was the float probe
    EXPECT_EQ(take_log(), (QStringList{"part StopStream", "part RepaintVisualizers", "StreamCreateFile a.mp3 0x220180 = 2",
                                       "TempoCreate 2 0x10000 = 3", "part ReapplyEffects", "part SizeGauge",
                                       "part BtnstartvisClick", "ChannelPlay 3 0", "part SetStream 3 44100 2",
                                       "StreamCreateFile a.mp3 0x200100 = 4", "part StartScan 4"}));
    EXPECT_EQ(state().CurrentChannel, 3u);
    EXPECT_TRUE(state().VisStarted);

    // The next file frees the playing and the scan channel first, and does
    // not start the visualization again; a module opens after the stream
    // creation refused it.
    open(module);
    EXPECT_EQ(take_log(),
              (QStringList{"part StopStream", "ChannelStop 3", "StreamFree 3", "StreamFree 4", "part RepaintVisualizers",
                           "StreamCreateFile b.xm 0x220180 = 0", "MusicLoad b.xm 0x220380 = 5", "TempoCreate 5 0x10000 = 6",
                           "part ReapplyEffects", "part SizeGauge", "ChannelPlay 6 0", "part SetStream 6 44100 2",
                           "StreamCreateFile b.xm 0x200100 = 0", "MusicLoad b.xm 0x200100 = 7", "part StartScan 7"}));

    // Without float output every stream is made without the float flag.
    state().FloatFlag = 0;
    open(song);
    const QStringList log = take_log();
    EXPECT_TRUE(log.contains("StreamCreateFile a.mp3 0x220080 = 8")) << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("StreamCreateFile a.mp3 0x200000 = 10")) << log.join("\n").toStdString();
}

TEST_F(PlayerRules, EachKindOpensThroughItsOwnCallAndFillsTheLabels) {
    QDir(dir_.path()).mkdir("disc.cue");
    struct Case {
        QString name;
        const char *media;
        QString opened_by, scanned_by;  // calls (and flags) that made the channels; no scan channel: empty
        QString type, chans, freq, time;
    };
    const Case cases[] = {
        {"disc.cue/Track02.cda", "stream 44100 2 10000 3.0", "CD_StreamCreateFile Track02.cda 0x220180", "",
         "Track (CDA)", "Stereo", "44100", "00:03"},
        {"t.wma", "stream 44100 2 10300 3.0", "WMA_StreamCreateFileAuth t.wma 0x220180",
         "WMA_StreamCreateFileAuth t.wma 0x200100", "WMA", "Stereo", "44100", "00:03"},
        {"t.ac3", "stream 48000 2 11000 125.2", "AC3_StreamCreateFile t.ac3 0x220180",
         "AC3_StreamCreateFile t.ac3 0x200100", "AC3", "Stereo", "48000", "02:05"},
        {"song.Mp3", "stream 44100 2 10005 2.5", "StreamCreateFile song.Mp3 0x220180",
         "StreamCreateFile song.Mp3 0x200100", "MPEG layer 3", "Stereo", "44100", "00:02"},
        {"mono.wav", "stream 22050 1 50001 3.5", "StreamCreateFile mono.wav 0x220180",
         "StreamCreateFile mono.wav 0x200100", "PCM WAVE", "Mono", "22050", "00:04"},
        {"g.mo3", "module 44100 2 20104 2.0", "MusicLoad g.mo3 0x220380", "MusicLoad g.mo3 0x200100", "Unknown", "Stereo",
         "44100", "00:02"},
        {"six.ogg", "stream 44100 6 10002 1.0", "StreamCreateFile six.ogg 0x220180", "StreamCreateFile six.ogg 0x200100",
         "OGG Vorbis", "Mono", "44100", "00:01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        open(media(c.name, c.media));
        const QStringList log = take_log();
        auto made_by = [&](const QString &call) {
            return std::any_of(log.begin(), log.end(), [&](const QString &line) {
                return line.startsWith(call + " = ") && !line.endsWith(" = 0");
            });
        };
        EXPECT_TRUE(made_by(c.opened_by)) << log.join("\n").toStdString();
        if (c.scanned_by.isEmpty())
            EXPECT_EQ(state().ScanChannel, 0u);
        else
            EXPECT_TRUE(made_by(c.scanned_by)) << log.join("\n").toStdString();
        EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
        EXPECT_EQ(ui().info.Labelname->text(), QFileInfo(c.name).fileName().toUpper());
        EXPECT_EQ(ui().info.labelctype->text(), c.type);
        EXPECT_EQ(ui().info.labelchans->text(), c.chans);
        EXPECT_EQ(ui().info.labelfreq->text(), "Freq : " + c.freq + " HZ");
        EXPECT_EQ(ui().info.labeltime->text(), c.time);
    }

    // ".aiff" is no extension of the list: nothing is made, the labels clear.
    open(media("a.aiff", "stream 44100 2 10006 3.0"));
    for (const QString &line : take_log()) EXPECT_FALSE(line.contains(" = ")) << "nothing is made: " << line.toStdString();
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_EQ(state().ScanChannel, 0u);
    EXPECT_EQ(ui().info.Labelname->text(), "");
    EXPECT_EQ(ui().info.labelctype->text(), "");
    EXPECT_EQ(ui().info.labeltime->text(), "00:00");
}

TEST_F(PlayerRules, ATempoStreamThatCannotBeMadeLeavesNoStreamAndOffersTheDialog) {
    open(media("a.mp3", "stream 44100 2 10005 3.0 notempo"));
    const QStringList log = take_log();
    EXPECT_TRUE(log.contains("TempoCreate 2 0x10000 = 0"));
    EXPECT_TRUE(log.contains("StreamFree 2")) << "the decoding stream is not left behind";
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_FALSE(ui().tempo.page13->isEnabled());
    EXPECT_EQ(dialogs_.asked.value(0), "Open Sound File") << "Play found no stream";

    // A file chosen in that dialog opens completely, and the first open ends there.
    dialogs_.answer = media("b.mp3", "stream 44100 2 10005 3.0");
    open(media("c.mp3", "stream 44100 2 10005 3.0 notempo"));
    EXPECT_TRUE(ui().tempo.page13->isEnabled());
    QStringList scans;
    for (const QString &line : take_log())
        if (line.startsWith("part StartScan") || line.contains("0x200100")) scans << line;
    EXPECT_EQ(scans.size(), 2) << scans.join("\n").toStdString();  // b.mp3's scan channel, started once
    EXPECT_TRUE(scans.value(0).startsWith("StreamCreateFile b.mp3 0x200100"));
    EXPECT_EQ(state().CurrentFile, dialogs_.answer);
}

TEST_F(PlayerRules, TransportPlaysPausesResumesAndRestarts) {
    Transport &transport = main_->transport();
    // Play with no stream offers the open dialog; cancelling changes nothing.
    transport.btnplayClick();
    EXPECT_EQ(dialogs_.asked, (QStringList{"Open Sound File", "", kPlayableFilesMask}));
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_TRUE(take_log().isEmpty());
    transport.btnrestartClick();
    EXPECT_EQ(dialogs_.asked.size(), 6);

    // The dialog's choice opens and plays.
    dialogs_.answer = media("a.mp3", "stream 44100 2 10005 10.0");
    ui().transport.btnopen->click();
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    const DWORD channel = state().CurrentChannel;
    advance_(2.0);
    take_log();

    transport.btnplayClick();  // playing: nothing happens
    EXPECT_TRUE(take_log().isEmpty());

    ui().transport.btnpause->click();
    EXPECT_EQ(take_log(), (QStringList{QString("ChannelPause %1").arg(channel), "part RepaintVisualizers"}));
    advance_(1.0);
    transport.btnpauseClick();  // paused: nothing happens
    EXPECT_TRUE(take_log().isEmpty());
    EXPECT_DOUBLE_EQ(position(), 2.0);

    // Play resumes where the pause happened and hands the stream to the host.
    ui().transport.btnplay->click();
    EXPECT_EQ(take_log(), (QStringList{QString("ChannelPlay %1 0").arg(channel), QString("part SetStream %1 44100 2").arg(channel)}));
    EXPECT_DOUBLE_EQ(position(), 2.0);

    // Restart plays from the first sample; a host that plays already is not told again.
    parts_.host_playing = true;
    ui().transport.btnrestart->click();
    EXPECT_EQ(take_log(), QStringList{QString("ChannelPlay %1 1").arg(channel)});
    EXPECT_DOUBLE_EQ(position(), 0.0);

    // A stream that cannot play says so, and the host is not told.
    parts_.host_playing = false;
    bass::BASS_ChannelStop(channel);
    state().CurrentChannel = 999;
    transport.btnplayClick();
    EXPECT_EQ(dialogs_.messages, QStringList{"Error Playing Stream! - Call Quillmere"});
    EXPECT_FALSE(take_log().contains("part SetStream 999 44100 2"));
    state().CurrentChannel = channel;

    // The repeat toggle and its LED.
    ui().transport.btnshuffle->click();
    EXPECT_TRUE(ui().transport.shuffle->on());
    ui().transport.btnshuffle->click();
    EXPECT_FALSE(ui().transport.shuffle->on());
}

TEST_F(PlayerRules, TheTickPlaysAnEndedTrackAgainOrTheNextRowAndDrawsTheGauge) {
    FileBrowser &browser = main_->browser();
    const QString first = media("1.mp3", "stream 44100 2 10005 1.0");
    media("2.mp3", "stream 44100 2 10005 1.0");
    media("3.txt", "stream 44100 2 10005 1.0");
    browser.set_folder(dir_.path());
    ASSERT_EQ(browser.row_count(), 2);  // "3.txt" is not listed

    // With no stream the tick only hides the plug-in's empty frame.
    tick();
    EXPECT_TRUE(take_log().isEmpty());
    EXPECT_EQ(parts_.frame_hidings, 1);

    // Playing: the gauge is drawn at the position heard.
    browser.select_row(0);
    browser.FileListView1DblClick();
    EXPECT_EQ(state().CurrentFile, first);
    advance_(0.5);
    take_log();
    tick();
    EXPECT_EQ(take_log(), QStringList{"part DrawGauge 176400"});  // 0.5 s of 44.1 kHz stereo float

    // Ended with neither repeat nor Auto Next: it stays ended, tick after tick.
    advance_(1.0);
    parts_.host_playing = true;
    tick();
    EXPECT_EQ(take_log(), (QStringList{"part StopStream", "part RepaintVisualizers"}));
    parts_.host_playing = false;
    tick();
    EXPECT_TRUE(take_log().isEmpty());
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));

    // Repeat down: the ended track plays again from its start within one tick.
    ui().transport.btnshuffle->click();
    tick();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_DOUBLE_EQ(position(), 0.0);

    // Auto Next wins over repeat: from the last row the next is the first.
    browser.bsSkinSpeedButton5Click();
    ASSERT_TRUE(ui().browser.ledfileshuffle->on());
    browser.select_row(1);
    browser.FileListView1DblClick();
    advance_(1.0);
    tick();
    EXPECT_EQ(browser.selected_row(), 0);
    EXPECT_EQ(state().CurrentFile, first);
    EXPECT_EQ(ui().info.Labelname->text(), "1.MP3");
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));

    // The invisible "next" button is the same step.
    ui().browser.btnnext->click();
    EXPECT_EQ(browser.selected_row(), 1);
    EXPECT_EQ(ui().info.Labelname->text(), "2.MP3");

    // An empty list: the step ends there with the labels cleared; on the
    // next tick CurrentFile is empty, so repeat plays the ended track again.
    QTemporaryDir empty;
    browser.set_folder(empty.path());
    advance_(1.0);
    tick();
    EXPECT_TRUE(state().CurrentFile.isEmpty());
    EXPECT_EQ(ui().info.labeltime->text(), "00:00");
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    tick();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

TEST_F(PlayerRules, AutoNextTriesEachUnplayableRowOnceAndMovesOnToOneThatPlays) {
    FileBrowser &browser = main_->browser();
    browser.bsSkinSpeedButton5Click();
    for (const char *name : {"a.mp3", "b.ogg", "c.wav"}) media(name, "not media");
    browser.set_folder(dir_.path());
    ASSERT_EQ(browser.row_count(), 3);
    browser.select_row(1);
    browser.FileListView1DblClick();
    EXPECT_EQ(files_tried(), (QStringList{"b.ogg", "c.wav", "a.mp3"})) << "one pass, each row once, in list order";
    EXPECT_EQ(state().CurrentChannel, 0u);

    // A row that plays ends the search there.
    media("b.ogg", "stream 44100 2 10002 1.0");
    browser.select_row(2);
    browser.FileListView1DblClick();
    EXPECT_EQ(browser.selected_row(), 1);
    EXPECT_EQ(ui().info.labelctype->text(), "OGG Vorbis");
    // ... and the bound starts again for the next failure.
    media("b.ogg", "not media");
    advance_(1.0);
    take_log();
    tick();
    EXPECT_EQ(files_tried(), (QStringList{"c.wav", "a.mp3", "b.ogg"}));

    // A long list of files that do not open is tried without recursion.
    QTemporaryDir many;
    for (int i = 0; i < 3000; ++i) QFile(many.filePath(QString("%1.mp3").arg(i, 4, 10, QChar('0')))).open(QIODevice::WriteOnly);
    browser.set_folder(many.path());
    browser.select_row(0);
    browser.FileListView1DblClick();
    EXPECT_EQ(files_tried().size(), 3000);

    // The list shows the folder the user moves to in the tree.
    emit ui().browser.DirTreeView1->chosen(static_cast<QFileSystemModel *>(ui().browser.DirTreeView1->model())->index(dir_.path()));
    EXPECT_EQ(browser.row_count(), 3);
}

TEST_F(PlayerRules, TempoFollowsItsSliderOnlyWhileAStreamPlaysAndANewFileStartsAtZero) {
    SkinSlider *tempo = ui().tempo.tracktp;
    open(media("a.mp3", "stream 44100 2 10005 3.0"));
    const DWORD channel = state().CurrentChannel;
    take_log();
    tempo->setValue(20);
    EXPECT_EQ(take_log(), QStringList{QString("TempoSet %1 20 0 -100").arg(channel)});
    ui().tempo.tracksr->setValue(48000);
    EXPECT_EQ(take_log(), QStringList{QString("TempoSet %1 -100 48000 -100").arg(channel)});

    // Stopped (or ended), the slider changes nothing, now or later.
    bass::BASS_ChannelStop(channel);
    take_log();
    tempo->setValue(25);
    EXPECT_TRUE(take_log().isEmpty());

    // A new file starts at tempo 0: the slider goes back before it plays.
    open(media("b.mp3", "stream 44100 2 10005 3.0"));
    EXPECT_EQ(tempo->value(), 0);
    for (const QString &line : take_log()) EXPECT_FALSE(line.startsWith("TempoSet")) << line.toStdString();

    tempo->setValue(-30);
    ui().tempo.bsSkinSpeedButton3->click();  // "Preset"
    EXPECT_EQ(tempo->value(), 0);
    EXPECT_EQ(take_log().last(), QString("TempoSet %1 0 0 -100").arg(state().CurrentChannel));

    // The tempo page's button shows it, and the wide visualizer instead of the curve.
    ui().tempo.btntempo->click();
    EXPECT_EQ(ui().pagesfilter->currentWidget(), ui().tempo.page13);
    EXPECT_EQ(ui().pagesimage->currentWidget(), ui().paimage2);
}

// Opening the tuner stops the plug-in's feed and repaints the visualizers, but only while the feed runs.
TEST_F(PlayerRules, OpeningTheTunerStopsThePluginsFeedOnlyWhileItRuns) {
    TFormnetplay tuner;
    main_->set_tuner(&tuner);
    for (const bool feeding : {true, false}) {
        SCOPED_TRACE(feeding ? "fed" : "not fed");
        open(media("a.mp3", "stream 44100 2 10005 3.0"));
        take_log();
        parts_.host_playing = feeding;
        main_->btnnetplayClick();
        const QStringList log = take_log();
        const QStringList feed_stop{"part StopStream", "part RepaintVisualizers"};
        EXPECT_EQ(log.mid(0, 2) == feed_stop, feeding) << log.join(", ").toStdString();
        EXPECT_EQ(log.contains("part StopStream"), feeding);
        tuner.close();
    }
}

// "Video" takes the output: both channels go (the scan ends), the labels clear, the gauge goes black, the
// visualizers rest and the window rolls up with the video window under it; closing that window undoes the
// last two and plays nothing again.
TEST_F(PlayerRules, TheVideoButtonTakesTheOutputAndClosingTheVideoWindowGivesBackTheWindow) {
    TFormvideo video;
    main_->set_windows(nullptr, nullptr, nullptr, &video);
    main_->show();
    open(media("a.mp3", "stream 44100 2 10005 3.0"));
    const DWORD channel = state().CurrentChannel, scan = state().ScanChannel;
    parts_.host_playing = true;
    take_log();
    ui().btnvideo->click();
    EXPECT_EQ(take_log(), (QStringList{"part StopStream", "part RepaintVisualizers", QString("ChannelPause %1").arg(channel),
                                       QString("StreamFree %1").arg(channel), QString("StreamFree %1").arg(scan),
                                       "part BlackenGauge"}));
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_EQ(state().ScanChannel, 0u);
    EXPECT_TRUE(ui().info.Labelname->text().isEmpty());
    EXPECT_EQ(ui().info.labeltime->text(), "00:00");
    EXPECT_FALSE(main_->TimerRender().enabled());
    EXPECT_TRUE(main_->frame().rolled_up());
    ASSERT_TRUE(video.isVisible());
    EXPECT_EQ(video.pos(), QPoint(main_->x(), main_->y() + SkinFrame::kCaptionHeight));

    // It stays docked: a move puts it back; a move of the main window takes it along.
    video.move(video.pos() + QPoint(40, 30));
    EXPECT_EQ(video.pos(), QPoint(main_->x(), main_->y() + SkinFrame::kCaptionHeight));
    main_->move(main_->pos() - QPoint(20, 0));
    EXPECT_EQ(video.pos(), QPoint(main_->x(), main_->y() + SkinFrame::kCaptionHeight));

    video.close();
    EXPECT_FALSE(main_->frame().rolled_up());
    EXPECT_TRUE(main_->TimerRender().enabled());
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_TRUE(take_log().filter("Play").isEmpty()) << "the music is not resumed";
}

// Shows the window and closes it, with and without a visualization started.
class ShowAndClose : public PlayerRules, public ::testing::WithParamInterface<bool> {};

TEST_P(ShowAndClose, ShowingPreparesThePartsAndClosingStopsEverythingInOrder) {
    const bool opened = GetParam();
    auto *end = new TFormend(main_.get(), 10, 50);  // a child of the main window, as in the program
    TFormvideo video;
    main_->set_windows(end, nullptr, nullptr, &video);
    main_->show();
    EXPECT_EQ(take_log(), (QStringList{"part CreatePluginHost", "part InitEqualizer", "part CreateVisualizers",
                                       "part DrawEqCurve", "part SetMasterVolume 100"}));
    EXPECT_EQ(main_->browser().mask(), kPlayableFilesMask);
    EXPECT_EQ(ui().pagesfilter->currentWidget(), ui().page1);
    EXPECT_EQ(ui().pagesimage->currentWidget(), ui().paimage1);
    EXPECT_TRUE(main_->Timerrx().enabled());
    EXPECT_TRUE(main_->TimerRender().enabled());

    QStringList expected;
    if (opened) {
        open(media("a.mp3", "stream 44100 2 10005 3.0"));
        const DWORD channel = state().CurrentChannel, scan = state().ScanChannel;
        take_log();
        expected = {"part StopStream", "part ClosePlugin", "Stop", "part RepaintVisualizers", "splash shown",
                    "splash hidden", "part AbortScan", "part FreeVisualizers", QString("StreamFree %1").arg(channel),
                    QString("StreamFree %1").arg(scan), "part StopPlugin", "part FreePluginHost", "Free", "Free"};
    } else {
        expected = {"part StopStream", "Stop", "part RepaintVisualizers", "splash shown", "splash hidden",
                    "part AbortScan", "part FreeVisualizers", "part FreePluginHost", "Free", "Free"};
    }
    ui().transport.btnshuffle->click();
    main_->browser().bsSkinSpeedButton5Click();
    video.show();

    bool video_open = true, auto_next = true, repeat = true;
    parts_.on_stop_stream = [&] {
        video_open = video.isVisible();
        auto_next = ui().browser.ledfileshuffle->on();
        repeat = ui().transport.btnshuffle->isChecked() || ui().transport.shuffle->on();
    };
    struct SplashWatch : QObject {
        Note note;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Show) note("splash shown");
            if (event->type() == QEvent::Hide) note("splash hidden");
            return false;
        }
    } watch;
    watch.note = parts_.note;
    end->installEventFilter(&watch);
    bool closed = false;
    QObject::connect(main_.get(), &TFormasli::closed, [&] { closed = true; });

    main_->close();
    EXPECT_TRUE(closed);
    // BASS_Free twice: the close frees the device, then unbinding the engine frees it again.
    EXPECT_EQ(take_log(), expected);
    EXPECT_FALSE(video_open || auto_next || repeat) << "the video window, Auto Next and repeat go first";
    EXPECT_FALSE(main_->Timerrx().enabled());
    EXPECT_FALSE(main_->TimerRender().enabled());
    EXPECT_FALSE(AudioLibraryLoaded());
    parts_.on_stop_stream = [] {};
}

INSTANTIATE_TEST_SUITE_P(PlayerRules, ShowAndClose, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "AfterAFile" : "WithNothingOpened"; });

}  // namespace
