// Boom emitters: a missing file leaves its slots empty, and a boom starts one free copy of each layer, skipping
// a layer whose eight copies are all running.
#include "effects/boom_emitters.h"
#include "effects/smoke_emitters.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class BoomEmittersTest : public testing::Test {
protected:
    void SetUp() override { ClearSmokeEmitters(); }
    void TearDown() override
    {
        ClearSmokeEmitters();
        LoadBoomEmitters(); // no files here: every slot back to -1
    }
    // Slots 0..23 hold the big table's three layers, eight copies each, as the loader lays them out.
    static void PlaceBigCopies()
    {
        for (int row = 0; row < kBoomLoadedRows; ++row)
            for (int layer = 0; layer < 3; ++layer) {
                const int slot = row * 3 + layer;
                Smoke_Emitter[slot] = std::make_unique<SmokeEmitter>();
                *Smoke_Emitter[slot] = SmokeEmitter {};
                Smoke_Emitter[slot]->texture = -1;
                Smoke_Emitter[slot]->onTime = 12;
                Smoke_Emitter[slot]->kind = 1;
                BoomBigEmitters[row][layer] = slot;
            }
        NumSmokes = 24;
    }
};

TEST_F(BoomEmittersTest, MissingFilesLeaveEverySlotEmpty)
{
    LoadBoomEmitters();
    for (int row = 0; row < kBoomRows; ++row)
        for (int k = 0; k < kBoomSlots; ++k) {
            EXPECT_EQ(BoomSmallEmitters[row][k], -1);
            EXPECT_EQ(BoomBigEmitters[row][k], -1);
        }
    EXPECT_FALSE(StartBoomEmitter(-1, { 0, 0, 0 }));
    StartMiddleBoom({ 0, 0, 0 }); // nothing to start, nothing breaks
}

TEST_F(BoomEmittersTest, StartingAFreeCopySetsItOffAtThePoint)
{
    PlaceBigCopies();
    const gfx::Vector3 at { 10, 20, 30 };
    ASSERT_TRUE(StartBoomEmitter(0, at));
    const SmokeEmitter& e = *Smoke_Emitter[0];
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.position, at);
    EXPECT_EQ(e.stopAfterOnPhase, 1);
    EXPECT_EQ(e.onPhase, 1);
    EXPECT_EQ(e.alwaysVisible, 1);
    EXPECT_EQ(e.oneShot, 1);
    EXPECT_FALSE(StartBoomEmitter(0, at)); // busy while it runs
}

TEST_F(BoomEmittersTest, BigBoomSkipsOnlyTheLayerWhoseCopiesAreBusy)
{
    PlaceBigCopies();
    for (int row = 0; row < kBoomLoadedRows; ++row)
        Smoke_Emitter[row * 3 + 1]->active = 1; // every copy of layer 02 runs
    StartBigBoom({ 1, 2, 3 });
    EXPECT_EQ(Smoke_Emitter[0]->active, 1); // row 0 of layer 01
    EXPECT_EQ(Smoke_Emitter[2]->active, 1); // row 0 of layer 03
    EXPECT_EQ(Smoke_Emitter[3]->active, 0); // one copy per layer
    StartBigBoom({ 1, 2, 3 });
    EXPECT_EQ(Smoke_Emitter[3]->active, 1); // the next row's copy
    EXPECT_EQ(Smoke_Emitter[5]->active, 1);
}

} // namespace
