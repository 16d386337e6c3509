// The DVD page of the video window on the disc authored at test time
// (dvd/: a title menu whose buttons start title 1 (red, lime, blue chapters)
// and title 2 (yellow, cyan, magenta, white); dvd_other/: one grey title):
// starting and its messages, menus by mouse in a zoomed and cropped picture,
// the labels, the picture's colours, the bookmark across a restart, and
// closing at awkward moments.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "ColorControlForm.h"
#include "Formvideo.h"
#include "dvd_volume.h"
#include "program_support.h"
#include "skin_controls.h"
#include "video_window.h"

namespace {

// Builds the path of a disc's VIDEO_TS.IFO under the fixture folder; for example disc("dvd_other")
// gives the fixture folder followed by /dvd_other/VIDEO_TS/VIDEO_TS.IFO.
QString disc(const char *name = "dvd") { return QString(TONEWELL_FIXTURE_DIR) + "/" + name + "/VIDEO_TS/VIDEO_TS.IFO"; }

// Each of red, green and blue must differ by strictly less than the tolerance, and alpha is
// ignored. With the default 40, kMenuBlue against pure (0,0,0x80) differs by 32 in each channel
// and matches. With 20, as the aspect test uses for black, every channel must be below 20.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

// start() waits for this colour at the picture's centre before it lets a test go on.
const QColor kMenuBlue(0x20, 0x20, 0x60);

class DvdPage : public ::testing::Test {
protected:
    // The fixture check comes first, so a disc that was never authored fails with its path instead
    // of as a six-second colour timeout in start().
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(disc())) << "missing fixture " << disc().toStdString();
        ASSERT_TRUE(folder_.isValid());
        open_window();
    }
    // Clears any candidate provider a test installed, so the next test looks for discs the default
    // way again.
    void TearDown() override { video::set_dvd_candidates(nullptr); }

    // A new window, as after a restart of the program; its bookmark in the test's folder.
    void open_window() {
        // The old window was given the old colour form's pointer, so it is destroyed before that
        // form is replaced on the next line.
        video_.reset();
        color_ = std::make_unique<TColorControlForm>();
        video_ = std::make_unique<TFormvideo>();
        video_->set_color_control(color_.get());
        // The bookmark lives in the test's temporary folder, so a window reopened by open_window
        // reads the file the previous one wrote, and nothing is left behind after the test.
        video_->BookmarkPath = folder_.filePath("bookmark.bmk");
        video_->show();
    }

    // The colour at the centre of the picture as painted.
    QColor centre() {
        VideoWindow *picture = video_->DSVideoWindowEx1;
        // visible() is the painted picture's rectangle in window coordinates. When it is empty
        // nothing is painted yet, so black is returned and shows() keeps polling.
        const QRectF shown = picture->transform().visible();
        if (shown.isEmpty()) return Qt::black;
        // The grabbed image is in device pixels, so the centre is scaled. At a ratio of 2, a
        // centre of (400,300) reads pixel (800,600).
        return picture->grab().toImage().pixelColor(shown.center().toPoint() * picture->devicePixelRatio());
    }
    bool shows(QColor colour, int ms = 6000) {
        return QTest::qWaitFor([&] { return near(centre(), colour); }, ms);
    }

    // Any test that needs a running disc begins here: the page must switch at once, but the menu
    // colour may take up to six seconds. On failure the recorded error dialogs explain why.
    void start(const QString &path = disc()) {
        video_->VideoPath = path;
        video_->btnstartplay->click();
        ASSERT_EQ(video_->pagemain->currentWidget(), video_->pagedvd);
        ASSERT_TRUE(shows(kMenuBlue)) << dialogs_.errors.join("; ").toStdString();
    }

    // Moves over a menu button (in video pixels) and clicks it, as a user does, until the menu is left: a still menu
    // takes its buttons a moment after its picture shows.
    void click_button(QPointF video_pixel) {
        VideoWindow *picture = video_->DSVideoWindowEx1;
        // DvdTitle() stays 0 while the menu is up. There are at most 10 tries with up to 300 ms
        // each, so this gives up after about three seconds without failing; the caller's label
        // check then fails instead.
        for (int i = 0; i < 10 && video_->FilterGraph.DvdTitle() == 0; ++i) {
            // The mapping is recomputed on each try from the current zoom and crop, so the point
            // follows the picture as painted rather than raw video pixels.
            const QPoint at = picture->transform().to_window(video_pixel).toPoint();
            QTest::mouseMove(picture, at);
            QTest::mouseClick(picture, Qt::LeftButton, {}, at);
            (void)QTest::qWaitFor([&] { return video_->FilterGraph.DvdTitle() != 0; }, 300);
        }
    }
    // Both labels must match in the same poll, because the title label can change before the
    // chapter label does.
    bool labels_say(const QString &title, const QString &chapter, int ms = 6000) {
        return QTest::qWaitFor(
            [&] { return video_->labelname->text() == title && video_->labeltime->text() == chapter; }, ms);
    }

    // Declared first so test_application() runs before the dialogs, folder and forms below are
    // built, since members are initialised in declaration order.
    struct Application {
        Application() { test_application(); }
    } application_;
    RecordingDialogs dialogs_;
    QTemporaryDir folder_;
    std::unique_ptr<TColorControlForm> color_;
    // Declared after color_, so it is destroyed first, the same order open_window keeps.
    std::unique_ptr<TFormvideo> video_;
};

// Zoomed, cropped and in a wide window, the menu still answers the mouse where its buttons are painted.
TEST_F(DvdPage, TheMenuAnswersTheMouseThroughZoomAndCropAndTheLabelsFollow) {
    start();
    EXPECT_TRUE(video_->btncolor->isEnabled());
    // Choosing crop must clear letter box, because the aspect entries behave as one exclusive
    // choice.
    video_->Crop1->trigger();
    EXPECT_TRUE(video_->Crop1->isChecked());
    EXPECT_FALSE(video_->LetterBox1->isChecked());
    video_->Trackzoom->setValue(20);
    // These margins are equal on both sides, 72 and 58. In a 720 by 576 frame that keeps 576 = 720
    // − 2·72 columns and 460 = 576 − 2·58 rows, close to 80% each way.
    EXPECT_EQ(video_->DSVideoWindowEx1->transform().source(), QRect(72, 58, 576, 460));
    // (520,250) is the button that starts title 2, whose first chapter is yellow.
    click_button({520, 250});
    ASSERT_TRUE(labels_say("Title 2", "Chapter 1"));
    EXPECT_TRUE(shows(Qt::yellow));
    // Waiting for two seconds of play shows the clock runs; Paneltime must mirror labelcurrent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video_->labelcurrent->text() == "0:00:02"; }, 5000));
    EXPECT_EQ(video_->Paneltime->text(), "0:00:02");

    video_->btnNextChapter->click();
    EXPECT_TRUE(labels_say("Title 2", "Chapter 2"));
    EXPECT_TRUE(shows(Qt::cyan));
    video_->btnRootMenu->click();
    // The root menu reached from title 2 shows grey at the centre, and its middle button at
    // (360,250) leads to title 1, chapter 2 (lime).
    EXPECT_TRUE(shows(QColor(0x80, 0x80, 0x80))) << "the root menu's middle button";
    click_button({360, 250});
    EXPECT_TRUE(labels_say("Title 1", "Chapter 2"));
    EXPECT_TRUE(shows(Qt::green));
}

TEST_F(DvdPage, AspectModesShapeThePaintedPicture) {
    start();
    VideoWindow *picture = video_->DSVideoWindowEx1;
    const struct {
        QAction *entry;
        bool bars;
    } cases[] = {{video_->LetterBox1, true}, {video_->Stretched1, false}, {video_->Crop1, false}};
    // The page's picture is wider than 4:3, so only letter box leaves black at its sides.
    for (const auto &c : cases) {
        c.entry->trigger();
        // Each menu entry's data holds its AspectMode as an int, and the picture must adopt
        // exactly that mode.
        EXPECT_EQ(picture->aspect_mode(), static_cast<AspectMode>(c.entry->data().toInt()));
        const QImage image = picture->grab().toImage();
        // The sample is two pixels in from the left edge, at half height.
        const QColor edge = image.pixelColor(2, image.height() / 2);
        EXPECT_EQ(near(edge, Qt::black, 20), c.bars) << c.entry->text().toStdString();
    }
}

TEST_F(DvdPage, StartingShowsEachMessageInOrderThenTearsDown) {
    const struct {
        uint32_t code;
        video::DvdRenderStatus status;
        QStringList errors;
    } cases[] = {
        {video::kDvdPartly,
         {0x80004005, true, false, true, false, 2, 1, 0},
         {"Error 2 - Call Quillmere: The picture's path failed ($80004005).",
          "Error 3 - Call Quillmere: The specified DVD volume to be played does not exist.",
          "Error 5 - Call Quillmere: The video decoder doesn't produce line 21 (closed captioning) data.",
          "Error 7 - Call Quillmere: Can't render one or more stream."}},
        {video::kDvdPartly,
         {0, false, true, false, true, 0, 0, 0},
         {"Error 4 - Call Quillmere: No DVD volume is specified or isn't found.",
          "Error 6 - Call Quillmere: The video decoder can't be shown as closed captioning on video due to a "
          "problem with graph building."}},
        {video::kDvdInvalidArgument, {}, {"Error 1 - Call Quillmere: Invalid Argument."}},
        {video::kDvdDecodersMissing,
         {},
         {"Error 8 - Call Quillmere: There isn't enough hardware or software decoders to decode all streams."}},
        {video::kDvdRenderFailed,
         {},
         {"Error 9 - Call Quillmere: Some basic error occurred in building the graph.\rPossibilities include the DVD "
          "Navigator filter or the video or audio renderer not instantiating,\ra trivial connection or pin "
          "enumeration failing, or none of the streams rendering."}},
        {0x80004005, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        dialogs_.errors.clear();
        // A stale label proves that a failed start clears it.
        video_->labelname->setText("stale");
        // The hook replaces real rendering, so each case fixes both the status and the returned
        // code. It captures c by reference, which stays valid because it is called within this
        // iteration.
        video_->RenderDvdVolume = [&](video::DvdRenderStatus &status, const QString &, uint32_t) {
            status = c.status;
            return c.code;
        };
        video_->btnplay->click();
        EXPECT_EQ(dialogs_.errors, c.errors);
        EXPECT_FALSE(video_->FilterGraph.Active()) << "torn down";
        EXPECT_TRUE(video_->labelname->text().isEmpty());
    }
}

TEST_F(DvdPage, TheDvdButtonFindsTheDiscOrSaysNone) {
    // An empty candidate list must give Error 4 rather than start anything.
    video::set_dvd_candidates([] { return QStringList(); });
    video_->bsSkinButton10->click();
    EXPECT_EQ(dialogs_.errors, QStringList{"Error 4 - Call Quillmere: No DVD volume is specified or isn't found."});
    // The volume is the folder two levels above the IFO, the disc's root rather than VIDEO_TS.
    const QString volume = QFileInfo(QFileInfo(disc()).absolutePath()).absolutePath();
    video::set_dvd_candidates([volume] { return QStringList{volume}; });
    video_->bsSkinButton10->click();
    EXPECT_EQ(video_->pagemain->currentWidget(), video_->pagedvd);
    EXPECT_TRUE(shows(kMenuBlue));
    // Leaving for the video page stops the disc, and the time panel falls back to showing "DVD".
    video_->btnvideo->click();
    EXPECT_EQ(video_->pagemain->currentWidget(), video_->pagevideo);
    EXPECT_FALSE(video_->FilterGraph.Active());
    EXPECT_EQ(video_->Paneltime->text(), "DVD");
}

TEST_F(DvdPage, ABookmarkSurvivesARestartAndAnotherDiscsIsRefused) {
    const QString file = video_->BookmarkPath;
    video_->SaveBookmark1->trigger();
    // With no graph, saving writes nothing.
    EXPECT_FALSE(QFile::exists(file)) << "no graph: nothing written";
    start();
    video_->SaveBookmark1->trigger();
    EXPECT_FALSE(QFile::exists(file)) << "a menu is no place";
    EXPECT_EQ(dialogs_.messages, QStringList{"A bookmark can be saved only while a title plays."});
    click_button({520, 250});
    ASSERT_TRUE(labels_say("Title 2", "Chapter 1"));
    video_->SaveBookmark1->trigger();
    const QByteArray first = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(first.isEmpty());
    video_->btnNextChapter->click();
    ASSERT_TRUE(labels_say("Title 2", "Chapter 2"));
    // Positions are in 100-ns units, so 8 * 10'000'000 is eight seconds into the title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video_->FilterGraph.CurrentPosition() > 8 * 10'000'000LL; }, 5000));
    video_->SaveBookmark1->trigger();
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join("; ").toStdString();
    const auto saved = video::read_dvd_bookmark(file);
    ASSERT_TRUE(std::holds_alternative<video::DvdPlace>(saved));
    // Chapter 2 shows the second save overwrote the first rather than being appended.
    EXPECT_EQ(std::get<video::DvdPlace>(saved).chapter, 2u) << "the second save replaced the first";
    const double saved_seconds = std::get<video::DvdPlace>(saved).time_ms / 1000.0;

    // A restart: the disc waits in its start menu; the GUI goes on while the bookmark is restored.
    open_window();
    start();
    dialogs_.messages.clear();
    video_->RestoreBookmark1->trigger();
    // The label is still empty right after the trigger, which proves restoring runs
    // asynchronously.
    EXPECT_TRUE(video_->labelname->text().isEmpty()) << "restoring returns before the disc gets there";
    ASSERT_TRUE(labels_say("Title 2", "Chapter 2", 5000)) << dialogs_.messages.join("; ").toStdString();
    EXPECT_TRUE(shows(Qt::cyan));
    // Dividing by 1e7 turns 100-ns units into seconds, with a 1.5 s tolerance for the seek.
    EXPECT_NEAR(video_->FilterGraph.CurrentPosition() / 1e7, saved_seconds, 1.5);
    EXPECT_TRUE(dialogs_.messages.isEmpty());

    // Another disc's bookmark: refused, the other disc plays on.
    open_window();
    video_->VideoPath = disc("dvd_other");
    // The other disc has one grey title, so grey at the centre means it is playing.
    video_->btnstartplay->click();
    ASSERT_TRUE(shows(QColor(0x80, 0x80, 0x80)));
    video_->RestoreBookmark1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages.isEmpty(); }, 2000));
    EXPECT_TRUE(dialogs_.messages.last().startsWith("The bookmark belongs to another disc."))
        << dialogs_.messages.last().toStdString();
    // After the refusal the graph must keep running, not be torn down.
    EXPECT_TRUE(video_->FilterGraph.Running());
}

TEST_F(DvdPage, ABadOrUnwritableBookmarkChangesNothing) {
    start();
    click_button({200, 250});
    ASSERT_TRUE(labels_say("Title 1", "Chapter 1"));
    QFile bad(video_->BookmarkPath);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bookmark");
    bad.close();
    video_->RestoreBookmark1->trigger();
    // The unreadable file must leave the playing title untouched.
    EXPECT_EQ(dialogs_.errors, QStringList{"Error: The bookmark file is not a bookmark."});
    EXPECT_EQ(video_->labelname->text(), "Title 1");

    // A save that fails half-way (here: the file may not grow past 1 KB, which even root cannot pass) says why, and the
    // old file stays as it was, with no temporary file left beside it.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised back to the saved value.
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit is restored immediately after the save, before any assertion can return early and
    // leave it in force.
    video_->SaveBookmark1->trigger();
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Two errors are expected: one from the earlier restore and one from this save.
    ASSERT_EQ(dialogs_.errors.size(), 2);
    EXPECT_TRUE(dialogs_.errors[1].startsWith("Error: Cannot write the bookmark")) << dialogs_.errors[1].toStdString();
    QFile kept(video_->BookmarkPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a bookmark");
    // Only bookmark.bmk may remain in the folder, so no temporary file survives the failed save.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"bookmark.bmk"});
}

TEST_F(DvdPage, ThePictureWindowAdjustsTheDvd) {
    color_->CheckBox1->set_checked(false);  // before the start: applies when the disc starts
    start();
    click_button({200, 250});
    ASSERT_TRUE(labels_say("Title 1", "Chapter 1"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Grey means all three channels lie within 12 of each other; red above 20 rules out a
            // black frame.
            const QColor c = centre();
            return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.red() > 20;
        },
        5000))
        << "colour off paints grey";
    video_->btncolor->click();
    EXPECT_TRUE(color_->isVisible());
    // The colour window must open on its DVD page.
    EXPECT_EQ(color_->pagemain->currentWidget(), color_->pagedvd);
    color_->CheckBox1->set_checked(true);
    EXPECT_TRUE(shows(Qt::red));
    color_->TrackBar1->setValue(2000);
    video_->btnPause->click();  // these become the defaults
    color_->TrackBar1->setValue(9000);
    color_->SpeedButton1->click();
    // SpeedButton1 returns the bar to the default that the pause fixed, not to the 9000 just set.
    EXPECT_EQ(color_->TrackBar1->value(), 2000);
}

// Closing the window at an awkward moment takes under a second each time.
TEST_F(DvdPage, ClosingInAMenuWhileRewindingOrRestoringIsQuick) {
    const std::function<void()> moments[] = {
        [] {},  // in the start menu
        [this] {
            click_button({520, 250});
            ASSERT_TRUE(labels_say("Title 2", "Chapter 1"));
            video_->btnNextChapter->click();
            ASSERT_TRUE(labels_say("Title 2", "Chapter 2"));
            video_->btnRewind->click();
            // The rewind must really be in progress when the window closes.
            ASSERT_TRUE(video_->FilterGraph.Rewinding());
        },
        [this] {
            video::DvdPlace place;
            place.title = 2;
            place.chapter = 3;
            place.time_ms = 13000;
            // Using this disc's own id means the restore is accepted and still running when close
            // comes.
            place.disc_id = video_->FilterGraph.DiscId();
            video_->FilterGraph.RestoreDvdPlace(place);
        },
    };
    for (const auto &moment : moments) {
        // Each moment begins from a fresh start, since the previous close tore the graph down.
        start();
        moment();
        QElapsedTimer clock;
        clock.start();
        video_->close();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_FALSE(video_->FilterGraph.Active());
        // Showing the window again lets the next moment's start() click its buttons.
        video_->show();
    }
}

}  // namespace
