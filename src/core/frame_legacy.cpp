// The frame of the legacy (fixed-function) renderer: the letterbox, the inline view limits, the sky view of the
// environment map, the mirrors and the main view drawn by the map scene itself, the 2D layer and present.
// With the render-to-texture option on, the scene is drawn into the scene colour texture and composed onto the
// back buffer after the render-target chain; with it off, straight into the back buffer.
#include "LUA/cursors.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/draw_queues.h"
#include "core/frame_private.h"
#include "core/frame_requests.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/screen_fade.h"
#include "core/stats_overlay.h"
#include "effects/console_vars.h"
#include "effects/fire_source_update.h"
#include "effects/frame_effects.h"
#include "effects/frame_passes.h"
#include "effects/legacy_passes.h"
#include "effects/render_passes.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_view.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "render/resource_loaders.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "world/culling.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/scene_tables.h"
#include "world/triggers.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gfx;

WaterWaves LegacyWaterWaves;

namespace {

constexpr uint32_t kLegacyAllChannels = 15;
constexpr float kDegreesToRadians = 0.017453292f;

uint32_t LegacyDepthClearFlags()
{
    return CLEAR_ZBUFFER | (StencilBits > 0 ? CLEAR_STENCIL : 0u);
}

// Step 5: the whole screen, or the 16:9 band between two bars while "wide" is on in game.
void SetUpLetterbox(Device* d)
{
    Viewport viewport { 0, 0, uint32_t(ScreenWidth), uint32_t(ScreenHeight), 0.0f, 1.0f };
    if (WideScreen && MenuState == 0) {
        const int32_t bar = LetterboxBarHeight(ScreenWidth, ScreenHeight);
        if (MdlTexture* slot = GetMdlTexture(InterfaceTextures[0]); slot && slot->texture && bar > 0) {
            const int32_t texel[4] = { 0, 0, 1, 1 };
            const float h = float(bar);
            DrawSprite(slot->texture, 0.0f, 0.0f, texel, 0, 0, 0, ScreenWidth, h, 0.0f, 0.0f, false);
            DrawSprite(slot->texture, 0.0f, ScreenHeight - h, texel, 0, 0, 0, ScreenWidth, h, 0.0f, 0.0f, false);
        }
        viewport.y = uint32_t(bar);
        viewport.height = uint32_t(std::max(0, int32_t(ScreenHeight) - 2 * bar));
    }
    d->SetViewport(&viewport);
}

// Steps 6 and 7: the input of the shader frame, except that a downward turn first takes back the recoil.
void ReadLegacyFrameInput()
{
    PollInputDevices();
    if (MenuState == 0 && DeadScreenMode == 0) {
        const MouseTurn turn = ComputeMouseTurn(
            MouseState.x, MouseState.y, MouseSensitivity, ZoomActive != 0, ZoomAmount, Fov, MainHeroRotDisabled != 0);
        UpdateTurnSway(turn.dx, turn.dy);
        HeroYawAccumulator += turn.dx;
        ApplyPitchTurn(turn.dy, InvertMouse != 0, &HeroPitchKick, &HeroPitchAccumulator);
    }
    MovePointer(PointerPosition, MouseState.x, MouseState.y, ScreenWidth, ScreenHeight);
    MouseX = PointerPosition[0];
    MouseY = PointerPosition[1];
    UpdateActionInput();
    UpdateMouseButtonEdges();
    UpdateZoomActionEdge();
}

// Step 8.7: the environment map seen from 50 units above the origin, then a fresh depth buffer.
SavedCamera DrawSkyView(Device* d)
{
    const SavedCamera saved = EnterSkyView(d, FogEnabled != 0);
    LevelMap* environment = &LevelMaps[kEnvironmentMapSlot];
    if (environment->loaded && environment->objectCount != 0) {
        ClipVolumeFirstPlane = 0;
        CurrentMapPass = 1;
        RenderMapScene(environment);
        CurrentMapPass = 0;
    }
    d->Clear(0, nullptr, LegacyDepthClearFlags(), 0, 1.0f, 0);
    return saved;
}

Vector3 MirrorCorner(const MirrorQuad& q, int c)
{
    return Vector3(q.Corner(c, 0), q.Corner(c, 1), q.Corner(c, 2));
}

Vector3 Reflected(const Matrix& reflect, const float p[3])
{
    const Vector3 in(p[0], p[1], p[2]);
    Vector3 out;
    Vec3TransformCoord(&out, &in, &reflect);
    return out;
}

// Step 8.9: the mirrors that face the eye and can be seen this frame; the others are skipped.
void MarkVisibleMirrors(std::vector<uint8_t>* skip)
{
    skip->assign(MirrorQuads.size(), 1);
    for (size_t m = 0; m < MirrorQuads.size(); ++m) {
        const MirrorQuad& q = MirrorQuads[m];
        const float normal[3] = { q.Plane(0), q.Plane(1), q.Plane(2) };
        if (!MirrorFacesEye(normal, q.Plane(3), CameraPosition))
            continue;
        float corners[12];
        for (int c = 0; c < 4; ++c)
            for (int a = 0; a < 3; ++a)
                corners[c * 3 + a] = q.Corner(c, a);
        if (IsQuadVisible(corners))
            (*skip)[m] = 0;
    }
}

// Step 8.9, per drawn mirror: the main map seen through it, clipped to its edges, then its quad into the depth
// buffer only, so that the main view leaves the reflection where the mirror stands.
void DrawMirrors(Device* d, const std::vector<uint8_t>& skip)
{
    const float eye[3] = { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
    const float target[3] = { CameraLookAt[0], CameraLookAt[1], CameraLookAt[2] };
    const uint32_t cullMode = SceneCullMode;
    for (size_t m = 0; m < MirrorQuads.size(); ++m) {
        if (skip[m])
            continue;
        const MirrorQuad& q = MirrorQuads[m];
        Vector3 corners[4];
        for (int c = 0; c < 4; ++c)
            corners[c] = MirrorCorner(q, c);
        Plane plane;
        PlaneFromPoints(&plane, &corners[0], &corners[1], &corners[2]);
        Matrix reflect;
        MatrixReflect(&reflect, &plane);
        BaseWorldMatrix = reflect;
        d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
        // Four planes through the reflected eye and the mirror's edges, and the mirror's own plane.
        const Vector3 mirroredEye = Reflected(reflect, eye);
        for (int c = 0; c < 4; ++c) {
            Plane edge;
            PlaneFromPoints(&edge, &mirroredEye, &corners[c], &corners[(c + 1) % 4]);
            d->SetClipPlane(uint32_t(c), &edge.a);
        }
        d->SetClipPlane(4, &plane.a);
        d->SetRenderState(RS_CLIPPLANEENABLE, 0x1F);
        const Vector3 mirroredTarget = Reflected(reflect, target);
        CameraPosition[0] = mirroredEye.x;
        CameraPosition[1] = mirroredEye.y;
        CameraPosition[2] = mirroredEye.z;
        CameraLookAt[0] = mirroredTarget.x;
        CameraLookAt[1] = mirroredTarget.y;
        CameraLookAt[2] = mirroredTarget.z;
        CameraUpdateView();
        SetViewTransform(d);
        SceneCullMode = CULL_CCW;
        if (MirrorsEnabled) {
            ClipVolumeFirstPlane = 0;
            RenderMapScene(GetLevelMap(kMainMapSlot));
            d->Clear(0, nullptr, LegacyDepthClearFlags(), LevelLoader.fogColour, 1.0f, 0);
        }
        for (int i = 0; i < 3; ++i) {
            CameraPosition[i] = eye[i];
            CameraLookAt[i] = target[i];
        }
        BaseWorldMatrix = Matrix::Identity();
        SceneCullMode = cullMode;
    }
    bool any = false;
    for (uint8_t s : skip)
        any |= s == 0;
    if (!any)
        return;
    CameraUpdateView();
    SetViewTransform(d);
    SetIdentityWorld(d);
    d->SetRenderState(RS_CLIPPLANEENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    struct QuadVertex {
        float x, y, z;
        uint32_t colour;
    };
    static_assert(sizeof(QuadVertex) == 16);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(1.0f));
            d->SetRenderState(RS_DEPTHBIAS, FloatBits(-0.0001f));
        }
        for (size_t m = 0; m < MirrorQuads.size(); ++m) {
            if (skip[m])
                continue;
            QuadVertex quad[4];
            for (int c = 0; c < 4; ++c)
                quad[c] = { MirrorQuads[m].Corner(c, 0), MirrorQuads[m].Corner(c, 1), MirrorQuads[m].Corner(c, 2),
                    0xFFFFFFFFu };
            d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
        }
    }
    d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
    d->SetRenderState(RS_DEPTHBIAS, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

// Step 8: the camera of this frame, the sky view, the mirrors and the main view of the map.
void SetUpLegacyScene(Device* d)
{
    UpdateHeroViewAngles();
    d->SetRenderState(RS_COLORWRITEENABLE, kLegacyAllChannels);
    d->Clear(0, nullptr, CLEAR_TARGET | LegacyDepthClearFlags(), LevelLoader.fogColour, 1.0f, 0);
    HeroCameraDistance = WheelCameraDistance(HeroCameraDistance, MouseState.z, ThirdPersonDistanceMax);
    UpdateMainHeroControl();

    AimFrameCamera();
    UpdateFireSources();

    CameraUpdateView();
    SetViewTransform(d);
    const float extent = MainMapExtent();
    ZFar = SkyViewFarClip(extent, false, FogEnd);
    d->BeginScene();
    SetIdentityWorld(d);

    LeaveSkyView(DrawSkyView(d));

    std::vector<uint8_t> mirrorSkip;
    MarkVisibleMirrors(&mirrorSkip);
    DrawMirrors(d, mirrorSkip);

    DrawMainView(d, extent, FogEnabled != 0);
}

// Step 13: the pointer in menus; in game the gauge stands in for the crosshair, and the hints follow.
void DrawLegacyPointer(Device* d)
{
    if (IsVideoPlaying())
        return;
    if (DrawMenuPointer(d) || MainHeroControlDisabled)
        return;
    if (HeroHandsDisabled && ActiveCursorSlot == 1) {
        DrawUseHint();
        DrawHitDirections();
        return;
    }
    if (!ZoomActive && UsableVolumeIndex == -1)
        DrawSpecialGauge();
    ActiveCursorSlot = 1;
    DrawUseHint();
    DrawHitDirections();
}

// Render to texture: the option is on, its scene colour texture exists, and the back buffer is not multisampled
// (a multisampled depth surface cannot serve a plain texture target).
bool RenderToTexture()
{
    return RenderTargetsEnabled && FrameTarget && PresentParams.multiSampleType == MULTISAMPLE_NONE;
}

void SetSceneColourTarget(Device* d)
{
    Surface* scene = nullptr;
    if (Succeeded(FrameTarget->GetSurfaceLevel(0, &scene)) && scene) {
        d->SetRenderTarget(0, scene);
        scene->Release();
    }
}

// Step 10: the passes over the scene colour texture, then the held targets back and the picture composed onto
// the back buffer. The map scene of this frame has already drawn (and animated) the persons and the Nak models; the
// emitters (smoke, sparks, blood, fire) and the billboard sprites are drawn here, over the scene.
void RunRenderTargetChain(Device* d, Surface* backBuffer, Surface* depth)
{
    d->SetRenderState(RS_COLORWRITEENABLE, COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE);
    d->SetRenderState(RS_COLORWRITEENABLE, kLegacyAllChannels);
    d->SetDepthStencilSurface(DepthStencilSurface);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    if (FrameInGame())
        DrawEmitters(0);
    DrawTintedDrawableObjects();
    // Switching targets resets the viewport: the letterbox band is kept for the layers that follow.
    Viewport band {};
    d->GetViewport(&band);
    if (FrameInGame()) {
        // The flames glow over what lies behind them.
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        DrawFireSources();
        if (WeaponFireSource >= 0) {
            // The flame in the hero's hand once more, with the projection of the weapon view it is held in; the
            // scene's projection (its field of view less the weapon zoom) comes back afterwards.
            Matrix projection;
            MatrixPerspectiveFovLH(&projection, ModelFieldOfView * kDegreesToRadians, Aspect, 17.5f, ZFar);
            d->SetTransform(TS_PROJECTION, projection.data());
            DrawFireSource(WeaponFireSource);
            d->SetTransform(TS_PROJECTION, BuildSceneProjection(true).data());
        }
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        LegacyWaterPass();
        // The bright parts of the picture, reduced, and their glare.
        LegacyGlareSourcePass();
        LegacyGlarePass();
    }
    if (backBuffer) {
        d->SetRenderTarget(0, backBuffer);
        FrameBackBuffer = backBuffer;
    }
    d->SetDepthStencilSurface(depth ? depth : DepthStencilSurface);
    // The whole picture, letterbox bars included, goes onto the back buffer.
    const Viewport whole { 0, 0, uint32_t(ScreenWidth), uint32_t(ScreenHeight), 0.0f, 1.0f };
    d->SetViewport(&whole);
    RenderWorld();
    d->SetViewport(&band);
    DrawDamageSplat();
    FrameBackBuffer = nullptr;
}

} // namespace

void RenderFrameLegacy()
{
    Device* d = D3DDevice;
    if (!d)
        return;

    // 1. Stages unbound, camera.
    for (uint32_t t = 0; t < 8; ++t)
        d->SetTexture(t, nullptr);
    CameraBeginFrame();
    if (ScreenHeight != 0.0f)
        Aspect = ScreenWidth / ScreenHeight;

    // 2. Device check; a lost device is reset by the next frame's check.
    if (FrameDeviceCheck(d))
        return;

    // 3. Targets: the scene colour texture with the main depth surface while rendering to texture.
    Surface* heldBackBuffer = nullptr;
    Surface* heldDepth = nullptr;
    const bool toTexture = RenderToTexture();
    if (toTexture) {
        d->GetRenderTarget(0, &heldBackBuffer);
        d->GetDepthStencilSurface(&heldDepth);
        SetSceneColourTarget(d);
        d->SetDepthStencilSurface(DepthStencilSurface);
    }

    // 4.
    if (MainHeroIndex >= 0 && MainHeroIndex < kMaxPersons && Models[MainHeroIndex])
        MarkPersonVisibleThisFrame(MainHeroIndex);
    TriggerPersonsUpdateFlag = 0;
    if (MenuState == 0)
        UpdateHeroTimedEffects();
    FrameStats = FrameStatsCounters();
    if (DebugMode)
        ReadFrameStartTimestamp();

    // 5. to 7.
    SetUpLetterbox(d);
    ReadLegacyFrameInput();

    // 8. The scene.
    if (FrameInGame()) {
        SetUpLegacyScene(d);
    } else {
        if (IsVideoPlaying())
            d->Clear(0, nullptr, CLEAR_TARGET | LegacyDepthClearFlags(), 0, 1.0f, 0);
        else if (MenuState != 0) // the menu's partly transparent pages start from black, not an old frame
            d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
    }

    // 9. and 10. The render-target chain, back to the held back buffer, and the picture composed onto it.
    if (toTexture)
        RunRenderTargetChain(d, heldBackBuffer, heldDepth);
    if (heldBackBuffer)
        heldBackBuffer->Release();
    if (heldDepth)
        heldDepth->Release();

    // 11. Video.
    ResetAviTexturesFrame();
    if (IsVideoPlaying())
        DrawVideoFrame();

    // The full-screen fade the trigger actions start, over the picture and under the 2D layer.
    if (FrameInGame())
        DrawScreenFade(d);

    // 13. The 2D layer.
    d->SetRenderState(RS_COLORWRITEENABLE, kLegacyAllChannels);
    Set2DStates(d);
    DrawScreenLayers(d);
    DrawLegacyPointer(d);

    // 14. Clean-up for the next frame.
    EndFrameStates(d);

    // 15. to 17.
    AdvanceWaterWaves(&LegacyWaterWaves, FrameTiming.speedFactor);
    UpdateFpsStatistics(FrameTiming);
    DrawStatisticsOverlay(true, DrawOverlayText);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    ClearAviTextureFrameFlags();

    // 18. and 19.
    UpdateFrameTiming();
    ServeFrameRequests(FrameInGame(), true);
}
