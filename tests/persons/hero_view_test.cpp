// The first-person model's placement from the eye and view angles, its drawing's projections and hero values on
// the recording device, and the main hero's hit box from its bounds.
#include "LUA/HeroStateAbilities.h"
#include "chain_mesh.h"
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/level_flow.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "hero_hands.h"
#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/hero_view.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "platform/gfx/device.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "weapons/hero_weapons.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <cmath>
#include <cstring>

using gfx::Matrix;
using gfx::Vector3;

namespace {

class HeroViewTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/chain.msh", meshgen::Write(ChainMesh()));
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        MainHeroIndex = 0;
        // The hero holds the weapon of the first slot: without one no model is drawn.
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        HeroWeaponSlots.slots[0][0].owned = 1;
        m_saved
            = { WeaponBob, NoClip, HeroYaw, HeroPitch, BobPhase, BobAmount, HeroArmor, HeroHealth, Fov, ZoomAmount };
        WeaponBob = 0;
        NoClip = 0;
        HeroYaw = HeroPitch = 0.0f;
        HeroPosition = vector3(100, 0, 50);
        SetEye(vector3(100, 170, 50));
        // The view's clip volume of a loaded map.
        ClipVolumePlanes.assign(11, ClipPlane());
    }
    void TearDown() override
    {
        WeaponBob = m_saved.bob;
        NoClip = m_saved.noClip;
        HeroYaw = m_saved.yaw;
        HeroPitch = m_saved.pitch;
        BobPhase = m_saved.phase;
        BobAmount = m_saved.amount;
        HeroArmor = m_saved.armour;
        HeroHealth = m_saved.health;
        Fov = m_saved.fov;
        ZoomAmount = m_saved.zoom;
        HeroHandsDisabled = 0;
        DeathCamera = 0;
        LevelName[0] = 0;
        ClipVolumePlanes.clear();
        delete game.m_pHeroState;
        game.m_pHeroState = nullptr;
        D3DDevice = nullptr;
        m_device.reset();
        PersonFixture::TearDown();
    }
    static void SetEye(const vector3& e)
    {
        CameraPosition[0] = e.x;
        CameraPosition[1] = e.y;
        CameraPosition[2] = e.z;
    }
    void MakeDevice()
    {
        gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 40;
        pp.backBufferHeight = 30;
        ASSERT_EQ(adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put()),
            gfx::GFX_OK);
        D3DDevice = m_device.get();
    }
    Person& Hero() { return *Models[0]; }
    gfx::Ref<gfx::Device> m_device;
    struct {
        uint8_t bob, noClip;
        float yaw, pitch, phase, amount, armour, health, fov, zoom;
    } m_saved {};
};

void ExpectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

Vector3 Apply(const Vector3& v, const Matrix& m)
{
    Vector3 out;
    gfx::Vec3TransformCoord(&out, &v, &m);
    return out;
}

} // namespace

TEST_F(HeroViewTest, ModelRootSitsBelowTheEyeByTheTurnedEyeOffset)
{
    Hero().eyeOffset = vector3(10, 150, 0);
    struct Case {
        float yaw, pitch;
        Vector3 turnedOffset; // (-z, y, x) of the eye offset, turned by the yaw
    } cases[] = {
        { 0.0f, 0.0f, { 0, 150, 10 } },
        { 1.57079637f, 0.0f, { 10, 150, 0 } },
        { 3.14159274f, 0.3f, { 0, 150, -10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        HeroYaw = c.yaw;
        HeroPitch = c.pitch;
        vector3 bob;
        ComputeHeroViewMatrix(0, &bob);
        ExpectNear(Hero().viewRoot, Vector3(100, 170, 50) - c.turnedOffset);
        ExpectNear(bob, Vector3());
        EXPECT_EQ(Hero().position, HeroPosition);
        // The model's eye point is carried onto the root; the pitch turns the model about its eye.
        ExpectNear(Apply(Hero().eyeOffset, Hero().viewMatrix), Hero().viewRoot);
        const Vector3 ahead = Apply(Hero().eyeOffset + vector3(1, 0, 0), Hero().viewMatrix) - Hero().viewRoot;
        ExpectNear(ahead, Vector3(std::cos(c.pitch), -std::sin(c.pitch), 0));
    }

    // The model's own angles (degrees) turn it the other way round.
    HeroYaw = HeroPitch = 0.0f;
    Hero().viewAngles = vector3(0, 90, 0);
    vector3 bob;
    ComputeHeroViewMatrix(0, &bob);
    ExpectNear(Apply(Hero().eyeOffset + vector3(1, 0, 0), Hero().viewMatrix) - Hero().viewRoot, Vector3(0, 0, 1));
}

TEST_F(HeroViewTest, HeadBobRaisesTheModelUnlessNoClip)
{
    Hero().eyeOffset = vector3(10, 150, 0);
    WeaponBob = 1;
    BobPhase = 0.0f;
    BobAmount = 5.0f;
    vector3 bob;
    ComputeHeroViewMatrix(0, &bob);
    ExpectNear(bob, Vector3(0, 5, 0));
    ExpectNear(Hero().viewRoot, Vector3(100, 25, 40));
    BobPhase = 3.14159274f;
    bob = vector3();
    ComputeHeroViewMatrix(0, &bob);
    EXPECT_NEAR(bob.y, -5.0f, 1e-4f);
    NoClip = 1;
    bob = vector3();
    ComputeHeroViewMatrix(0, &bob);
    ExpectNear(bob, Vector3());
    ExpectNear(Hero().viewRoot, Vector3(100, 20, 40));

    // No person: nothing; a second hero model leaves the eye alone.
    ComputeHeroViewMatrix(-1, &bob);
    ComputeHeroViewMatrix(5, &bob);
    HeroAuxIndex = 0;
    MainHeroIndex = 1;
    SetEye(vector3(1, 2, 3));
    ComputeHeroViewMatrix(0, &bob);
    EXPECT_EQ(CameraPosition[1], 2.0f);
    HeroAuxIndex = -1;
}

TEST_F(HeroViewTest, HitBoxCornersFromTheHeroBounds)
{
    Hero().boxMin = vector3(-25, 0, -25);
    Hero().boxMax = vector3(25, 150, 25);
    HeroPosition = vector3(100, 0, 100);
    UpdatePersonHitBoxes(0);
    ASSERT_GE(Hero().boneCorners.size(), 8u);
    const Vector3 want[8] = { { 75, 0, 75 }, { 75, 0, 125 }, { 75, 150, 75 }, { 75, 150, 125 }, { 125, 0, 75 },
        { 125, 0, 125 }, { 125, 150, 75 }, { 125, 150, 125 } };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(Hero().boneCorners[size_t(i)], want[i]);
    }
    const Mesh* mesh = GetMesh(Hero().meshIndex);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->hitBoxes, nullptr);
    EXPECT_EQ(mesh->hitBoxes[0].hasBox, 1); // the hit tests and bounds take it
    ExpectNear(mesh->hitBoxes[0].halfExtents, Vector3(25, 75, 25));
    ExpectNear(mesh->hitBoxes[0].corners[0], Vector3(-25, -75, -25));
    ExpectNear(mesh->hitBoxes[0].corners[7], Vector3(25, 75, 25));

    // Without a mesh the table stays as it is.
    const std::vector<vector3> before = Hero().boneCorners;
    Hero().meshIndex = -1;
    HeroPosition = vector3(0, 0, 0);
    UpdatePersonHitBoxes(0);
    EXPECT_EQ(Hero().boneCorners, before);
    UpdatePersonHitBoxes(-1);
}

TEST_F(HeroViewTest, DrawingRestoresTheSceneProjectionAndKeepsWholeArmour)
{
    MakeDevice();
    game.m_pHeroState = new HeroStateAbilities();
    std::strcpy(LevelName, "sample/sample.txt");
    Fov = 60.0f;
    ZoomAmount = 20.0f;
    TriggerFov = 0.0f;
    HeroArmor = 57.8f;
    HeroHealth = 80.0f;
    vector3 bob;
    ComputeHeroViewMatrix(0, &bob);

    // Hands off: nothing at all, the projection neither.
    HeroHandsDisabled = 1;
    ProjectionMatrix = Matrix::Identity();
    DrawHeroModel(0);
    EXPECT_EQ(ProjectionMatrix, Matrix::Identity());
    EXPECT_EQ(HeroArmor, 57.8f);

    HeroHandsDisabled = 0;
    DrawHeroModel(0);
    EXPECT_EQ(HeroArmor, 57.0f);
    EXPECT_EQ(Hero().armor, 57);
    EXPECT_EQ(Hero().health, 80.0f);
    EXPECT_EQ(Hero().position, HeroPosition);
    // The scene's projection is back: 60 - 20 = 40 degrees.
    EXPECT_NEAR(ProjectionMatrix._22, 1.0f / std::tan(20.0f * 0.017453292f), 1e-4f);
    Matrix onDevice;
    ASSERT_EQ(D3DDevice->GetTransform(gfx::TS_PROJECTION, &onDevice.m[0][0]), gfx::GFX_OK);
    EXPECT_EQ(onDevice, ProjectionMatrix);

    // A head-bone model draws where the hero control posed it: no offset of its own.
    const uint8_t savedRenderer = RendererMode;
    RendererMode = 1;
    Hero().headCamera = 1;
    Hero().worldMatrix = Hero().viewMatrix = Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    DrawHeroModel(0);
    EXPECT_EQ(Hero().viewMatrix, Matrix::Identity());
    EXPECT_EQ(Hero().worldMatrix, Matrix::Identity());
    EXPECT_NEAR(ProjectionMatrix._22, 1.0f / std::tan(20.0f * 0.017453292f), 1e-4f);
    Hero().headCamera = 0;
    RendererMode = savedRenderer;

    // Death: the look-at point is remembered once.
    HeroHealth = 0.0f;
    CameraLookAt[0] = 7.0f;
    DrawHeroModel(0);
    EXPECT_EQ(DeathLookAt.x, 7.0f);
}

TEST_F(HeroViewTest, LanternBeamSwingsBackOverTenFrames)
{
    // Something was near (a beam spread of 20 degrees); now nothing is: back to 0 over ten frames of 1 unit.
    HeroLanternSpread = LanternSpread();
    HeroLanternSpread.near = 1;
    HeroLanternSpread.angle = HeroLanternSpread.target = HeroLanternSpread.start = 20.0f;
    const float savedUnits = AnimFrameUnits;
    AnimFrameUnits = 1.0f;
    const float want[] = { 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0, 0 };
    for (float w : want) {
        PlaceHeroLantern(0);
        EXPECT_NEAR(HeroLanternSpread.angle, w, 1e-4f);
    }
    EXPECT_EQ(HeroLanternSpread.near, 0);
    AnimFrameUnits = savedUnits;
}

TEST_F(HeroViewTest, LanternIsTheFramesFlashlight)
{
    // The lantern is a frame light of the flashlight kind, and the light pass finds it as the flashlight.
    ClearDynamicLights();
    CameraPosition[0] = 100.0f;
    CameraPosition[1] = 160.0f;
    CameraPosition[2] = 50.0f;
    CameraViewDirection[0] = 0.0f;
    CameraViewDirection[1] = 0.0f;
    CameraViewDirection[2] = 1.0f;
    AddDynamicLight(gfx::Vector3(0, 0, 0), 200.0f, 0xFF808080u, 0, 0.0f, nullptr, -1, 0.0f); // a light before it
    PlaceHeroLantern(0);
    ASSERT_EQ(MainHero_Controller.lanternLight, 1);
    CommitDynamicLights();
    ASSERT_EQ(DynamicLightCount, 2u);
    // The light pass sets up each frame light and tells the flashlight by its index: the lantern only.
    for (uint32_t index : { 0u, 1u }) {
        DeferredLightPass pass;
        pass.SetupFrameLight(index, 100.0f, 0, 0);
        EXPECT_EQ(pass.flashlight, index == 1 ? 1 : 0) << "light " << index;
    }
    const DynamicLight& l = DynamicLights[1];
    EXPECT_EQ(l.type, 3);
    EXPECT_FLOAT_EQ(l.radius, 3000.0f);
    EXPECT_FLOAT_EQ(l.coneAngle, 0.610865235f);
    EXPECT_EQ(l.colour, 0xFFFFFFFFu);
    EXPECT_EQ(l.ownerPerson, MainHeroIndex);
    EXPECT_NEAR(l.direction.z, 1.0f, 0.01f) << "along the view";
    EXPECT_FLOAT_EQ(l.position.y, 150.0f) << "10 below the eye";
    ClearDynamicLights();
    MainHero_Controller.lanternLight = -1;
}

TEST_F(HeroViewTest, HandsPersonCarriesItsOwnClipsAndSitsInFrontOfTheEye)
{
    Write("models/persons/hero/hands.msh", meshgen::Write(persongen::HeroHandsMesh()));
    Write("persons/hero_hands.per", persongen::WritePer(persongen::SampleHeroHands()));
    const int hands = LoadPerson("persons/hero_hands.per", vector3(100, 0, 50), 0.0f, false, false);
    ASSERT_GE(hands, 0);
    const Person& p = *Models[hands];
    const Mesh* mesh = GetMesh(p.meshIndex);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->boneCount, 3u);
    EXPECT_GE(mesh->embeddedSet.frameCount, 102u); // no animation file needed
    EXPECT_GE(mesh->named.rightForearm, 0);
    EXPECT_GE(mesh->named.leftForearm, 0);
    const struct {
        int clip;
        float start, end;
        int32_t next;
    } clips[] = { { 0, 0, 29, 0 }, { 9, 30, 59, 9 }, { 95, 60, 89, 0 } };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.clip);
        const AnimClip* clip = PersonClip(p, c.clip);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->startFrame, c.start);
        EXPECT_EQ(clip->endFrame, c.end);
        EXPECT_LT(clip->holdFrame, 0.0f);
        EXPECT_EQ(clip->nextClip, c.next);
    }

    // Looking along +z (the person turned a quarter turn less than the view): the weapon's tip lies ahead,
    // to the right and below the eye.
    MainHeroIndex = hands;
    Models[hands]->yaw = -1.57079637f;
    SetEye(vector3(0, 170, 0));
    ComputeHeroViewMatrix(hands, nullptr);
    Matrix heading;
    gfx::MatrixRotationY(&heading, Models[hands]->yaw);
    const Vector3 tip = Apply(Apply(Vector3(58, -20, -10), heading), Models[hands]->viewMatrix);
    ExpectNear(tip, Vector3(10, 150, 58));
}

// What the drawing shows of the hero: nothing without a weapon in hand, no grenade hand while the throw clip
// plays after a throw nor with nothing left to throw, nothing while "disable_mh" is set; the attachments and
// weapons of a head-bone model once the item belt's change has been drawn.
TEST_F(HeroViewTest, ModelIsDrawnOnlyWithSomethingInHand)
{
    MakeDevice();
    game.m_pHeroState = new HeroStateAbilities();
    std::strcpy(LevelName, "sample/sample.txt");
    const uint8_t savedRenderer = RendererMode;
    RendererMode = 1;
    Hero().headCamera = 1;
    constexpr int32_t kRifle = 7;
    struct Row {
        const char* name;
        uint8_t owned;
        int32_t tool;
        uint32_t clip, reserve;
        uint8_t handReady;
        int32_t clipB;
        uint8_t hideModel;
        bool drawn;
        uint8_t handReadyAfter;
    };
    const int32_t grenade = MainHeroGrenadeToolNum;
    const Row rows[] = {
        { "empty slot", 0, kRifle, 10, 10, 1, 0, 0, false, 1 },
        { "rifle", 1, kRifle, 10, 10, 1, 0, 0, true, 1 },
        { "hidden", 1, kRifle, 10, 10, 1, 0, 1, false, 1 },
        { "grenade thrown, clip 101", 1, grenade, 1, 2, 0, 101, 0, false, 0 },
        { "grenade thrown, clip 103", 1, grenade, 1, 2, 0, 103, 0, false, 0 },
        { "grenade throw over", 1, grenade, 1, 2, 0, 0, 0, true, 1 },
        { "last grenade thrown", 1, grenade, 0, 0, 1, 0, 0, false, 1 },
        { "second grenade, one left", 1, MainHeroGrenadeToolNum2, 0, 1, 1, 0, 0, true, 1 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HeroWeaponSlot& slot = HeroWeaponSlots.slots[0][0];
        slot.owned = r.owned;
        slot.toolId = r.tool;
        slot.clip[0] = r.clip;
        slot.reserve[0] = r.reserve;
        GrenadeHandReady = r.handReady;
        DisableMainHeroModel = r.hideModel;
        Hero().channels[kChannelB].anim = r.clipB;
        Hero().worldMatrix = Hero().viewMatrix = Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
        MainHero_Controller.weaponDrawn = 0;
        DrawHeroModel(0);
        EXPECT_EQ(Hero().viewMatrix == Matrix::Identity(), r.drawn);
        EXPECT_EQ(MainHero_Controller.weaponDrawn, r.drawn ? 1 : 0);
        EXPECT_EQ(GrenadeHandReady, r.handReadyAfter);
    }
    DisableMainHeroModel = 0;
    GrenadeHandReady = 1;

    // The scope zoom keeps only the plain model from being drawn: the head-bone model still draws.
    HeroWeaponSlot& slot = HeroWeaponSlots.slots[0][0];
    slot.owned = 1;
    slot.toolId = kRifle;
    Hero().channels[kChannelB].anim = 0;
    const int32_t savedZoom = ZoomActive;
    ZoomActive = 1;
    Hero().worldMatrix = Hero().viewMatrix = Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    MainHero_Controller.weaponDrawn = 0;
    DrawHeroModel(0);
    EXPECT_EQ(Hero().viewMatrix, Matrix::Identity());
    EXPECT_EQ(MainHero_Controller.weaponDrawn, 1);
    EXPECT_EQ(GetMesh(Hero().meshIndex)->drawMode, 0);
    ZoomActive = savedZoom;
    RendererMode = savedRenderer;
}

// A model that does not view from its head bone is animated by the drawing, unless a weapon change runs, no
// weapon is in hand or the death camera rides.
TEST_F(HeroViewTest, DrawingAdvancesAModelOfItsOwnOnlyWithAWeaponInHand)
{
    MakeDevice();
    game.m_pHeroState = new HeroStateAbilities();
    std::strcpy(LevelName, "sample/sample.txt");
    const float savedUnits = AnimFrameUnits;
    AnimFrameUnits = 1.0f;
    struct Row {
        const char* name;
        uint8_t owned, switching, deathCamera;
        float frameAfter;
    };
    for (const Row& r : { Row { "in hand", 1, 0, 0, 1.0f }, Row { "empty hand", 0, 0, 0, 0.0f },
             Row { "switching", 1, 1, 0, 0.0f }, Row { "death camera", 1, 0, 1, 0.0f } }) {
        SCOPED_TRACE(r.name);
        HeroWeaponSlots.slots[0][0].owned = r.owned;
        HeroSwitchPending = r.switching;
        DeathCamera = r.deathCamera;
        HeroHealth = 100.0f;
        PersonAnimChannel& b = Hero().channels[kChannelB];
        b = PersonAnimChannel();
        b.anim = b.prevAnim = 0;
        b.frame = 0.0f;
        DrawHeroModel(0);
        EXPECT_FLOAT_EQ(b.frame, r.frameAfter);
    }
    HeroSwitchPending = 0;
    DeathCamera = 0;
    AnimFrameUnits = savedUnits;
}

// The model's heading: the hero's yaw plus the turn sway, the car's heading in a car.
TEST_F(HeroViewTest, ModelHeadingFollowsTheSwayOrTheCar)
{
    MakeDevice();
    game.m_pHeroState = new HeroStateAbilities();
    std::strcpy(LevelName, "sample/sample.txt");
    MainHeroController& c = MainHero_Controller;
    struct Row {
        uint8_t carView;
        float sway;
        float heading;
    };
    Hero().yaw = 0.5f;
    for (const Row& r : { Row { 0, 0.0f, 0.5f }, Row { 0, 0.03f, 0.53f }, Row { 1, 0.03f, 2.0f } }) {
        SCOPED_TRACE(int(r.carView));
        c.carView = r.carView;
        c.carHeading = 2.0f;
        c.swaySide = 0;
        c.swayRate = 0.0f; // a settled sway keeps its value this frame
        c.swayValue = r.sway;
        DrawHeroModel(0);
        ASSERT_NE(Hero().personMotion, nullptr);
        EXPECT_NEAR(Hero().personMotion->m_input.heading, r.heading, 1e-6f);
    }
    c = MainHeroController();
}

// The model's offset matrix written out by hand: the eye offset moved to the origin, the model's own angles and
// the view pitch, then the root below the eye.
TEST_F(HeroViewTest, ViewMatrixMatchesTheHandComputedOne)
{
    Hero().eyeOffset = vector3(10, 150, 0);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    struct Case {
        const char* name;
        float heroYaw, heroPitch;
        vector3 viewAngles; // degrees
        Matrix want;
    } cases[] = {
        // Pitch 0.5 about z: rows (c, -s), (s, c); the eye offset turned, then the root (100, 20, 40) added.
        { "pitch only", 0.0f, 0.5f, vector3(0, 0, 0),
            Matrix(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 100 - 10 * c - 150 * s, 20 + 10 * s - 150 * c, 40, 1) },
        // Model turned 90 degrees back about y, hero turned a quarter: root (100, 170, 50) - (10, 150, 0).
        { "model yaw", 1.57079637f, 0.0f, vector3(0, 90, 0),
            Matrix(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 90, -130, 40, 1) },
        // Model pitched 90 degrees back about x: y goes to -z, z to y.
        { "model pitch", 0.0f, 0.0f, vector3(90, 0, 0), Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 90, 20, 190, 1) },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HeroYaw = k.heroYaw;
        HeroPitch = k.heroPitch;
        Hero().viewAngles = k.viewAngles;
        ComputeHeroViewMatrix(0, nullptr);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(Hero().viewMatrix.m[r][col], k.want.m[r][col], 1e-3f) << r << "," << col;
    }
}

// The drawing waits for a ready view: each of these leaves the projection, the hero values and the statistics
// alone, while the lit lantern is still placed; a ready view counts the model and mirrors the hero's values.
TEST_F(HeroViewTest, NothingIsDrawnUntilTheViewIsReady)
{
    MakeDevice();
    ComputeHeroViewMatrix(0, nullptr);
    HeroHealth = 100.0f;
    const SweepBody savedBody = HeroBody;
    HeroBody.boxMin = Vector3(-30, 0, -30);
    HeroBody.boxMax = Vector3(30, 180, 30);
    const uint8_t savedRenderer = RendererMode, savedLantern = FlashlightOn;
    const float savedUnits = AnimFrameUnits;
    RendererMode = 1;
    FlashlightOn = 1;
    AnimFrameUnits = 1.0f;
    struct Row {
        const char* name;
        int32_t handsDisabled;
        bool heroState;
        int32_t capture;
        bool clipPlanes;
        const char* level;
        bool drawn;
    } rows[] = {
        { "ready", 0, true, 0, true, "sample/sample.txt", true },
        { "hands disabled", 1, true, 0, true, "sample/sample.txt", false },
        { "no hero state", 0, false, 0, true, "sample/sample.txt", false },
        { "cube capture", 0, true, 1, true, "sample/sample.txt", false },
        { "no clip volume", 0, true, 0, false, "sample/sample.txt", false },
        { "no level", 0, true, 0, true, "", false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HeroHandsDisabled = r.handsDisabled;
        delete game.m_pHeroState;
        game.m_pHeroState = r.heroState ? new HeroStateAbilities() : nullptr;
        CaptureActive = r.capture;
        if (r.clipPlanes)
            ClipVolumePlanes.assign(11, ClipPlane());
        else
            ClipVolumePlanes.clear();
        std::strcpy(LevelName, r.level);
        HeroArmor = 57.8f;
        Hero().viewPoint = vector3();
        ProjectionMatrix = Matrix::Identity();
        MainHero_Controller.lanternLight = 5;
        // The beam was spread for something near; nothing is near now.
        HeroLanternSpread = LanternSpread();
        HeroLanternSpread.near = 1;
        HeroLanternSpread.angle = HeroLanternSpread.start = HeroLanternSpread.target = 20.0f;
        const int32_t drawnBefore = FrameStats.modelsDrawn;
        ClearDynamicLights();
        DrawHeroModel(0);
        EXPECT_EQ(MainHero_Controller.lanternLight, 0) << "the lit lantern is the frame's first light";
        EXPECT_EQ(HeroLanternSpread.near, 0);
        EXPECT_NEAR(HeroLanternSpread.fraction, 0.1f, 1e-6f);
        EXPECT_EQ(FrameStats.modelsDrawn - drawnBefore, r.drawn ? 1 : 0);
        EXPECT_EQ(ProjectionMatrix == Matrix::Identity(), !r.drawn);
        EXPECT_EQ(HeroArmor, r.drawn ? 57.0f : 57.8f);
        // The centre of the hero's box where the hero stands.
        ExpectNear(Hero().viewPoint, r.drawn ? Vector3(100, 90, 50) : Vector3());
    }
    CaptureActive = 0;
    HeroBody = savedBody;
    RendererMode = savedRenderer;
    FlashlightOn = savedLantern;
    AnimFrameUnits = savedUnits;
    ClearDynamicLights();
    MainHero_Controller.lanternLight = -1;
}
