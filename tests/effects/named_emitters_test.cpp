// Named particle emitters: creation from an emitter file, the limits of the script values, binding to carriers, the
// per-step slot feed, automatic and explicit unbinding over steps, and the ".pesav" part of the saved game.
#include "effects/ParticleEmittersFactory.h"
#include "emitter_files.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/nak_model_table.h"

#include <filesystem>
#include <sstream>

namespace {

// Drives ParticleEmittersFactory by emitter name and checks what each call leaves in the named
// emitter and in the smoke slot it holds. SetUp writes one small emitter file and a table of two
// Nak models. The tests create emitters from that file, change them by name, and step them with
// update, which copies the values of an active emitter into its slot. Binding switches an emitter
// off, so Activate has to follow BindToObject before a step writes anything. The Nak and person
// tables are global, so whatever a test puts there is taken out again.
class NamedEmittersTest : public EmitterFilesFixture {
protected:
    void SetUp() override
    {
        EmitterFilesFixture::SetUp();
        WriteEmitter("emitters/small.emt", SmallEmitter());
        m_naks.assign(2, NakModel {});
        // The global points straight into the vector's storage, so m_naks must not be resized
        // while a test runs.
        NakModels = m_naks.data();
        NakModelCount = 2;
    }
    void TearDown() override
    {
        // The globals outlive the fixture object while m_naks does not, so they are cleared before
        // the vector goes.
        NakModels = nullptr;
        NakModelCount = 0;
        EmitterFilesFixture::TearDown();
    }
    // Looks the emitter up again on each call, so it stays right after a rebind or a reload. A
    // function that returns a value cannot use ASSERT, so a failed lookup is recorded and a shared
    // dummy slot is returned, which lets the test run on without a null reference.
    SmokeEmitter& Slot(const std::string& name)
    {
        const ParticleEmitter* e = m_factory.Find(name);
        EXPECT_NE(e, nullptr);
        SmokeEmitter* s = e ? GetSmokeEmitter(e->slot) : nullptr;
        EXPECT_NE(s, nullptr);
        static SmokeEmitter none {};
        return s ? *s : none;
    }

    std::vector<NakModel> m_naks;
    ParticleEmittersFactory m_factory;
};

} // namespace

TEST_F(NamedEmittersTest, ANewEmitterTakesItsParticlesFromTheFileAndStartsOffUnboundAtTheOrigin)
{
    ASSERT_TRUE(m_factory.CreateEmitter("smoke", "emitters/small.emt"));
    EXPECT_FLOAT_EQ(m_factory.GetSize("smoke"), 5.0f);
    EXPECT_FLOAT_EQ(m_factory.GetStartAlpha("smoke"), 128.0f);
    EXPECT_FLOAT_EQ(m_factory.GetEndAlpha("smoke"), 32.0f);
    EXPECT_FLOAT_EQ(m_factory.GetLifeTime("smoke"), 30.0f);
    gfx::Vector3 v;
    ASSERT_TRUE(m_factory.GetVolumeSize("smoke", v));
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    ASSERT_TRUE(m_factory.GetDir("smoke", v));
    EXPECT_FLOAT_EQ(v.y, 1.0f);
    ASSERT_TRUE(m_factory.GetGlobalPos("smoke", v));
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FALSE(m_factory.IsActive("smoke"));
    // An attachKind of -1 means bound to nothing.
    EXPECT_EQ(m_factory.Find("smoke")->attachKind, -1);
    // The file's speed of 10 stays in initialVelocity, while GetDir above answers with a direction
    // of length 1.
    EXPECT_FLOAT_EQ(m_factory.Find("smoke")->initialVelocity.y, 10.0f);

    // A name in use keeps its emitter; a file that does not load makes none and says so.
    ASSERT_TRUE(m_factory.SetSize("smoke", 9.0f));
    // The size was set to 9 and the file says 5, so a second creation that reloaded the file would
    // show in the next check.
    EXPECT_FALSE(m_factory.CreateEmitter("smoke", "emitters/small.emt"));
    EXPECT_FLOAT_EQ(m_factory.GetSize("smoke"), 9.0f);
    EXPECT_FALSE(m_factory.CreateEmitter("none", "emitters/none.emt"));
    EXPECT_FALSE(m_factory.HasEmitter("none"));
    EXPECT_NE(m_log.Text().find("don't create emitter [emitters/none.emt]"), std::string::npos);
    // An empty name is refused even though the file itself loads.
    EXPECT_FALSE(m_factory.CreateEmitter("", "emitters/small.emt"));
}

TEST_F(NamedEmittersTest, ValuesAreLimitedAndUnknownNamesAnswerZero)
{
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
    // Each row pairs a setter with its getter, the value passed in and the value expected back.
    // Sizes and times are raised to 0, alphas are held within 0 to 255, and 255 itself is kept.
    struct Case {
        bool (ParticleEmittersFactory::*set)(const std::string&, float);
        float (ParticleEmittersFactory::*get)(const std::string&) const;
        float value, stored;
    } cases[] = {
        { &ParticleEmittersFactory::SetSize, &ParticleEmittersFactory::GetSize, -3.0f, 0.0f },
        { &ParticleEmittersFactory::SetLifeTime, &ParticleEmittersFactory::GetLifeTime, -1.0f, 0.0f },
        { &ParticleEmittersFactory::SetAutoUnbindTime, &ParticleEmittersFactory::GetAutoUnbindTime, -2.0f, 0.0f },
        { &ParticleEmittersFactory::SetStartAlpha, &ParticleEmittersFactory::GetStartAlpha, 300.0f, 255.0f },
        { &ParticleEmittersFactory::SetEndAlpha, &ParticleEmittersFactory::GetEndAlpha, -1.0f, 0.0f },
        { &ParticleEmittersFactory::SetEndAlpha, &ParticleEmittersFactory::GetEndAlpha, 255.0f, 255.0f },
    };
    for (const Case& c : cases) {
        // A limited value still counts as set: the setter answers false for an unknown name, not
        // for a value out of range.
        EXPECT_TRUE((m_factory.*c.set)("e", c.value));
        EXPECT_FLOAT_EQ((m_factory.*c.get)("e"), c.stored) << c.value;
        EXPECT_FALSE((m_factory.*c.set)("other", c.value));
        EXPECT_FLOAT_EQ((m_factory.*c.get)("other"), 0.0f);
    }
    // The sevens show that a failed getter leaves the caller's vector alone.
    gfx::Vector3 v(7, 7, 7);
    EXPECT_FALSE(m_factory.GetVolumeSize("other", v));
    EXPECT_FLOAT_EQ(v.x, 7.0f);
}

TEST_F(NamedEmittersTest, BindingChecksTheCarrierAndSwitchesTheEmitterOff)
{
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
    ASSERT_TRUE(m_factory.Activate("e", true));
    struct Case {
        // Kind 3 takes person indices up to kMaxPersons - 1 and kind 1 takes Nak indices below
        // NakModelCount, so with two models index 2 is the first one refused. Kinds 0 and 4 are
        // refused even at index 0.
        int kind, index;
    } refused[] = { { 3, kMaxPersons }, { 3, -1 }, { 4, 0 }, { 0, 0 }, { 1, 2 } };
    for (const Case& c : refused) {
        EXPECT_FALSE(m_factory.BindToObject("e", c.kind, c.index)) << c.kind << " " << c.index;
        // A refused binding must change nothing: the emitter stays unbound and keeps running.
        EXPECT_EQ(m_factory.Find("e")->attachKind, -1);
        EXPECT_TRUE(m_factory.IsActive("e"));
    }
    // This test allocates no person, so the binding goes by the index range and not by whether a
    // person is there.
    EXPECT_TRUE(m_factory.BindToObject("e", 3, kMaxPersons - 1));
    // Binding again replaces the earlier carrier; no Unbind is needed in between.
    EXPECT_TRUE(m_factory.BindToObject("e", 1, 1));
    EXPECT_EQ(m_factory.Find("e")->attachIndex, 1);
    EXPECT_FALSE(m_factory.IsActive("e")); // off until activated
}

TEST_F(NamedEmittersTest, EachStepWritesTheSlotFromTheEmittersValues)
{
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
    // The fractions are chosen to tell truncation from rounding: 2.9 becomes 2 ticks, and an alpha
    // of 127.6 becomes 127, which is 0x7F in the top byte of the colour, where rounding would give
    // 0x80.
    m_factory.SetLifeTime("e", 2.9f);
    m_factory.SetStartAlpha("e", 127.6f);
    m_factory.SetEndAlpha("e", 255.0f);
    m_factory.SetSize("e", 3.0f);
    m_factory.SetVolumeSize("e", gfx::Vector3(4, 5, 6));
    m_factory.SetGlobalPos("e", gfx::Vector3(100, 200, 300));
    // The direction has length 4 on purpose. It is reduced to length 1 before the file's speed of
    // 10 is applied, so the slot gets -10 and not -40.
    m_factory.SetDir("e", gfx::Vector3(0, 0, -4));
    // A nonzero tint is planted so that the active step's reset to 0 can be seen.
    Slot("e").tint = 1;
    m_factory.update(0.1f);
    EXPECT_EQ(Slot("e").finished, 1); // inactive: stopped, nothing written
    EXPECT_FLOAT_EQ(m_factory.Find("e")->elapsed, 0.0f);

    m_factory.Activate("e", true);
    m_factory.update(0.1f);
    const SmokeEmitter& s = Slot("e");
    EXPECT_EQ(s.lifeTicks, 2u);
    EXPECT_EQ(s.startColor, 0x7FFFFFFFu);
    EXPECT_EQ(s.endColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s.size, 3.0f);
    EXPECT_FLOAT_EQ(s.volumeSize.y, 5.0f);
    EXPECT_EQ(s.tint, 0);
    EXPECT_EQ(s.finished, 0);
    EXPECT_EQ(s.active, 1);
    EXPECT_FLOAT_EQ(s.position.z, 300.0f);
    EXPECT_FLOAT_EQ(s.velocity.z, -10.0f); // the unit direction times the file's speed
    // Two steps of 0.1 s have run, but only the active one counts towards elapsed.
    EXPECT_FLOAT_EQ(m_factory.Find("e")->elapsed, 0.1f);
}

TEST_F(NamedEmittersTest, BoundEmittersFollowTheirCarrier)
{
    // A Nak model turned a quarter about the vertical axis and moved to (1000, 0, 0).
    gfx::Matrix turn, move;
    gfx::MatrixRotationY(&turn, 1.5707964f);
    gfx::MatrixTranslation(&move, 1000, 0, 0);
    // Vectors are multiplied from the left, so turn * move turns first and then moves. In the
    // other order the 1000 units would be turned as well.
    m_naks[1].setWorldMatrix(turn * move);
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
    m_factory.SetRelPos("e", gfx::Vector3(0, 0, 50));
    m_factory.SetDir("e", gfx::Vector3(0, 0, 1));
    ASSERT_TRUE(m_factory.BindToObject("e", 1, 1));
    m_factory.Activate("e", true);
    m_factory.update(0.05f);
    gfx::Vector3 p, d;
    gfx::Vector3 rel(0, 0, 50), dir(0, 0, 1);
    // The expected values come from the same matrix functions, so the test does not depend on
    // which way a positive angle turns.
    const gfx::Matrix w = turn * move;
    gfx::Vec3TransformCoord(&p, &rel, &w);
    // The direction goes through the turn alone, since the full matrix would add the carrier's
    // 1000 units to it.
    gfx::Vec3TransformCoord(&d, &dir, &turn);
    EXPECT_NEAR(Slot("e").position.x, p.x, 1e-3f);
    EXPECT_NEAR(Slot("e").position.z, p.z, 1e-3f);
    EXPECT_NEAR(Slot("e").velocity.x, 10.0f * d.x, 1e-3f);
    // Following the position only keeps the direction unturned.
    m_factory.SetOnlyPosUpdate("e", true);
    m_factory.update(0.05f);
    // The unturned direction (0, 0, 1) times the speed of 10 gives 10 along z, while the position
    // below still uses the turned offset.
    EXPECT_NEAR(Slot("e").velocity.z, 10.0f, 1e-3f);
    EXPECT_NEAR(Slot("e").position.x, p.x, 1e-3f);

    // A person-bound emitter follows that person's position, turned by its yaw.
    Person* person = AllocPerson(7);
    ASSERT_NE(person, nullptr);
    person->position = vector3(10, 20, 30);
    person->yaw = 1.5707964f;
    ASSERT_TRUE(m_factory.BindToObject("e", 3, 7));
    // The new binding has switched the emitter off, so without this the step would write no
    // position.
    m_factory.Activate("e", true);
    m_factory.update(0.05f);
    gfx::Vector3 offset;
    gfx::Vec3TransformCoord(&offset, &rel, &turn);
    // SetOnlyPosUpdate is still on from above, and the relative offset is turned by the yaw all
    // the same.
    EXPECT_NEAR(Slot("e").position.x, 10.0f + offset.x, 1e-3f);
    EXPECT_NEAR(Slot("e").position.y, 20.0f, 1e-3f);
    EXPECT_NEAR(Slot("e").position.z, 30.0f + offset.z, 1e-3f);
    // The person tables are global, so they are emptied here for the tests that follow.
    ReleasePersons();
    ResetPersonTables();
}

// With an automatic unbind time of 5 s the emitter detaches itself in the first step whose active time passes 5 s,
// stops at once, and is deleted (its slot freed) in the first step whose removal timer has passed 10 s, whatever
// the step length.
TEST_F(NamedEmittersTest, AutomaticUnbindOverSteps)
{
    for (float dt : { 1.0f / 30.0f, 0.25f }) {
        SCOPED_TRACE(dt);
        // The second pass creates "e" again, which would be refused while the name is in use.
        m_factory.Clear();
        ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
        // The slot number is kept because the emitter can no longer be found by name once it is
        // deleted.
        const int slot = m_factory.Find("e")->slot;
        m_factory.SetAutoUnbindTime("e", 5.0f);
        m_factory.Activate("e", true);
        int steps = 0;
        // The step limit ends the loop if the emitter never detaches.
        while (!m_factory.Find("e")->removalPending && steps < 10000) {
            m_factory.update(dt);
            ++steps;
        }
        // The time must go past 5 s, not just reach it: at 0.25 s a step, step 20 gives exactly
        // 5.0 and step 21 detaches, which is int(20.001) + 1. The small addend keeps a quotient
        // just under a whole number from losing a step.
        EXPECT_EQ(steps, int(5.0f / dt + 1e-3f) + 1);
        EXPECT_GT(m_factory.Find("e")->elapsed, 5.0f);
        EXPECT_EQ(GetSmokeEmitter(slot)->finished, 1);
        EXPECT_EQ(m_factory.Find("e")->attachKind, -1);
        EXPECT_TRUE(m_factory.HasEmitter("e")); // keeps its name while it waits
        // The timer grows by each step until a step finds it past 10 s: that step deletes the emitter.
        float before = 0.0f, last = 0.0f;
        int waited = 0;
        while (m_factory.HasEmitter("e") && waited < 10000) {
            before = last;
            // The timer is read before the step, because Find has nothing to return after the step
            // that deletes the emitter.
            last = m_factory.Find("e")->removalTimer;
            m_factory.update(dt);
            ++waited;
        }
        EXPECT_GT(last, 10.0f);
        EXPECT_LE(before, 10.0f);
        // At 0.25 s a step the timer reads 10.0 after 40 steps and 10.25 after 41, and step 42
        // finds it past 10 and deletes. That is 10.5 s against an expected 10.25 s, inside the
        // tolerance of 0.375 s.
        EXPECT_NEAR(float(waited) * dt, 10.0f + dt, 1.5f * dt);
        EXPECT_EQ(GetSmokeEmitter(slot)->freeSlot, 1);
    }
}

TEST_F(NamedEmittersTest, UnbindFreesTheNameAtOnceAndTheEmitterLater)
{
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt"));
    m_factory.Activate("e", true);
    const int slot = m_factory.Find("e")->slot;
    ASSERT_TRUE(m_factory.Unbind("e"));
    // The first Unbind has already given up the name, so the second finds no such emitter.
    EXPECT_FALSE(m_factory.Unbind("e"));
    EXPECT_FALSE(m_factory.HasEmitter("e"));
    EXPECT_EQ(GetSmokeEmitter(slot)->finished, 1);
    ASSERT_TRUE(m_factory.CreateEmitter("e", "emitters/small.emt")); // the name is free again
    // The detached emitter still holds its slot, so the new one has to get another.
    EXPECT_NE(m_factory.Find("e")->slot, slot);
    EXPECT_EQ(m_factory.DetachedCount(), 1u);
    // The timer is tested before it grows. Step 11 finds exactly 10 and lets the emitter wait, and
    // step 12 finds 11 and deletes it.
    for (int i = 0; i < 11; ++i)
        m_factory.update(1.0f);
    EXPECT_EQ(m_factory.DetachedCount(), 1u);
    m_factory.update(1.0f);
    EXPECT_EQ(m_factory.DetachedCount(), 0u);
    EXPECT_EQ(GetSmokeEmitter(slot)->freeSlot, 1);
    // Deleting the detached emitter must not touch the newer one that took over its name.
    EXPECT_TRUE(m_factory.HasEmitter("e"));
}

namespace {

// The fixed payload of one saved emitter after its file name: 3 ints, a byte, 11 floats, 2 bytes, 12 floats.
constexpr size_t kSavedEmitterBytes = 3 * 4 + 1 + 11 * 4 + 2 + 12 * 4;

} // namespace

TEST_F(NamedEmittersTest, TheSavedPartRoundTripsEveryField)
{
    ASSERT_TRUE(m_factory.CreateEmitter("a", "emitters/small.emt"));
    ASSERT_TRUE(m_factory.CreateEmitter("b", "emitters/small.emt"));
    ASSERT_TRUE(m_factory.CreateEmitter("c", "emitters/small.emt"));
    m_factory.BindToObject("a", 1, 1, true);
    m_factory.SetRelPos("a", gfx::Vector3(1, 2, 3));
    m_factory.SetDir("a", gfx::Vector3(0, 0, 1));
    m_factory.SetOnlyPosUpdate("a", true);
    m_factory.SetAutoUnbindTime("a", 9.0f);
    m_factory.SetStartAlpha("b", 12.0f);
    m_factory.SetGlobalPos("b", gfx::Vector3(-5, 6, -7));
    m_factory.SetAutoUnbindTime("c", 0.5f);
    m_factory.Activate("c", true);
    // One step of 0.75 s passes the limit of 0.5 s. The timer starts at 0 in that step and the
    // next one brings it to 0.25, so a partly run timer is saved.
    m_factory.update(0.75f); // c detaches itself
    m_factory.update(0.25f);
    std::stringstream saved;
    ASSERT_TRUE(m_factory.Save(saved));
    // An emitter that detached itself keeps its name, so "c" is still saved, and as the last of
    // the three. The checks on the tail of the data rely on that order.
    const std::string bytes = saved.str();
    // The last emitter's values follow its file name, unpadded, and end the part.
    const size_t name = bytes.rfind("emitters/small.emt");
    ASSERT_NE(name, std::string::npos);
    const size_t payload = name + std::strlen("emitters/small.emt");
    // The fixed part adds up to 12 + 1 + 44 + 2 + 48 = 107 bytes; padding between the fields would
    // make it longer.
    EXPECT_EQ(bytes.size() - payload, kSavedEmitterBytes);
    int32_t slot = 0;
    float elapsed = 0.0f;
    // The values are unpadded and may lie at any address, so they are copied out and not read
    // through a cast pointer.
    std::memcpy(&slot, bytes.data() + payload, 4);
    std::memcpy(&elapsed, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(slot, m_factory.Find("c")->slot);
    EXPECT_EQ(elapsed, m_factory.Find("c")->elapsed);

    ParticleEmittersFactory loaded;
    std::stringstream in(bytes);
    ASSERT_TRUE(loaded.Load(in));
    for (const char* key : { "a", "b", "c" }) {
        SCOPED_TRACE(key);
        const ParticleEmitter* x = m_factory.Find(key);
        const ParticleEmitter* y = loaded.Find(key);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(y->emitterFile, x->emitterFile);
        // The slot number is not compared with the saved one, since m_factory still holds its
        // slots and the loaded emitters take their own.
        EXPECT_NE(y->slot, -1); // loaded again from its file
        EXPECT_EQ(y->attachKind, x->attachKind);
        EXPECT_EQ(y->attachIndex, x->attachIndex);
        EXPECT_EQ(y->active, x->active);
        // Comparing the bytes demands the exact saved bits in all three components, with no float
        // tolerance.
        EXPECT_EQ(std::memcmp(&y->relPos, &x->relPos, sizeof x->relPos), 0);
        EXPECT_EQ(std::memcmp(&y->relDir, &x->relDir, sizeof x->relDir), 0);
        EXPECT_EQ(y->particleSize, x->particleSize);
        EXPECT_EQ(std::memcmp(&y->volumeSize, &x->volumeSize, sizeof x->volumeSize), 0);
        EXPECT_EQ(y->particleLifeTime, x->particleLifeTime);
        EXPECT_EQ(y->onlyPosUpdate, x->onlyPosUpdate);
        EXPECT_EQ(y->removalPending, x->removalPending);
        EXPECT_EQ(y->removalTimer, x->removalTimer);
        EXPECT_EQ(y->startAlpha, x->startAlpha);
        EXPECT_EQ(y->endAlpha, x->endAlpha);
        EXPECT_EQ(std::memcmp(&y->globalPos, &x->globalPos, sizeof x->globalPos), 0);
        EXPECT_EQ(std::memcmp(&y->initialVelocity, &x->initialVelocity, sizeof x->initialVelocity), 0);
        EXPECT_EQ(y->autoUnbindTime, x->autoUnbindTime);
        EXPECT_EQ(y->elapsed, x->elapsed);
    }
    EXPECT_EQ(loaded.Find("c")->removalPending, 1);
    EXPECT_FLOAT_EQ(loaded.Find("c")->removalTimer, 0.25f);
    EXPECT_EQ(GetSmokeEmitter(loaded.Find("c")->slot)->finished, 1); // a detached emitter stays stopped
}

TEST_F(NamedEmittersTest, AnEmitterWhoseFileIsGoneKeepsItsValuesWithoutASlot)
{
    WriteEmitter("emitters/gone.emt", SmallEmitter());
    ASSERT_TRUE(m_factory.CreateEmitter("g", "emitters/gone.emt"));
    m_factory.SetSize("g", 4.0f);
    std::stringstream saved;
    ASSERT_TRUE(m_factory.Save(saved));
    std::filesystem::remove(m_data / "emitters/gone.emt");
    // The file was removed behind the path index, which has to be rebuilt before the load looks
    // the file up.
    os::RefreshPathIndex();
    ParticleEmittersFactory loaded;
    // One emitter file that cannot be loaded does not fail the whole load.
    ASSERT_TRUE(loaded.Load(saved));
    ASSERT_TRUE(loaded.HasEmitter("g"));
    EXPECT_EQ(loaded.Find("g")->slot, -1);
    // The 4 comes from the saved values; the emitter file had 5.
    EXPECT_FLOAT_EQ(loaded.GetSize("g"), 4.0f);
    EXPECT_NE(m_log.Text().find("don't create emitter [emitters/gone.emt]"), std::string::npos);
    loaded.Activate("g", true);
    loaded.update(0.1f); // nothing to write, nothing breaks
    // Time runs on for an active emitter even when it has no slot to write to.
    EXPECT_FLOAT_EQ(loaded.Find("g")->elapsed, 0.1f);
}

TEST_F(NamedEmittersTest, ADamagedSavedPartIsRefusedAndLeavesNothing)
{
    ASSERT_TRUE(m_factory.CreateEmitter("a", "emitters/small.emt"));
    ASSERT_TRUE(m_factory.CreateEmitter("b", "emitters/small.emt"));
    std::stringstream saved;
    ASSERT_TRUE(m_factory.Save(saved));
    const std::string bytes = saved.str();
    std::vector<std::string> damaged;
    // The cuts leave nothing, 10 bytes, half, and all but the last byte. The last case only
    // shortens the final float, and even that must be refused.
    for (size_t cut : { size_t(0), size_t(10), bytes.size() / 2, bytes.size() - 1 })
        damaged.push_back(bytes.substr(0, cut));
    // The first file name's length made huge.
    std::string huge = bytes;
    const size_t name = huge.find("emitters/small.emt");
    // Keeps the index name - 2 inside the data, with room for the length in front of the text.
    ASSERT_GE(name, 8u);
    // The length stands just before the text, so this byte is one of its high ones, and the length
    // now reaches far beyond the data.
    huge[name - 2] = char(0x7F);
    damaged.push_back(huge);
    std::string header = bytes;
    header[5] = 'X'; // inside the archive's signature
    damaged.push_back(header);
    for (const std::string& d : damaged) {
        SCOPED_TRACE(d.size());
        ParticleEmittersFactory loaded;
        // An emitter from before the load shows whether a failed load leaves old content behind.
        ASSERT_TRUE(loaded.CreateEmitter("old", "emitters/small.emt"));
        std::stringstream in(d);
        EXPECT_FALSE(loaded.Load(in));
        EXPECT_FALSE(loaded.HasEmitter("old")); // cleared before the read
        // With only the last byte missing, "a" can be read in full before "b" fails, so emitters
        // already read have to be dropped too.
        EXPECT_FALSE(loaded.HasEmitter("a"));
    }
    EXPECT_NE(m_log.Text().find("named emitters: damaged saved state"), std::string::npos);
}
