// Cube shots and environment cubes on the recording device, for both renderers.
#include "core/ClipThread.h"
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/scene_pass.h"
#include "effects/sun_light.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device_core.h"
#include "platform/gfx/recording.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "render_fixture.h"
#include "world/culling.h"

#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

// What one map scene of a capture saw.
struct SceneSeen {
    // The -1 defaults are no valid face or pass, so a field that was not filled in cannot pass for
    // face 0 or the main map.
    int face = -1;
    int32_t mapPass = -1;
    Vector3 eye;
    Matrix view, deviceView, deviceWorld, inverseView, inverseRotation, projection, deviceProjection;
    float fov = 0.0f;
    uint8_t fogDef = 0, hdr = 0;
    int32_t captureActive = 0, envCubeBuild = 0, mainViewFlag = 0;
    const Surface* target0 = nullptr;
};
// The observer is given only a face number, so whatever it sees is gathered here, in drawing
// order. It has to be emptied before each capture whose scenes are counted.
std::vector<SceneSeen> g_seen;

void RecordScene(int face)
{
    // Everything is copied while the scene is being drawn, because the capture puts the globals
    // and the device state back before it returns. The matrices are read from both places, as the
    // two could drift apart.
    SceneSeen s;
    s.face = face;
    s.mapPass = CurrentMapPass;
    s.eye = Vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    s.view = ViewMatrix;
    D3DDevice->GetTransform(TS_VIEW, s.deviceView.data());
    D3DDevice->GetTransform(TS_WORLD, s.deviceWorld.data());
    s.inverseView = InverseViewMatrix;
    s.inverseRotation = InverseViewRotation;
    s.projection = ProjectionMatrix;
    D3DDevice->GetTransform(TS_PROJECTION, s.deviceProjection.data());
    s.fov = Fov;
    s.fogDef = FogDef;
    s.hdr = HdrMode;
    s.captureActive = CaptureActive;
    s.envCubeBuild = EnvCubeBuildActive;
    s.mainViewFlag = MainViewFlag;
    Ref<Surface> target;
    D3DDevice->GetRenderTarget(0, target.put());
    // The reference ends with this function, so the stored pointer serves only for comparing
    // addresses and must not be followed later.
    s.target0 = target.get();
    g_seen.push_back(s);
}

bool Near(const Vector3& a, const Vector3& b)
{
    // An absolute tolerance of 0.01 on each axis leaves room for float rounding at coordinates of
    // several hundred units.
    return std::fabs(a.x - b.x) < 1e-2f && std::fabs(a.y - b.y) < 1e-2f && std::fabs(a.z - b.z) < 1e-2f;
}

bool NearMatrix(const Matrix& a, const Matrix& b)
{
    // For products such as a view matrix times its inverse, which rounding keeps from being
    // exactly the identity. Matrices that are plain copies of each other are compared with ==
    // instead.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f)
                return false;
    return true;
}

Vector3 ToView(const Vector3& point, const Matrix& view)
{
    Vector3 out;
    // The point is taken with w = 1, so the translation of the view matrix counts too. The eye
    // itself must therefore come out at the origin.
    Vec3TransformCoord(&out, &point, &view);
    return out;
}

// A device like the recording one whose cube textures can never be made; it keeps its call log.
class NoCubeDevice final : public DeviceCore {
public:
    NoCubeDevice(CoreAdapter* adapter, const PresentParameters& params)
        : DeviceCore(adapter, params)
    {
        CreateImplicitSurfaces();
        ResetStates();
    }
    Result CreateCubeTexture(uint32_t, uint32_t, uint32_t, Format, Pool, CubeTexture** texture, void*) override
    {
        *texture = nullptr;
        // The output pointer is nulled as well as the error returned, so a caller that tests
        // either one sees the failure.
        return GFXERR_OUTOFVIDEOMEMORY;
    }
    std::vector<std::string> lines;

protected:
    Result DoDraw(const DrawCall&) override
    {
        // Draws go into the same log as the noted calls, so one search covers both when a test
        // asserts that nothing was drawn.
        lines.push_back("Draw");
        return GFX_OK;
    }
    void Note(const std::string& line) override { lines.push_back(line); }
    bool Noting() const override { return true; }
};

// A shot is taken from the camera and saved as a picture; a build is taken from a given position
// and ends up in the environment cube table.
enum class Capture { Shot, Build };
struct CaptureCase {
    const char* name;
    uint8_t renderer;
    Capture capture;
};
// The order matters: the worker thread test picks the shader environment cube by its index 3.
const CaptureCase kCaptures[] = {
    { "legacy cube shot", 0, Capture::Shot },
    { "shader cube shot", 1, Capture::Shot },
    { "legacy environment cube", 0, Capture::Build },
    { "shader environment cube", 1, Capture::Build },
};

// The two points differ on every axis, so a capture made from the wrong one cannot pass by
// accident.
const Vector3 kEye(120.0f, 180.0f, -40.0f);
const Vector3 kCubePosition(-300.0f, 90.0f, 700.0f);

class CubeCaptures : public RenderFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the surfaces below are created on its
        // m_device.
        RenderFixture::SetUp();
        g_seen.clear();
        SetCubeCaptureObserverForTests(RecordScene);
        CubeShotNumber = 0;
        CaptureActive = EnvCubeBuildActive = 0;
        RendererMode = 0;
        // Also undoes the sample count that the cube shot test changes.
        PresentParams = PresentParameters();
        // Used as the far plane by the capture and again by the projection checks.
        ZFar = 5000.0f;
        // The frame target and depth surface of the shader renderer. X8R8G8B8 here: the recording device copies
        // only between equal formats (the OpenGL test copies from the real A8R8G8B8 one).
        RenderTargetWidth = 40.0f;
        RenderTargetHeight = 30.0f;
        ASSERT_EQ(
            m_device->CreateTexture(40, 30, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &FrameTarget, nullptr),
            GFX_OK);
        ASSERT_EQ(m_device->CreateDepthStencilSurface(
                      40, 30, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &DepthStencilSurface, nullptr),
            GFX_OK);
        // The folders the captures write to.
        for (const char* keep : { "sshoots/.keep", "saves/.keep" })
            testing_support::WriteFile(m_data / keep, std::string());
        // The root is given with backslashes while the folder is created, and later read, with
        // forward slashes, so the captures must cope with the mixed form.
        SaveRoot = GetUserDataDir() + "Profile\\Tester\\";
        os::CreateDirs(GetUserDataDir() + "Profile/Tester");
        os::RefreshPathIndex();
    }
    void TearDown() override
    {
        // Taken out first, so that nothing drawn afterwards reaches the observer of a finished
        // test.
        SetCubeCaptureObserverForTests(nullptr);
        SaveRoot.clear();
        RendererMode = 0;
        PresentParams = PresentParameters();
        // May be null: one test releases the frame target itself, and a failed set-up may never
        // have created it. Both surfaces have to go before the base class tears down the device
        // they belong to.
        if (FrameTarget)
            FrameTarget->Release();
        if (DepthStencilSurface)
            DepthStencilSurface->Release();
        FrameTarget = nullptr;
        DepthStencilSurface = nullptr;
        RenderFixture::TearDown();
    }

    // Marked values of everything a capture changes; Changed() names the first one not back to its mark.
    void MarkState()
    {
        m_projection = Matrix::Identity();
        // The capture's own projection has 1 in this place, so a projection that was not restored
        // cannot be mistaken for the mark.
        m_projection._11 = 0.25f;
        m_view = Matrix::Identity();
        m_view._41 = 7.0f;
        ProjectionMatrix = m_projection;
        ViewMatrix = m_view;
        // The device gets the same matrices as the globals, because Changed() checks that both
        // copies come back.
        D3DDevice->SetTransform(TS_PROJECTION, m_projection.data());
        D3DDevice->SetTransform(TS_VIEW, m_view.data());
        Fov = 70.0f;
        FogDef = 1;
        HdrMode = 1;
        MainViewFlag = 1;
        CameraPosition[0] = kEye.x;
        CameraPosition[1] = kEye.y;
        CameraPosition[2] = kEye.z;
        // Targets made just for this purpose, so the addresses compared in Changed() cannot match
        // the frame target or a face of the cube.
        ASSERT_EQ(
            D3DDevice->CreateRenderTarget(40, 30, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, m_target.put(), nullptr),
            GFX_OK);
        ASSERT_EQ(
            D3DDevice->CreateDepthStencilSurface(40, 30, FMT_D24S8, MULTISAMPLE_NONE, 0, false, m_depth.put(), nullptr),
            GFX_OK);
        D3DDevice->SetRenderTarget(0, m_target.get());
        D3DDevice->SetDepthStencilSurface(m_depth.get());
    }
    std::string Changed()
    {
        Matrix deviceProjection, deviceView;
        D3DDevice->GetTransform(TS_PROJECTION, deviceProjection.data());
        D3DDevice->GetTransform(TS_VIEW, deviceView.data());
        Ref<Surface> target0, target1, depth;
        D3DDevice->GetRenderTarget(0, target0.put());
        D3DDevice->GetRenderTarget(1, target1.put());
        D3DDevice->GetDepthStencilSurface(depth.put());
        // Exact comparison is right here and for the values below: restoring means copying the
        // saved value back, with no arithmetic in between.
        if (!(ProjectionMatrix == m_projection) || !(deviceProjection == m_projection))
            return "projection";
        if (!(ViewMatrix == m_view) || !(deviceView == m_view))
            return "view";
        if (Fov != 70.0f)
            return "fov";
        if (FogDef != 1)
            return "fog_def";
        if (HdrMode != 1)
            return "HdrMode";
        if (!Near(Vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]), kEye))
            return "eye";
        // The second target was never set, so anything bound there was left by the capture.
        if (target0.get() != m_target.get() || target1)
            return "render targets";
        if (depth.get() != m_depth.get())
            return "depth-stencil surface";
        if (CaptureActive || EnvCubeBuildActive)
            return "capture flags";
        if (CaptureTarget)
            return "capture target";
        return "";
    }

    // Runs the capture; its result as an index (a cube shot gives 0 for success).
    static int32_t Run(const CaptureCase& c)
    {
        // Stays set after the call; TearDown() puts it back to 0.
        RendererMode = c.renderer;
        // Both kinds of capture thus report failure as -1, and the tests can share one check.
        if (c.capture == Capture::Shot)
            return SaveCubeMapShot() ? 0 : -1;
        return BuildCubeTex(kCubePosition);
    }

    size_t CountLines(const std::vector<std::string>& lines, const std::string& start)
    {
        size_t n = 0;
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test. "Clear" counts lines that begin with it, whatever arguments follow, but
        // not lines that merely contain it.
        for (const std::string& line : lines)
            n += line.rfind(start, 0) == 0;
        return n;
    }

    // This is the log of m_device, not of whatever D3DDevice points to. A test that swaps the
    // device must read that device's own lines.
    Recorder& recorder() { return *GetRecorder(m_device.get()); }

    Matrix m_projection, m_view;
    Ref<Surface> m_target, m_depth;
};

} // namespace

TEST_F(CubeCaptures, FacesAreDrawnFromTheCapturePointInDeviceOrder)
{
    // Direction and up vector of each face as seen from the capture point.
    const Vector3 directions[6] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    // The Y faces look along the usual up axis, so they need a Z axis as their up vector.
    const Vector3 ups[6] = { { 0, 1, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { 0, 0, 1 }, { 0, 1, 0 }, { 0, 1, 0 } };
    for (const CaptureCase& c : kCaptures) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        MarkState();
        ASSERT_NE(Run(c), -1);
        // A shot must use the camera position that MarkState() set, a build the position passed to
        // it.
        const Vector3 p = c.capture == Capture::Shot ? kEye : kCubePosition;
        const bool legacy = c.renderer == 0;
        // Six faces, each with an environment map and a main map for the legacy renderer, and with
        // a single scene for the shader renderer.
        ASSERT_EQ(g_seen.size(), legacy ? 12u : 6u);
        for (size_t i = 0; i < g_seen.size(); ++i) {
            const SceneSeen& s = g_seen[i];
            SCOPED_TRACE(testing::Message() << "map scene " << i);
            // Legacy faces draw the environment map from the sky point first, then the main map.
            const int face = int(legacy ? i / 2 : i);
            // Legacy scene 4 is thus the sky of face 2, and scene 5 the main map of the same face.
            const bool sky = legacy && i % 2 == 0;
            const Vector3 eye = sky ? Vector3(0, 50, 0) : p;
            EXPECT_EQ(s.face, face);
            EXPECT_EQ(s.mapPass, sky ? 1 : 0);
            EXPECT_TRUE(Near(s.eye, eye));
            EXPECT_TRUE(Near(ToView(eye, s.view), Vector3(0, 0, 0)));
            // Together with the eye at the origin, the direction landing on +Z and the up vector
            // on +Y fix the whole view, so a mirrored up or a swapped face fails here.
            EXPECT_TRUE(Near(ToView(eye + directions[face] * 100.0f, s.view), Vector3(0, 0, 100)));
            EXPECT_TRUE(Near(ToView(eye + ups[face] * 100.0f, s.view), Vector3(0, 100, 0)));
            EXPECT_EQ(s.deviceView, s.view);
            EXPECT_EQ(s.deviceWorld, Matrix::Identity());
            EXPECT_TRUE(NearMatrix(s.view * s.inverseView, Matrix::Identity()));
            Matrix rotation = s.inverseView;
            // The rotation-only matrix is the inverse view with its translation row cleared, and
            // must match it exactly.
            rotation._41 = rotation._42 = rotation._43 = 0.0f;
            EXPECT_EQ(s.inverseRotation, rotation);
            // A square 90-degree projection from 5 to zfar, also on the device.
            EXPECT_EQ(s.fov, 90.0f);
            // For 90 degrees and a square picture both scales are cot(45 degrees) = 1. Any other
            // value would leave gaps or overlaps between neighbouring faces.
            EXPECT_NEAR(s.projection._11, 1.0f, 1e-5f);
            EXPECT_NEAR(s.projection._22, 1.0f, 1e-5f);
            // Depth is (z * _33 + _43) / z. With planes at 5 and 5000, _33 is about 1.001 and _43
            // about -5.005, which gives 0 at z = 5 and, on the next line, 1 at z = 5000.
            EXPECT_NEAR((5.0f * s.projection._33 + s.projection._43) / 5.0f, 0.0f, 1e-5f);
            EXPECT_NEAR((ZFar * s.projection._33 + s.projection._43) / ZFar, 1.0f, 1e-5f);
            EXPECT_EQ(s.deviceProjection, s.projection);
            EXPECT_EQ(s.captureActive, 1);
            EXPECT_EQ(s.envCubeBuild, c.capture == Capture::Build ? 1 : 0);
            EXPECT_EQ(s.mainViewFlag, 1);
            // The legacy cube shot alone leaves HDR as it is; only the shader environment cube drops the fog.
            EXPECT_EQ(s.hdr, legacy && c.capture == Capture::Shot ? 1 : 0);
            EXPECT_EQ(s.fogDef, !legacy && c.capture == Capture::Build ? 0 : 1);
            // The legacy faces are drawn straight into the cube, the shader ones into the frame target.
            if (legacy) {
                EXPECT_NE(s.target0, m_target.get());
            } else {
                Ref<Surface> frame;
                FrameTarget->GetSurfaceLevel(0, frame.put());
                EXPECT_EQ(s.target0, frame.get());
            }
        }
        if (!legacy) {
            // One copy for each face, from the frame target into the cube.
            EXPECT_EQ(CountLines(recorder().Lines(), "StretchRect filter 2"), 6u);
        }
        EXPECT_EQ(Changed(), "");
        // Without this, the copies of one shader capture would be added to the count of the next.
        recorder().Clear();
        ResetTables();
    }
}

TEST_F(CubeCaptures, CubeThatCannotBeMadeGivesMinusOneAndDrawsNothing)
{
    Ref<CoreAdapter> adapter(new CoreAdapter(Backend::Recording));
    PresentParameters pp;
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 30;
    Ref<NoCubeDevice> device(new NoCubeDevice(adapter.get(), pp));
    // The captures draw through this global, so they meet the failing device while the fixture
    // keeps its own.
    D3DDevice = device.get();
    for (const CaptureCase& c : kCaptures) {
        SCOPED_TRACE(c.name);
        MarkState();
        // Has to follow MarkState(), whose own SetTransform and SetRenderTarget calls would
        // otherwise be counted against the capture.
        device->lines.clear();
        EXPECT_EQ(Run(c), -1);
        for (const char* call : { "BeginScene", "Clear", "SetRenderTarget", "StretchRect", "Draw", "SetTransform" })
            EXPECT_EQ(CountLines(device->lines, call), 0u) << call;
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(EnvCubeTextures[0].texture, nullptr);
        // A failed shot must not use up a number.
        EXPECT_EQ(CubeShotNumber, 0);
        EXPECT_EQ(Changed(), "");
        // These surfaces were made on the local device, so the fixture lets go of them before that
        // device ends.
        m_target.reset();
        m_depth.reset();
    }
    EXPECT_FALSE(os::FileExists(GetUserDataDir() + "Profile/Tester/cubetemp.dds"));
    EXPECT_FALSE(os::FileExists(m_data / "saves/cubetemp.dds"));
    // Put back before the local device is released, as TearDown() still runs after this.
    D3DDevice = m_device.get();
}

TEST_F(CubeCaptures, ShaderCaptureWithoutProfileOrFrameTargetDrawsNothing)
{
    RendererMode = 1;
    SaveRoot.clear();
    MarkState();
    // Cleared once, after the marks are set. The counts at the end therefore cover both halves of
    // the test.
    recorder().Clear();
    EXPECT_EQ(BuildCubeTex(kCubePosition), -1);
    // The start is logged before the check that fails, while the closing message appears only on
    // success.
    EXPECT_TRUE(LogHasSequence({ "BuildCubeTex Start" }));
    EXPECT_FALSE(LogHasSequence({ "BuildCubeTex ok" }));
    EXPECT_FALSE(os::FileExists(m_data / "cubetemp.dds"));

    SaveRoot = GetUserDataDir() + "Profile\\Tester\\";
    // The pointer is nulled along with the release, so TearDown() does not release it a second
    // time.
    FrameTarget->Release();
    FrameTarget = nullptr;
    EXPECT_FALSE(SaveCubeMapShot());
    EXPECT_EQ(BuildCubeTex(kCubePosition), -1);
    for (const char* call : { "BeginScene", "Clear", "SetRenderTarget", "StretchRect" })
        EXPECT_EQ(CountLines(recorder().Lines(), call), 0u) << call;
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(EnvCubeTextures[0].texture, nullptr);
    EXPECT_EQ(Changed(), "");
}

TEST_F(CubeCaptures, CubeShotIsSavedUnderTheNextCubeShotName)
{
    struct Case {
        uint8_t renderer;
        MultiSampleType multisample;
        uint8_t blue; // of every face: the legacy clear, the shader face clear, or the grey one with multisampling
    } cases[] = {
        { 0, MULTISAMPLE_NONE, 0x00 },
        { 1, MULTISAMPLE_NONE, 0x09 },
        { 1, MultiSampleType(4), 0x80 },
    };
    // Takes number 0, so the first shot below must be number 1 and this file must survive.
    testing_support::WriteFile(m_data / "sshoots/cube000000.dds", std::string("older shot"));
    os::RefreshPathIndex();
    int32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "renderer " << int(c.renderer) << " samples " << c.multisample);
        RendererMode = c.renderer;
        PresentParams.multiSampleType = c.multisample;
        ASSERT_TRUE(SaveCubeMapShot());
        char name[64];
        // Pads to six digits: 1 becomes cube000001.dds. The increment leaves the number expected
        // in CubeShotNumber on the next line.
        std::snprintf(name, sizeof name, "sshoots/cube%6.6d.dds", number++);
        EXPECT_EQ(CubeShotNumber, number);
        const std::string bytes = testing_support::ReadFile(m_data / name);
        Image file;
        ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), file));
        ASSERT_EQ(file.Type(), ImageType::CubeTexture);
        EXPECT_EQ(file.Width(), 256u);
        EXPECT_EQ(file.Levels(), 1u);
        // The first pixel of a face is enough, as no map content is expected over the clear colour
        // there. Checking all six shows that none was skipped.
        for (uint32_t f = 0; f < 6; ++f)
            EXPECT_EQ(file.Data(f, 0)[0], c.blue) << "face " << f;
    }
    EXPECT_EQ(testing_support::ReadFile(m_data / "sshoots/cube000000.dds"), "older shot");
}

TEST_F(CubeCaptures, EnvironmentCubeFillsTheFirstFreeEntry)
{
    // Every entry but the last is filled, so the search has to run to the very end of the table to
    // succeed.
    for (int i = 0; i < kEnvCubeTextureSlots - 1; ++i) {
        Ref<CubeTexture> c;
        ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, c.put(), nullptr), GFX_OK);
        EnvCubeTextures[i].texture = c.detach();
    }
    for (uint8_t renderer : { 0, 1 }) {
        SCOPED_TRACE(testing::Message() << "renderer " << int(renderer));
        RendererMode = renderer;
        gfx::CubeTexture* before = EnvCubeTextures[0].texture;
        ASSERT_EQ(BuildCubeTex(kCubePosition), kEnvCubeTextureSlots - 1);
        EXPECT_EQ(EnvCubeTextures[0].texture, before); // an older entry stays as it is
        CubeTexture* built = EnvCubeTextures[kEnvCubeTextureSlots - 1].texture;
        ASSERT_NE(built, nullptr);
        SurfaceDesc desc;
        built->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.width, 256u);
        EXPECT_EQ(desc.format, FMT_DXT1);
        // Frees the entry again, so the second renderer finds the same single gap instead of a
        // full table.
        built->Release();
        EnvCubeTextures[kEnvCubeTextureSlots - 1].texture = nullptr;
    }
    // The two renderers go through different files, one in "saves" and one in the profile folder,
    // so after the loop both must exist.
    EXPECT_FALSE(testing_support::ReadFile(m_data / "saves/cubetemp.dds").empty());
    EXPECT_FALSE(testing_support::ReadFile(GetUserDataDir() + "Profile/Tester/cubetemp.dds").empty());
    EXPECT_TRUE(LogHasSequence({ "BuildCubeTex Start", "BuildCubeTex ok" }));
}

// Each face's passes hand the sound update to the worker thread (here the worker's answer comes at once). The
// capture takes each answer before the next face, under a menu too: an answer left over would be taken by the
// frame's next wait for the game tick while the tick still runs.
TEST_F(CubeCaptures, ShaderCaptureLeavesNoWorkerAnswerBehind)
{
    // Stands in for the worker: it marks a sound update as handed over and signals it as done in
    // the same moment. It replaces the observer from SetUp(), so g_seen stays empty here.
    SetCubeCaptureObserverForTests([](int) {
        Deferred_Dir_Light.soundUpdateKicked = 1;
        ClipThreadControl.doneEvent.Set();
    });
    for (const int32_t menu : { 0, 1 }) {
        SCOPED_TRACE(menu ? "under a menu" : "in play");
        MarkState();
        // Makes the capture treat the worker as running. It is cleared again before the checks, so
        // that a failure cannot leave it set.
        ClipThreadControl.active = 1;
        MenuState = menu;
        const int32_t index = Run(kCaptures[3]);
        ClipThreadControl.active = 0;
        MenuState = 0;
        EXPECT_NE(index, -1);
        // A wait of 0 only polls. Success would mean that the signal of some face was never taken.
        EXPECT_FALSE(ClipThreadControl.doneEvent.Wait(0)) << "a worker answer was left over";
        // The flag set by the observer must have been consumed as well, not just the event.
        EXPECT_FALSE(TakeSoundUpdateHandOver());
        // Returns the control block to an idle worker, so that neither the second round nor a
        // later test finds a pending command.
        ClipThreadControl.goEvent.Reset();
        ClipThreadControl.command = 0;
        ClipThreadControl.busy = false;
        ClipThreadControl.idle = 0;
        ResetTables();
    }
}
