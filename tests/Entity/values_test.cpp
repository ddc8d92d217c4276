/*
 * Checks the small value types the entity code rests on: the factory that makes objects by name,
 * the variable read from text, the simulation clock with its alarm timers, and the conversion
 * between game and physics matrices. The clock is shared state reached through GetSimClock, and
 * the timers measure against it, so the timer tests move it by hand with Tick and their fixture
 * destroys it around each test. The event and data factories are used as they stand at program
 * start, with nothing registered here.
 */
#include "Entity/CData.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/CVar.h"
#include "Entity/SimClock.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics_types.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The id tells which of the two makers below ran. Both ignore their node, so the tests can pass
// null.
struct Thing {
    explicit Thing(int id_)
        : id(id_)
    { }
    int id;
};
Thing* MakeOne(XmlNode*)
{
    return new Thing(1);
}
Thing* MakeTwo(XmlNode*)
{
    return new Thing(2);
}

// Advances the clock as the game loop does once per tick.
void Tick(float dt)
{
    SimClock& clock = GetSimClock();
    // Must come before time is advanced: after steps of 0.5 and 0.25, prevTime is 0.5 and time
    // 0.75.
    clock.prevTime = clock.time;
    clock.time += dt;
    clock.frameStep = dt;
    clock.fixedStep = 1.0f / 60.0f;
}

class SimClockTest : public ::testing::Test {
protected:
    // Destroyed before the test too, since a clock left by an earlier test would shift every start
    // time.
    void SetUp() override { DestroySimClock(); }
    void TearDown() override { DestroySimClock(); }
};

} // namespace

TEST(CFactory, FirstRegistrationWinsAndNamesAreCaseSensitive)
{
    CFactory<Thing> factory;
    factory.Register("Stay", &MakeOne);
    factory.Register("Stay", &MakeTwo);
    // Create hands back a raw pointer that the caller owns. The failed lookups below give null, so
    // nothing needs freeing there.
    std::unique_ptr<Thing> made(factory.Create("Stay", nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 1);
    EXPECT_EQ(factory.Create("stay", nullptr), nullptr);
    EXPECT_EQ(factory.Create("", nullptr), nullptr);
}

TEST(CFactory, EventAndDataNamesAreRegisteredAtStart)
{
    const struct {
        const char* name;
        int type;
    } events[] = {
        { "Sound", 0 },
        { "Dangerous", 1 },
        { "EnemySpoted", 2 },
        { "Speaker", 3 },
        { "DeathRequest", 4 },
        { "Damage", 5 },
        { "Suffer", 6 },
        { "Asphyxiate", 7 },
        { "InteractiveObject", 8 },
        { "Wander", 9 },
        { "Ping", 10 },
        { "Question", 12 },
        { "PositionIO", 13 },
    };
    // The type numbers are matched to names one by one, and the list has no 11. Even with a null
    // node an event must carry a data object, while sender and target stay null.
    for (const auto& e : events) {
        std::unique_ptr<CEvent> event(GetEventFactory().Create(e.name, nullptr));
        ASSERT_NE(event, nullptr) << e.name;
        EXPECT_EQ(event->type, e.type) << e.name;
        EXPECT_NE(event->GetData(), nullptr) << e.name;
        EXPECT_EQ(event->sender, nullptr);
        EXPECT_EQ(event->target, nullptr);
    }
    EXPECT_TRUE(GetDataFactory().IsRegistered("fatality"));
    EXPECT_TRUE(GetDataFactory().IsRegistered("npc_fatality"));
    EXPECT_FALSE(GetDataFactory().IsRegistered("Fatality"));
}

TEST(CVar, TextIsTheMasterReading)
{
    const struct {
        const char* text;
        float f;
        int i;
        bool b;
    } cases[] = {
        { "0.9", 0.9f, 0, false },
        { "-1.5", -1.5f, -1, true },
        { "abc", 0.0f, 0, false },
        { "12abc", 12.0f, 12, true },
        { "", 0.0f, 0, false },
        { "1e40", INFINITY, INT32_MAX, true }, // saturates instead of overflowing
        { "-3e9", -3e9f, INT32_MIN, true },
    };
    // The integer drops the fraction towards zero (-1.5 gives -1), and the bool agrees with the
    // integer, not the float: 0.9 reads as false. -3e9 fits a float, so only its integer is
    // clamped.
    for (const auto& c : cases) {
        CVar v;
        v.SetValue(c.text);
        EXPECT_EQ(v.text, c.text);
        EXPECT_FLOAT_EQ(v.floatValue, c.f) << c.text;
        EXPECT_EQ(v.intValue, c.i) << c.text;
        EXPECT_EQ(v.boolValue, c.b) << c.text;
    }
    const CVar fresh;
    EXPECT_EQ(fresh.text, "0");
    EXPECT_TRUE(fresh.name.empty());
}

TEST_F(SimClockTest, ClockStartsAtZeroAgainAfterItIsDestroyed)
{
    Tick(0.5f);
    Tick(0.25f);
    EXPECT_FLOAT_EQ(GetSimClock().time, 0.75f);
    EXPECT_FLOAT_EQ(GetSimClock().prevTime, 0.5f);
    EXPECT_FLOAT_EQ(GetSimClock().frameStep, 0.25f);
    DestroySimClock();
    EXPECT_FLOAT_EQ(GetSimClock().time, 0.0f);
    EXPECT_FLOAT_EQ(GetSimClock().fixedStep, 0.0f);
}

TEST_F(SimClockTest, TimerExpiresWhenItsDurationHasPassed)
{
    CAlarmTimer zero(0.0f);
    EXPECT_TRUE(zero.Update()); // duration 0: expired at the first update

    CAlarmTimer timer(1.0f);
    // No Update call follows: IsExpired alone brings elapsed up to the clock.
    Tick(0.5f);
    EXPECT_FALSE(timer.IsExpired());
    EXPECT_FLOAT_EQ(timer.elapsed, 0.5f);
    Tick(0.5f);
    EXPECT_TRUE(timer.IsExpired()); // exactly at the duration
    Tick(0.5f);
    EXPECT_TRUE(timer.IsExpired()); // stays expired without repeat
    timer.Restart();
    EXPECT_FALSE(timer.IsExpired());
}

TEST_F(SimClockTest, RepeatingTimerReportsOnceThenStartsItsNextPeriod)
{
    CAlarmTimer timer(1.0f);
    timer.repeat = true;
    Tick(1.0f);
    EXPECT_TRUE(timer.Update());
    Tick(0.25f);
    EXPECT_FALSE(timer.Update());
    // The new period counts from the update that restarted it, not from the expiry at 1.0, so it
    // ends at 2.25. These steps are exact in binary, which makes the comparison at the boundary
    // dependable.
    EXPECT_FLOAT_EQ(timer.start, 1.25f); // restarted at the second update
    Tick(0.25f);
    EXPECT_FALSE(timer.Update());
    Tick(0.75f);
    EXPECT_TRUE(timer.Update());
}

TEST_F(SimClockTest, StoppedTimerAndTimerFromAnOlderClock)
{
    CAlarmTimer stopped(1.0f);
    stopped.running = false;
    Tick(5.0f);
    EXPECT_FALSE(stopped.Update());
    EXPECT_FALSE(stopped.IsExpired());
    EXPECT_FLOAT_EQ(stopped.elapsed, 0.0f);
    EXPECT_FALSE(stopped.expired);
    // Starting counts from the present time, 5; counted from 0, the timer would expire at once.
    stopped.Start();
    EXPECT_TRUE(stopped.running);
    EXPECT_FALSE(stopped.Update());

    // The clock was made again while the timer lived on: its start lies ahead.
    CAlarmTimer timer(1.0f);
    DestroySimClock();
    Tick(4.0f);
    EXPECT_FALSE(timer.Update());
    // The timer began at 5 and the new clock reads 4, so elapsed is -1, not clamped to 0. At 6 it
    // reaches its duration of 1.
    EXPECT_FLOAT_EQ(timer.elapsed, -1.0f);
    Tick(2.0f);
    EXPECT_TRUE(timer.Update());

    const CAlarmTimer bare;
    EXPECT_TRUE(bare.running);
    EXPECT_FALSE(bare.autoUpdate);
}

TEST(MatrixConversion, RoundTripOfARigidMatrix)
{
    gfx::Matrix m = gfx::Matrix::Identity();
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    m._11 = c;
    m._13 = -s;
    m._31 = s;
    m._33 = c;
    m._41 = 100.0f;
    m._42 = 200.0f;
    m._43 = 300.0f;
    phys::Mat34 pose;
    // Lengths shrink by 100 on the way to physics, so 100, 200, 300 become 1, 2, 3, and the way
    // back must multiply them again.
    D3DMatrixToNxMat34(pose, m);
    EXPECT_FLOAT_EQ(pose.t.x, 1.0f);
    EXPECT_FLOAT_EQ(pose.t.y, 2.0f);
    EXPECT_FLOAT_EQ(pose.t.z, 3.0f);
    EXPECT_FLOAT_EQ(pose.M.m[0][2], m._31); // transposed
    gfx::Matrix back;
    NxMat34ToD3DMatrix(back, pose);
    // All sixteen elements are compared, so the conversion back must also fill the last column
    // with 0, 0, 0, 1.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(back.m[r][k], m.m[r][k], 1e-4f) << r << "," << k;
}
