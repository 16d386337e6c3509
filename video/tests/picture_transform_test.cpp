// Where a frame lands in its window, and back from the window to the frame.
#include <gtest/gtest.h>

#include "picture_transform.h"

namespace {

TEST(PictureTransform, TheFrameLandsInTheOutputRectangleKeepingItsShapeWhenAsked) {
    const QRectF whole(0, 0, 1, 1);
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
        const QRectF target = PictureTransform(c.window, c.frame, c.par_n, c.par_d, c.output, c.letter_box).target();
        EXPECT_NEAR(target.x(), c.target.x(), 0.01);
        EXPECT_NEAR(target.y(), c.target.y(), 0.01);
        EXPECT_NEAR(target.width(), c.target.width(), 0.01);
        EXPECT_NEAR(target.height(), c.target.height(), 0.01);
    }
}

TEST(PictureTransform, APointOfTheWindowFindsItsFramePixelAndBack) {
    const PictureTransform t({400, 200}, {320, 240}, 1, 1, {0, 0, 1, 1}, true);  // picture at x 66.7 .. 333.3
    for (const QPointF pixel : {QPointF(0, 0), QPointF(319, 239), QPointF(160, 120), QPointF(17, 200)}) {
        const auto back = t.to_frame(t.to_window(pixel));
        ASSERT_TRUE(back) << pixel.x() << "," << pixel.y();
        EXPECT_EQ(QPoint(int(back->x()), int(back->y())), pixel.toPoint());
    }
    EXPECT_FALSE(t.to_frame({10, 100})) << "in the bar";
    EXPECT_FALSE(t.to_frame({390, 100}));
    EXPECT_FALSE(PictureTransform({400, 300}, {}, 1, 1, {0, 0, 1, 1}, true).to_frame({10, 10}));
}

}  // namespace
