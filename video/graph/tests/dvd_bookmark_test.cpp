// The DVD bookmark file: a compound file whose one stream "BookMark" holds our class id, version 1, title,
// chapter, time, audio, subpicture and angle as 32-bit little-endian numbers, then the disc's 16-byte id.
// The bad files are made here with libgsf, one stream at a time, so each holds exactly one fault.
#include "dvd_bookmark.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>

using video::DvdPlace;

namespace {

// {d2c5b7a4-3e91-4f6b-9c08-5a1e7f20b3d6} as stored.
const QByteArray kClassId = QByteArray::fromHex("a4b7c5d2913e6b4f9c085a1e7f20b3d6");
// The default disc id of place(); the stream carries these 16 bytes after the seven numbers.
const QByteArray kDiscId = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Where each number sits in the stream.
enum Offset {
    // The offsets follow the 16-byte class id: version at 16, then six 4-byte fields. That makes
    // the stream 16 + 7 * 4 + 16 = 60 bytes, the size the gsf listing and the 59- and 61-byte
    // cases check against.
    kVersionAt = 16,
    kTitleAt = 20,
    kChapterAt = 24,
    kTimeAt = 28,
    kAudioAt = 32,
    kSubAt = 36,
    kAngleAt = 40
};

// Four little-endian bytes of value, e.g. 1 becomes 01 00 00 00.
QByteArray le32(uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The stream as the format lays it out, built here without the code under test.
QByteArray stream_of(const DvdPlace &place) {
    // Class id and version 1 come first, giving the 20 bytes that sit before the title at
    // kTitleAt.
    QByteArray out = kClassId + le32(1);
    // Audio and subpicture are signed. The cast to uint32_t stores -1 as ff ff ff ff, so the
    // reader must take these two fields back as signed.
    for (uint32_t field :
         {place.title, place.chapter, place.time_ms, uint32_t(place.audio), uint32_t(place.subpicture), place.angle})
        out += le32(field);
    // The disc id is appended as it is and its length is not checked here. A place whose id is not
    // 16 bytes gives a stream other than 60 bytes.
    return out + place.disc_id;
}

// The stream is taken by value, so replace changes a copy and the caller's good stream stays
// intact. For example, with(good, kTitleAt, 0) puts 0 in bytes 20 to 23.
QByteArray with(QByteArray stream, int at, uint32_t value) { return stream.replace(at, 4, le32(value)); }

// The compound file with its root directory entry linked to entry 1 as a sibling, which no well-formed file has
// (libgsf would lose the entries so linked).
QByteArray root_with_sibling(QByteArray file) {
    // The UTF-16LE name of the root entry, without its terminator. The length of 20 is passed
    // explicitly because the literal's zero bytes would otherwise end it at the first \0.
    const qsizetype root = file.indexOf(QByteArray("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0", 20));
    // Offset 0x44 of a compound-file directory entry holds its left sibling's id. An empty result
    // means the root entry was not found, which the fixture check below catches. The replace keeps
    // the file's size.
    return root < 0 ? QByteArray() : file.replace(root + 0x44, 4, le32(1));
}

// A compound file holding one stream `name` of `bytes`, or, for `folder`, a storage `name` holding it.
QByteArray compound(const char *name, const QByteArray &bytes, bool folder = false) {
    // libgsf is started in each helper, so the helpers work in whatever order the tests run.
    gsf_init();
    GsfOutput *memory = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new(memory);
    GsfOutfile *outer = root;
    // With folder set, a storage named name holds a stream "Data", so the file has an entry of
    // that name but no stream of it.
    if (folder) outer = GSF_OUTFILE(gsf_outfile_new_child(root, name, TRUE));
    GsfOutput *child = gsf_outfile_new_child(outer, folder ? "Data" : name, FALSE);
    gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8 *>(bytes.constData()));
    // Each child is closed before its parent, and the root is closed last, so that every stream is
    // in the compound file before the memory output's bytes are taken.
    gsf_output_close(child);
    g_object_unref(child);
    if (folder) {
        gsf_output_close(GSF_OUTPUT(outer));
        g_object_unref(outer);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    // The bytes are copied out before memory is released, because the buffer belongs to memory.
    const QByteArray file(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
                          gsf_output_size(memory));
    g_object_unref(memory);
    return file;
}

// The "BookMark" stream of a compound file, read with libgsf alone.
QByteArray bookmark_stream(const QByteArray &file) {
    gsf_init();
    // FALSE leaves the bytes with file, which outlives input for the whole call.
    GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE);
    GsfInfile *root = gsf_infile_msole_new(input, nullptr);
    // Only the root is searched, so a BookMark stream inside a storage is not found.
    GsfInput *stream = root ? gsf_infile_child_by_name(root, "BookMark") : nullptr;
    QByteArray bytes;
    if (stream) {
        bytes.resize(gsf_input_size(stream));
        // A short read gives an empty result, so a comparison fails rather than matching part of a
        // stream.
        if (!gsf_input_read(stream, bytes.size(), reinterpret_cast<guint8 *>(bytes.data()))) bytes.clear();
        g_object_unref(stream);
    }
    if (root) g_object_unref(root);
    g_object_unref(input);
    return bytes;
}

// A missing or unreadable file gives an empty array, which equals no written bookmark.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // A fatal assertion here returns only from put, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

DvdPlace place(uint32_t title, uint32_t chapter, uint32_t time_ms, int32_t audio, int32_t sub, uint32_t angle,
               const QByteArray &disc_id = kDiscId) {
    // The field order matches stream_of: title, chapter, time, audio, subpicture, angle, disc id.
    return {title, chapter, time_ms, audio, sub, angle, disc_id};
}

std::string text(const std::variant<DvdPlace, QString> &read) {
    // The message of a failed read, or "a place", for failure output.
    return std::holds_alternative<QString>(read) ? std::get<QString>(read).toStdString() : "a place";
}

TEST(DvdBookmark, RoundTripKeepsEachFieldWhereTheFormatPutsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmark.bmk");
    // The three places cover a typical one, every field at its lowest with an all-zero id, and
    // every field at its highest. For example, 24 * 3600 * 1000 - 1 = 86399999 ms is the last
    // allowed time.
    const DvdPlace places[] = {
        place(12, 345, 3723456, 3, -1, 2),
        place(1, 1, 0, -1, -1, 1, QByteArray(16, '\0')),
        place(99, 999, 24 * 3600 * 1000 - 1, 7, 31, 9, QByteArray(16, '\xff')),
    };
    for (const DvdPlace &at : places) {
        SCOPED_TRACE(testing::Message() << "title " << at.title << " chapter " << at.chapter);
        ASSERT_EQ(video::write_dvd_bookmark(path, at).toStdString(), "");
        const auto read = video::read_dvd_bookmark(path);
        ASSERT_TRUE(std::holds_alternative<DvdPlace>(read)) << text(read);
        EXPECT_EQ(std::get<DvdPlace>(read), at);
        // The comparison is in hex so that a mismatch prints readable bytes. It checks the layout
        // the writer produced against stream_of, independently of the reader.
        EXPECT_EQ(bookmark_stream(contents(path)).toHex().toStdString(), stream_of(at).toHex().toStdString());
    }

    // The read stops one byte past the limit: a file of exactly the limit is still read.
    QByteArray padded = contents(path);
    // The last written file is padded with zero bytes to exactly kDvdBookmarkFileLimit, and it
    // must still read as a place.
    padded.append(video::kDvdBookmarkFileLimit - padded.size(), '\0');
    put(path, padded);
    EXPECT_TRUE(std::holds_alternative<DvdPlace>(video::read_dvd_bookmark(path)))
        << text(video::read_dvd_bookmark(path));
}

TEST(DvdBookmark, SecondSaveReplacesTheFirstWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmark.bmk");
    const DvdPlace first = place(3, 4, 5000, 1, 2, 1), second = place(7, 8, 9000, -1, -1, 3);
    ASSERT_EQ(video::write_dvd_bookmark(path, first).toStdString(), "");
    ASSERT_EQ(video::write_dvd_bookmark(path, second).toStdString(), "");
    const auto read = video::read_dvd_bookmark(path);
    ASSERT_TRUE(std::holds_alternative<DvdPlace>(read)) << text(read);
    EXPECT_EQ(std::get<DvdPlace>(read), second);
    // Hidden entries are included, so a dot-named temporary file would be seen too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bookmark.bmk"})
        << "no temporary file is left beside it";

    // Another reader of compound files sees one stream of 60 bytes.
    QProcess gsf;
    // The gsf command-line tool must be on the PATH. It lists the file as an independent
    // compound-file reader.
    gsf.start("gsf", {"list", path});
    ASSERT_TRUE(gsf.waitForFinished()) << "gsf, from libgsf-bin, is needed";
    ASSERT_EQ(gsf.exitCode(), 0) << gsf.readAllStandardError().toStdString();
    QStringList streams;
    // Only lines starting "f " are kept, and they are simplified to single spaces, so the one
    // stream reads "f 60 BookMark".
    for (const QString &line : QString::fromUtf8(gsf.readAllStandardOutput()).split('\n'))
        if (line.startsWith("f ")) streams << line.simplified();
    EXPECT_EQ(streams, QStringList{"f 60 BookMark"});

    // A place without its disc's id is refused and changes nothing.
    const QByteArray before = contents(path);
    // An empty disc id must give a message and leave the file's bytes as they were.
    EXPECT_NE(video::write_dvd_bookmark(path, place(1, 1, 0, -1, -1, 1, QByteArray())).toStdString(), "");
    EXPECT_EQ(contents(path), before);
}

TEST(DvdBookmark, FolderNotWritableKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString folder = dir.filePath("locked"), path = folder + "/bookmark.bmk";
    ASSERT_EQ(video::write_dvd_bookmark(path, place(2, 2, 2000, 0, 0, 1)).toStdString(), "");
    const QByteArray before = contents(path);
    // Mode 0555 takes away write permission on the folder, so nothing new can be created or
    // renamed into it.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    struct Unlock {
        QByteArray folder;
        // The destructor gives the folder mode 0755 back on every exit, including assertions and
        // the skip, so QTemporaryDir can delete it.
        ~Unlock() { chmod(folder.constData(), 0755); }
    } unlock{QFile::encodeName(folder)};
    {
        QFile probe(folder + "/probe");
        // If the probe can still be created, the mode does not bind this user. The probe is
        // removed and the test is skipped.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            GTEST_SKIP() << "this user (root?) writes into a folder of mode 0555 anyway";
        }
    }

    EXPECT_NE(video::write_dvd_bookmark(path, place(9, 9, 9000, 1, 1, 2)).toStdString(), "");
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"bookmark.bmk"});
}

// A save that stops short, as on a full disk: here the process may write no more than 1 KB to a file.
TEST(DvdBookmark, SaveCutShortKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmark.bmk");
    ASSERT_EQ(video::write_dvd_bookmark(path, place(2, 2, 2000, 0, 0, 1)).toStdString(), "");
    const QByteArray before = contents(path);
    // The old file must be larger than 1024 bytes, so that a 1 KB limit really cuts a new save
    // short.
    ASSERT_GT(before.size(), 1024);
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // SIGXFSZ is ignored so that going over the limit makes the write fail with an error instead
    // of ending the process.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString why = video::write_dvd_bookmark(path, place(9, 9, 9000, 1, 1, 2));
    // The limit and the handler are restored right after the save, before any check can return
    // early.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_NE(why.toStdString(), "");
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bookmark.bmk"});
}

TEST(DvdBookmark, BadFilesGiveAMessageAndNoPlace) {
    // A 60-byte stream built without the writer; its compound file is the base that each case
    // alters.
    const QByteArray good = stream_of(place(5, 6, 7000, 2, 3, 4));
    const QByteArray file = compound("BookMark", good);
    // The messages are compared exactly, so any change to the reader's wording must be made here
    // as well.
    const char *const kNotOne = "The bookmark file is not a bookmark.", *const kDamaged = "The bookmark is damaged.",
                      *const kTooLarge = "The bookmark file is too large to be a bookmark.";
    const struct {
        const char *what;
        QByteArray bytes;
        const char *message;  // null: any message
    } cases[] = {
        {"an empty file", QByteArray(), kNotOne},
        {"text", "title=5\nchapter=6\n", kNotOne},
        {"a good file padded to 10 MB", file + QByteArray(10 * 1024 * 1024 - file.size(), '\0'), kTooLarge},
        {"a good file padded to one byte over the limit",
         file + QByteArray(video::kDvdBookmarkFileLimit + 1 - file.size(), '\0'), kTooLarge},
        {"no BookMark stream", compound("Bookmarks", good), "The bookmark file holds no bookmark."},
        {"BookMark is a storage", compound("BookMark", good, true), kDamaged},
        {"another class id", compound("BookMark", QByteArray(good).replace(15, 1, "\x00", 1)),
         "The bookmark file holds another program's data."},
        {"version 2", compound("BookMark", with(good, kVersionAt, 2)),
         "The bookmark was saved by a newer version of Tonewell."},
        {"title 0", compound("BookMark", with(good, kTitleAt, 0)), kDamaged},
        {"title 100", compound("BookMark", with(good, kTitleAt, 100)), kDamaged},
        {"chapter 0", compound("BookMark", with(good, kChapterAt, 0)), kDamaged},
        {"chapter 1000", compound("BookMark", with(good, kChapterAt, 1000)), kDamaged},
        {"24 hours into the title", compound("BookMark", with(good, kTimeAt, 24 * 3600 * 1000)), kDamaged},
        {"audio -2", compound("BookMark", with(good, kAudioAt, uint32_t(-2))), kDamaged},
        {"audio 8", compound("BookMark", with(good, kAudioAt, 8)), kDamaged},
        {"subpicture -2", compound("BookMark", with(good, kSubAt, uint32_t(-2))), kDamaged},
        {"subpicture 32", compound("BookMark", with(good, kSubAt, 32)), kDamaged},
        {"angle 0", compound("BookMark", with(good, kAngleAt, 0)), kDamaged},
        {"angle 10", compound("BookMark", with(good, kAngleAt, 10)), kDamaged},
        {"a stream of 59 bytes", compound("BookMark", good.left(59)), kDamaged},
        {"a stream of 61 bytes", compound("BookMark", good + '\0'), kDamaged},
        {"a root entry with a sibling", root_with_sibling(file), kNotOne},
        {"the first half of a good file", file.left(file.size() / 2), nullptr},
    };
    // libgsf reads the fixture's stream back unchanged, so any failure below comes from the fault
    // each case adds.
    ASSERT_EQ(bookmark_stream(file), good) << "the fixture itself";
    // An equal size shows that the root entry was found and patched in place, not replaced by an
    // empty array.
    ASSERT_EQ(root_with_sibling(file).size(), file.size()) << "the fixture's root entry";
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmark.bmk");
    for (const auto &bad : cases) {
        SCOPED_TRACE(bad.what);
        // The same path is rewritten and truncated for each case.
        put(path, bad.bytes);
        const auto read = video::read_dvd_bookmark(path);
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << "read as a place";
        // Every case must give a non-empty message. Cases with a null message accept any wording.
        EXPECT_NE(std::get<QString>(read).toStdString(), "");
        if (bad.message) {
            EXPECT_EQ(std::get<QString>(read).toStdString(), bad.message);
        }
    }
    // A path that does not exist gets its own message, different from the one for an empty file.
    EXPECT_EQ(text(video::read_dvd_bookmark(dir.filePath("none.bmk"))), "There is no bookmark to restore.");
}

}  // namespace
