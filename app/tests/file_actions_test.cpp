// "Album" and "Convert" on the real engine: the tags and cover of each kind
// of file (never written to), and conversions whose content is the
// engine's own decode, with Cancel, a folder that cannot be written and an
// existing target kept.
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>

#include "album_window.h"
#include "convert_window.h"
#include "file_actions.h"
#include "file_browser.h"
#include "file_converter.h"
#include "player_fixture.h"
#include "skin_controls.h"
#include "track_tags.h"

namespace {

// Exercises the Album and Convert actions against the real engine and real fixture files, never a
// fake. The fixture's helpers below drive the main window: select() points the file list at a
// file's folder and selects its row, album_of() then opens the Album window, and convert() answers
// the save dialog with a target and waits for the Convert window to close. The message the
// conversion reports is what convert() returns. Written files are read back with libsndfile and
// compared value for value with a fresh engine decode of the source. SHA-256 digests taken before
// and after prove that a source or a kept target was left unchanged.
QString media(const char *name) { return QString::fromStdString(fixture(name)); }

// Hashes the whole contents, so any write to the file changes the result, even one that keeps its
// length.
QByteArray digest(const QString &path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every sample of a file as libsndfile reads it, and its subformat.
struct Samples {
    std::vector<float> values;
    int channels = 0, rate = 0, subformat = 0;
};
// A file libsndfile cannot open gives an empty Samples (no values, zero channels, rate and
// subformat), so the size and format checks fail instead of reading nothing.
Samples read_samples(const QString &path) {
    Samples s;
    SF_INFO info{};
    SNDFILE *file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!file) return s;
    s.channels = info.channels;
    s.rate = info.samplerate;
    s.subformat = info.format & SF_FORMAT_SUBMASK;
    // The count is frames times channels, because the values are interleaved; for example, 2 s of
    // stereo at 44100 Hz is 88200 * 2 = 176400 values.
    s.values.resize(static_cast<size_t>(info.frames * info.channels));
    // With normalisation off, a 16-bit value such as 16384 stays 16384.0 rather than 0.5, which is
    // the same scale engine_decode uses on its int16_t path, so the two vectors can be compared
    // with ==.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);  // 16-bit samples read as their integers
    sf_read_float(file, s.values.data(), static_cast<sf_count_t>(s.values.size()));
    sf_close(file);
    return s;
}

// The engine's whole decode of `path`: 16-bit integers, or floats; it must
// be as long as the engine says the file is.
std::vector<float> engine_decode(const QString &path, bool floats) {
    // Float output is requested only for a float target, so each value in a block is either 4
    // bytes (float) or 2 bytes (int16_t).
    const DWORD channel = create_decoding_channel(path, BASS_STREAM_PRESCAN | (floats ? BASS_SAMPLE_FLOAT : 0));
    const QWORD length = bass::BASS_ChannelGetLength(channel);
    std::vector<float> values;
    std::vector<char> block(1 << 16);
    // Reading stops when the engine answers -1 or returns 0 bytes; every other answer is a count
    // of bytes in the block.
    for (DWORD got; (got = bass::BASS_ChannelGetData(channel, block.data(), block.size())) != DWORD(-1) && got;) {
        if (floats) {
            const auto *f = reinterpret_cast<const float *>(block.data());
            // Bytes become values by dividing by the sample size: a full block of 65536 bytes
            // gives 16384 floats, or 32768 samples on the 16-bit path.
            values.insert(values.end(), f, f + got / 4);
        } else {
            const auto *s = reinterpret_cast<const int16_t *>(block.data());
            values.insert(values.end(), s, s + got / 2);
        }
    }
    free_decoding_channel(channel);
    // The length is in bytes, so dividing by the sample size gives the number of values a complete
    // decode must produce; a short read fails here.
    EXPECT_EQ(values.size(), length / (floats ? 4 : 2));
    return values;
}

}  // namespace

class FileActionsTest : public Player {
protected:
    FileActions &actions() { return main().file_actions(); }
    // The file list showing `file`'s folder with `file` selected, nothing playing.
    void select(const QString &file) {
        // Setting the folder fills the rows asynchronously, so the row is searched for repeatedly,
        // for up to 10, until it shows up.
        FileBrowser &browser = main().browser();
        browser.set_folder(QFileInfo(file).absolutePath());
        ASSERT_TRUE(wait_until(
            [&] {
                for (int row = 0; row < browser.row_count(); ++row)
                    if (browser.path_of_row(row) == QFileInfo(file).absoluteFilePath()) {
                        browser.select_row(row);
                        return true;
                    }
                return false;
            },
            10));
    }
    AlbumWindow *album_of(const QString &file) {
        select(file);
        // The window is read back right after the click; album_window() is null when the click
        // opened nothing.
        main().ui().bsSkinSpeedButton4->click();
        return actions().album_window();
    }
    // Converts the file at hand to `target`; the message said at the end.
    QString convert(const QString &target) {
        // The target becomes the save dialog's answer, and earlier messages are cleared so that
        // only this conversion's messages are joined.
        dialogs_.save_answer = target;
        dialogs_.messages.clear();
        main().ui().btntools->click();
        // No window means the action stopped before converting (declined replace, unwritable
        // folder), so the messages are already final.
        if (!actions().convert_window()) return dialogs_.messages.join("; ");
        // Conversion ends when the window goes away; up to 60 is allowed for a full decode.
        EXPECT_TRUE(wait_until([&] { return !actions().convert_window(); }, 60));
        return dialogs_.messages.join("; ");
    }
};

TEST_F(FileActionsTest, AlbumShowsTagsAndCoverOfEachKind) {
    const QString cover_folder = folder_of({{"len_2_5s.wav", "song.wav"}});
    // The cover of song.wav, which has no tags, can only come from this picture file next to it,
    // which the case below expects at 30x20.
    QImage(30, 20, QImage::Format_RGB32).save(cover_folder + "/Cover.JPG", "JPG");
    struct Case {
        QString file;
        QString title, artist, album, year, track, genre;
        QSize cover;  // empty: none
        bool tagged;
    } cases[] = {
        {media("tagged.mp3"), "Two Tones", "Test Artist", "Fixture Album", "2024", "7", "Ambient", {64, 48}, true},
        {media("tagged.ogg"), "Two Tones", "Test Artist", "Fixture Album", "2024", "7", "Ambient", {}, true},
        {media("len_2_5s.wav"), "-", "-", "-", "-", "-", "-", {}, false},
        {media("gen.xm"), "gen xm", "-", "-", "-", "-", "-", {}, true},
        {media("disc.cue") + "/Track02.cda", "Second Track", "Disc Artist", "Fixture Disc", "-", "2", "-", {}, true},
        {cover_folder + "/song.wav", "-", "-", "-", "-", "-", "-", {30, 20}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Taken before the window opens, so the digest check after close() proves that showing the
        // tags wrote nothing.
        const QByteArray before = digest(c.file);
        AlbumWindow *album = album_of(c.file);
        ASSERT_TRUE(album);
        EXPECT_EQ(album->windowTitle(), "Album");
        EXPECT_TRUE(album->isModal());
        EXPECT_EQ(album->field("Title"), c.title);
        EXPECT_EQ(album->field("Artist"), c.artist);
        EXPECT_EQ(album->field("Album"), c.album);
        EXPECT_EQ(album->field("Year"), c.year);
        EXPECT_EQ(album->field("Track"), c.track);
        EXPECT_EQ(album->field("Genre"), c.genre);
        EXPECT_EQ(album->field("Tags"), c.tagged ? "" : "No tags");
        EXPECT_NE(album->field("Length"), "-");
        if (c.cover.isEmpty()) {
            EXPECT_EQ(album->cover()->text(), "No picture");
        } else {
            const QPixmap shown = album->cover()->pixmap();
            // Only the aspect ratio is compared, with 0.02 tolerance, because the shown pixmap may
            // be scaled; for example, 64x48 gives 1.333.
            EXPECT_NEAR(double(shown.width()) / shown.height(), double(c.cover.width()) / c.cover.height(), 0.02);
        }
        album->close();
        EXPECT_EQ(digest(c.file), before) << "the file is never written";
    }
    // The playing file: the engine's type and the file's tags.
    open(media("tagged.mp3"));
    // The comma operator clicks first and then reads the window the click opened.
    AlbumWindow *album = (main().ui().bsSkinSpeedButton4->click(), actions().album_window());
    ASSERT_TRUE(album);
    EXPECT_EQ(album->field("Format"), "MPEG layer 3");
    EXPECT_EQ(album->field("Title"), "Two Tones");
}

TEST_F(FileActionsTest, AlbumWithNothingAtHandDoesNothing) {
    // A folder with no row selected and nothing playing: neither button should open a window or
    // ask a question.
    main().browser().set_folder(dir_.path());
    main().ui().bsSkinSpeedButton4->click();
    EXPECT_EQ(actions().album_window(), nullptr);
    main().ui().btntools->click();
    EXPECT_TRUE(dialogs_.asked.isEmpty());
}

// WAV and FLAC hold exactly the engine's 16-bit decode (floats for a float
// source in WAV), at the source's rate and channels; a module its length.
TEST_F(FileActionsTest, ConvertsToTheEnginesOwnDecode) {
    QTemporaryDir out;
    struct Case {
        const char *source, *target;
        int subformat;
    } cases[] = {{"tone_cbr.mp3", "tone.wav", SF_FORMAT_PCM_16},
                 {"tone_cbr.mp3", "tone.flac", SF_FORMAT_PCM_16},
                 {"tone_f32.wav", "float.wav", SF_FORMAT_FLOAT},
                 {"tone.ogg", "vorbis", SF_FORMAT_PCM_16},  // no extension: WAV
                 {"gen.xm", "module.flac", SF_FORMAT_PCM_16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        select(media(c.source));
        const QString target = out.filePath(c.target);
        // A target without a suffix is reported with .wav added, for example "Saved vorbis.wav.",
        // while "tone.flac" gives "Saved tone.flac.".
        EXPECT_EQ(convert(target),
                  "Saved " + QFileInfo(target).fileName() + (QFileInfo(target).suffix().isEmpty() ? ".wav." : "."));
        // The written file is the target plus .wav when no suffix was given.
        const QString written = QFileInfo(target).suffix().isEmpty() ? target + ".wav" : target;
        const Samples got = read_samples(written);
        EXPECT_EQ(got.subformat, c.subformat);
        EXPECT_EQ(got.rate, 44100);
        EXPECT_EQ(got.channels, 2);
        const bool floats = c.subformat == SF_FORMAT_FLOAT;
        // The comparison decode uses floats only for the float case, matching how read_samples
        // reads each subformat.
        const std::vector<float> expected = engine_decode(media(c.source), floats);
        ASSERT_EQ(got.values.size(), expected.size());
        EXPECT_TRUE(got.values == expected) << "sample for sample";
    }
    // Five cases wrote five files, so any leftover temporary or hidden file would raise the count.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 5) << "no temporary file left";
}

TEST_F(FileActionsTest, CancelAndFailuresLeaveNoFile) {
    QTemporaryDir out;
    select(media("long_10min.mp3"));
    dialogs_.save_answer = out.filePath("long.flac");
    main().ui().btntools->click();
    ConvertWindow *window = actions().convert_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Convert");
    // Waiting until the conversion is at least half done ensures Cancel interrupts real work and a
    // partly written file exists at that moment.
    ASSERT_TRUE(wait_until([&] { return window->progress() >= 0.5; }, 60));
    EXPECT_GT(window->progress_bar()->value(), 0);
    window->cancel_button()->click();
    ASSERT_TRUE(wait_until([&] { return !actions().convert_window(); }, 30));
    EXPECT_EQ(dialogs_.messages.join(""), "Cancelled: long.flac was not saved.");
    // The partly written long.flac must be gone after Cancel.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A folder nobody may write in.
    select(media("tone_cbr.mp3"));
    // Files under /proc cannot be created, so the write check fails before any conversion starts.
    const QString message = convert("/proc/tonewell-convert.wav");
    EXPECT_TRUE(message.startsWith("Cannot write in the folder of /proc/tonewell-convert.wav:"))
        << message.toStdString();
    EXPECT_FALSE(QFile::exists("/proc/tonewell-convert.wav"));

    // An existing target stays when the user says no.
    const QString kept = out.filePath("kept.wav");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    dialogs_.yes = false;
    // Declining the replace question means no window opens and no message is shown, so convert()
    // returns an empty string.
    EXPECT_EQ(convert(kept), "");
    EXPECT_EQ(dialogs_.questions, QStringList{"kept.wav exists already. Replace it?"});
    EXPECT_EQ(actions().convert_window(), nullptr);
    EXPECT_EQ(digest(kept), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
}

// Yes to Replace: the new file, with the old one's permissions. A write
// that fails halfway (the process may write no more than 64 KB: as a full
// disk would) and Escape while working leave nothing behind.
TEST_F(FileActionsTest, ReplacingAndStoppingHalfway) {
    QTemporaryDir out;
    const QString kept = out.filePath("kept.wav");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    // Mode 0640 is set before replacing so the check after the conversion shows the new file took
    // the old one's permissions.
    ASSERT_EQ(chmod(kept.toUtf8().constData(), 0640), 0);
    dialogs_.yes = true;
    select(media("tone_cbr.mp3"));
    EXPECT_EQ(convert(kept), "Saved kept.wav.");
    EXPECT_EQ(read_samples(kept).values.size(), engine_decode(media("tone_cbr.mp3"), false).size());
    struct stat after {};
    ASSERT_EQ(stat(kept.toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    select(media("long_10min.mp3"));
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG ("File too large")
    // instead of killing the test process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{}, small{};
    getrlimit(RLIMIT_FSIZE, &limit);
    small = limit;
    // Only the soft limit is lowered to 64 KB, so setting it back at the next step is still
    // allowed.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const QString message = convert(out.filePath("full.wav"));
    // The limit is restored before any other file is written, so later steps are not cut short.
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_TRUE(message.startsWith("Cannot write " + out.filePath("full.wav") + ": File too large."))
        << message.toStdString();

    dialogs_.messages.clear();
    dialogs_.save_answer = out.filePath("escaped.flac");
    main().ui().btntools->click();
    ConvertWindow *window = actions().convert_window();
    ASSERT_TRUE(window);
    // Escape is sent as soon as the window exists, while the long file is still converting.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return !actions().convert_window(); }, 30));
    EXPECT_EQ(dialogs_.messages.join(""), "Cancelled: escaped.flac was not saved.");
    // Only the replaced kept.wav remains: the halfway full.wav and the escaped.flac were both
    // removed.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.wav"});
}

// Covers come from the files' own bytes: JPEG and PNG only, within 16 MB
// and 4096 pixels a side.
TEST(CoverPictures, OnlyJpegAndPngWithinLimits) {
    test_application();
    auto encoded = [](QSize size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    QByteArray huge = encoded({8, 8}, "PNG");
    // A valid 8x8 PNG followed by kMaxCoverBytes zero bytes still starts as a PNG but is larger
    // than the byte limit allows.
    huge.append(QByteArray(kMaxCoverBytes, '\0'));
    const struct {
        const char *what;
        QByteArray bytes;
        bool shown;
    } cases[] = {
        {"PNG", encoded({10, 10}, "PNG"), true},
        {"JPEG", encoded({10, 10}, "JPG"), true},
        {"4096 pixels a side", encoded({4096, 2}, "PNG"), true},
        {"BMP", encoded({10, 10}, "BMP"), false},
        {"wider than 4096 pixels", encoded({4097, 2}, "PNG"), false},
        {"over 16 MB", huge, false},
        {"not a picture", QByteArray(1000, 'x'), false},
    };
    // A null image from decode_cover means no picture is shown.
    for (const auto &c : cases) EXPECT_EQ(!decode_cover(c.bytes).isNull(), c.shown) << c.what;
}
