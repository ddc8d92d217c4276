// Cube-map captures: the cube shot around the camera and the environment cubes of the level, for both
// renderers. The legacy renderer draws the environment and main maps into the faces through the cube-map
// renderer; the shader renderer runs the deferred scene once per face and copies the frame target into it.
#include "core/ClipThread.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/math_helpers.h"
#include "core/render_frames.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/scene_pass.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/d3dx_tex.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "world/culling.h"
#include "world/scene_tables.h"

#include <memory>
#include <string>

using namespace gfx;

// A reference into the bank, not a copy: whatever CaptureTargetScope assigns here is what readers
// of FrameTargetBanks[0][1] find during a shader capture.
Texture*& CaptureTarget = FrameTargetBanks[0][1];

namespace {

// Shared by the capture cube and the cube-map renderer, so the two agree in size.
constexpr uint32_t kCubeEdge = 256;
constexpr Color kLegacyFaceClear = 0xFF000000u;
constexpr Color kShaderFaceClear = 0x00000009u;
constexpr Color kCaptureTargetClear = 0x80808080u;

void (*CaptureObserver)(int face) = nullptr;

// The observer runs after each map, so a legacy face reports twice (environment, then main) and a
// shader face once.
void DrawMapScene(int slot, int face)
{
    RenderMapScene(GetLevelMap(slot));
    if (CaptureObserver)
        CaptureObserver(face);
}

// The capture cube: edge 256, one level, render target, X8R8G8B8, default pool.
Ref<CubeTexture> CreateCaptureCube(const char* caller)
{
    Ref<CubeTexture> cube;
    // With no device or a failed call the returned Ref is empty, and that is what callers test;
    // the reason is logged here.
    if (!D3DDevice
        || Failed(D3DDevice->CreateCubeTexture(
            kCubeEdge, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, cube.put(), nullptr))) {
        LOG_ERROR("%s: cannot create the %u x %u capture cube", caller, kCubeEdge, kCubeEdge);
        cube.reset();
    }
    return cube;
}

// Null means failure, already logged. The legacy captures create their cube only when this
// succeeded.
std::unique_ptr<CubeMapRenderer> CreateCubeRenderer(uint32_t mipLevels, const char* caller)
{
    std::unique_ptr<CubeMapRenderer> renderer;
    if (D3DDevice)
        renderer.reset(CubeMapRenderer::Create(D3DDevice, kCubeEdge, mipLevels, FMT_X8R8G8B8, true, FMT_D24S8));
    if (!renderer)
        LOG_ERROR("%s: cannot create the cube-map renderer", caller);
    return renderer;
}

// Returns a copy. The cube shots take it before their face loop, because SetFaceView writes the
// eye back into CameraPosition for every face.
Vector3 CameraEye()
{
    return Vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}

// Everything a capture changes on the camera, the view and the device transforms; put back on leaving.
class SavedView {
public:
    // The device holds its own copy of the three transforms, so they are read back separately from
    // the globals. D3DDevice must not be null here; the two public entry points check it.
    // FrameBackBuffer is stored as a plain pointer, with no reference taken.
    SavedView()
        : m_projection(ProjectionMatrix)
        , m_view(ViewMatrix)
        , m_inverseView(InverseViewMatrix)
        , m_inverseRotation(InverseViewRotation)
        , m_baseWorld(BaseWorldMatrix)
        , m_fov(Fov)
        , m_eye(CameraEye())
        , m_viewDir(CameraViewDir)
        , m_centreRay(ScreenCentreRay)
        , m_mainViewFlag(MainViewFlag)
        , m_mapPass(CurrentMapPass)
        , m_frameBackBuffer(FrameBackBuffer)
    {
        D3DDevice->GetTransform(TS_WORLD, m_deviceWorld.data());
        D3DDevice->GetTransform(TS_VIEW, m_deviceView.data());
        D3DDevice->GetTransform(TS_PROJECTION, m_deviceProjection.data());
    }
    // Runs on early returns too, so a capture that fails halfway still gives the camera, Fov and
    // transforms back.
    ~SavedView()
    {
        ProjectionMatrix = m_projection;
        ViewMatrix = m_view;
        InverseViewMatrix = m_inverseView;
        InverseViewRotation = m_inverseRotation;
        BaseWorldMatrix = m_baseWorld;
        Fov = m_fov;
        CameraPosition[0] = m_eye.x;
        CameraPosition[1] = m_eye.y;
        CameraPosition[2] = m_eye.z;
        CameraViewDir = m_viewDir;
        ScreenCentreRay = m_centreRay;
        MainViewFlag = m_mainViewFlag;
        CurrentMapPass = m_mapPass;
        FrameBackBuffer = m_frameBackBuffer;
        D3DDevice->SetTransform(TS_WORLD, m_deviceWorld.data());
        D3DDevice->SetTransform(TS_VIEW, m_deviceView.data());
        D3DDevice->SetTransform(TS_PROJECTION, m_deviceProjection.data());
    }
    SavedView(const SavedView&) = delete;
    SavedView& operator=(const SavedView&) = delete;

private:
    Matrix m_projection, m_view, m_inverseView, m_inverseRotation, m_baseWorld;
    float m_fov;
    Vector3 m_eye;
    vector3 m_viewDir;
    CentreRay m_centreRay;
    int32_t m_mainViewFlag, m_mapPass;
    Surface* m_frameBackBuffer;
    Matrix m_deviceWorld, m_deviceView, m_deviceProjection;
};

// Render targets 0 to 2 and the depth-stencil surface, set back on leaving.
class SavedTargets {
public:
    // Each successful Get call adds a reference, which keeps the surfaces alive while the capture
    // binds others. A slot that cannot be read is remembered as empty.
    SavedTargets()
    {
        for (uint32_t i = 0; i < 3; ++i)
            if (Failed(D3DDevice->GetRenderTarget(i, m_targets[i].put())))
                m_targets[i].reset();
        if (Failed(D3DDevice->GetDepthStencilSurface(m_depth.put())))
            m_depth.reset();
    }
    ~SavedTargets()
    {
        // Slots 1 and 2 are written back even when empty, which unbinds what the capture left
        // there. Slot 0 is skipped when empty, since Direct3D 9 does not accept a null render
        // target 0.
        for (uint32_t i = 0; i < 3; ++i)
            if (m_targets[i] || i > 0)
                D3DDevice->SetRenderTarget(i, m_targets[i].get());
        D3DDevice->SetDepthStencilSurface(m_depth.get());
    }
    SavedTargets(const SavedTargets&) = delete;
    SavedTargets& operator=(const SavedTargets&) = delete;

private:
    Ref<Surface> m_targets[3];
    Ref<Surface> m_depth;
};

// Gives a variable another value for the length of a scope. It keeps a reference to the variable,
// which therefore has to outlive the object.
template <typename T> class SavedValue {
public:
    SavedValue(T& value, T during)
        : m_value(value)
        , m_saved(value)
    {
        // The old value was copied in the initialiser list, before this assignment overwrites it.
        value = during;
    }
    ~SavedValue() { m_value = m_saved; }
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

private:
    T& m_value;
    T m_saved;
};

// CaptureTarget for the length of a shader-renderer capture.
class CaptureTargetScope {
public:
    explicit CaptureTargetScope(const char* caller)
    {
        // A texture already in the slot is released first and TextureObjectCount lowered with it,
        // so the count follows the slot. That texture does not come back: after the scope the slot
        // is null.
        if (CaptureTarget) {
            CaptureTarget->Release();
            --TextureObjectCount;
            CaptureTarget = nullptr;
        }
        Texture* texture = nullptr;
        if (Failed(D3DDevice->CreateTexture(uint32_t(RenderTargetWidth), uint32_t(RenderTargetHeight), 1,
                USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &texture, nullptr))) {
            LOG_ERROR(
                "%s: cannot create the capture target (%.0f x %.0f)", caller, RenderTargetWidth, RenderTargetHeight);
            // The slot is still null here, so the bool conversion gives false and the caller gives
            // up before drawing.
            return;
        }
        CaptureTarget = texture;
        ++TextureObjectCount;
    }
    // Callers declare SavedTargets after this object, so the old render targets are bound again
    // before the capture texture is released.
    ~CaptureTargetScope()
    {
        if (CaptureTarget) {
            CaptureTarget->Release();
            --TextureObjectCount;
            CaptureTarget = nullptr;
        }
    }
    explicit operator bool() const { return CaptureTarget != nullptr; }
    CaptureTargetScope(const CaptureTargetScope&) = delete;
    CaptureTargetScope& operator=(const CaptureTargetScope&) = delete;
};

// The projection of every capture: 90 degrees square, near 5, far zfar; fov follows.
void SetCaptureProjection()
{
    Fov = 90.0f;
    // 1.5707964 is half of pi, a right angle. At distance 10 such a face covers -10 to 10 both
    // ways, so six faces meet at their edges without gap or overlap. The near plane is a fixed 5,
    // not ZNear.
    MatrixPerspectiveFov(&ProjectionMatrix, 1.5707964f, 1.0f, 5.0f, ZFar);
    D3DDevice->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
}

// Points the camera from eye through the face: eye, view, world and the two inverse view matrices.
void SetFaceView(int face, const Vector3& eye)
{
    CameraPosition[0] = eye.x;
    CameraPosition[1] = eye.y;
    CameraPosition[2] = eye.z;
    CubeFaceViewMatrixAt(&ViewMatrix, face, &eye, nullptr);
    MatrixIdentity(&BaseWorldMatrix);
    D3DDevice->SetTransform(TS_WORLD, BaseWorldMatrix.data());
    D3DDevice->SetTransform(TS_VIEW, ViewMatrix.data());
    // Has to follow the new ViewMatrix, from which both inverse matrices are derived.
    MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    InverseViewRotation = InverseViewMatrix;
    // The fourth row of the inverse view holds the eye position. With it zeroed the matrix only
    // turns directions: for an eye at (100, 50, 0) the row (100, 50, 0) becomes (0, 0, 0).
    InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
}

// One face with the legacy renderer: the environment map seen from the sky point, then the main map from p.
void LegacyFacePass(CubeMapRenderer& renderer, int face, const Vector3& p)
{
    // Selecting the face comes first, because the clears and draws below go to the target it
    // selects.
    renderer.Face(CubeFace(face));
    D3DDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kLegacyFaceClear, 1.0f, 0);
    // The sky point is fixed, so the environment looks the same from wherever the capture is
    // taken.
    SetFaceView(face, Vector3(0.0f, 50.0f, 0.0f));
    MainViewFlag = 1;
    CurrentMapPass = 1;
    DrawMapScene(kEnvironmentMapSlot, face);

    // Clears depth alone. The environment's colours stay as the background, while its depths can
    // no longer hide parts of the main map.
    D3DDevice->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
    SetFaceView(face, p);
    CurrentMapPass = 0;
    DrawMapScene(kMainMapSlot, face);
}

// One face with the shader renderer: the deferred scene from p into FrameTarget, copied into the face.
// False, with a log line, when the copy into the face failed.
bool ShaderFacePass(CubeTexture* cube, int face, const Vector3& p)
{
    Device* d = D3DDevice;
    Ref<Surface> backBuffer;
    // Whatever is bound as target 0 when the face starts serves as the back buffer: it goes into
    // FrameBackBuffer and is bound again before RenderWorld.
    if (Failed(d->GetRenderTarget(0, backBuffer.put())))
        backBuffer.reset();
    FrameBackBuffer = backBuffer.get();
    Ref<Surface> frame;
    // This reference is held to the end of the function, where the finished picture is copied out
    // of the same surface.
    FrameTarget->GetSurfaceLevel(0, frame.put());
    d->SetRenderTarget(0, frame.get());
    d->SetDepthStencilSurface(DepthStencilSurface);

    SetFaceView(face, p);
    // The ray keeps its own origin, which SetFaceView does not touch, so it is moved to the
    // capture point here.
    ScreenCentreRay.origin[0] = p.x;
    ScreenCentreRay.origin[1] = p.y;
    ScreenCentreRay.origin[2] = p.z;
    MainViewFlag = 1;
    CurrentMapPass = 0;

    d->BeginScene();
    // Targets 1 and 2 are bound before the clear, because one Clear call covers all bound render
    // targets together with depth and stencil.
    d->SetRenderTarget(1, SceneSurfaces[kSceneTargetA]);
    d->SetRenderTarget(2, SceneSurfaces[kSceneTargetB]);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kShaderFaceClear, 1.0f, 0);
    DrawMapScene(kMainMapSlot, face);

    // 15 is the sum of the four channel bits 1, 2, 4 and 8, so red, green, blue and alpha are all
    // written again whatever the map drawing left set.
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    // With multisampling the grey clear lands in FrameTarget itself.
    if (PresentParams.multiSampleType == MULTISAMPLE_NONE) {
        Ref<Surface> capture;
        CaptureTarget->GetSurfaceLevel(0, capture.put());
        d->SetRenderTarget(0, capture.get());
    }
    d->Clear(0, nullptr, CLEAR_TARGET, kCaptureTargetClear, 1.0f, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);

    d->SetRenderTarget(0, backBuffer.get());
    // The device keeps its own reference to a bound target, so the local one can go before
    // RenderWorld changes targets.
    backBuffer.reset();
    d->SetDepthStencilSurface(DepthStencilSurface);
    RenderWorld();
    d->EndScene();
    // What the face's passes handed to the worker thread ends before the next face, menu or not: a done signal
    // left over would answer the frame's next wait for the game tick while the tick still runs.
    if (TakeSoundUpdateHandOver() && ClipThreadControl.active)
        ClipThreadControl.doneEvent.Wait(os::kWaitInfinite, "cube capture: worker thread");

    // Null rectangles scale the whole frame into the whole face. The scene was drawn with a square
    // projection, so a wide frame holds a stretched picture and this copy squares it again: at
    // 1280 x 720, five columns and about 2.8 rows go into one face texel.
    Ref<Surface> faceSurface;
    if (Failed(cube->GetCubeMapSurface(CubeFace(face), 0, faceSurface.put()))
        || Failed(d->StretchRect(frame.get(), nullptr, faceSurface.get(), nullptr, TEXF_LINEAR))) {
        LOG_ERROR("cube capture: cannot copy the frame target into face %d", face);
        return false;
    }
    return true;
}

// A DDS file can hold the six faces together, so one shot is one file.
bool SaveCube(CubeTexture* cube, const std::string& name)
{
    if (Failed(SaveTextureToFile(name.c_str(), ImageFileFormat::Dds, cube))) {
        LOG_ERROR("SaveCubeMapShot: cannot write %s", name.c_str());
        return false;
    }
    return true;
}

// Builds the renderer and the cube before anything is saved or changed, so failing there needs no
// cleanup. The saved targets are declared after the cube and go back before it is released.
bool LegacyCubeShot()
{
    std::unique_ptr<CubeMapRenderer> renderer = CreateCubeRenderer(1, "SaveCubeMapShot");
    Ref<CubeTexture> cube = renderer ? CreateCaptureCube("SaveCubeMapShot") : Ref<CubeTexture>();
    if (!cube)
        return false;
    SavedTargets targets;
    const std::string name = NextCubeShotName();
    SavedView view;
    SetCaptureProjection();
    // CaptureActive is not set yet, so this return has no flag to clear; the two saved objects
    // restore the rest.
    if (Failed(renderer->BeginCube(cube.get()))) {
        LOG_ERROR("SaveCubeMapShot: the cube-map renderer refused the cube");
        return false;
    }
    CaptureActive = 1;
    // Fixed before the loop: each face moves CameraPosition to the sky point and back.
    const Vector3 p = CameraEye();
    for (int face = 0; face < 6; ++face)
        LegacyFacePass(*renderer, face, p);
    // Closes the last face, so the cube is complete before it is written to disk.
    renderer->End();
    CaptureActive = 0;
    return SaveCube(cube.get(), name);
}

// The shader face passes draw into FrameTarget; without it there is nothing to copy into the faces.
bool HaveFrameTarget(const char* caller)
{
    if (!FrameTarget)
        LOG_ERROR("%s: no frame target to render the faces into", caller);
    return FrameTarget != nullptr;
}

// Objects are undone in reverse order: view, render targets, capture texture, HdrMode. Keep the
// declarations in this order, or the capture texture would be released before the old targets are
// bound again.
bool ShaderCubeShot()
{
    Ref<CubeTexture> cube = CreateCaptureCube("SaveCubeMapShot");
    if (!cube || !HaveFrameTarget("SaveCubeMapShot"))
        return false;
    SavedValue<uint8_t> hdr(HdrMode, 0);
    CaptureTargetScope captureTarget("SaveCubeMapShot");
    if (!captureTarget)
        return false;
    SavedTargets targets;
    const std::string name = NextCubeShotName();
    SavedView view;
    SetCaptureProjection();
    CaptureActive = 1;
    const Vector3 p = CameraEye();
    bool drawn = true;
    // Stops at the first face that fails. CaptureActive is still cleared below, and no file is
    // written for an incomplete cube.
    for (int face = 0; face < 6 && drawn; ++face)
        drawn = ShaderFacePass(cube.get(), face, p);
    CaptureActive = 0;
    return drawn && SaveCube(cube.get(), name);
}

// Draws the cube from the given position instead of the camera's. The result is what
// StoreCapturedCube returns, or -1 when the capture itself failed.
int32_t LegacyBuildCubeTex(const Vector3& position)
{
    std::unique_ptr<CubeMapRenderer> renderer = CreateCubeRenderer(0, "BuildCubeTex");
    Ref<CubeTexture> cube = renderer ? CreateCaptureCube("BuildCubeTex") : Ref<CubeTexture>();
    if (!cube)
        return -1;
    SavedValue<uint8_t> hdr(HdrMode, 0);
    {
        // The block ends before the cube is stored, so camera and transforms are back by then,
        // while HdrMode stays 0 until the function returns.
        SavedView view;
        SetCaptureProjection();
        CaptureActive = 1;
        EnvCubeBuildActive = 1;
        MainViewFlag = 1;
        if (Failed(renderer->BeginCube(cube.get()))) {
            LOG_ERROR("BuildCubeTex: the cube-map renderer refused the cube");
            // Unlike in LegacyCubeShot, both flags are set before BeginCube and have to be cleared
            // by hand on this path.
            CaptureActive = EnvCubeBuildActive = 0;
            return -1;
        }
        for (int face = 0; face < 6; ++face)
            LegacyFacePass(*renderer, face, position);
        renderer->End();
        EnvCubeBuildActive = 0;
        CaptureActive = 0;
    }
    return StoreCapturedCube(cube.get(), "saves/cubetemp.dds");
}

int32_t ShaderBuildCubeTex(const Vector3& position)
{
    StartupLog("BuildCubeTex Start");
    // Without a player there is no profile folder; "cubetemp.dds" must not land in the working folder.
    if (SaveRoot.empty()) {
        LOG_ERROR("BuildCubeTex: no profile folder for cubetemp.dds");
        return -1;
    }
    Ref<CubeTexture> cube = CreateCaptureCube("BuildCubeTex");
    if (!cube || !HaveFrameTarget("BuildCubeTex"))
        return -1;
    // Declared outside the block below, so the texture outlives SavedTargets and is released after
    // the old targets are bound again.
    CaptureTargetScope captureTarget("BuildCubeTex");
    if (!captureTarget)
        return -1;
    SavedValue<uint8_t> hdr(HdrMode, 0);
    bool drawn = true;
    {
        SavedTargets targets;
        SavedView view;
        SetCaptureProjection();
        EnvCubeBuildActive = 1;
        // Fog is off for the faces only; leaving the block restores it before the cube is stored.
        SavedValue<uint8_t> fog(FogDef, 0);
        CaptureActive = 1;
        for (int face = 0; face < 6 && drawn; ++face)
            drawn = ShaderFacePass(cube.get(), face, position);
        CaptureActive = 0;
        EnvCubeBuildActive = 0;
    }
    // A cube with a missing face would be stored as if whole.
    if (!drawn)
        return -1;
    // The file name is appended without a separator, so SaveRoot has to end in one. A negative
    // index means the store failed, and then no success line is logged.
    const int32_t index = StoreCapturedCube(cube.get(), SaveRoot + "cubetemp.dds");
    if (index >= 0)
        StartupLog("BuildCubeTex ok");
    return index;
}

} // namespace

// The device test here covers the whole path below, where the saved objects and face passes use
// D3DDevice unchecked. Mode 0 selects the legacy renderer and any other value the shader renderer.
bool SaveCubeMapShot()
{
    if (!D3DDevice) {
        LOG_ERROR("SaveCubeMapShot: no device");
        return false;
    }
    return RendererMode == 0 ? LegacyCubeShot() : ShaderCubeShot();
}

// Returns -1 without a device, as the two builders do when a capture fails, so callers need a
// single test for a negative index.
int32_t BuildCubeTex(const Vector3& position)
{
    if (!D3DDevice) {
        LOG_ERROR("BuildCubeTex: no device");
        return -1;
    }
    return RendererMode == 0 ? LegacyBuildCubeTex(position) : ShaderBuildCubeTex(position);
}

// The observer stays set until the next call; passing null turns it off. It receives the face
// number, 0 to 5.
void SetCubeCaptureObserverForTests(void (*observer)(int face))
{
    CaptureObserver = observer;
}
