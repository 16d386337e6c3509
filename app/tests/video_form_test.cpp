// The video window and the picture window on real GStreamer, offscreen:
// opening from the list, the labels, volume, size bars and aspect check box,
// failures shown once, the DVD choice, snapshots, full screen, the picture
// controls, and the main window's "Video" button on the real engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "ColorControlForm.h"
#include "Formvideo.h"
#include "dvd_volume.h"
#include "graph_track_bar.h"
#include "program_support.h"
#include "skin_controls.h"
#include "video_browser.h"
#include "video_rules.h"
#include "video_window.h"

namespace {

QString media(const char *name) { return QString(TONEWELL_FIXTURE_DIR) + "/" + name; }

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

class VideoForm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(snapshots_.isValid());
        video_.set_color_control(&color_);
        video_.snapshot_folder = snapshots_.path();
        video_.show();
    }

    // Plays a fixture as a double click in the list does, and waits for its first picture.
    void play(const char *name) {
        video_.set_folder(TONEWELL_FIXTURE_DIR);
        QTreeView *list = video_.browser->FileListView1;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->model()->index(row, 0).data().toString() == name) video_.browser->select_row(row);
        ASSERT_EQ(video_.browser->selected_path(), media(name));
        video_.FileListView1DblClick();
        ASSERT_TRUE(QTest::qWaitFor([this] { return video_.VideoWindow->frame() != nullptr; }, 10000))
            << dialogs_.messages.join("; ").toStdString();
    }

    struct Application {
        Application() { test_application(); }
    } application_;  // before the windows
    RecordingDialogs dialogs_;
    QTemporaryDir snapshots_;
    TColorControlForm color_;
    TFormvideo video_;
};

TEST_F(VideoForm, AFileFromTheListPlaysWithItsNameLengthAndPictureControls) {
    EXPECT_EQ(video_.browser->mask(), video_file_filter());
    play("pattern.mp4");
    EXPECT_EQ(video_.labelname->text(), "pattern.mp4");
    EXPECT_TRUE(video_.FilterGraphv.Running());
    EXPECT_EQ(video_.SoundLevel->value(), 10000);
    EXPECT_TRUE(video_.SizeX->isEnabled() && video_.SizeY->isEnabled());
    EXPECT_TRUE(video_.VideoWindow->letter_box());
    // The picture window's file sliders got the picture's ranges and defaults.
    EXPECT_EQ(std::make_tuple(color_.Brightness->minimum(), color_.Brightness->maximum(), color_.Brightness->value()),
              std::make_tuple(-100, 100, 0));
    EXPECT_EQ(std::make_tuple(color_.Contrast->minimum(), color_.Contrast->maximum(), color_.Contrast->value()),
              std::make_tuple(0, 200, 100));
    EXPECT_EQ(std::make_tuple(color_.Hue->minimum(), color_.Hue->maximum(), color_.Hue->value()),
              std::make_tuple(-180, 180, 0));

    video_.TrackBar->tick();
    EXPECT_EQ(video_.labeltime->text(), "Duration: 0:00:02");
    EXPECT_TRUE(video_.labelcurrent->text().startsWith("Position: 0:00:0")) << video_.labelcurrent->text().toStdString();
    EXPECT_EQ(video_.TrackBar->maximum(), 2);

    // Size X 50: the picture shrinks to the left half; the aspect box switches the letter box.
    video_.SizeX->setValue(50);
    EXPECT_EQ(video_.OutputRect, QRectF(0, 0, 0.5, 1));
    EXPECT_EQ(video_.VideoWindow->output_rect(), QRectF(0, 0, 0.5, 1));
    video_.AspectRatio->set_checked(false);
    EXPECT_FALSE(video_.VideoWindow->letter_box());

    // The next file starts whole again, letter-boxed.
    play("pattern.avi");
    EXPECT_EQ(video_.VideoWindow->output_rect(), QRectF(0, 0, 1, 1));
    EXPECT_TRUE(video_.AspectRatio->isChecked() && video_.VideoWindow->letter_box());
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();

    // Pause and Play, also by the space bar; the screen saver is held off only while the picture moves.
    EXPECT_TRUE(video_.screen_saver_held());
    video_.btnPausevClick();
    EXPECT_FALSE(video_.FilterGraphv.Running());
    EXPECT_FALSE(video_.screen_saver_held());
    QTest::keyClick(video_.VideoWindow, Qt::Key_Space);
    EXPECT_TRUE(video_.FilterGraphv.Running());
    EXPECT_TRUE(video_.screen_saver_held());
    video_.close();
    EXPECT_FALSE(video_.screen_saver_held());
    EXPECT_FALSE(video_.FilterGraphv.Active());
}

// The end of a file changes nothing: the last picture stays, and a release of the bar plays again.
TEST_F(VideoForm, AtTheEndTheWindowWaitsAndTheBarPlaysAgain) {
    bool ended = false;
    QObject::connect(&video_.FilterGraphv, &video::TFilterGraph::endOfStream, [&] { ended = true; });
    play("pattern.mp4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    QTest::qWait(200);
    EXPECT_TRUE(video_.FilterGraphv.Running() && video_.FilterGraphv.Loaded());
    EXPECT_EQ(video_.labelname->text(), "pattern.mp4");
    ASSERT_TRUE(video_.VideoWindow->frame());
    const auto last = video_.VideoWindow->frame();
    video_.TrackBar->tick();
    video_.TrackBar->setValue(0);
    QTest::mouseRelease(video_.TrackBar, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return video_.VideoWindow->frame() != last; }, 5000)) << "frames again";
}

TEST_F(VideoForm, NothingLoadedMeansNoPlayAndNoSizeBars) {
    video_.btnPlayvClick();
    EXPECT_FALSE(video_.FilterGraphv.Active());
    video_.SizeX->setValue(50);
    EXPECT_EQ(dialogs_.messages, QStringList{"Interface not supported"});
    EXPECT_EQ(video_.OutputRect, QRectF(0, 0, 1, 1));
    EXPECT_EQ(video_.VideoWindow->output_rect(), QRectF(0, 0, 1, 1));
    dialogs_.messages.clear();
    color_.Hue->setValue(0);  // unchanged: no handler
    color_.bsSkinButtonLabel3->click();
    EXPECT_EQ(dialogs_.messages, QStringList{"Interface not supported"});
}

TEST_F(VideoForm, WhatCannotPlayIsShownOnceAndLeavesAnEmptyActiveGraph) {
    // Not a video at all: the error, no name, and Play does nothing after it.
    video_.VideoPath = media("not_video.avi");
    video_.btnstartplay->click();
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages[0].endsWith("($80040204).")) << dialogs_.messages[0].toStdString();
    EXPECT_TRUE(video_.labelname->text().isEmpty());
    EXPECT_TRUE(video_.FilterGraphv.Active());
    EXPECT_FALSE(video_.FilterGraphv.Loaded());
    video_.btnPlayvClick();
    EXPECT_FALSE(video_.FilterGraphv.Running());

    // The address box's first text: nothing reads mms://.
    dialogs_.messages.clear();
    EXPECT_EQ(video_.URL->text(), "mms://");
    video_.btnopenurlv->click();
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages[0].endsWith("($80040207).")) << dialogs_.messages[0].toStdString();

    // A server that never answers: the window stays responsive and the time-out is shown once.
    dialogs_.messages.clear();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    video_.FilterGraphv.SetActive(true);
    video_.FilterGraphv.SetNetworkTimeLimit(500);
    video_.URL->setText(QString("http://127.0.0.1:%1/clip.mp4").arg(silent.serverPort()));
    QElapsedTimer clock;
    clock.start();
    video_.btnopenurlv->click();
    EXPECT_LT(clock.elapsed(), 400) << "an address is opened without waiting for it";
    EXPECT_EQ(video_.labelname->text(), video_.URL->text());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs_.messages.isEmpty(); }, 10000));
    QTest::qWait(300);
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages[0].endsWith("($80040206).")) << dialogs_.messages[0].toStdString();
}

// A DVD choice closes the file and opens the DVD page; a disc that is not there says so and leaves both graphs
// inactive.
TEST_F(VideoForm, ADvdChoiceOpensTheDvdPageAndAMissingDiscSaysSo) {
    for (const char *path : {"/media/disc/VIDEO_TS", "/media/disc/video_ts", "/media/disc/VIDEO_TS/VTS_01_0.ifo"}) {
        play("pattern.mp4");
        dialogs_.errors.clear();
        video_.VideoPath = path;
        video_.btnstartplay->click();
        EXPECT_EQ(video_.pagemain->currentWidget(), video_.pagedvd) << path;
        EXPECT_EQ(dialogs_.errors, QStringList{"Error 3 - Call Quillmere: The specified DVD volume "
                                               "to be played does not exist."});
        EXPECT_FALSE(video_.FilterGraphv.Active());
        EXPECT_FALSE(video_.FilterGraph.Active());
        EXPECT_EQ(video_.VideoWindow->frame(), nullptr) << "the picture is black";
    }
    // The DVD button closes the file, forgets it and looks for a disc.
    video::set_dvd_candidates([] { return QStringList(); });
    play("pattern.mp4");
    dialogs_.errors.clear();
    video_.bsSkinButton10->click();
    video::set_dvd_candidates(nullptr);
    EXPECT_EQ(dialogs_.errors, QStringList{"Error 4 - Call Quillmere: No DVD volume is specified "
                                           "or isn't found."});
    EXPECT_FALSE(video_.FilterGraphv.Active());
    EXPECT_TRUE(video_.VideoPath.isEmpty());
    EXPECT_TRUE(video_.labelname->text().isEmpty());
}

TEST_F(VideoForm, TheVolumeSliderMovesTheGraphOfThePageShown) {
    play("pattern.mp4");
    video_.SoundLevel->setValue(5000);
    EXPECT_EQ(video_.FilterGraphv.Volume(), 5000);
    video_.pagemain->setCurrentWidget(video_.pagedvd);
    video_.SoundLevel->setValue(200);
    EXPECT_EQ(video_.FilterGraph.Volume(), 200);
    EXPECT_EQ(video_.FilterGraphv.Volume(), 5000);
    play("pattern.mp4");
    EXPECT_EQ(video_.SoundLevel->value(), 5000) << "the file graph's own stored volume";
}

TEST_F(VideoForm, SnapshotsAreNewPngsAndNeverOverwrite) {
    video_.btnsnapshotv->click();
    EXPECT_EQ(dialogs_.errors, QStringList{"Error: There is no picture to save."});
    play("pattern.mp4");
    video_.btnsnapshotv->click();
    video_.Snapshot1->trigger();
    const QStringList files = QDir(snapshots_.path()).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    const QImage saved(QDir(snapshots_.path()).filePath(files[0]));
    EXPECT_EQ(saved.size(), QSize(320, 240));
    EXPECT_TRUE(near(saved.pixelColor(80, 60), Qt::red));
}

TEST_F(VideoForm, FullScreenCoversTheWindowsMonitorUntilEscape) {
    play("pattern.mp4");
    const QRect docked = video_.VideoWindow->geometry();
    video_.btnFullScreenv->click();
    ASSERT_TRUE(video_.VideoWindow->FullScreen());
    EXPECT_TRUE(video_.VideoWindow->isWindow());
    EXPECT_EQ(video_.VideoWindow->geometry(), video_.screen()->geometry());
    QTest::keyClick(video_.VideoWindow, Qt::Key_Escape);
    EXPECT_FALSE(video_.VideoWindow->FullScreen());
    EXPECT_EQ(video_.VideoWindow->parentWidget(), video_.pagevideo);
    EXPECT_EQ(video_.VideoWindow->geometry(), docked);
    // A double click goes there and back too.
    QTest::mouseDClick(video_.VideoWindow, Qt::LeftButton);
    EXPECT_TRUE(video_.VideoWindow->FullScreen());
    QTest::mouseDClick(video_.VideoWindow, Qt::LeftButton);
    EXPECT_FALSE(video_.VideoWindow->FullScreen());
}

TEST_F(VideoForm, ThePictureWindowSendsOneControlAtATime) {
    play("pattern.mp4");
    video_.btncolorv->click();
    ASSERT_TRUE(color_.isVisible());
    EXPECT_EQ(color_.pagemain->currentWidget(), color_.pagevideo);
    EXPECT_EQ(color_.pos(), video_.frameGeometry().topLeft() + QPoint(10, 26));

    color_.Brightness->setValue(40);
    color_.Hue->setValue(90);
    EXPECT_EQ(color_.procamp().flags, video::kProcAmpHue) << "only the hue is sent";
    EXPECT_EQ(color_.procamp().brightness, 40.0f) << "the record keeps what was written before";
    EXPECT_EQ(video_.FilterGraphv.ProcAmp(video::kProcAmpHue), 90.0f);
    EXPECT_EQ(video_.FilterGraphv.ProcAmp(video::kProcAmpBrightness), 40.0f);

    // "Default" returns one control to its default; "Reset All to Default" all of them.
    color_.bsSkinButtonLabel3->click();
    EXPECT_EQ(color_.Hue->value(), 0);
    EXPECT_EQ(color_.Brightness->value(), 40);
    color_.bsSkinSpeedButton1->click();
    EXPECT_EQ(color_.Brightness->value(), 0);
    EXPECT_EQ(video_.FilterGraphv.ProcAmp(video::kProcAmpBrightness), 0.0f);

    // Saturation 0 paints grey, from the next frames on.
    color_.Saturation->setValue(0);
    QColor red_quadrant;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            red_quadrant = video_.VideoWindow->frame()->image.pixelColor(80, 60);
            return near(red_quadrant, QColor(red_quadrant.red(), red_quadrant.red(), red_quadrant.red()), 12);
        },
        1500))
        << red_quadrant.name().toStdString();
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();

    // Activating the video window closes it.
    video_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&video_));
    EXPECT_FALSE(color_.isVisible());
}

TEST(PictureWindowDvdPage, KeepsItsValuesAndResetsToTheDefaultsLastRemembered) {
    test_application();
    TColorControlForm color;
    std::vector<DvdColorSettings> written;
    color.apply_dvd_colors = [&](const DvdColorSettings &values) { written.push_back(values); };
    color.show_page(TColorControlForm::Page::Dvd);
    EXPECT_EQ(color.TrackBar1->value(), 750);
    EXPECT_TRUE(written.empty()) << "showing writes nothing new";

    color.TrackBar2->setValue(15000);
    color.CheckBox1->set_checked(false);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().contrast, 15000);
    EXPECT_FALSE(written.back().color_enable);

    // Before any DVD the defaults are the first values; later ones are what the picture had then.
    color.SpeedButton1->click();
    EXPECT_EQ(color.ColorControl, DvdColorSettings{});
    EXPECT_EQ(color.TrackBar2->value(), 10000);
    DvdColorSettings at_pause;
    at_pause.brightness = 1200;
    color.remember_dvd_defaults(at_pause);
    color.TrackBar1->setValue(3000);
    color.SpeedButton1->click();
    EXPECT_EQ(color.TrackBar1->value(), 1200);
    EXPECT_EQ(written.back(), at_pause);
}

}  // namespace
