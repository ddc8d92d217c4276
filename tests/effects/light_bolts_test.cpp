// Light bolts: the scene's records decoded from bytes written field by field, the wander of the end points and
// the on/off cycle over game frames timed by the frame clock at two frame rates, and the trigger switch.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/emitter_drawing.h"
#include "effects/light_bolts.h"
#include "effects/scene_effects_tables.h"
#include "effects/trigger_effects.h"
#include "platform/os/os.h"
#include "scoped_frame_clock.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A 460-byte light-bolt record written field by field.
class BoltBytes {
public:
    BoltBytes()
        : m_bytes(460, 0)
    { }
    BoltBytes& U8(size_t at, uint8_t v)
    {
        m_bytes[at] = v;
        return *this;
    }
    BoltBytes& F(size_t at, float v)
    {
        std::memcpy(&m_bytes[at], &v, 4);
        return *this;
    }
    BoltBytes& U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
        return *this;
    }
    BoltBytes& F3(size_t at, float x, float y, float z) { return F(at, x).F(at + 4, y).F(at + 8, z); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

void LoadBolts(const std::vector<BoltBytes>& bolts, int32_t recordSize = 460)
{
    std::vector<uint8_t> data;
    for (const BoltBytes& b : bolts)
        data.insert(data.end(), b.Bytes().begin(), b.Bytes().begin() + recordSize);
    LoadSceneLightBolts(data.data(), uint32_t(bolts.size()), recordSize);
}

// An enabled bolt from (0, 100, 0) to (0, 0, 0), on all the time, standing still.
BoltBytes StillBolt()
{
    BoltBytes b;
    b.U8(1, 1).F3(4, 0, 100, 0).U8(56, 1);
    return b;
}

int LiveArcs()
{
    int n = 0;
    for (const ElectricArc& a : ElectricArcPool)
        n += a.life > 0.0f;
    return n;
}

class LightBoltsTest : public testing::Test {
protected:
    void TearDown() override
    {
        LightBolts.clear();
        SceneLightBolts.clear();
        ClearElectricArcs();
    }
    // Presents `frames` frames at `fps` through the frame clock, updating the bolts after each as the frame does.
    template <typename Each> void RunFrames(double fps, int frames, Each each)
    {
        for (int i = 0; i < frames; ++i) {
            m_now += 1000.0 / fps;
            UpdateFrameTiming(FrameTiming, m_now, false, 1.0f, false);
            UpdateLightBolts();
            each();
        }
    }
    // Lets the frame clock settle at the rate before anything runs.
    void Settle(double fps)
    {
        for (int i = 0; i < 100; ++i) {
            m_now += 1000.0 / fps;
            UpdateFrameTiming(FrameTiming, m_now, false, 1.0f, false);
        }
    }

    ScopedFrameClock m_clock;
    double m_now = 1000.0;
};

TEST_F(LightBoltsTest, RecordsDecodeFromTheSceneSection)
{
    BoltBytes b;
    b.U8(0, 0)
        .U8(1, 1)
        .F3(4, 1, 2, 3)
        .F3(16, 4, 5, 6)
        .U8(40, 7)
        .F(44, 0.5f)
        .U8(48, 8)
        .F(52, 0.25f)
        .U8(56, 0)
        .F(60, 10)
        .F(64, 20)
        .F(68, 3)
        .F(72, 4)
        .U8(76, 1)
        .U8(84, 9)
        .F(88, 0.75f)
        .U32(96, 0xFF3366CCu)
        .F(392, 1.5f)
        .U32(396, 11)
        .U32(400, 12)
        .U32(404, 13)
        .U32(408, 6)
        .U8(412, 2)
        .F3(416, 10, 20, 30)
        .F3(428, 1, 2, 3)
        .F3(440, -1, -2, -3)
        .F(452, 5)
        .U8(456, 1)
        .U8(457, 0)
        .U8(458, 1);
    LoadBolts({ StillBolt(), b });
    ASSERT_EQ(LightBolts.size(), 2u);
    const LightBolt& l = LightBolts[1];
    EXPECT_EQ(l.enabled, 1);
    EXPECT_EQ(l.end[2], 6.0f);
    EXPECT_EQ(l.start[0], 1.0f);
    EXPECT_EQ(l.pair2.flag, 7);
    EXPECT_EQ(l.pair2.value, 0.5f);
    EXPECT_EQ(l.pair3.flag, 8);
    EXPECT_EQ(l.pair1.flag, 9);
    EXPECT_EQ(l.pair1.value, 0.75f);
    EXPECT_EQ(l.onTime, 10.0f);
    EXPECT_EQ(l.offJitter, 4.0f);
    EXPECT_EQ(l.isOn, 1);
    EXPECT_EQ(l.colour, 0xFF3366CCu);
    EXPECT_EQ(l.appearance, 1.5f);
    EXPECT_EQ(l.appearanceValues[2], 13u);
    EXPECT_EQ(l.appearanceCount, 6);
    EXPECT_EQ(l.motionKind, 2);
    EXPECT_EQ(l.motionLimit[1], 20.0f);
    EXPECT_EQ(l.motionSpeed[2], 3.0f);
    EXPECT_EQ(l.offset[0], -1.0f);
    EXPECT_EQ(l.timer, 5.0f);
    EXPECT_EQ(l.motionReverse[0], 1);
    EXPECT_EQ(l.motionReverse[1], 0);

    // A scene with shorter records: what they lack is zero.
    LoadBolts({ b }, 100);
    ASSERT_EQ(LightBolts.size(), 1u);
    EXPECT_EQ(LightBolts[0].colour, 0xFF3366CCu);
    EXPECT_EQ(LightBolts[0].appearanceCount, 0);
    EXPECT_EQ(LightBolts[0].motionKind, 0);
}

TEST_F(LightBoltsTest, EndPointsWanderAtTheSameSpeedAtBothFrameRates)
{
    // x wraps (+6 per frame unit, limit 100), y ping-pongs (+3, limit 40), z stands still; one second of game.
    for (const double fps : { 30.0, 60.0 }) {
        BoltBytes wrap = StillBolt(), pong = StillBolt();
        wrap.U8(412, 1).F3(416, 100, 100, 100).F3(428, 6, 0, 0);
        pong.U8(412, 2).F3(416, 40, 40, 40).F3(428, 0, 3, 0);
        LoadBolts({ wrap, pong });
        Settle(fps);
        bool wrapped = false, turned = false;
        RunFrames(fps, int(fps), [&] {
            wrapped |= LightBolts[0].offset[0] < 0.0f;
            turned |= LightBolts[1].motionReverse[1] != 0;
            EXPECT_LE(std::fabs(LightBolts[0].offset[0]), 100.0f);
            EXPECT_LE(std::fabs(LightBolts[1].offset[1]), 40.0f);
        });
        // 30 frame units: x went 180 ahead, passing +100 to -100 once; y went up to 40 and back down to about -8.
        EXPECT_TRUE(wrapped) << fps;
        EXPECT_TRUE(turned) << fps;
        EXPECT_NEAR(LightBolts[0].offset[0], -20.0f, 8.0f) << fps;
        EXPECT_NEAR(LightBolts[1].offset[1], -10.0f, 5.0f) << fps;
        EXPECT_EQ(LightBolts[1].offset[2], 0.0f);
    }
}

TEST_F(LightBoltsTest, WrapJumpsToTheOtherLimitAndPingPongClampsAtTheLimit)
{
    BoltBytes wrap = StillBolt(), pong = StillBolt();
    wrap.U8(412, 1).F3(416, 10, 10, 10).F3(428, 4, 0, 0).F3(440, 9, 0, 0);
    pong.U8(412, 2).F3(416, 10, 10, 10).F3(428, 4, 0, 0).F3(440, 9, 0, 0);
    LoadBolts({ wrap, pong });
    Settle(30.0);
    RunFrames(30.0, 1, [] {});
    EXPECT_FLOAT_EQ(LightBolts[0].offset[0], -10.0f); // passed +10: jumps to -10
    EXPECT_FLOAT_EQ(LightBolts[1].offset[0], 10.0f); // clamped
    EXPECT_EQ(LightBolts[1].motionReverse[0], 1); // and turned back
}

TEST_F(LightBoltsTest, OnOffCycleGivesArcsHalfTheTimeAtBothFrameRates)
{
    for (const double fps : { 30.0, 60.0 }) {
        // On 15 frame units, off 15, no jitter; starts off with its timer run out.
        BoltBytes b = StillBolt();
        b.U8(56, 0).F(60, 15).F(64, 15);
        LoadBolts({ b });
        Settle(fps);
        int framesWithArcs = 0, frames = 0, firstArc = -1;
        RunFrames(fps, int(2 * fps), [&] {
            const int live = LiveArcs();
            EXPECT_LE(live, 1) << "an arc lasts one frame";
            if (live && firstArc < 0)
                firstArc = frames;
            framesWithArcs += live;
            ++frames;
        });
        EXPECT_EQ(firstArc, 1) << fps; // switched on in the first frame, its arc from the next
        EXPECT_NEAR(double(framesWithArcs) / frames, 0.5, 0.08) << fps;
    }
}

TEST_F(LightBoltsTest, AlwaysOnBoltsKeepTheirArcEveryFrameAndTheArcCopiesTheLook)
{
    BoltBytes b = StillBolt();
    b.U32(96, 0xFF00FF00u).U8(84, 3).F(88, 2.0f).U32(408, 5).F3(440, 10, 0, 0);
    LoadBolts({ b });
    Settle(30.0);
    // Far more frames than the pool has records: arcs are given back each frame.
    RunFrames(30.0, 600, [] { ASSERT_EQ(LiveArcs(), 1); });
    const ElectricArc* arc = nullptr;
    for (const ElectricArc& a : ElectricArcPool)
        if (a.life > 0.0f)
            arc = &a;
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->colour, 0xFF00FF00u);
    EXPECT_EQ(arc->pair1.flag, 3);
    EXPECT_EQ(arc->appearanceCount, 5);
    EXPECT_FLOAT_EQ(arc->start[0], 10.0f); // start and end moved by the offset
    EXPECT_FLOAT_EQ(arc->start[1], 100.0f);
    EXPECT_FLOAT_EQ(arc->end[0], 10.0f);
    EXPECT_FLOAT_EQ(arc->life, FrameUnits);
}

TEST_F(LightBoltsTest, LiveArcsAreShownAsAChainOfSpritesFromStartToEnd)
{
    BoltBytes b = StillBolt();
    b.U32(96, 0xFF123456u);
    LoadBolts({ b });
    Settle(30.0);
    for (const auto& s : BillboardSprites)
        s->used = 0;
    RunFrames(30.0, 1, [] {});
    std::vector<const BillboardSprite*> chain;
    for (const auto& s : BillboardSprites)
        if (s->used && s->color == 0xFF123456u)
            chain.push_back(s.get());
    ASSERT_EQ(chain.size(), 10u); // one every 10 units of the 100 from (0, 100, 0) to the floor
    EXPECT_FLOAT_EQ(chain.front()->position[1], 100.0f);
    EXPECT_FLOAT_EQ(chain.back()->position[1], 0.0f);
    EXPECT_FLOAT_EQ(chain.back()->position[0], 0.0f); // the ends stay where the arc is
    for (const auto& s : BillboardSprites)
        s->used = 0;
}

TEST_F(LightBoltsTest, TriggerSwitchAndHeldBolts)
{
    BoltBytes held = StillBolt();
    held.U8(0, 1);
    LoadBolts({ StillBolt(), held });
    const struct {
        int32_t index;
        bool accepted;
    } cases[] = { { -1, false }, { 0, true }, { 1, true }, { 2, false } };
    for (const auto& c : cases)
        EXPECT_EQ(SetLightBoltEnabled(c.index, 1), c.accepted) << c.index;
    Settle(30.0);
    RunFrames(30.0, 1, [] { EXPECT_EQ(LiveArcs(), 1); }); // the held one gives none
    EXPECT_TRUE(SetLightBoltEnabled(0, 0));
    RunFrames(30.0, 1, [] { EXPECT_EQ(LiveArcs(), 0); });
}

} // namespace
