// The skinned component suite: the behaviour the player relies on from its
// controls, the frame (roll-up, snapping to screen edges), skin files
// (accepted, and hostile ones rejected with a reason while the current skin
// stays), and the main window's layout with every named control.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include "Unitasli.h"
#include "dialogs.h"
#include "program_support.h"
#include "dynamic_bass.h"
#include "effect_tables.h"
#include "program.h"
#include "skin_controls.h"
#include "skin_data.h"
#include "skin_frame.h"
#include "video/Formvideo.h"

namespace {

// Each test starts from the one shared QApplication that test_application() makes on first use, so
// widgets can be built without a display.
class Skin : public ::testing::Test {
protected:
    void SetUp() override { test_application(); }
};

TEST_F(Skin, ControlsBehaveAsThePlayerReliesOn) {
    // The handler is expected to run on every set_checked call, even one that leaves the state as
    // it was. A user's click also toggles the box, so the count goes 1, 2, 3 while the state ends
    // false.
    SkinCheckBox box("Echo");
    int clicks = 0;
    QObject::connect(&box, &SkinCheckBox::clickHandler, [&] { ++clicks; });
    box.set_checked(true);
    box.set_checked(true);  // unchanged: the handler runs all the same
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(box.isChecked());
    box.click();  // a user's click runs it too
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(box.isChecked());

    // Range is -30 to 30, starting at 0. Asking for 100 lands on 30 and emits once; setting 30
    // again adds nothing, so the spy ends at one change.
    SkinSlider slider(Qt::Horizontal, -30, 30, 0);
    QSignalSpy changes(&slider, &QSlider::valueChanged);
    slider.setValue(0);  // unchanged: no handler
    EXPECT_EQ(changes.count(), 0);
    slider.setValue(100);  // clamped to the range
    EXPECT_EQ(slider.value(), 30);
    slider.setValue(30);
    EXPECT_EQ(changes.count(), 1);

    SkinLed led;
    EXPECT_FALSE(led.on());
    led.set_on(true);
    EXPECT_TRUE(led.on());
    QSignalSpy led_clicks(&led, &SkinLed::clicked);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_EQ(led_clicks.count(), 1);

    // set_active with a name no page has must keep the current page rather than clear it.
    SkinPages pages;
    pages.add_page("page1");
    pages.add_page("page2");
    pages.set_active("page2");
    EXPECT_EQ(pages.active(), "page2");
    pages.set_active("nonexistent");
    EXPECT_EQ(pages.active(), "page2");

    // The folder tree tells of the user's moves (keyboard, click, Enter),
    // not of a current item its model or the program moved.
    QStandardItemModel folders;
    // Rows a, b, c. Removing row 0 while a is current makes the view move its current item to b,
    // which must not count as the user's choice.
    for (const char *name : {"a", "b", "c"}) folders.appendRow(new QStandardItem(name));
    SkinFolderTree tree;
    tree.setModel(&folders);
    tree.resize(200, 200);
    QSignalSpy chosen(&tree, &SkinFolderTree::chosen);
    tree.setCurrentIndex(folders.index(0, 0));
    folders.removeRow(0);  // the model moves the current item
    EXPECT_EQ(chosen.count(), 0);
    // Current is b (now row 0), so Down moves to c, the last row; a second Down has nowhere to go
    // and emits nothing.
    tree.setCurrentIndex(folders.index(0, 0));
    QTest::keyClick(&tree, Qt::Key_Down);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toModelIndex().data().toString(), "c");
    QTest::keyClick(&tree, Qt::Key_Down);  // at the end: no move
    EXPECT_EQ(chosen.count(), 1);
    // Clicking row 0 (b) is a user's move and emits b as the second choice.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(folders.index(0, 0)).center());
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[1][0].toModelIndex().data().toString(), "b");
    // A drag from one folder to another: no click, but the user moved.
    const QPoint from = tree.visualRect(folders.index(0, 0)).center(), to = tree.visualRect(folders.index(1, 0)).center();
    // Press on b and release on c with a move in between, sent directly so the button is held
    // during the move; the user ends on c, the third choice.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent drag(QEvent::MouseMove, to, tree.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(tree.viewport(), &drag);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, to);
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen[2][0].toModelIndex().data().toString(), "c");
}

// The window is frameless with a fixed 300x200 size so that the roll-up height is the caption
// height alone.
TEST_F(Skin, FrameRollsUpToItsCaptionAndSnapsToScreenEdges) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(300, 200);
    SkinFrame frame(&window, "Caption");
    QSignalSpy changes(&frame, &SkinFrame::rollUpStateChanged);
    // Rolling up shrinks the window to kCaptionHeight and unrolling restores 200; each change
    // emits the new state, true then false.
    frame.set_rolled_up(true);
    EXPECT_EQ(window.height(), SkinFrame::kCaptionHeight);
    frame.set_rolled_up(false);
    EXPECT_EQ(window.height(), 200);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());

    // Screen 1000x800, window 300x200. For the third case the right edge is at 695+300=995, within
    // 10 of 1000, so x becomes 700; top -9 snaps to 0. For the bottom case 605+200=805 snaps y to
    // 600.
    const QRect screen(0, 0, 1000, 800);
    const QSize size(300, 200);
    const std::pair<QPoint, QPoint> cases[] = {
        {{7, 300}, {0, 300}},       // within 10 px of the left edge
        {{11, 300}, {11, 300}},     // just outside
        {{695, -9}, {700, 0}},      // right and top edges
        {{400, 605}, {400, 600}},   // bottom edge
        {{-10, 400}, {0, 400}},     // past the edge, within reach
    };
    // snapped is checked as a pure function of the wanted point, window size and screen, with no
    // widget on screen.
    for (auto [wanted, expected] : cases) EXPECT_EQ(SkinFrame::snapped(wanted, size, screen), expected);
}

// --- skin files ------------------------------------------------------------------

struct Entry {
    // Name as stored in the archive, kept as given so tests can write traversal, absolute or
    // backslash names.
    QString name;
    QByteArray data;
    // When set, write_zip marks the entry as a Unix symbolic link whose target is the data.
    bool link = false;
};

// A solid image of the given size, encoded as PNG in memory for use as archive content.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes a zip archive of the entries (kept alive until zip_close).
bool write_zip(const QString &path, const std::vector<Entry> &entries) {
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const Entry &e : entries) {
        // The last argument 0 tells libzip not to free the buffer; libzip reads it only at
        // zip_close, so the entries vector must outlive this function's loop.
        zip_source_t *source = zip_source_buffer(zip, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
        const zip_int64_t index = zip_file_add(zip, e.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) return false;
        // Upper 16 bits of the external attributes hold the Unix mode; 0120000 is the symlink file
        // type and 0777 its permissions.
        if (e.link)
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    return zip_close(zip) == 0;
}

// Holds a qproperty that the loader is expected to strip, a plain colour it is expected to keep,
// and a relative url it is expected to point at its own copy of the image.
const QByteArray kStyle = "QPushButton { background-image: url(button.png); qproperty-text: \"hacked\"; color: red; }";

TEST_F(Skin, AGoodSkinFileReskinsEveryWindowWithItsOwnImages) {
    QTemporaryDir dir;
    const QString path = dir.filePath("good.skn");
    // notes.txt is an entry the style sheet never mentions; the load must still succeed.
    ASSERT_TRUE(write_zip(path, {{"skin.qss", kStyle}, {"button.png", png(16, 16)}, {"notes.txt", "readme"}}));
    SkinData skin;
    skin.load_builtin();
    EXPECT_EQ(qApp->styleSheet(), SkinData::builtin_style_sheet());
    const SkinLoadResult result = skin.load_file(path);
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_FALSE(skin.builtin());
    const QString applied = qApp->styleSheet();
    EXPECT_FALSE(applied.contains("qproperty"));
    EXPECT_TRUE(applied.contains("color: red"));
    // Captures the quoted path inside the first url("...") of the applied sheet.
    const QRegularExpression url(R"re(url\("([^"]+)"\))re");
    const auto m = url.match(applied);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(QFile::exists(m.captured(1))) << "the style sheet points at our copy of the image";
    // The image must come from a copy made by the loader, not from the archive's temporary folder.
    EXPECT_FALSE(m.captured(1).startsWith(dir.path()));
    skin.load_builtin();
    EXPECT_EQ(qApp->styleSheet(), SkinData::builtin_style_sheet());

    // The skin that comes with the program passes the same checks.
    const SkinLoadResult shipped = skin.load_file(QString(TONEWELL_PROGRAM_DIR) + "/skins/Graphite.skn");
    EXPECT_TRUE(shipped.ok) << shipped.reason.toStdString();
    skin.load_builtin();
}

TEST_F(Skin, HostileSkinFilesAreRejectedWithAReasonAndTheSkinStays) {
    QTemporaryDir dir;
    // 9 MB of zeros for one entry over the 8 MB limit; 7 MB entries, five of them making 35 MB, go
    // over the 32 MB total while each stays under 8 MB.
    const QByteArray zeros(9 << 20, '\0');
    const QByteArray seven(7 << 20, '\0');
    struct Case {
        const char *what;
        std::vector<Entry> entries;
        const char *reason;  // a phrase of the reason given
    };
    std::vector<Case> cases = {
        {"traversal", {{"skin.qss", "QWidget{}"}, {"../evil.png", png(4, 4)}}, "path that is not allowed"},
        {"absolute path", {{"skin.qss", "QWidget{}"}, {"/etc/evil.png", png(4, 4)}}, "path that is not allowed"},
        {"backslash", {{"skin.qss", "QWidget{}"}, {"a\\b.png", png(4, 4)}}, "path that is not allowed"},
        {"link", {{"skin.qss", "QWidget{}"}, {"link.png", "/etc/passwd", true}}, "is a link"},
        {"case twins", {{"skin.qss", "QWidget{}"}, {"a.png", png(4, 4)}, {"A.png", png(4, 4)}}, "two entries"},
        {"zip bomb", {{"skin.qss", "QWidget{}"}, {"big.png", zeros}}, "larger than 8 MB"},
        {"too much in all",
         {{"skin.qss", "QWidget{}"}, {"1", seven}, {"2", seven}, {"3", seven}, {"4", seven}, {"5", seven}},
         "larger than 32 MB"},
        {"huge image", {{"skin.qss", "QWidget{}"}, {"wide.png", png(5000, 2)}}, "4096 pixels"},
        {"no style sheet", {{"button.png", png(4, 4)}}, "no skin.qss"},
        {"url of a missing image", {{"skin.qss", kStyle}}, "does not hold"},
        {"url outside the skin", {{"skin.qss", "QWidget { background: url(/etc/passwd); }"}}, "does not hold"},
    };
    std::vector<Entry> many{{"skin.qss", "QWidget{}"}};
    // 513 extra entries plus skin.qss make 514, past the 512-entry limit.
    for (int i = 0; i < 513; ++i) many.push_back({QString("e%1").arg(i), "x"});
    cases.push_back({"too many entries", many, "more than 512 entries"});

    SkinData skin;
    skin.load_builtin();
    // Every rejected load must leave exactly this style sheet in place.
    const QString before = qApp->styleSheet();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own archive file, named from its description with spaces turned into
        // underscores.
        const QString path = dir.filePath(QString(c.what).replace(' ', '_') + ".skn");
        ASSERT_TRUE(write_zip(path, c.entries));
        const SkinLoadResult result = skin.load_file(path);
        EXPECT_FALSE(result.ok);
        // Only a phrase of the reason is matched, so its wording around that phrase may change.
        EXPECT_TRUE(result.reason.contains(c.reason)) << result.reason.toStdString();
        EXPECT_EQ(qApp->styleSheet(), before);
    }

    // Damaged archives: cut short, not a zip, and a bomb whose headers say
    // it is small (every header's size of its 9 MB entry shrunk to 10 bytes).
    auto read_back = [&](const QString &name, const std::vector<Entry> &entries) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(write_zip(path, entries));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // A valid archive whose first half becomes the truncated case.
    const QByteArray bytes = read_back("good.skn", {{"skin.qss", "QWidget{}"}, {"b.png", png(64, 64)}});
    QByteArray lying = read_back("bomb.skn", {{"skin.qss", "QWidget{}"}, {"b.png", zeros}});
    // The two signatures start zip local file headers and central directory headers. The second of
    // each belongs to b.png, the entry after skin.qss, so only that entry's recorded size is
    // altered.
    for (const char *signature : {"PK\x03\x04", "PK\x01\x02"}) {
        int at = -1, seen = 0;
        while ((at = lying.indexOf(QByteArray(signature, 4), at + 1)) >= 0)
            if (++seen == 2) {
                // The uncompressed size field sits 22 bytes into a local header and 24 into a
                // central directory header.
                const int offset = signature[2] == 3 ? 22 : 24;
                // The 4-byte little-endian size is rewritten as 10, so the headers claim a tiny
                // entry that actually inflates to 9 MB.
                lying[at + offset] = 10;
                lying[at + offset + 1] = lying[at + offset + 2] = lying[at + offset + 3] = 0;
            }
    }
    const std::pair<const char *, QByteArray> damaged[] = {
        {"truncated", bytes.left(bytes.size() / 2)}, {"not a zip", "just some text"}, {"lying sizes", lying}};
    for (auto [what, content] : damaged) {
        SCOPED_TRACE(what);
        const QString path = dir.filePath(QString(what).replace(' ', '_') + ".skn");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        const SkinLoadResult result = skin.load_file(path);
        EXPECT_FALSE(result.ok);
        // Any non-empty reason is accepted for damaged archives, since what libzip reports may
        // differ.
        EXPECT_FALSE(result.reason.isEmpty());
        EXPECT_EQ(qApp->styleSheet(), before);
    }
}

// Qt decodes CSS escapes, skips comments and reads url( in its own ways. Each
// spelling below, applied as it is, sets a property or draws an image from
// outside the skin on this Qt (unless marked); in a skin file it is rejected
// or made harmless, as a probe button shows.
TEST_F(Skin, StyleSheetsSetNoPropertyAndLoadNoOutsideImageHoweverSpelt) {
    QTemporaryDir dir;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The second image's file name holds a quote character so a quoted url can be broken open.
    const QString outside = dir.filePath("outside.png"), with_quote = dir.filePath("it's.png");
    ASSERT_TRUE(red.save(outside) && red.save(with_quote));
    // Whether the style sheet in use set the probe's text or drew that image.
    auto hacked = [] {
        // A fresh button under the current application style sheet; a pure red pixel in its
        // rendering means the outside image was drawn, and changed text means a qproperty was
        // applied.
        QPushButton probe("plain");
        probe.resize(60, 30);
        probe.ensurePolished();
        const QImage shot = probe.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(255, 0, 0)) return true;
        return probe.text() != "plain";
    };
    struct Case {
        const char *what;
        QString sheet;
        // Records what raw Qt does with the sheet, checked first so each case proves it is a real
        // bypass on this Qt.
        bool reaches_qt;     // applied as it is, it sets the text or draws the image
        // With nullptr the skin is expected to load, but with the spelling made harmless.
        const char *reason;  // a phrase of the reason given; nullptr: accepted
    };
    const QString background = "* { background-image: %1; }";
    const Case cases[] = {
        {"escaped letter", R"(* { q\70roperty-text: "hacked"; })", true, "backslash"},
        {"escaped plain letter", R"(* { q\property-text: "hacked"; })", true, "backslash"},
        {"escaped url", background.arg(R"(\75rl()" + outside + ")"), true, "backslash"},
        {"url with an escaped letter", background.arg(R"(u\rl()" + outside + ")"), true, "backslash"},
        {"upper case", R"(* { QPROPERTY-text: "hacked"; })", true, nullptr},
        {"comment before the colon", R"(* { qproperty-text/**/: "hacked"; })", true, nullptr},
        {"comment inside the url", background.arg("url(/*)*/" + outside + ")"), true, "does not hold"},
        {"quote inside a quoted url", background.arg("url(\"" + with_quote + "\")"), true, "does not hold"},
        {"border image", "* { border-image: url(" + outside + ") 0 0 0 0 stretch stretch; }", true, "does not hold"},
        {"joined once a declaration is cut", R"(* { qpropqproperty-x;erty-text: "hacked"; })", false, nullptr},
        {"image named by a string", "* { image: \"" + outside + "\"; }", false, nullptr},
        {"url left open", background.arg("url(\"" + outside), false, "not well formed"},
    };

    SkinData skin;
    skin.load_builtin();
    const QString before = qApp->styleSheet();
    ASSERT_FALSE(hacked());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Applies the sheet directly to confirm Qt's own behaviour, then restores the built-in
        // skin before the file load so the two checks do not affect each other.
        qApp->setStyleSheet(c.sheet);
        EXPECT_EQ(hacked(), c.reaches_qt) << "applied as it is: " << c.sheet.toStdString();
        skin.load_builtin();

        const QString path = dir.filePath(QString(c.what).replace(' ', '_') + ".skn");
        ASSERT_TRUE(write_zip(path, {{"skin.qss", c.sheet.toUtf8()}}));
        const SkinLoadResult result = skin.load_file(path);
        if (c.reason) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.reason.contains(c.reason)) << result.reason.toStdString();
            // A rejected skin must leave the built-in sheet that was in place before the loop.
            EXPECT_EQ(qApp->styleSheet(), before);
        } else {
            EXPECT_TRUE(result.ok) << result.reason.toStdString();
        }
        // Whether accepted or rejected, the sheet now applied must neither set the probe's text
        // nor draw the outside image.
        EXPECT_FALSE(hacked()) << "as applied: " << qApp->styleSheet().toStdString();
        skin.load_builtin();
    }
}

// --- the main window ------------------------------------------------------------------

TEST_F(Skin, MainWindowHoldsEveryNamedControlAtItsSize) {
    // Constructing RecordingDialogs installs it for the test's lifetime, so no real dialog can
    // block.
    RecordingDialogs dialogs;
    // The window is built against the test engine folder named ok.
    ProgramWindows windows(fake_engine("ok"));
    ASSERT_TRUE(windows.main);
    TFormasli &w = *windows.main;
    QStringList names = {"btnplay", "btnpause", "btnrestart", "btnopen", "btnshuffle", "shuffle", "ledfileshuffle",
                         "Labelname", "labelctype", "labelchans", "labeltime", "labelbitrate", "labelfreq", "PB",
                         "panelguage", "PaintFramel", "PaintFramer", "PaintFrame", "pagesimage", "paimage1", "paimage2",
                         "ImageBack", "ImageEqGraph", "PaintEqGraph", "pagesfilter", "VisPanel", "BackImage",
                         "cbMergeVisWindow", "Btnstartvis", "DirTreeView1", "FileListView1", "bsSkinSpeedButton1",
                         "bsSkinSpeedButton5", "bsSkinSpeedButton3", "bsSkinSpeedButton4", "btntools", "btnskin",
                         "bsSkinButton13", "bsSkinButton14", "bsSkinButton15", "trackvol", "tracktp", "tracksr",
                         "bsSkinLabel1", "bsSkinButtonLabel1", "bsSkinButtonLabel3", "bsSkinLabel12", "btndetectmode",
                         "btnplaylist", "btnplaytrack", "btnplaywma", "btnplayac3", "btnnext", "Labelpath"};
    // TrackBar1 to TrackBar10, then every page, button, check box, LED, reset button, slider and
    // label listed by the effect and slider tables.
    for (int b = 1; b <= 10; ++b) names << QString("TrackBar%1").arg(b);
    for (const EffectRow &row : effect_rows()) {
        names << row.page_button << row.page;
        if (row.check_box) names << row.check_box << row.led;
        if (row.reset_button) names << row.reset_button;
    }
    for (const SliderRow &s : slider_rows()) names << s.slider << s.label;
    // A missing name is reported by itself, so one run lists every absent control.
    for (const QString &name : names) EXPECT_NE(w.findChild<QWidget *>(name), nullptr) << name.toStdString();

    // Expected fixed sizes of the progress bar and paint areas.
    const std::pair<const char *, QSize> sizes[] = {{"PB", {395, 26}},         {"PaintFramel", {155, 155}},
                                                    {"PaintFramer", {155, 155}}, {"PaintFrame", {339, 62}},
                                                    {"PaintEqGraph", {257, 49}}};
    for (auto [name, size] : sizes) EXPECT_EQ(w.findChild<QWidget *>(name)->size(), size) << name;
    EXPECT_EQ(w.findChild<QWidget *>("btnplaylist")->property("text").toString(), "btnplaylst");
    EXPECT_EQ(w.findChild<QWidget *>("btnequ")->toolTip(), "Equalizer");
    EXPECT_EQ(w.findChild<QWidget *>("ledrev")->toolTip(), "ON/OFF");
    EXPECT_EQ(w.findChild<QWidget *>("track3de")->toolTip(), "7000");
    EXPECT_EQ(w.findChild<QSlider *>("track3de")->value(), 7000);
    EXPECT_EQ(w.findChild<QWidget *>("bsSkinButtonLabel28")->property("text").toString(), "Preset");
    // isVisibleTo checks the widget's own visibility relative to the window, which works while the
    // window itself is not shown.
    EXPECT_FALSE(w.findChild<QWidget *>("tracksr")->isVisibleTo(&w));
    EXPECT_TRUE(w.findChild<QCheckBox *>("cbMergeVisWindow")->isChecked());
    // The filter pages are expected to number 13.
    EXPECT_EQ(w.findChild<SkinPages *>("pagesfilter")->count(), 13);
}

TEST_F(Skin, SkinButtonsAndRollUpOfTheMainWindow) {
    RecordingDialogs dialogs;
    ProgramWindows windows(fake_engine("ok"));
    ASSERT_TRUE(windows.main);
    TFormasli &w = *windows.main;

    QTemporaryDir dir;
    // The open dialog will answer this archive, whose traversal entry must be refused.
    dialogs.answer = dir.filePath("bad.skn");
    ASSERT_TRUE(write_zip(dialogs.answer, {{"skin.qss", "QWidget{}"}, {"../x.png", png(4, 4)}}));
    w.btnskinClick();
    // One open dialog was asked: title, the skins folder under the engine's program folder, and
    // the filter.
    EXPECT_EQ(dialogs.asked, (QStringList{"Open skin", fake_engine("ok") + "skins", "Skins (*.skn)|*.skn"}));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("not allowed"));
    // After the refusal the reason reaches the user as a message and the built-in skin stays.
    EXPECT_TRUE(w.skin().builtin());

    dialogs.answer = dir.filePath("good.skn");
    ASSERT_TRUE(write_zip(dialogs.answer, {{"skin.qss", "QWidget { color: #123456; }"}}));
    w.btnskinClick();
    EXPECT_FALSE(w.skin().builtin());
    // This button is expected to return to the built-in skin.
    w.bsSkinButton13Click();
    EXPECT_TRUE(w.skin().builtin());

    // Unrolling closes a visible video window; rolling up does not.
    w.show();
    // Both windows are shown because the roll-up change only hides a video window that is visible.
    windows.video->show();
    // Rolling up must leave the video window visible; only unrolling hides it.
    w.frame().set_rolled_up(true);
    EXPECT_TRUE(windows.video->isVisible());
    w.frame().set_rolled_up(false);
    EXPECT_FALSE(windows.video->isVisible());
    w.hide();
}

}  // namespace
