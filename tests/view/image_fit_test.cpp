#include "view/image_fit.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(FitImageRect, PlacesThePictureInTheBox) {
    struct Row {
        int W, H, w, h;
        FitRect expected;
    };
    const Row rows[] = {
        // the box's own proportions fill it, whatever the picture's size
        {289, 201, 289, 201, {0, 0, 289, 201}},
        {289, 201, 578, 402, {0, 0, 289, 201}},
        {100, 100, 7, 7, {0, 0, 100, 100}},
        // smaller both ways, wider than the box: stretched to the width, centred vertically
        {289, 201, 100, 50, {0, 28, 289, 144}},
        // taller than the box's proportions: scaled by the height's percentage, centred across
        {289, 201, 50, 100, {94, 0, 100, 201}},
        // a thumbnail as wide as the box less 2
        {289, 201, 287, 100, {1, 50, 287, 100}},
        // larger both ways: scaled down by whole percentages
        {289, 201, 1000, 500, {4, 30, 280, 140}},
        {289, 201, 500, 1000, {94, 0, 100, 200}},
        // percentages equal by integer division count as the same proportions
        {289, 201, 288, 200, {0, 0, 289, 201}},
        // extremes: a line of pixels keeps a side of zero; a huge square's percentages are
        // both 1, which counts as the box's proportions (thumbnails come scaled, so the
        // preview never meets this)
        {289, 201, 20000, 1, {44, 100, 200, 0}},
        {289, 201, 1, 20000, {144, 0, 0, 200}},
        {289, 201, 20000, 20000, {0, 0, 289, 201}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.W << "x" << row.H << " " << row.w << "x" << row.h);
        const FitRect fit = FitImageRect(row.W, row.H, row.w, row.h);
        EXPECT_EQ(fit.left, row.expected.left);
        EXPECT_EQ(fit.top, row.expected.top);
        EXPECT_EQ(fit.width, row.expected.width);
        EXPECT_EQ(fit.height, row.expected.height);
    }
}

TEST(FitImageRect, PicturesWithoutAreaHaveNoPlace) {
    // Former bug class: a division by a zero side.
    EXPECT_EQ(FitImageRect(289, 201, 0, 100), FitRect{});
    EXPECT_EQ(FitImageRect(289, 201, 100, 0), FitRect{});
    EXPECT_EQ(FitImageRect(0, 0, 100, 100), FitRect{});
    EXPECT_EQ(FitImageRect(289, 201, -5, 100), FitRect{});
}

}  // namespace
}  // namespace kestrel
