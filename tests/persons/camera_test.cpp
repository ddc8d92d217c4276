// The camera's rules in order, the head cameras, and the script cameras: loading, showing and sweeping.
#include "Entity/SimClock.h"
#include "chain_mesh.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "person_fixture.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "render/captures.h"
#include "render/console_vars.h"

#include <cmath>
#include <cstring>

using gfx::Matrix;
using gfx::Vector3;

namespace {

constexpr float kRad = 0.017453292f;

class CameraTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        m_saved = { Fov, Aspect, CameraToPerson, RendererMode, SlowMotion };
        Fov = 60.0f;
        Aspect = 1.5f;
        CameraToPerson = -1;
        RendererMode = 1;
        SlowMotion = 0;
        ScriptCameras.clear();
        ScriptCameraActive = 0;
        FixedCamera = 0;
        MainHeroControlDisabled = 0;
        ControlDisabled = 0;
        Camera::computed = 0;
        CameraRecompute = 0;
        SetPoints(vector3(10, 150, 20), vector3(10, 150, 520));
        CameraUpVector[0] = CameraUpVector[2] = 0.0f;
        CameraUpVector[1] = 1.0f;
        GetSimClock() = SimClock();
    }
    void TearDown() override
    {
        Fov = m_saved.fov;
        Aspect = m_saved.aspect;
        CameraToPerson = m_saved.cameraPerson;
        RendererMode = m_saved.renderer;
        SlowMotion = m_saved.slowMotion;
        ScriptCameras.clear();
        ScriptCameraActive = 0;
        FixedCamera = 0;
        MainHeroControlDisabled = 0;
        ControlDisabled = 0;
        HeroYaw = HeroPitch = 0.0f;
        CaptureActive = 0;
        DestroySimClock();
        PersonFixture::TearDown();
    }
    static void SetPoints(const vector3& eye, const vector3& at)
    {
        for (int i = 0; i < 3; ++i) {
            CameraPosition[i] = (&eye.x)[i];
            CameraLookAt[i] = (&at.x)[i];
        }
    }
    static vector3 Eye() { return vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]); }
    static vector3 At() { return vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]); }
    static Matrix LookAtView()
    {
        const vector3 eye = Eye(), at = At();
        const Vector3 up(CameraUpVector[0], CameraUpVector[1], CameraUpVector[2]);
        Matrix m;
        MatrixLookAtRoll(&m, &eye, &at, &up);
        return m;
    }
    // Person 0 on the chain mesh at (100, 0, 50), its bone 2 posed at `bone`.
    void MakePosedPerson(const Matrix& bone)
    {
        Write("models/chain.msh", meshgen::Write(ChainMesh()));
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        PersonMotion* m = Models[0]->personMotion;
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->m_pMesh, nullptr);
        ASSERT_GE(m->BufferBones(), 3);
        m->m_pMesh->named.head = 2;
        m->m_pBoneModel[2] = bone;
    }
    struct Saved {
        float fov, aspect;
        int32_t cameraPerson;
        uint8_t renderer, slowMotion;
    } m_saved {};
};

Matrix Translation(float x, float y, float z)
{
    Matrix m;
    gfx::MatrixTranslation(&m, x, y, z);
    return m;
}

void ExpectMatrixNear(const Matrix& got, const Matrix& want)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-3f) << "row " << r << " column " << c;
}

void ExpectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

// A 52-byte record as the scene file stores it.
std::vector<uint8_t> CameraRecord(const vector3& at, float pitch, float yaw, float fov, float aspect, float sweep,
    float limit, float speed, uint8_t active = 1, int32_t reserved = 77)
{
    Bytes r;
    r.F32(at.x).F32(at.y).F32(at.z).F32(pitch).F32(yaw).F32(0.0f).U8(active).Zeros(3).F32(fov).F32(aspect);
    r.I32(reserved).F32(sweep).F32(limit).F32(speed);
    return r.b;
}

} // namespace

TEST_F(CameraTest, PersonHeadCameraNeedsAPersonInsideTheTable)
{
    MakePosedPerson(Translation(0, 60, 0));
    Models[1] = nullptr;
    PersonCount = 2;
    const Matrix plain = LookAtView();
    // -1 (none), the table's end, past it, an empty slot: the plain view from the hero's points.
    for (int index : { -1, -5, 2, 160, 1000, 1 }) {
        SCOPED_TRACE(index);
        CameraToPerson = index;
        Camera::computed = 0;
        ViewMatrix = Matrix::Identity();
        CameraUpdateView();
        ExpectMatrixNear(ViewMatrix, plain);
        ExpectNear(Eye(), vector3(10, 150, 20));
    }

    // Person 0: the eye on its head bone, 15 above, looking the way the hero looked.
    CameraToPerson = 0;
    Camera::computed = 0;
    CameraUpdateView();
    const vector3 eye(100, 75, 50);
    ExpectNear(Eye(), eye);
    ExpectNear(At(), eye + vector3(0, 0, 500));
    // Unturned head and hero: the eye moved to the origin, then rolled a quarter turn about the view axis.
    Matrix roll;
    gfx::MatrixRotationZ(&roll, 1.57079637f);
    ExpectMatrixNear(ViewMatrix, Translation(-eye.x, -eye.y, -eye.z) * roll);
}

TEST_F(CameraTest, RulesInOrder)
{
    // A cube capture leaves the view alone.
    CaptureActive = 1;
    ViewMatrix = Translation(1, 2, 3);
    CameraUpdateView();
    ExpectMatrixNear(ViewMatrix, Translation(1, 2, 3));
    CaptureActive = 0;

    // Nothing else: the look-at view of the hero's points.
    CameraUpdateView();
    ExpectMatrixNear(ViewMatrix, LookAtView());
    Matrix inverse;
    gfx::MatrixInverse(&inverse, nullptr, &ViewMatrix);
    ExpectMatrixNear(InverseViewMatrix, inverse);

    // A script camera flag without an active camera falls through; with one, the camera holds the view.
    ScriptCameraActive = 1;
    CameraUpdateView();
    ExpectMatrixNear(ViewMatrix, LookAtView());
    auto cam = std::make_unique<ScriptCamera>();
    cam->position[0] = 500;
    cam->position[1] = 200;
    cam->yaw = 90;
    cam->fieldOfView = 45;
    cam->aspect = 2;
    cam->active = 1;
    ScriptCameras[4] = std::move(cam);
    CameraToPerson = 0; // the script camera comes first
    CameraUpdateView();
    ExpectNear(Eye(), vector3(500, 200, 0));
    ExpectNear(At(), vector3(501, 200, 0));
    EXPECT_EQ(Fov, 45.0f);
    EXPECT_EQ(Aspect, 2.0f);
    ExpectMatrixNear(ViewMatrix, LookAtView());
}

TEST_F(CameraTest, HeroHeadBoneCameraIsComputedOncePerFrame)
{
    // The hero views from bone 2, turned 90 degrees about y and offset 5 along the bone's z.
    MakePosedPerson(Translation(0, 160, 0));
    MainHeroIndex = 0;
    Person& hero = *Models[0];
    hero.headCamera = 1;
    hero.headCameraBone = 2;
    hero.headCameraAngles = vector3(0, 90, 0);
    hero.headCameraOffset = vector3(0, 0, 5);
    CameraUpdateView();
    Matrix turn;
    gfx::MatrixRotationY(&turn, 90 * kRad);
    const Matrix want = Translation(-100, -160, -50) * turn * Translation(0, 0, -5);
    ExpectMatrixNear(ViewMatrix, want);
    Matrix back;
    gfx::MatrixInverse(&back, nullptr, &want);
    ExpectNear(Eye(), vector3(back._41, back._42, back._43));
    ExpectNear(At() - Eye(), vector3(0, 0, 500));

    // Later views of the frame give the same matrix, whatever moved in between; the next frame recomputes.
    HeroYaw = 1.0f;
    Models[0]->personMotion->m_pBoneModel[2] = Translation(0, 100, 0);
    SetPoints(vector3(0, 0, 0), vector3(1, 0, 0));
    CameraUpdateView();
    ExpectMatrixNear(ViewMatrix, want);
    ExpectNear(Eye(), vector3(back._41, back._42, back._43));
    CameraBeginFrame();
    CameraUpdateView();
    EXPECT_NEAR(ViewMatrix._42, -(100.0f), 1e-3f);

    // Not with the legacy renderer, in slow motion or under a fixed camera; a bone outside the mesh neither.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        RendererMode = variant == 0 ? 0 : 1;
        SlowMotion = variant == 1 ? 1 : 0;
        FixedCamera = variant == 2 ? 1 : 0;
        hero.headCameraBone = variant == 3 ? 3 : 2;
        CameraBeginFrame();
        CameraUpdateView();
        ExpectMatrixNear(ViewMatrix, LookAtView());
    }
}

TEST_F(CameraTest, SweepBouncesAtItsLimit)
{
    struct Case {
        float yaw, limit, speed, seconds, wantYaw, wantSpeed;
    } cases[] = {
        { 40, 45, 10, 1, 45, -10 }, // would be 50
        { 45, 45, -10, 1, 35, -10 }, { 0, 45, 10, 0.5f, 5, 10 }, { -40, 45, -10, 1, -45, 10 }, { 43, 45, 1, 1, 44, 1 },
        { 10, 0, 10, 1, 0, -10 }, // a zero limit pins it and flips every step
        { 170, 200, 30, 1, -160, 30 }, // the angle is read back within half a turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.speed << " x " << c.seconds);
        ScriptCamera cam;
        cam.sweepYaw = c.yaw;
        cam.sweepLimit = c.limit;
        cam.sweepSpeed = c.speed;
        ScriptCamera::UpdateSweep(cam, c.seconds);
        EXPECT_NEAR(cam.sweepYaw, c.wantYaw, 1e-3f);
        EXPECT_EQ(cam.sweepSpeed, c.wantSpeed);
    }

    // Over time through the view: one second per frame of the simulation clock.
    auto cam = std::make_unique<ScriptCamera>();
    cam->sweepYaw = 40;
    cam->sweepLimit = 45;
    cam->sweepSpeed = 10;
    cam->fieldOfView = 50;
    cam->aspect = 1;
    ScriptCameras[1] = std::move(cam);
    showCameraView(1, true);
    GetSimClock().frameStep = 1.0f;
    const float want[] = { 45, 35, 25, 15, 5, -5, -15, -25, -35, -45, -35 };
    for (float w : want) {
        CameraUpdateView();
        EXPECT_NEAR(ScriptCameras[1]->sweepYaw, w, 1e-3f);
        const vector3 d = At() - Eye();
        EXPECT_NEAR(d.x, std::sin(w * kRad), 1e-4f);
        EXPECT_NEAR(d.z, std::cos(w * kRad), 1e-4f);
    }
}

TEST_F(CameraTest, ShowingCamerasSwitchesControlAndFieldOfView)
{
    ScriptCameras[3] = std::make_unique<ScriptCamera>();
    ScriptCameras[3]->fieldOfView = 30;
    ScriptCameras[3]->aspect = 2;
    ScriptCameras[7] = std::make_unique<ScriptCamera>();
    ScriptCameras[7]->fieldOfView = 90;
    ScriptCameras[7]->aspect = 3;
    HeroMoveState = 2;

    showCameraView(5, true); // no such camera
    EXPECT_EQ(ScriptCameraActive, 0);
    EXPECT_EQ(Fov, 60.0f);

    showCameraView(3, true);
    EXPECT_EQ(FindActiveScriptCamera(), ScriptCameras[3].get());
    EXPECT_EQ(Fov, 30.0f);
    EXPECT_EQ(Aspect, 2.0f);
    EXPECT_EQ(FixedCamera, 1);
    EXPECT_EQ(ControlDisabled, 1);
    EXPECT_EQ(MainHeroControlDisabled, 0); // the controller's script lock is not the camera's
    EXPECT_EQ(HeroMoveState, 0);
    showCameraView(3, true); // shown again: off and on, the same saved "fov"
    EXPECT_EQ(SavedFieldOfView, 60.0f);

    // Camera 7 replaces 3: 3's saved "fov" comes back first and 7 saves that.
    showCameraView(7, true);
    EXPECT_EQ(ScriptCameras[3]->active, 0);
    EXPECT_EQ(FindActiveScriptCamera(), ScriptCameras[7].get());
    EXPECT_EQ(SavedFieldOfView, 60.0f);
    EXPECT_EQ(Fov, 90.0f);
    showCameraView(3, false); // off already
    EXPECT_EQ(Fov, 90.0f);
    showCameraView(7, false);
    EXPECT_EQ(Fov, 60.0f);
    EXPECT_EQ(ScriptCameraActive, 0);
    EXPECT_EQ(FixedCamera, 0);
    EXPECT_EQ(ControlDisabled, 0);
    EXPECT_EQ(Aspect, 3.0f); // the frame puts the aspect back

    // A script's own lock of the hero's control outlives a camera shown and hidden.
    MainHeroControlDisabled = 1;
    showCameraView(3, true);
    showCameraView(3, false);
    EXPECT_EQ(MainHeroControlDisabled, 1);
    EXPECT_EQ(ControlDisabled, 0);
}

TEST_F(CameraTest, ScriptCamerasLoadFromTheSceneSection)
{
    // Two entries of the standard size, numbers 9 and 2, the first stored as active.
    Bytes section;
    section.I32(9);
    for (uint8_t b : CameraRecord(vector3(1, 2, 3), 10, 20, 55, 1.25f, 5, 30, -12))
        section.U8(b);
    section.I32(2);
    for (uint8_t b : CameraRecord(vector3(4, 5, 6), 0, 0, 70, 1, 0, 0, 0, 0, 0))
        section.U8(b);
    ScriptCameras[100] = std::make_unique<ScriptCamera>();
    ASSERT_TRUE(LoadScriptCameras(section.b.data(), 2, kScriptCameraRecordSize));
    ASSERT_EQ(ScriptCameras.size(), 2u);
    const ScriptCamera& c = *ScriptCameras.at(9);
    EXPECT_EQ(c.position[2], 3.0f);
    EXPECT_EQ(c.pitch, 10.0f);
    EXPECT_EQ(c.yaw, 20.0f);
    EXPECT_EQ(c.fieldOfView, 55.0f);
    EXPECT_EQ(c.aspect, 1.25f);
    EXPECT_EQ(c.sweepYaw, 5.0f);
    EXPECT_EQ(c.sweepLimit, 30.0f);
    EXPECT_EQ(c.sweepSpeed, -12.0f);
    EXPECT_EQ(c.active, 0); // every camera starts off
    EXPECT_EQ(c.reserved36, 0);
    EXPECT_EQ(ScriptCameras.at(2)->position[0], 4.0f);
    EXPECT_EQ(FindActiveScriptCamera(), nullptr);

    // Longer records: the bytes past the 52 are skipped. Shorter: the rest stays zero.
    for (int32_t size : { 56, 40 }) {
        SCOPED_TRACE(size);
        Bytes longer;
        for (uint32_t number : { 1u, 6u }) {
            longer.I32(int32_t(number));
            std::vector<uint8_t> rec = CameraRecord(vector3(float(number), 0, 0), 0, 0, 65, 1, 0, 45, 7);
            rec.resize(size_t(size), 0xEE);
            for (uint8_t b : rec)
                longer.U8(b);
        }
        ASSERT_TRUE(LoadScriptCameras(longer.b.data(), 2, size));
        ASSERT_EQ(ScriptCameras.size(), 2u);
        EXPECT_EQ(ScriptCameras.at(6)->position[0], 6.0f);
        EXPECT_EQ(ScriptCameras.at(6)->sweepLimit, size == 56 ? 45.0f : 0.0f);
        EXPECT_EQ(ScriptCameras.at(6)->sweepSpeed, size == 56 ? 7.0f : 0.0f);
    }
    EXPECT_FALSE(LoadScriptCameras(section.b.data(), 1, -1));
    EXPECT_EQ(ScriptCameras.size(), 2u);
}

TEST_F(CameraTest, BeginFramePutsTheHeroWhereTheControllerKeptIt)
{
    MakePosedPerson(Matrix::Identity());
    const vector3 savedKept = MainHero_Controller.keptPosition, savedHero = HeroPosition;
    MainHero_Controller.keptPosition = vector3(1, 2, 3);
    for (int hero : { 0, -1 }) {
        SCOPED_TRACE(hero);
        MainHeroIndex = hero;
        Models[0]->position = vector3(9, 9, 9);
        HeroPosition = vector3();
        Camera::computed = 1;
        CameraBeginFrame();
        EXPECT_EQ(Camera::computed, 0);
        EXPECT_EQ(HeroPosition, vector3(1, 2, 3));
        EXPECT_EQ(Models[0]->position, hero == 0 ? vector3(1, 2, 3) : vector3(9, 9, 9));
    }
    MainHero_Controller.keptPosition = savedKept;
    HeroPosition = savedHero;
}

TEST(CameraOverride, AppliesTheCurrentEntryOnlyWhileActive)
{
    CameraOverrideTable& t = CameraOverrides;
    t.entries[3] = { vector3(1, 2, 3), vector3(4, 5, 6), 35.0f };
    CameraPosition[2] = CameraLookAt[0] = 0.0f;
    Fov = 60.0f;
    const struct Case {
        uint8_t active;
        int32_t current;
        bool applied;
    } cases[] = { { 0, 3, false }, { 1, -1, false }, { 1, kCameraOverrideEntries, false }, { 1, 3, true } };
    for (const Case& c : cases) {
        t.active = c.active;
        t.current = c.current;
        EXPECT_EQ(ApplyCameraOverride(), c.applied) << int(c.active) << " " << c.current;
        EXPECT_EQ(Fov, c.applied ? 35.0f : 60.0f);
    }
    EXPECT_EQ(CameraPosition[2], 3.0f);
    EXPECT_EQ(CameraLookAt[0], 4.0f);
    t = CameraOverrideTable();
    Fov = 60.0f;
}
