// Snapshots: full resolution with square pixels, a new name each time, and
// a clear reason when nothing can be written.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "snapshot.h"

namespace {

// A solid red frame with the given pixel aspect ratio, in a format that save_snapshot converts
// before saving.
video::VideoFrame frame_of(QSize size, int par_n, int par_d) {
    video::VideoFrame frame;
    frame.image = QImage(size, QImage::Format_RGBX8888);
    frame.image.fill(Qt::red);
    frame.par_n = par_n;
    frame.par_d = par_d;
    return frame;
}

TEST(Snapshot, SquarePixelsAtFullResolutionUnderANewNameEachTime) {
    QTemporaryDir dir;
    // A fixed time gives all three saves one stem, so each save after the first takes the next
    // number.
    const QDateTime now(QDate(2026, 12, 13), QTime(14, 5, 9));
    const struct {
        QSize size;
        int par_n, par_d;
        QSize saved;
    } cases[] = {{{320, 240}, 1, 1, {320, 240}}, {{720, 576}, 64, 45, {1024, 576}}, {{720, 480}, 8, 9, {720, 540}}};
    QStringList paths;
    for (const auto &c : cases) {
        const SnapshotResult result = save_snapshot(frame_of(c.size, c.par_n, c.par_d), dir.filePath("Pictures"), now);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        const QImage saved(result.path);
        EXPECT_EQ(saved.size(), c.saved);
        // A pixel away from the edges stays pure red through smooth scaling and conversion.
        EXPECT_EQ(saved.pixelColor(5, 5), QColor(Qt::red));
        paths << QFileInfo(result.path).fileName();
    }
    EXPECT_EQ(paths, (QStringList{"Tonewell 2026-12-13 14.05.09.png", "Tonewell 2026-12-13 14.05.09 (2).png",
                                  "Tonewell 2026-12-13 14.05.09 (3).png"}));
}

TEST(Snapshot, NothingWrittenSaysWhy) {
    QTemporaryDir dir;
    // A default frame has a null image, which is refused before any folder is made.
    EXPECT_TRUE(save_snapshot(video::VideoFrame{}, dir.path()).error.startsWith("There is no picture"));
    QFile file(dir.filePath("a file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A folder path beneath an ordinary file cannot be made, so mkpath fails.
    const SnapshotResult result = save_snapshot(frame_of({16, 16}, 1, 1), file.fileName() + "/Pictures");
    EXPECT_TRUE(result.path.isEmpty());
    EXPECT_TRUE(result.error.startsWith("Cannot make the folder")) << result.error.toStdString();
}

}  // namespace

int main(int argc, char **argv) {
    // Rendering goes offscreen unless a platform is already chosen, so the tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");  // listing tests too
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
