// The weapons' world effects through their level set-up and frame updates: molotov fires burning down at
// several frame rates, shell casings in flight with their bounces and lifetime, beams traced and drawn, and debris
// tracers shown for their moment.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/emitter_drawing.h"
#include "effects/smoke_emitters.h"
#include "effects/weapon_trails.h"
#include "level_physics_fixture.h"
#include "persons/person.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "platform/gfx/recording.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "sound/sound.h"
#include "test_emitters.h"
#include "test_tools.h"
#include "weapons/beam_effects.h"
#include "weapons/debris_tracers.h"
#include "weapons/level_reset.h"
#include "weapons/molotov_fires.h"
#include "weapons/person_tools.h"
#include "weapons/person_weapon_events.h"
#include "weapons/scene_drawing.h"
#include "weapons/shell_casings.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// An ".emt" file: the record length, then the record; no texture, so it is neither simulated nor drawn.
std::vector<uint8_t> EmitterFile(float size, uint32_t lightRadius, uint32_t lightJitter)
{
    SmokeEmitter e {};
    e.texture = -1;
    e.size = size;
    e.lightRadius = lightRadius;
    e.lightRadiusJitter = lightJitter;
    e.initialSpeed = 2.0f;
    e.maxParticles = 4;
    Bytes b;
    b.put(int32_t(sizeof e));
    std::vector<uint8_t> raw(sizeof e);
    std::memcpy(raw.data(), &e, sizeof e);
    return b.raw(raw).data;
}

class WeaponEffectsTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        ClearSmokeEmitters();
        ClipVolumeFirstPlane = 1;
        MainHeroIndex = -1;
        m_now = 0.0;
        RestartFrameMeasurement(FrameTiming);
    }
    void TearDown() override
    {
        ClearMolotovFires();
        BeamEffects::clear();
        ClearDebrisTracers();
        InitShellCasings();
        ClearSmokeEmitters();
        InvalidateObjects();
        ReleaseBeamVertexObjects();
        ReleaseTestQuadIndexBuffers();
        LevelPhysicsFixture::TearDown();
    }
    // Frames presented at a steady rate until the frame timing has measured it: the frame factor is 30 / fps.
    void Settle(float fps)
    {
        RestartFrameMeasurement(FrameTiming);
        for (int i = 0; i < 20; ++i)
            Present(fps);
        ASSERT_FLOAT_EQ(FrameUnits, std::min(30.0f / fps, 2.0f));
    }
    // One presented frame: the game's clock and frame factor move on.
    void Present(float fps)
    {
        m_now += 1000.0 / fps;
        UpdateFrameTiming(FrameTiming, m_now, false, 1.0f, false);
    }
    void FloorWithPhysics()
    {
        ASSERT_TRUE(LoadMapFile(FloorMap()));
        MakePhysics().createLevelPhysics("test");
    }
    void DeviceObjects()
    {
        D3DDevice->GetRenderTarget(0, &BackBufferSurface);
        D3DDevice->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        CreateQuadIndexBuffers();
    }
    double m_now = 0.0;
};

// ---- molotov fires ----

// Every record owns its own pair of emitters; a fire is at full size and light in its first frame, half after
// 5 s, and goes out on the first frame at or after 10 s, at every frame rate.
TEST_F(WeaponEffectsTest, MolotovFireShrinksLinearlyAndGoesOutAfterTenSeconds)
{
    Write("emitters/molotov.emt", EmitterFile(40.0f, 300, 60));
    Write("emitters/molotov_smoke.emt", EmitterFile(80.0f, 0, 0));
    InitMolotovFires();
    for (int i = 1; i < kMolotovFirePoolSize; ++i) {
        ASSERT_NE(MolotovFires[i].fireEmitter, -1);
        EXPECT_NE(MolotovFires[i].fireEmitter, MolotovFires[i - 1].fireEmitter);
        EXPECT_NE(MolotovFires[i].smokeEmitter, MolotovFires[i - 1].smokeEmitter);
    }
    const float at[3] = { 100.0f, 0.0f, -50.0f };
    for (float fps : { 15.0f, 30.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        ClearMolotovFires();
        Settle(fps);
        AddMolotovFire(at, 200.0f);
        const MolotovFire& f = MolotovFires[0];
        ASSERT_EQ(f.active, 1);
        SmokeEmitter& fire = *GetSmokeEmitter(f.fireEmitter);
        SmokeEmitter& smoke = *GetSmokeEmitter(f.smokeEmitter);
        EXPECT_EQ(fire.position.x, 100.0f);
        EXPECT_EQ(smoke.position.z, -50.0f);
        EXPECT_EQ(fire.active, 1);
        EXPECT_EQ(fire.finished, 0);
        EXPECT_EQ(fire.kind, 0);
        const float start = GameTime;
        const float step = 1.0f / fps;
        bool checkedHalf = false;
        for (int frame = 0; frame < int(12.0f * fps); ++frame) {
            Present(fps);
            UpdateShoots();
            const float elapsed = GameTime - start;
            if (frame == 0) {
                EXPECT_NEAR(fire.size, 40.0f, 40.0f * step / 10.0f + 1e-3f);
                EXPECT_NEAR(float(fire.lightRadius), 300.0f, 300.0f * step / 10.0f + 1.0f);
            }
            if (!checkedHalf && elapsed >= 5.0f) {
                checkedHalf = true;
                EXPECT_NEAR(fire.size, 20.0f, 40.0f * step / 10.0f + 1e-3f);
                EXPECT_NEAR(float(fire.lightRadius), 150.0f, 300.0f * step / 10.0f + 1.0f);
                EXPECT_NEAR(float(fire.lightRadiusJitter), 30.0f, 60.0f * step / 10.0f + 1.0f);
                EXPECT_NEAR(smoke.size, 40.0f, 80.0f * step / 10.0f + 1e-3f);
            }
            if (elapsed < 10.0f) {
                ASSERT_EQ(f.active, 1) << "at " << elapsed;
                continue;
            }
            // Out: the emitters stop bursting and their particles live out.
            EXPECT_EQ(f.active, 0);
            EXPECT_EQ(fire.finished, 1);
            EXPECT_EQ(smoke.finished, 1);
            EXPECT_EQ(fire.active, 1);
            EXPECT_LT(elapsed, 10.0f + step + 1e-3f) << "went out late";
            break;
        }
        EXPECT_TRUE(checkedHalf);
        EXPECT_EQ(f.active, 0);
    }
}

// Sixteen fires burn at once; a seventeenth is dropped. A level load puts every fire out at once, particles and
// all; a missing smoke file leaves fires without smoke, a missing flame file leaves no fire at all.
TEST_F(WeaponEffectsTest, MolotovFirePoolLimitsAndLevelClear)
{
    Write("emitters/molotov.emt", EmitterFile(40.0f, 300, 60));
    InitMolotovFires();
    const float at[3] = { 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < kMolotovFirePoolSize + 1; ++i)
        AddMolotovFire(at, 200.0f);
    for (const MolotovFire& f : MolotovFires) {
        EXPECT_EQ(f.active, 1);
        EXPECT_EQ(f.smokeEmitter, -1);
    }
    ClearMolotovFires();
    for (const MolotovFire& f : MolotovFires) {
        EXPECT_EQ(f.active, 0);
        EXPECT_EQ(GetSmokeEmitter(f.fireEmitter)->active, 0);
    }

    ClearSmokeEmitters();
    std::filesystem::remove(m_data / "emitters/molotov.emt");
    os::RefreshPathIndex();
    InitMolotovFires();
    AddMolotovFire(at, 200.0f);
    for (const MolotovFire& f : MolotovFires) {
        EXPECT_EQ(f.fireEmitter, -1);
        EXPECT_EQ(f.active, 0);
    }
    UpdateMolotovFires(); // nothing to touch
}

// ---- shell casings ----

// A case spawned with speed 0 drops straight down under the 0.5 gravity factor: after n frames it has fallen
// 0.75 x f^2 x n(n+1)/2 at the frame factor f, at every frame rate.
TEST_F(WeaponEffectsTest, CasingFallsOnTheClosedForm)
{
    InitShellCasings();
    for (float fps : { 15.0f, 30.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        InitShellCasings();
        Settle(fps);
        SpawnShellCasing(vector3(10, 500, 20), vector3(10, 400, 20), 0.0f, 1, 7);
        const ShellCasing& c = ShellCasings[0];
        ASSERT_EQ(c.active, 1);
        EXPECT_EQ(c.bouncesLeft, 2) << "not the main hero's";
        const int frames = int(fps / 3.0f);
        for (int i = 0; i < frames; ++i) {
            Present(fps);
            UpdateShellCasings();
        }
        const float f = 30.0f / fps;
        EXPECT_FLOAT_EQ(c.position[0], 10.0f);
        EXPECT_FLOAT_EQ(c.position[2], 20.0f);
        EXPECT_NEAR(c.position[1], 500.0f - 0.75f * f * f * float(frames * (frames + 1)) / 2.0f, 1e-2f);
    }
}

// The main hero's cases bounce up to four times, other persons' up to twice; after the last bounce the case
// falls through the floor. It lives exactly five seconds, however it bounced, and the count follows it down.
TEST_F(WeaponEffectsTest, CasingBouncesThenFallsThroughAndExpires)
{
    FloorWithPhysics();
    MainHeroIndex = 3;
    struct Case {
        int person;
        int bounces;
    };
    for (const Case& k : { Case { 3, 4 }, Case { 5, 2 } }) {
        SCOPED_TRACE(k.person);
        InitShellCasings();
        Settle(30.0f);
        SpawnShellCasing(vector3(0, 60, 0), vector3(30, 120, 0), 8.0f, 0, k.person);
        const ShellCasing& c = ShellCasings[0];
        ASSERT_EQ(c.bouncesLeft, k.bounces);
        const float start = GameTime;
        int bounced = 0;
        float lowest = 1e9f;
        while (c.active) {
            const uint8_t before = c.bouncesLeft;
            Present(30.0f);
            UpdateShellCasings();
            bounced += before - c.bouncesLeft;
            if (c.bouncesLeft > 0)
                ASSERT_GE(c.position[1], -0.01f) << "a case with bounces left stays above the floor";
            lowest = std::min(lowest, c.position[1]);
            if (GameTime - start <= 5.0f)
                ASSERT_EQ(c.active, 1);
            ASSERT_LT(GameTime - start, 5.0f + 0.1f);
        }
        EXPECT_EQ(bounced, k.bounces);
        EXPECT_LT(lowest, -10.0f) << "out of bounces, it falls through";
        EXPECT_EQ(ShellCasingCount, 0);
    }
    MainHeroIndex = -1;
}

// A full pool drops the case; the count is one past the highest live slot.
TEST_F(WeaponEffectsTest, CasingPoolIsFullAt512)
{
    InitShellCasings();
    for (int i = 0; i < kShellCasingPoolSize; ++i)
        SpawnShellCasing(vector3(0, 100, float(i)), vector3(1, 100, float(i)), 1.0f, 1, -1);
    EXPECT_EQ(ShellCasingCount, kShellCasingPoolSize);
    const ShellCasing last = ShellCasings[kShellCasingPoolSize - 1];
    SpawnShellCasing(vector3(0, 0, 0), vector3(0, 1, 0), 1.0f, 2, -1);
    EXPECT_EQ(ShellCasingCount, kShellCasingPoolSize);
    EXPECT_EQ(std::memcmp(&last, &ShellCasings[kShellCasingPoolSize - 1], sizeof last), 0);
}

// Each live case of a type whose model loaded is drawn once per update; a type without a model is not.
TEST_F(WeaponEffectsTest, CasingsAreDrawnWithTheirTypesModel)
{
    LoadModel("models/predmet/0100_clip/0102_gilza_9mm.msh", CrateModel());
    InitShellCasings();
    ASSERT_NE(CasingMeshes[1], -1);
    EXPECT_EQ(CasingMeshes[0], -1);
    struct Case {
        int type;
        size_t drawsPerCase;
    };
    for (const Case& k : { Case { 1, 1 }, Case { 0, 0 } }) {
        SCOPED_TRACE(k.type);
        InitShellCasings();
        for (int i = 0; i < 3; ++i)
            SpawnShellCasing(vector3(0, 100, float(i)), vector3(1, 100, float(i)), 1.0f, k.type, -1);
        const uint32_t before = MeshVerticesDrawn;
        UpdateShellCasings();
        EXPECT_EQ(MeshVerticesDrawn - before, 3 * k.drawsPerCase * GetMesh(CasingMeshes[1])->vertexCount);
    }
}

// Five cases clinking in one frame share the four voices of their set: the fifth is silent, and the other set
// stays quiet.
TEST_F(WeaponEffectsTest, FiveClinksAtOnceLeaveTheFifthSilent)
{
    ScopedRecordingSound sound;
    for (const char* set : { "9mm", "195x76" })
        for (int i = 0; i < 4; ++i)
            Write(std::string("sounds/predmet/gilza_hit/") + set + "/sound_0" + char('0' + i) + ".wav",
                audio::EncodeWav(std::vector<int16_t>(2205, 3000), 1, 22050, 16));
    FloorWithPhysics();
    InitShellCasings();
    auto plays = [](int voice) {
        const SoundSample* s = GetSoundSample(voice);
        const auto* b = s ? dynamic_cast<const audio::RecordingBuffer*>(s->buffer.get()) : nullptr;
        return b ? b->playCalls : -1;
    };
    for (int i = 0; i < kCasingClinkVoices; ++i) {
        ASSERT_EQ(plays(CasingVoices9mm[i]), 0) << i;
        ASSERT_EQ(plays(CasingVoices195[i]), 0) << i;
    }
    Settle(30.0f);
    for (int i = 0; i < 5; ++i)
        SpawnShellCasing(vector3(float(i) * 20, 2, 0), vector3(float(i) * 20, -10, 0), 10.0f, 1, 5);
    Present(30.0f);
    UpdateShellCasings();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(ShellCasings[i].bouncesLeft, 1) << "case " << i << " bounced";
    for (int i = 0; i < kCasingClinkVoices; ++i) {
        EXPECT_EQ(plays(CasingVoices9mm[i]), 1) << i;
        EXPECT_EQ(plays(CasingVoices195[i]), 0) << i;
    }
    InitShellCasings();
}

// The main hero's cases, seen from his own eye and not zoomed, are drawn with the first-person weapon projection,
// and the scene's projection is back as it was afterwards; other persons' cases and a zoomed view keep the
// scene's projection.
TEST_F(WeaponEffectsTest, HerosCasingsUseTheWeaponProjection)
{
    LoadModel("models/predmet/0100_clip/0102_gilza_9mm.msh", CrateModel());
    InitShellCasings();
    const int hero = PersonCount++;
    AllocPerson(hero)->inUse = 1;
    MainHeroIndex = hero;
    gfx::Matrix scene;
    gfx::MatrixPerspectiveFovLH(&scene, 1.2f, 1.3f, 3.0f, 4000.0f);
    gfx::Recorder* rec = gfx::GetRecorder(D3DDevice);
    const std::string projection = "SetTransform " + std::to_string(int(gfx::TS_PROJECTION));
    struct Case {
        const char* name;
        int person;
        float zoom;
        size_t projections;
    };
    const float savedZoom = ZoomAmount;
    for (const Case& c : { Case { "the hero's", hero, 0.0f, 2 }, Case { "zoomed", hero, 10.0f, 0 },
             Case { "another person's", hero + 1, 0.0f, 0 } }) {
        SCOPED_TRACE(c.name);
        InitShellCasings();
        ZoomAmount = c.zoom;
        D3DDevice->SetTransform(gfx::TS_PROJECTION, scene.data());
        SpawnShellCasing(vector3(0, 100, 0), vector3(1, 100, 0), 1.0f, 1, c.person);
        rec->Clear();
        UpdateShellCasings();
        size_t set = 0;
        for (const std::string& line : rec->Lines())
            set += line == projection ? 1 : 0;
        EXPECT_EQ(set, c.projections);
        gfx::Matrix after;
        D3DDevice->GetTransform(gfx::TS_PROJECTION, after.data());
        EXPECT_EQ(std::memcmp(&after, &scene, sizeof scene), 0);
    }
    ZoomAmount = savedZoom;
    MainHeroIndex = -1;
}

// ---- beams ----

struct BeamScene : WeaponEffectsTest {
    void SetUp() override
    {
        WeaponEffectsTest::SetUp();
        Write("emitters/total/electro.emt", EmitterFile(2.0f, 0, 0));
        Write("emitters/total/electro_smok.emt", EmitterFile(3.0f, 0, 0));
        FloorWithPhysics();
        DeviceObjects();
        ResetBeamEffects();
        Settle(30.0f);
    }
    static std::vector<gfx::RecordedDraw> QuadDraws()
    {
        std::vector<gfx::RecordedDraw> out;
        for (const gfx::RecordedDraw& d : gfx::GetRecorder(D3DDevice)->Draws())
            if (d.call == "DrawIndexedPrimitive" && d.stride == 16)
                out.push_back(d);
        return out;
    }
};

// The first frame cuts the beam at what it meets and bursts both electric emitters at the hit point along its
// normal; a beam that meets nothing keeps its range and bursts nothing. The length is measured from the start.
TEST_F(BeamScene, TheFirstFrameCutsTheBeamAtTheFloor)
{
    ASSERT_NE(BeamEffects::electricEmitter, -1);
    struct Case {
        const char* name;
        vector3 start, direction;
        float range;
        uint8_t hit;
        float length;
    };
    const float diagonal = std::sqrt(0.5f);
    const Case cases[] = {
        { "straight down onto the floor", { 0, 800, 0 }, { 0, -1, 0 }, 5000.0f, 1, 800.0f },
        { "down at 45 degrees", { 0, 400, 0 }, { diagonal, -diagonal, 0 }, 5000.0f, 1, 400.0f / diagonal },
        { "short of the floor", { 0, 800, 0 }, { 0, -1, 0 }, 799.0f, 0, 799.0f },
        { "up into the open", { 0, 100, 0 }, { 0, 1, 0 }, 3000.0f, 0, 3000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeamEffects::clear();
        SmokeEmitter& sparks = *GetSmokeEmitter(BeamEffects::electricEmitter);
        sparks = SmokeEmitter {};
        sparks.texture = -1;
        sparks.initialSpeed = 2.0f;
        float* start = nullptr;
        BeamEffects::add(c.start, c.direction, c.range, 2.0f, 0xFF40FF80u, 10.0f, 0.0f, 1, 0, &start, 5.0f);
        ASSERT_EQ(start, BeamEffects::beams[0]->start);
        Present(30.0f);
        UpdateShoots();
        const BeamRecord& r = *BeamEffects::beams[0];
        EXPECT_EQ(r.state, 2);
        EXPECT_EQ(r.hit, c.hit);
        EXPECT_NEAR(r.length, c.length, 0.5f);
        if (c.hit) {
            EXPECT_NEAR(r.hitNormal[1], 1.0f, 1e-3f);
            EXPECT_EQ(sparks.finished, 1);
            EXPECT_NEAR(sparks.position.y, 0.0f, 0.5f);
            EXPECT_NEAR(sparks.velocity.y, 2.0f, 1e-3f);
        } else {
            EXPECT_EQ(sparks.active, 0) << "no burst";
        }
    }
}

// A beam fades from 1 to 0 over half a second; it is drawn a last time with colour 0 and its record then serves
// the next shot. Records are reused in order.
TEST_F(BeamScene, BeamsFadeOverHalfASecondAndRecordsAreReused)
{
    BeamEffects::add(vector3(0, 100, 0), vector3(1, 0, 0), 500.0f, 2.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    BeamEffects::add(vector3(0, 100, 5), vector3(1, 0, 0), 500.0f, 2.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    const float start = GameTime;
    bool checkedHalf = false;
    while (BeamEffects::beams[0]->state != 0) {
        Present(30.0f);
        UpdateShoots();
        const BeamRecord& r = *BeamEffects::beams[0];
        const float elapsed = GameTime - start;
        if (!checkedHalf && elapsed >= 0.25f) {
            checkedHalf = true;
            EXPECT_NEAR(r.fade, 0.5f, 1.0f / 30.0f / 0.5f + 1e-3f);
        }
        if (r.state == 0) {
            EXPECT_EQ(r.fade, 0.0f);
            EXPECT_GT(elapsed, 0.5f);
        }
        ASSERT_LT(elapsed, 0.6f);
    }
    EXPECT_TRUE(checkedHalf);
    EXPECT_EQ(BeamEffects::beams[1]->state, 0);
    BeamEffects::add(vector3(0, 100, 0), vector3(1, 0, 0), 500.0f, 2.0f, 0xFF0000FFu, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    ASSERT_EQ(BeamEffects::beams.size(), 2u);
    EXPECT_EQ(BeamEffects::beams[0]->state, 1);
    EXPECT_EQ(BeamEffects::beams[0]->blue, 1.0f);
}

// All beams of a frame go in one additive draw of two crossed quads each, 2 x half-width across; a beam fired
// straight down has quads of zero width. The muzzle gets a glow sprite in the beam's faded colour.
TEST_F(BeamScene, BeamsAreOneAdditiveDrawOfCrossedQuads)
{
    BillboardSprites.clear();
    BeamEffects::add(vector3(0, 100, 0), vector3(1, 0, 0), 500.0f, 3.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    BeamEffects::add(vector3(0, 800, 0), vector3(0, -1, 0), 500.0f, 3.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1, 0, nullptr, 0.0f);
    gfx::GetRecorder(D3DDevice)->Clear();
    Present(30.0f);
    UpdateShoots();
    const std::vector<gfx::RecordedDraw> draws = QuadDraws();
    ASSERT_EQ(draws.size(), 1u);
    const gfx::RecordedDraw& d = draws[0];
    EXPECT_EQ(d.primitiveCount, 8u);
    ASSERT_EQ(d.vertices.size(), 16u * 16u);
    EXPECT_EQ(d.renderStates[gfx::RS_SRCBLEND], gfx::BLEND_ONE);
    EXPECT_EQ(d.renderStates[gfx::RS_DESTBLEND], gfx::BLEND_ONE);
    EXPECT_EQ(d.renderStates[gfx::RS_ZWRITEENABLE], 0u);
    auto at = [&](uint32_t v) { return gfx::Vector3(d.VertexFloat(v, 0), d.VertexFloat(v, 1), d.VertexFloat(v, 2)); };
    for (uint32_t q = 0; q < 2; ++q) {
        const gfx::Vector3 across = at(4 * q + 1) - at(4 * q);
        EXPECT_NEAR(Vec3Length(&across), 6.0f, 1e-3f) << "horizontal beam, quad " << q;
        EXPECT_NEAR(across.x, 0.0f, 1e-4f);
        const gfx::Vector3 along = at(4 * q + 2) - at(4 * q);
        EXPECT_NEAR(along.x, 500.0f, 1e-2f);
        const gfx::Vector3 flat = at(8 + 4 * q + 1) - at(8 + 4 * q);
        EXPECT_NEAR(flat.x, 0.0f, 1e-4f) << "vertical beam: the quad lies along the beam";
        EXPECT_NEAR(flat.z, 0.0f, 1e-4f);
    }
    ASSERT_GE(BillboardSprites.size(), 2u);
    EXPECT_EQ(BillboardSprites[0]->position[1], 100.0f);
    EXPECT_EQ(BillboardSprites[0]->size, 10.0f);
    const float fade = BeamEffects::beams[0]->fade;
    EXPECT_EQ(BillboardSprites[0]->color, uint32_t(fade * 255.0f) * 0x010101u);
}

// ---- debris tracers ----

// A tracer is drawn by every DrawTracers call until 0.12 s have passed; when more time passes between two calls,
// it is drawn exactly once. A 257th tracer is dropped; a tracer without mesh is freed undrawn.
TEST_F(WeaponEffectsTest, TracersLiveFor012Seconds)
{
    const int mesh = LoadModel("models/debris.msh", CrateModel());
    ASSERT_GE(mesh, 0);
    const float p[3] = { 10.0f, 20.0f, 30.0f }, spin[3] = { 0.0f, 1.0f, 0.0f };
    struct Case {
        float fps;
        int drawnCalls;
    };
    // 0.12 s: the call at or after 0.12 s draws it a last time.
    for (const Case& k : { Case { 60.0f, 8 }, Case { 30.0f, 4 }, Case { 5.0f, 1 } }) {
        SCOPED_TRACE(k.fps);
        ClearDebrisTracers();
        Settle(k.fps);
        ASSERT_EQ(AddDebrisTracer(mesh, p, spin), mesh);
        int drawnCalls = 0;
        for (int i = 0; i < 20; ++i) {
            Present(k.fps);
            const uint32_t before = MeshVerticesDrawn;
            DrawTracers();
            drawnCalls += MeshVerticesDrawn != before ? 1 : 0;
        }
        EXPECT_NEAR(drawnCalls, k.drawnCalls, 1) << "frames in 0.12 s plus the last";
        EXPECT_EQ(DebrisTracers[0].active, 0);
    }

    ClearDebrisTracers();
    for (int i = 0; i < kDebrisTracerPoolSize; ++i)
        ASSERT_EQ(AddDebrisTracer(mesh, p, spin), mesh);
    EXPECT_EQ(AddDebrisTracer(mesh, p, spin), -1);
    ClearDebrisTracers();
    ASSERT_EQ(AddDebrisTracer(-1, p, spin), -1);
    const uint32_t before = MeshVerticesDrawn;
    DrawTracers();
    EXPECT_EQ(DebrisTracers[0].active, 0);
    EXPECT_EQ(MeshVerticesDrawn, before);
}

} // namespace

// ---- tool emitters ----

namespace {

class ToolEmittersTest : public WeaponEffectsTest {
protected:
    void TearDown() override
    {
        ToolDescTable.clear();
        ToolDescCount = 0;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        WeaponEffectsTest::TearDown();
    }
    static ToolDesc& AddToolDesc(int32_t id)
    {
        if (ToolDescTable.empty()) {
            ToolDescTable.assign(1, ToolDesc {});
            ToolDescCount = 1;
        }
        return AddTestToolDesc(id);
    }
};

} // namespace

// The emitters of both fire modes of the tool in the hand slot stop bursting and stay where they are; an empty
// slot, a count of 0, a tool without emitters or no person change nothing.
TEST_F(ToolEmittersTest, StopPersonToolEmittersStopsTheHeldToolsModes)
{
    TestEmitters emitters(6);
    ToolDesc& rifle = AddToolDesc(20);
    rifle.modeA.emitterSlot1 = 0;
    rifle.modeA.emitterSlot2 = 1;
    rifle.modeB.emitterSlot2 = 2;
    ToolDesc& pistol = AddToolDesc(21);
    pistol.modeA.emitterSlot1 = 3;
    AddToolDesc(22); // no emitters
    const int index = PersonCount++;
    Person& p = *AllocPerson(index);
    p.inUse = 1;
    struct Case {
        const char* name;
        int person, hand;
        int32_t tool, count, second, secondCount;
        std::vector<int> stopped;
    };
    const Case cases[] = {
        { "the tool in hand slot 2", index, 2, 20, 1, 0, 0, { 0, 1, 2 } },
        { "the second hand's tool", index, 4, 20, 1, 21, 1, { 3 } },
        { "a count of 0", index, 2, 20, 0, 0, 0, {} },
        { "an empty slot", index, 4, 20, 1, 0, 0, {} },
        { "a tool without emitters", index, 2, 22, 1, 0, 0, {} },
        { "no person", -1, 2, 20, 1, 0, 0, {} },
        { "a person out of the table", 4096, 2, 20, 1, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitters.Reset();
        for (int s = 0; s < 6; ++s)
            TestEmitters::At(s).position = gfx::Vector3(1, 2, 3);
        p.toolState.toolId = c.tool;
        p.toolState.toolCount = c.count;
        p.toolState.secondToolId = c.second;
        p.toolState.hasSecondTool = c.secondCount;
        StopPersonToolEmitters(c.person, c.hand);
        for (int s = 0; s < 6; ++s) {
            const bool expected = std::find(c.stopped.begin(), c.stopped.end(), s) != c.stopped.end();
            EXPECT_EQ(TestEmitters::At(s).finished, expected ? 1 : 0) << "slot " << s;
            EXPECT_EQ(TestEmitters::At(s).position.y, 2.0f);
        }
    }
}
