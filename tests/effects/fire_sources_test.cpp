// The fire-source table: the map file's section read by the map loader, creation, the frame's update marks and the
// fade and switch-off of a burning Nak model's flame as its update drives them.
#include "core/frame_timing.h"
#include "effects/fire_sources.h"
#include "effects/frame_effects.h"
#include "effects/scene_effects.h"
#include "level_physics_fixture.h"
#include "map_writer.h"
#include "scoped_frame_clock.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"

#include <cmath>
#include <cstring>

namespace {

// One 568-byte record written field by field at the offsets of the file layout.
mapfile::FireSourceRecord FireRecord(float x, float y, float z, uint8_t kind, float size, float subScale)
{
    Bytes b;
    b.f3(x, y, z).put(kind).zeros(3);
    for (int k = 0; k < 32; ++k)
        b.f3(x, y + float(k), z).put(subScale);
    b.put(size).zeros(9).put(uint8_t(1)).zeros(6); // visible at 541
    b.put(uint32_t(0x00FF8000)).zeros(4); // colour at 548
    b.put(int32_t(77)).put(uint8_t(0)).zeros(3).put(size * 2); // a stale voice; active clear; base size at 564
    mapfile::FireSourceRecord r {};
    EXPECT_EQ(b.size(), r.size());
    std::memcpy(r.data(), b.data.data(), r.size());
    return r;
}

class FireSourceTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        ClearFireSources();
    }
    void TearDown() override
    {
        ClearFireSources();
        LevelPhysicsFixture::TearDown();
    }
};

} // namespace

TEST_F(FireSourceTest, TheMapSectionLaysItsRecordsOverAFreedTable)
{
    // Entries a previous level left: all are freed before the section is read.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(AddFireSource(std::array<float, 3> { 1, 2, 3 }.data(), 1.0f, 0, 50), i);
    mapfile::MapFile map = FloorMap();
    map.fireSources = { FireRecord(10, 20, 30, 150, 4.0f, 0.5f), FireRecord(-5, 0, 5, 7, 1.5f, 1.0f) };
    Write("maps/fire.map", mapfile::WriteMap(map));
    ASSERT_TRUE(Load("maps/fire.map"));

    const FireSource& a = FireSources[0];
    EXPECT_EQ(a.kind, 150);
    EXPECT_FLOAT_EQ(a.position.y, 20.0f);
    EXPECT_FLOAT_EQ(a.subPoints[7].position.y, 27.0f);
    EXPECT_FLOAT_EQ(a.subPoints[7].scale, 0.5f);
    EXPECT_FLOAT_EQ(a.size, 4.0f);
    EXPECT_FLOAT_EQ(a.baseSize, 8.0f);
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.color, 0x00FF8000u);
    EXPECT_EQ(a.active, 1); // set by the reader
    EXPECT_EQ(a.soundVoice, -1); // the stored voice means nothing, and sound is off
    EXPECT_EQ(FireSources[1].kind, 7);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(FireSources[i].kind, 0) << i;
    // The next free record is the first one after the map's.
    EXPECT_EQ(AddFireSource(&a.position.x, 1.0f, 0, 1), 2);
}

TEST_F(FireSourceTest, CountsAndRecordSizesBeyondTheTableAreRefused)
{
    mapfile::MapFile map = FloorMap();
    map.fireSources.assign(kFireSourceCount, FireRecord(0, 0, 0, 1, 1, 1));
    Write("maps/full.map", mapfile::WriteMap(map));
    EXPECT_TRUE(Load("maps/full.map"));
    EXPECT_EQ(FireSources[kFireSourceCount - 1].kind, 1);
    map.fireSources.push_back(FireRecord(0, 0, 0, 1, 1, 1));
    Write("maps/over.map", mapfile::WriteMap(map));
    EXPECT_FALSE(Load("maps/over.map"));

    // The record laid by the reader is at most the table's record; a shorter one leaves the rest of the entry.
    std::vector<uint8_t> bytes(2 * 16, 0);
    bytes[12] = 9;
    bytes[16 + 12] = 4;
    FireSources[1].size = 6.0f;
    EXPECT_FALSE(LoadMapFireSources(bytes.data(), 1, kFireSourceRecordSize + 1, false));
    EXPECT_FALSE(LoadMapFireSources(bytes.data(), kFireSourceCount + 1, 16, false));
    ASSERT_TRUE(LoadMapFireSources(bytes.data(), 2, 16, false));
    EXPECT_EQ(FireSources[0].kind, 9);
    EXPECT_EQ(FireSources[1].kind, 4);
    EXPECT_FLOAT_EQ(FireSources[1].size, 6.0f);
    EXPECT_EQ(FireSources[2].kind, 0);
}

TEST_F(FireSourceTest, CreationFillsTheFirstFreeRecordAndAFullTableRefuses)
{
    const float at[3] = { 100, 50, -20 };
    FireSources[0].subPoints[3].scale = 0.25f;
    ASSERT_EQ(AddFireSource(at, 2.0f, 0x808080, 200), 0);
    const FireSource& f = FireSources[0];
    EXPECT_EQ(f.kind, 200);
    EXPECT_FLOAT_EQ(f.size, 2.0f);
    EXPECT_FLOAT_EQ(f.baseSize, 2.0f);
    EXPECT_EQ(f.active, 1);
    EXPECT_EQ(f.soundVoice, -1); // no sound device: the torch stays silent
    for (const FireSource::SubPoint& p : f.subPoints)
        EXPECT_FLOAT_EQ(p.position.z, -20.0f);
    EXPECT_FLOAT_EQ(f.subPoints[3].scale, 0.25f); // the scales stay as they were

    // A plain flame (kind 100 or less) leaves its sub-points alone.
    ASSERT_EQ(AddFireSource(at, 1.0f, 0, 100), 1);
    EXPECT_FLOAT_EQ(FireSources[1].subPoints[0].position.z, 0.0f);

    for (int i = 2; i < kFireSourceCount; ++i)
        ASSERT_EQ(AddFireSource(at, 1.0f, 0, 1), i);
    EXPECT_EQ(AddFireSource(at, 1.0f, 0, 1), -1);
}

TEST_F(FireSourceTest, TheFrameMarksEveryRecordUpToTheFirstFreeOne)
{
    const float at[3] = {};
    for (int i = 0; i < 3; ++i)
        AddFireSource(at, 1.0f, 0, 5);
    FireSources[5].kind = 5; // used, but after a free record
    MarkFireSourcesForUpdate();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FireSources[i].updateThisFrame, 1) << i;
    EXPECT_EQ(FireSources[3].updateThisFrame, 0);
    EXPECT_EQ(FireSources[5].updateThisFrame, 0);
}

// A burning Nak model's flame shrinks to a third of its size over the fade and goes out once the fade has passed,
// frame by frame of the game's clock, at 30 and at 60 frames a second alike.
TEST_F(FireSourceTest, ABurningNakModelsFlameFadesAndGoesOutAtEitherFrameRate)
{
    std::vector<NakModel> naks(1);
    NakModels = naks.data();
    NakModelCount = 1;
    for (float fps : { 30.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        ClearFireSources();
        ScopedFrameClock clock;
        const float at[3] = { 0, 10, 0 };
        const int source = AddFireSource(at, 2.0f, 0x808080, 200);
        NakModel& n = naks[0];
        n.bytes[nakoff::kBurning] = 1;
        n.bytes[nakoff::kFireState] = 1;
        n.set<int32_t>(nakoff::kFireSource, source);
        n.set<float>(nakoff::kFireFadeStart, 0.0f);
        n.set<float>(nakoff::kFireFadeLength, 2.0f);
        double now = 0.0;
        int frames = 0;
        while (FireSources[source].active && frames < 1000) {
            now += 1000.0 / fps;
            UpdateFrameTiming(FrameTiming, now, false, 1.0f, false);
            UpdateNakFire(0, GameTime);
            ++frames;
            if (FireSources[source].active)
                EXPECT_NEAR(FireSources[source].size, 2.0f * (1.0f - GameTime / 3.0f), 1e-4f);
        }
        // The first frame past the two seconds puts it out, the flame near a third of its size.
        EXPECT_EQ(frames, int(2.0f * fps) + 1);
        EXPECT_GT(GameTime, 2.0f);
        EXPECT_NEAR(FireSources[source].size, 2.0f * (1.0f - GameTime / 3.0f), 1e-4f);
        EXPECT_EQ(n.bytes[nakoff::kFireState], 2);
    }
    NakModels = nullptr;
    NakModelCount = 0;
}

TEST_F(FireSourceTest, FadeAndSwitchOffIgnoreIndicesOutsideTheTable)
{
    const float at[3] = {};
    ASSERT_EQ(AddFireSource(at, 3.0f, 0, 5), 0);
    for (int bad : { -1, kFireSourceCount }) {
        SetFireSourceFade(bad, 0.0f);
        SwitchOffFireSource(bad);
    }
    EXPECT_FLOAT_EQ(FireSources[0].size, 3.0f);
    EXPECT_EQ(FireSources[0].active, 1);
    SetFireSourceFade(0, 0.5f);
    EXPECT_FLOAT_EQ(FireSources[0].size, 1.5f);
    SwitchOffFireSource(0);
    EXPECT_EQ(FireSources[0].active, 0);
    EXPECT_EQ(FireSources[0].kind, 5); // out, but the record stays used
}
