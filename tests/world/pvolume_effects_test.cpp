#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/input/input.h"
#include "render/mesh.h"
#include "sound/music.h"
#include "test_support.h"
#include "world/culling.h"
#include "world/hero_volumes.h"
#include "world/legacy_collision.h"
#include "world/level_description.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/pvolume_effects.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"
#include "world/triggers.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

using gfx::Vector3;

// A volume record as the scene file stores it (angles in degrees), with room for the per-type fields.
struct VolumeRecord {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPVolumeRecordSize, 0);

    VolumeRecord(int32_t type, Vector3 centre, Vector3 half)
    {
        bytes[1] = 1;
        Put(4, centre);
        Put(16, half);
        Put(40, type);
        Put(pvoff::kUseTriggers, int32_t(-1));
        Put(pvoff::kUseTriggers + 4, int32_t(-1));
    }
    template <typename T> VolumeRecord& Put(size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
};

// The main hero (person 0) and a second person (1), a private log and data folder, and the globals the volumes
// read and write put back afterwards.
class PVolumeEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        m_log = std::make_unique<LogMgr>(m_data / "log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        // The person tables start empty: meshes that earlier level loads left are freed, not dropped.
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        for (int n = 0; n < 2; ++n) {
            Person* p = AllocPerson(n);
            p->inUse = p->enabled = p->draw = 1;
            p->health = 100.0f;
        }
        PersonCount = 2;
        MainHeroIndex = 0;
        m_saved = { GameTime, AnimFrameUnits, FogEnabled, FogDef, RendererMode, FogStart, FogEnd, LevelLoader.fogColour,
            LevelLoader.fogSecondColour, MotionBlurSwitch, BlurStrength };
        GameTime = 0.0f;
        AnimFrameUnits = 1.0f;
        HeroImpulse = vector3();
        HeroBreath = 100.0f;
    }
    void TearDown() override
    {
        // A last pass out of every volume puts back what the water changed.
        PVolumes.clear();
        UpdateUnderwater(MainHeroIndex);
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        ReleasePersons();
        ResetPersonTables();
        MainHeroIndex = -1;
        Triggers.clear();
        NakModels = nullptr;
        NakModelCount = 0;
        UsableVolumeIndex = -1;
        HeroImpulse = vector3();
        HeroSpeedMultiplier = 1.0f;
        GameTime = m_saved.gameTime;
        AnimFrameUnits = m_saved.animUnits;
        FogEnabled = m_saved.fog;
        FogDef = m_saved.shaderFog;
        RendererMode = m_saved.renderer;
        FogStart = m_saved.fogStart;
        FogEnd = m_saved.fogEnd;
        LevelLoader.fogColour = m_saved.fogColour;
        LevelLoader.fogSecondColour = m_saved.rawFogColour;
        MotionBlurSwitch = m_saved.blur;
        BlurStrength = m_saved.blurStrength;
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        DestroyFileSystem();
        m_cwd.reset();
    }

    static void AddVolume(const VolumeRecord& r)
    {
        PVolumes.push_back(PVolumeFromRecord(r.bytes.data(), uint32_t(r.bytes.size())));
        BuildPVolumes();
    }
    static void PlaceHero(float x, float y, float z) { Models[0]->position = HeroPosition = vector3(x, y, z); }
    static void PlaceEye(float x, float y, float z)
    {
        CameraPosition[0] = x;
        CameraPosition[1] = y;
        CameraPosition[2] = z;
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    struct {
        float gameTime, animUnits;
        uint8_t fog, shaderFog, renderer;
        float fogStart, fogEnd;
        uint32_t fogColour, rawFogColour;
        uint8_t blur;
        int32_t blurStrength;
    } m_saved {};
};

// A ladder from y 0 to 200: the person's point (10 above the feet) counts strictly between the faces.
TEST_F(PVolumeEffectsTest, LadderHoldsAPersonStrictlyBetweenItsFaces)
{
    AddVolume(VolumeRecord(kLadderVolume, { 0, 100, 0 }, { 50, 100, 50 }));
    AddVolume(VolumeRecord(kWaterVolume, { 500, 100, 0 }, { 50, 100, 50 }));
    struct Case {
        int person;
        vector3 feet;
        bool onLadder;
    } cases[] = {
        { 0, { 0, -10, 0 }, false }, // the point on the bottom face
        { 0, { 0, -9.9f, 0 }, true }, // just above it: the climb starts
        { 0, { 0, 189.9f, 0 }, true }, // just below the top face
        { 0, { 0, 190, 0 }, false }, // at the top: off the ladder
        { 0, { 49.9f, 100, 0 }, true }, { 0, { 50, 100, 0 }, false },
        { 1, { 0, 100, -49.9f }, true }, // any person climbs
        { 0, { 500, 100, 0 }, false }, // water is not a ladder
        { 7, { 0, 100, 0 }, false }, // no such person
    };
    for (const Case& c : cases) {
        if (Person* p = GetPerson(c.person))
            p->position = c.feet;
        EXPECT_EQ(IsPersonOnLadder(c.person, vector3()), c.onLadder) << c.person << " at y " << c.feet.y;
    }
    PlaceHero(0, 100, 0);
    PVolumes[0].enabled = 0;
    EXPECT_FALSE(IsPersonOnLadder(0, vector3()));
    PVolumes[0].enabled = 1;
    PVolumes[0].removed = 1;
    EXPECT_FALSE(IsPersonOnLadder(0, vector3()));
}

// Walking in, ducking under, coming up and walking out: the water answers while the body is in it, and its fog
// and blur replace the level's only while the eye is under the surface.
TEST_F(PVolumeEffectsTest, WaterEntryAndExitSwapTheFogWhileTheEyeIsUnder)
{
    // Water from y -200 up to the surface at 0, with a blue-green fog.
    AddVolume(VolumeRecord(kWaterVolume, { 0, -100, 0 }, { 500, 100, 500 })
                  .Put(pvoff::kFogOn, uint8_t(1))
                  .Put(pvoff::kFogColour, uint32_t(0x00204080))
                  .Put(pvoff::kFogStart, 10.0f)
                  .Put(pvoff::kFogEnd, 300.0f));
    struct Step {
        const char* name;
        float feetY, eyeY;
        bool inWater, underwater;
    } steps[] = {
        { "dry", 50, 210, false, false },
        { "wading, head above", -100, 60, true, false },
        { "eye under the surface", -100, -1, true, true },
        { "still under", -150, -50, true, true },
        { "eye at the surface", -100, 0, true, false },
        { "out", 0, 160, false, false },
    };
    // The legacy renderer draws fog while "fog" is set, the shader renderer while "fog_def" is.
    for (uint8_t renderer : { 0, 1 }) {
        RendererMode = renderer;
        uint8_t& fogSwitch = renderer ? FogDef : FogEnabled;
        const uint8_t& otherSwitch = renderer ? FogEnabled : FogDef;
        FogEnabled = FogDef = 0;
        FogStart = 1000.0f;
        FogEnd = 5000.0f;
        LevelLoader.fogColour = LevelLoader.fogSecondColour = 0x123456;
        MotionBlurSwitch = 0;
        BlurStrength = 7;
        for (const Step& s : steps) {
            PlaceHero(0, s.feetY, 0);
            PlaceEye(0, s.eyeY, 0);
            const uint8_t underwater = UpdateUnderwater();
            EXPECT_EQ(HeroInWater, s.inWater ? 1 : 0) << s.name;
            EXPECT_EQ(underwater, s.underwater ? 1 : 0) << s.name;
            if (s.underwater) {
                EXPECT_EQ(fogSwitch, 1) << s.name;
                EXPECT_EQ(FogStart, 10.0f) << s.name;
                EXPECT_EQ(FogEnd, 300.0f) << s.name;
                EXPECT_EQ(LevelLoader.fogSecondColour, 0x204080u) << s.name;
                EXPECT_EQ(LevelLoader.fogColour, 0x3F5A7Fu) << s.name; // 255 x sqrt(c / 255 x 0.5) per channel
                EXPECT_EQ(MotionBlurSwitch, 1) << s.name;
                EXPECT_EQ(BlurStrength, 224) << s.name;
            } else {
                EXPECT_EQ(fogSwitch, 0) << s.name;
                EXPECT_EQ(FogStart, 1000.0f) << s.name;
                EXPECT_EQ(FogEnd, 5000.0f) << s.name;
                EXPECT_EQ(LevelLoader.fogColour, 0x123456u) << s.name;
                EXPECT_EQ(LevelLoader.fogSecondColour, 0x123456u) << s.name;
                EXPECT_EQ(MotionBlurSwitch, 0) << s.name;
                EXPECT_EQ(BlurStrength, 7) << s.name;
            }
            EXPECT_EQ(otherSwitch, 0) << s.name;
        }
    }
    // A volume excluded from the hero tests is no water to him.
    PVolumes[0].record[pvoff::kHeroTestExcluded] = 1;
    PlaceHero(0, -100, 0);
    EXPECT_FALSE(UpdateUnderwater(0));
}

// Under water the breath falls by 10 at one-second ticks of game time, then the hero takes 10 every 2 seconds;
// the same at every frame rate, within a frame per tick.
TEST_F(PVolumeEffectsTest, BreathRunsOutAndTheHeroDrownsAtEveryFrameRate)
{
    AddVolume(VolumeRecord(kWaterVolume, { 0, -100, 0 }, { 500, 100, 500 }));
    CEntityManager entities(PersonCount);
    entities.Attach(Models);
    ASSERT_NE(entities.GetPlayer(), nullptr);
    game.m_pEM = &entities;
    PlaceHero(0, -150, 0);
    PlaceEye(0, -10, 0);
    for (float fps : { 20.0f, 30.0f, 60.0f }) {
        const float frame = 1.0f / fps;
        HeroBreath = 100.0f;
        GetEventQueue()->Clear();
        float breathGone = -1.0f;
        std::vector<float> drownings;
        for (int f = 0; f <= int(16.0f * fps); ++f) {
            GameTime = float(f) * frame;
            const float before = HeroBreath;
            ASSERT_TRUE(UpdateUnderwater(0));
            EXPECT_TRUE(HeroBreath == before || HeroBreath == before - 10.0f) << fps << " fps, " << GameTime;
            if (HeroBreath == 0.0f && breathGone < 0.0f)
                breathGone = GameTime;
            if (GetEventQueue()->Size() != 0) {
                ASSERT_EQ(GetEventQueue()->Size(), 1u);
                auto* damage = static_cast<CDamageEvent*>(GetEventQueue()->Events()[0]);
                EXPECT_EQ(damage->type, kDamageEvent);
                EXPECT_EQ(damage->target, entities.GetPlayer());
                EXPECT_EQ(damage->data.amount, 10.0f);
                EXPECT_EQ(damage->data.amount2, 0.0f);
                EXPECT_EQ(damage->data.damageKind, 5);
                drownings.push_back(GameTime);
                GetEventQueue()->Clear();
            }
            if (GameTime < 0.999f) {
                EXPECT_EQ(HeroBreath, 100.0f) << fps << " fps: the first tick comes after a second";
            }
        }
        const float slack = 12.0f * frame + 1e-3f; // a tick may start up to a frame late
        EXPECT_GE(breathGone, 10.0f - 1e-3f) << fps;
        EXPECT_LE(breathGone, 10.0f + slack) << fps;
        ASSERT_GE(drownings.size(), 2u) << fps;
        EXPECT_NEAR(drownings[0], breathGone + 1.0f, slack) << fps; // 2 s after the last breath step
        for (size_t i = 1; i < drownings.size(); ++i)
            EXPECT_NEAR(drownings[i] - drownings[i - 1], 2.0f, frame + 1e-3f) << fps;
    }

    // Head above the surface: the breath holds; under again it goes on from there; out of the water it is 100
    // at once. (The clock stood still since the last step, so the first step under water comes at once.)
    GameTime = 100.0f;
    HeroBreath = 100.0f;
    UpdateUnderwater(0);
    EXPECT_EQ(HeroBreath, 90.0f);
    GameTime = 101.0f;
    UpdateUnderwater(0);
    EXPECT_EQ(HeroBreath, 80.0f);
    PlaceEye(0, 50, 0);
    for (float t : { 102.0f, 103.0f, 104.0f }) {
        GameTime = t;
        EXPECT_TRUE(UpdateUnderwater(0));
        EXPECT_EQ(HeroBreath, 80.0f) << t;
    }
    PlaceEye(0, -10, 0);
    GameTime = 105.0f;
    UpdateUnderwater(0);
    EXPECT_EQ(HeroBreath, 70.0f);
    PlaceHero(0, 50, 0);
    EXPECT_FALSE(UpdateUnderwater(0));
    EXPECT_EQ(HeroBreath, 100.0f);
}

// Each kind of damage volume deals at one-second ticks of its own clock, never on entry; the slowing kind sets
// the hero's speed at its ticks; contact damage needs a toucher.
TEST_F(PVolumeEffectsTest, DamageVolumesDealAtTheTicksOfTheirOwnClocks)
{
    AddVolume(VolumeRecord(kDamageZoneVolume, { 0, 100, 0 }, { 100, 100, 100 }).Put(pvoff::kDamage, uint32_t(5)));
    AddVolume(VolumeRecord(kSlowingDamageVolume, { 1000, 100, 0 }, { 100, 100, 100 }).Put(pvoff::kDamage, 7u));
    AddVolume(VolumeRecord(kSolidDamageVolume, { 2000, 100, 0 }, { 100, 100, 100 }).Put(pvoff::kDamage, 9u));
    // The zones test the hero's own position, without the 10 units the other volumes add.
    struct Step {
        float time, x, y;
        bool zone, slowing;
        float speed;
    } steps[] = {
        { 0.0f, 0, 50, false, false, 1.0f }, // entering: the clocks start, no damage yet
        { 0.5f, 0, 50, false, false, 1.0f },
        { 1.0f, 0, 50, true, false, 1.0f },
        { 1.9f, 0, 50, false, false, 1.0f },
        { 2.0f, 0, 50, true, false, 1.0f },
        { 2.5f, 1000, 50, false, false, 1.0f }, // into the slowing volume between two ticks
        { 3.0f, 1000, 50, false, true, 0.33f },
        { 3.5f, 0, 50, false, false, 0.33f }, // out again: the speed stays until the next tick
        { 4.0f, 0, 50, true, false, 1.0f },
        { 5.0f, 0, 200, false, false, 1.0f }, // on the zone's top face: outside
        { 6.0f, 0, 199.9f, true, false, 1.0f },
    };
    for (const Step& s : steps) {
        GameTime = s.time;
        PlaceHero(s.x, s.y, 0);
        EXPECT_EQ(ApplyDamageZoneVolumes(0), s.zone) << s.time;
        EXPECT_EQ(ApplyType15DamageVolumes(0), s.slowing) << s.time;
        EXPECT_EQ(HeroSpeedMultiplier, s.speed) << s.time;
    }
    struct Touch {
        float time;
        int volume, toucher;
        bool dealt;
    } touches[] = { { 0.0f, 2, 0, false }, { 1.0f, 2, -1, false }, { 1.0f, 2, 0, true }, { 1.5f, 2, 0, false },
        { 2.0f, 2, 1, true }, { 9.0f, 3, 0, false } };
    for (const Touch& t : touches) {
        GameTime = t.time;
        EXPECT_EQ(ApplyContactDamageVolume(t.volume, t.toucher), t.dealt) << t.time << " " << t.toucher;
    }
    // A clock left ahead of the game time (a new game) starts again from now.
    GameTime = 0.0f;
    PlaceHero(0, 50, 0);
    EXPECT_FALSE(ApplyDamageZoneVolumes(0));
    GameTime = 1.0f;
    EXPECT_TRUE(ApplyDamageZoneVolumes(0));
}

// A gravity volume pushes the hero's impulse and a person's push by its velocity x 0.01 per frame unit, and a
// dead body gets a death impulse; at two frame rates.
TEST_F(PVolumeEffectsTest, GravityVolumesPushPersonsByTheFrameFactor)
{
    AddVolume(
        VolumeRecord(kGravityVolume, { 0, 100, 0 }, { 100, 100, 100 }).Put(pvoff::kPushVelocity, Vector3(0, 300, 40)));
    for (float units : { 1.0f, 2.0f }) {
        AnimFrameUnits = units;
        HeroImpulse = vector3();
        for (int n = 0; n < 2; ++n) {
            Models[n]->gravityPush = vector3();
            Models[n]->position = vector3(0, 50, 0);
        }
        EXPECT_TRUE(ApplyGravityVolumes(0));
        EXPECT_TRUE(ApplyGravityVolumes(1));
        EXPECT_TRUE(ApplyGravityVolumes(1));
        EXPECT_NEAR(HeroImpulse.y, 3.0f * units, 1e-5f);
        EXPECT_NEAR(HeroImpulse.z, 0.4f * units, 1e-5f);
        EXPECT_NEAR(Models[1]->gravityPush.y, 6.0f * units, 1e-5f) << "two frames add up";
        EXPECT_NEAR(Models[1]->gravityPushNow.y, 3.0f * units, 1e-5f);
        EXPECT_EQ(Models[1]->inGravity, 1);
        EXPECT_NEAR(HeroImpulse.y, 3.0f * units, 1e-5f) << "only the hero's own push reaches his impulse";
        // A dead body in the volume is thrown instead.
        Models[1]->isDead = 1;
        EXPECT_TRUE(ApplyGravityVolumes(1));
        EXPECT_EQ(Models[1]->deathImpulse.on, 1);
        EXPECT_NEAR(
            Models[1]->deathImpulse.strength, std::sqrt(300.0f * 300.0f + 40.0f * 40.0f) * units * 20.0f, 0.01f);
        EXPECT_NEAR(Models[1]->gravityPush.y, 6.0f * units, 1e-5f);
        Models[1]->isDead = 0;
        // Out of the volume the flag drops.
        Models[1]->position = vector3(0, 250, 0);
        EXPECT_FALSE(ApplyGravityVolumes(1));
        EXPECT_EQ(Models[1]->inGravity, 0);
    }
    PVolumes[0].enabled = 0;
    EXPECT_FALSE(ApplyGravityVolumes(0));
}

// A knock volume knocks every shown Nak model it overlaps in one frame and is spent; a directional one knocks
// along its own direction from each model's centre.
TEST_F(PVolumeEffectsTest, KnockVolumesKnockEveryOverlappedModelOnce)
{
    std::vector<NakModel> models(5);
    auto model = [&models](int k, Vector3 centre, bool shown) {
        NakModel& m = models[size_t(k)];
        m.active() = 1;
        m.loaded() = 1;
        m.drawFlag() = shown ? 1 : 0;
        m.setBoxCentre(centre);
        m.setHalfExtent(Vector3(25, 25, 25));
    };
    model(0, { 0, 0, 0 }, true);
    model(1, { 124, 0, 0 }, true); // 100 + 25 reaches 125: just overlapping
    model(2, { 0, 0, -125 }, true); // touching counts
    model(3, { 126, 0, 0 }, true); // just beyond
    model(4, { 0, 0, 0 }, false); // hidden
    NakModels = models.data();
    NakModelCount = int(models.size());
    AddVolume(VolumeRecord(kKnockVolume, { 0, 0, 0 }, { 100, 100, 100 }).Put(pvoff::kKnockPower, 40.0f));
    GameTime = 3.0f;
    UpdatePVolumes();
    for (int k = 0; k < 5; ++k) {
        const bool knocked = k < 3;
        EXPECT_EQ(models[size_t(k)].bytes[nakoff::kKnocked], knocked ? 1 : 0) << k;
        if (!knocked)
            continue;
        EXPECT_EQ(models[size_t(k)].get<float>(nakoff::kKnockPower), 40.0f) << k;
        EXPECT_EQ(models[size_t(k)].get<float>(nakoff::kKnockTime), 3.0f) << k;
        const Vector3 origin = models[size_t(k)].vec3(nakoff::kKnockOrigin);
        EXPECT_LE(std::fabs(origin.x), 25.0f) << k;
        EXPECT_LE(std::fabs(origin.z), 25.0f) << k;
    }
    EXPECT_NEAR(models[1].knockDirection().x, 1.0f, 1e-5f);
    EXPECT_NEAR(models[2].knockDirection().z, -1.0f, 1e-5f);
    EXPECT_EQ(PVolumes[0].enabled, 0);
    models[3].setBoxCentre(Vector3(0, 0, 0));
    UpdatePVolumes();
    EXPECT_EQ(models[3].bytes[nakoff::kKnocked], 0) << "a spent volume knocks nothing more";

    AddVolume(VolumeRecord(kDirectionalKnockVolume, { 0, 0, 0 }, { 100, 100, 100 })
                  .Put(pvoff::kKnockDirection, Vector3(0, 0, 5)));
    UpdatePVolumes();
    EXPECT_EQ(models[3].bytes[nakoff::kKnocked], 1);
    EXPECT_NEAR(models[3].knockDirection().z, 1.0f, 1e-5f);
    EXPECT_TRUE(models[3].vec3(nakoff::kKnockOrigin) == Vector3(0, 0, 0));
    EXPECT_EQ(PVolumes[1].enabled, 0);
    // A knock volume with nothing to knock stays armed.
    AddVolume(VolumeRecord(kKnockVolume, { 5000, 0, 0 }, { 10, 10, 10 }));
    UpdatePVolumes();
    EXPECT_EQ(PVolumes[2].enabled, 1);
}

// The hero aims at the use volume his view segment (100 units) meets, the last one in index order; each press of
// the use key spends one activation of its trigger; a volume that asks for a tool he lacks does nothing.
TEST_F(PVolumeEffectsTest, UseKeyOnTheAimedVolumeActivatesItsTrigger)
{
    constexpr uint8_t kUseKey = 0x12;
    ResetActionInputForTests();
    ActionKeyTable[8] = kUseKey;
    auto backend = std::make_unique<input::SnapshotBackend>();
    input::SnapshotBackend* keys = backend.get();
    input::SetBackend(std::move(backend));
    ASSERT_EQ(InitDirectInput(), 0);
    auto frame = [keys](bool useHeld) {
        keys->ClearKeys();
        keys->SetKey(kUseKey, useHeld);
        PollInputDevices();
        UpdateActionInput();
        FindAimedUseVolume();
        UpdateAimInteraction();
    };
    // The eye at the origin looking along +z; the view frustum of that camera.
    PlaceEye(0, 0, 0);
    CameraViewDirection[0] = CameraViewDirection[1] = 0.0f;
    CameraViewDirection[2] = 1.0f;
    gfx::Matrix view, projection, viewProjection;
    const Vector3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    gfx::MatrixLookAtLH(&view, &eye, &at, &up);
    gfx::MatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 10000.0f);
    gfx::MatrixMultiply(&viewProjection, &view, &projection);
    ViewCullFrustum.SetFromMatrix(&viewProjection.m[0][0]);
    std::vector<uint8_t> trigger(kTriggerRecordSize, 0);
    const int32_t activations = 3;
    std::memcpy(trigger.data() + 440, &activations, 4);
    Triggers = { TriggerFromRecord(trigger.data(), kTriggerRecordSize) };

    AddVolume(VolumeRecord(kToolUseVolume, { 0, 0, 60 }, { 20, 20, 20 }).Put(pvoff::kUseTriggers, int32_t(0)));
    AddVolume(VolumeRecord(kToolUseVolume, { 0, 0, 90 }, { 20, 20, 20 }).Put(pvoff::kUseTriggers + 4, int32_t(0)));
    AddVolume(VolumeRecord(kToolUseVolume, { 0, 0, 150 }, { 20, 20, 20 })); // beyond the 100 units
    frame(false);
    EXPECT_EQ(UsableVolumeIndex, 1) << "the later of two volumes on the segment";
    auto count = [] { return Triggers[0].record[440] | Triggers[0].record[441] << 8; };
    // Held over several frames, a key press counts once; four presses spend three activations.
    const int expected[] = { 2, 1, 0, 0 };
    for (int press : expected) {
        frame(true);
        frame(true);
        frame(false);
        EXPECT_EQ(count(), press);
        EXPECT_EQ(Triggers[0].record[2], 1) << "the trigger runs";
    }
    // Looking away: nothing is aimed at and the key spends nothing.
    CameraViewDirection[2] = -1.0f;
    frame(false);
    EXPECT_EQ(UsableVolumeIndex, -1);
    // A volume that asks for a tool the hero lacks: aimed at, but its trigger is not touched.
    CameraViewDirection[2] = 1.0f;
    std::memcpy(Triggers[0].record + 440, &activations, 4);
    PVolumes[1].enabled = 0;
    std::memcpy(PVolumes[0].record + pvoff::kUseTools + 8, &activations, 4); // tool id 3
    frame(false);
    EXPECT_EQ(UsableVolumeIndex, 0);
    frame(true);
    EXPECT_EQ(count(), 3);
    // A volume outside the view frustum is not aimed at.
    std::memset(PVolumes[0].record + pvoff::kUseTools, 0, 32);
    ViewCullFrustum.planes[4][3] = -1e9f; // the far plane pulled in front of the eye
    frame(false);
    EXPECT_EQ(UsableVolumeIndex, -1);
    ViewCullFrustum = CullFrustum();
    ReleaseDirectInput();
    input::SetBackend(nullptr);
    ResetActionInputForTests();
}

} // namespace
