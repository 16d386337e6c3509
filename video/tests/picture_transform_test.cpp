// Where a frame lands in its window, and back from the window to the frame.
#include "picture_transform.h"

#include <gtest/gtest.h>

namespace {

// Each case gives a window, a frame with its pixel aspect ratio, the output rectangle as fractions
// and whether to letter-box, and the target expected to within 0.01.
TEST(PictureTransform, TheFrameLandsInTheOutputRectangleKeepingItsShapeWhenAsked) {
    const QRectF whole(0, 0, 1, 1);
    // Worked cases: 320 x 240 in 400 x 200 fits 200 high, so it is 266.67 wide from x 200 -
    // 133.33; in 400 x 400 it fits 400 wide, so it is 300 high at y 50; in the left half (200 x
    // 300) it is 150 high at y 75; 720 x 576 at 64:45 is 1024 x 576, the shape of 640 x 360, so it
    // fills the window.
    const struct {
        const char *name;
        QSizeF window;
        QSize frame;
        int par_n, par_d;
        QRectF output;
        bool letter_box;
        QRectF target;
    } cases[] = {
        {"same shape", {400, 300}, {320, 240}, 1, 1, whole, true, {0, 0, 400, 300}},
        {"wide window: bars left and right",
         {400, 200},
         {320, 240},
         1,
         1,
         whole,
         true,
         {400 / 2.0 - 400 / 3.0, 0, 800 / 3.0, 200}},
        {"tall window: bars above and below", {400, 400}, {320, 240}, 1, 1, whole, true, {0, 50, 400, 300}},
        {"no letter box: stretched", {400, 200}, {320, 240}, 1, 1, whole, false, {0, 0, 400, 200}},
        {"Size X 50: the left half", {400, 300}, {320, 240}, 1, 1, {0, 0, 0.5, 1}, false, {0, 0, 200, 300}},
        {"Size X 50, letter box: in the left half",
         {400, 300},
         {320, 240},
         1,
         1,
         {0, 0, 0.5, 1},
         true,
         {0, 75, 200, 150}},
        {"wide pixels (PAL 16:9)", {640, 360}, {720, 576}, 64, 45, whole, true, {0, 0, 640, 360}},
        {"no frame", {400, 300}, {0, 0}, 1, 1, whole, true, {}},
        {"no output", {400, 300}, {320, 240}, 1, 1, {0, 0, 0, 0}, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With the bool constructor, true means letter box and false means stretched; the empty
        // cases expect a zero rectangle.
        const QRectF target = PictureTransform(c.window, c.frame, c.par_n, c.par_d, c.output, c.letter_box).target();
        EXPECT_NEAR(target.x(), c.target.x(), 0.01);
        EXPECT_NEAR(target.y(), c.target.y(), 0.01);
        EXPECT_NEAR(target.width(), c.target.width(), 0.01);
        EXPECT_NEAR(target.height(), c.target.height(), 0.01);
    }
}

TEST(PictureTransform, APointOfTheWindowFindsItsFramePixelAndBack) {
    // The letter-boxed picture is 266.67 x 200, so one frame pixel spans 0.833 window units each
    // way.
    const PictureTransform t({400, 200}, {320, 240}, 1, 1, {0, 0, 1, 1}, true);  // picture at x 66.7 .. 333.3
    for (const QPointF pixel : {QPointF(0, 0), QPointF(319, 239), QPointF(160, 120), QPointF(17, 200)}) {
        // Each pixel goes to its centre in the window and back; truncating the result must give
        // the same pixel, the corners included.
        const auto back = t.to_frame(t.to_window(pixel));
        ASSERT_TRUE(back) << pixel.x() << "," << pixel.y();
        EXPECT_EQ(QPoint(int(back->x()), int(back->y())), pixel.toPoint());
    }
    EXPECT_FALSE(t.to_frame({10, 100})) << "in the bar";
    EXPECT_FALSE(t.to_frame({390, 100}));
    // An empty frame leaves nothing visible, so every point misses.
    EXPECT_FALSE(PictureTransform({400, 300}, {}, 1, 1, {0, 0, 1, 1}, true).to_frame({10, 10}));
}

TEST(PictureTransform, DigitalZoomCropsTheCentreKeepingItsProportions) {
    const struct {
        QSize frame;
        int zoom;
        QRect source;
    } cases[] = {{{720, 576}, 0, {0, 0, 720, 576}},
                 {{720, 576}, 50, {180, 144, 360, 288}},
                 {{720, 576}, 99, {356, 285, 7, 5}},  // 720 - 712.8 = 7.2 wide, 7 x 576 / 720 = 5.6 high
                 {{720, 480}, 33, {119, 79, 482, 321}},
                 {{720, 576}, 150, {356, 285, 7, 5}}};  // clamped to 99
    // Worked case 720 x 480 at 33: 720 - 237.6 = 482.4 gives a width of 482, 482 x 480 / 720 =
    // 321.3 gives a height of 321, and (480 - 321) / 2 = 79.5 gives a top of 79.
    for (const auto &c : cases) EXPECT_EQ(PictureTransform::zoomed_source(c.frame, c.zoom), c.source) << c.zoom;
}

// A DVD menu in a wide window, cropped and zoomed: a point over the picture still finds the pixel under it, and points
// over the cut-off parts find nothing.
TEST(PictureTransform, CropFillsTheOutputAndPointsMapThroughTheZoom) {
    const QRect source = PictureTransform::zoomed_source({720, 576}, 50);  // 360 x 288 at (180, 144)
    const PictureTransform crop({800, 300}, {720, 576}, 16, 15, {0, 0, 1, 1}, AspectMode::Crop, source);
    // 360 x 288 at 16:15 pixels is 4:3 wide: filling 800 wide makes it 600 high, centred, its top and bottom cut.
    EXPECT_NEAR(crop.target().width(), 800, 0.01);
    EXPECT_NEAR(crop.target().height(), 600, 0.01);
    EXPECT_NEAR(crop.target().top(), -150, 0.01);
    EXPECT_EQ(crop.visible(), QRectF(0, 0, 800, 300));
    // The window's centre maps to x 180 + 400 x 360 / 800 = 360 and y 144 + 300 x 288 / 600 = 288.
    const auto centre = crop.to_frame({400, 150});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), 360, 0.01);
    EXPECT_NEAR(centre->y(), 288, 0.01);
    for (const QPointF pixel : {QPointF(200, 260), QPointF(500, 300), QPointF(180, 216)}) {
        const auto back = crop.to_frame(crop.to_window(pixel));
        ASSERT_TRUE(back) << pixel.x() << "," << pixel.y();
        EXPECT_EQ(QPoint(int(back->x()), int(back->y())), pixel.toPoint());
    }
    EXPECT_FALSE(crop.to_frame({400, -10})) << "above the window";
    // Letter boxing the same 4:3 picture in 800 x 300 makes it 400 x 300 at x 200, leaving bars
    // 200 wide on each side.
    const PictureTransform box({800, 300}, {720, 576}, 16, 15, {0, 0, 1, 1}, AspectMode::LetterBox, source);
    EXPECT_FALSE(box.to_frame({20, 150})) << "in the bar";
    const auto at = box.to_frame(box.to_window({520, 250}));  // the title menu's second button
    ASSERT_TRUE(at);
    EXPECT_EQ(QPoint(int(at->x()), int(at->y())), QPoint(520, 250));
}

}  // namespace
