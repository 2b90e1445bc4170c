/*
 * Checks that CUpdateShape::Plan lays out every exchange of an update in order: identity, Begin
 * Update, erases placed before their rows' blocks, the write blocks, then End Update. It also
 * checks that PositionOf refuses moments past the plan.
 */
#include "campaign/update_shape.h"

#include <gtest/gtest.h>

namespace {

using campaign::CUpdateShape;
using sim::Moment;
using sim::Stage;

TEST(UpdateShape, FollowsTheFlashPlanExchangeByExchange) {
    const CUpdateShape& shape = CUpdateShape::Plan();
    EXPECT_EQ(shape.Blocks(), 486);
    EXPECT_EQ(shape.Rows(), 4);
    // Identity and Begin, one erase per row, one write per block and End Update: 493 exchanges.
    ASSERT_EQ(shape.Count(), 2 + 4 + 486 + 1);
    EXPECT_EQ(shape.At(0), (Moment{Stage::kIdentity}));
    EXPECT_EQ(shape.At(1), (Moment{Stage::kBegin}));
    EXPECT_EQ(shape.At(shape.Count() - 1), (Moment{Stage::kEnd}));
    // First and last block of each written region: 0..127, 128..133 and 134..485.
    EXPECT_EQ(shape.EdgeBlocks(), (std::vector<std::int32_t>{0, 127, 128, 133, 134, 485}));

    // What comes right before and after each region's blocks.
    struct Neighbour {
        Moment moment;
        Moment before;
        Moment after;
    };
    // Erases 0 and 1 run back to back before block 0; erases 2 and 3 each sit between two regions.
    const Neighbour cases[] = {
        {{Stage::kErase, 0}, {Stage::kBegin}, {Stage::kErase, 1}},
        {{Stage::kWrite, 0}, {Stage::kErase, 1}, {Stage::kWrite, 1}},
        {{Stage::kWrite, 127}, {Stage::kWrite, 126}, {Stage::kErase, 2}},
        {{Stage::kWrite, 128}, {Stage::kErase, 2}, {Stage::kWrite, 129}},
        {{Stage::kWrite, 133}, {Stage::kWrite, 132}, {Stage::kErase, 3}},
        {{Stage::kWrite, 134}, {Stage::kErase, 3}, {Stage::kWrite, 135}},
        {{Stage::kWrite, 485}, {Stage::kWrite, 484}, {Stage::kEnd}},
    };
    for (const Neighbour& c : cases) {
        const int at = shape.PositionOf(c.moment);
        // Positive, not just non-negative, so At(at - 1) stays in range.
        ASSERT_GT(at, 0) << c.moment.index;
        EXPECT_EQ(shape.At(at - 1), c.before) << c.moment.index;
        EXPECT_EQ(shape.At(at + 1), c.after) << c.moment.index;
    }
    // One past the last block and one past the last row are both unknown.
    EXPECT_EQ(shape.PositionOf({Stage::kWrite, 486}), -1);
    EXPECT_EQ(shape.PositionOf({Stage::kErase, 4}), -1);
}

}  // namespace
