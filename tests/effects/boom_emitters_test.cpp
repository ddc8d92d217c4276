// Boom emitters: the level start loads the game's boom files into their pools, a missing file leaves its slots
// empty, and a boom starts one free copy of each layer, skipping a layer whose eight copies are all running.
#include "core/file_system.h"
#include "effects/boom_emitters.h"
#include "effects/smoke_emitters.h"
#include "platform/os/paths.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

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

TEST_F(BoomEmittersTest, LevelStartLoadsEightCopiesOfEveryLayer)
{
    // The game's own boom files, made at build time, in a data folder of their own.
    testing_support::TempDir data;
    for (const char* size : { "small", "middle", "big" })
        for (int k = 1; k <= 3; ++k) {
            const std::string name = std::string("emitters/boom/boom_") + size + "_0" + std::to_string(k) + ".emt";
            const std::filesystem::path to = data.path() + name;
            std::filesystem::create_directories(to.parent_path());
            std::filesystem::copy_file(
                testing_support::RepoDataDir() + "/" + name, to, std::filesystem::copy_options::overwrite_existing);
        }
    {
        testing_support::ScopedCurrentDir cwd(data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        LoadBoomEmitters();
        DestroyFileSystem();
    }
    os::RefreshPathIndex();
    std::set<int32_t> slots;
    for (int row = 0; row < kBoomRows; ++row)
        for (int k = 0; k < kBoomSlots; ++k)
            for (const auto* table : { &BoomSmallEmitters, &BoomMiddleEmitters, &BoomBigEmitters }) {
                const int32_t slot = (*table)[row][k];
                if (row < kBoomLoadedRows && k < 3) {
                    EXPECT_NE(GetSmokeEmitter(slot), nullptr) << row << " " << k;
                    slots.insert(slot);
                } else {
                    EXPECT_EQ(slot, -1);
                }
            }
    EXPECT_EQ(slots.size(), 72u); // every copy an emitter of its own
    // Row by row: the small, the middle and the big row, each in file order.
    EXPECT_EQ(BoomMiddleEmitters[0][0], BoomSmallEmitters[0][2] + 1);
    EXPECT_EQ(BoomSmallEmitters[1][0], BoomBigEmitters[0][2] + 1);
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
