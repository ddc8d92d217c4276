// The frame of the shader renderer: device check, targets, input, mouse look, camera and far clip, the
// scene passes, the 2D layer, present, timing and the end-of-frame requests.
#include "Entity/console_vars.h"
#include "Entity/player_light.h"
#include "LUA/cursors.h"
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/frame_private.h"
#include "core/frame_requests.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/stats_overlay.h"
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/gbuffer.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "effects/scene_pass.h"
#include "effects/water_passes.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/persons.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/game_font.h"
#include "render/map_scene.h"
#include "render/resource_loaders.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "sound/sound.h"
#include "world/level_map.h"
#include "world/scene_tables.h"
#include "world/triggers.h"

#include <cmath>
#include <cstdio>
#include <optional>

using namespace gfx;

// Moved by ReadFrameInput in menus and in game alike, and read later in the same frame by
// DrawMenuPointer, which adds CursorOffsets.
int32_t PointerPosition[2] = {};
// World-space ray from the camera through the middle of the view. Here only DrawMainView writes
// it, so frames in menus, dead screens and videos keep the ray of the last game frame.
CentreRay ScreenCentreRay = {};
uint32_t FrameSkyColour = 0;

namespace {

constexpr uint32_t kAllChannels = 15;
constexpr uint32_t kColourChannels = 7; // red, green and blue
constexpr uint32_t kMenuClearColour = 0xFF000000u; // opaque black
constexpr int kScopeSprite = 47;
constexpr int kNightVisionSprite = 45;
constexpr int kHeatSprite = 44;
constexpr int32_t kNightVisionEffect = 804;
constexpr int32_t kHeatEffect = 800;

// A zero vector stays as it is instead of being divided by zero, so callers may get back a vector
// that is not of length 1.
void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

} // namespace

// The device objects must go before Reset, which fails while resources bound to the old device
// state are still held. When Reset fails they stay released, and a later frame's FrameDeviceCheck
// comes here again, so InvalidateObjects has to bear being called twice in a row.
Result ResetDevice(Device* d)
{
    InvalidateObjects();
    const Result result = d->Reset(&PresentParams);
    if (Failed(result))
        return result;
    RestoreObjects();
    return GFX_OK;
}

// An empty result means the frame can be drawn. Any value ends the frame with that result: GFX_OK
// for a device still lost, where there is nothing to do but try next frame, and also GFX_OK after
// a successful reset, so drawing resumes one frame later.
std::optional<Result> FrameDeviceCheck(Device* d)
{
    const Result cooperative = d->TestCooperativeLevel();
    if (cooperative == GFXERR_DEVICELOST)
        return GFX_OK;
    if (cooperative == GFXERR_DEVICENOTRESET)
        return ResetDevice(d);
    if (Failed(cooperative))
        return cooperative;
    return std::nullopt;
}

// Evaluated afresh at each call: RenderFrameDeferredResult asks at step 9 and again at its end,
// and the answers may differ when the menu opens in between.
bool FrameInGame()
{
    return MenuState == 0 && DeadScreenMode == 0 && !IsVideoPlaying();
}

// Without a loaded main map the extent is 0, and the far-clip functions must cope with that.
float MainMapExtent()
{
    const LevelMap* map = GetLevelMap(kMainMapSlot);
    return map ? HorizontalExtent(map->boxMin, map->boxMax) : 0.0f;
}

void SetViewTransform(Device* d)
{
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
}

void SetIdentityWorld(Device* d)
{
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, &identity.m[0][0]);
}

// When eye and target coincide the direction is the zero vector, because Normalise leaves it
// alone.
void ViewDirectionFromPoints()
{
    for (int i = 0; i < 3; ++i)
        CameraViewDirection[i] = CameraLookAt[i] - CameraPosition[i];
    Normalise(CameraViewDirection);
}

// Needs CameraPosition and CameraLookAt to be final for the main view. It has to run before
// EnterSkyView, which replaces both points for a while.
void AimFrameCamera()
{
    ViewDirectionFromPoints();
    // A script camera keeps the up vector it was given. Otherwise y is up, except for a direction
    // whose y is exactly 1: there y would be parallel to the view and span no basis, so z is used.
    if (!ScriptCameraActive) {
        CameraUpVector[0] = 0.0f;
        CameraUpVector[1] = CameraViewDirection[1] == 1.0f ? 0.0f : 1.0f;
        CameraUpVector[2] = CameraViewDirection[1] == 1.0f ? 1.0f : 0.0f;
    }
    FrameSkyColour = SkyColour(CameraViewDirection[1], RainMode);
    MarkFireSourcesForUpdate();
}

// Moves the camera to a fixed eye while keeping its viewing direction, and turns the dynamic
// lights off. The result must be handed to LeaveSkyView, or the camera points and the light count
// stay those of the sky.
SavedCamera EnterSkyView(Device* d, bool fog)
{
    SavedCamera saved {};
    for (int i = 0; i < 3; ++i) {
        saved.eye[i] = CameraPosition[i];
        saved.target[i] = CameraLookAt[i];
    }
    saved.lights = DynamicLightCount;
    const float skyEye[3] = { 0.0f, 50.0f, 0.0f };
    for (int i = 0; i < 3; ++i) {
        // The target moves by the same amount as the eye. Eye (10, 2, 5) with target (10, 2, 15)
        // becomes eye (0, 50, 0) with target (0, 50, 10): still looking along +z.
        CameraLookAt[i] = saved.target[i] - saved.eye[i] + skyEye[i];
        CameraPosition[i] = skyEye[i];
    }
    CameraRecompute = 1;
    DynamicLightCount = 0;
    ApplyCameraOverride();
    CameraUpdateView();
    SetViewTransform(d);
    // FogEnd of -1 means no limit from fog. Otherwise the far clip only ever shrinks: ZFar 5000
    // with FogEnd 800 gives 800, while ZFar 500 stays 500.
    if (fog && FogEnd != -1.0f && ZFar > FogEnd)
        ZFar = FogEnd;
    return saved;
}

// Restores the points and the light count but not ViewMatrix, which still shows the sky view until
// DrawMainView calls CameraUpdateView. ZFar is not restored either: DrawMainView computes a new
// one.
void LeaveSkyView(const SavedCamera& saved)
{
    for (int i = 0; i < 3; ++i) {
        CameraPosition[i] = saved.eye[i];
        CameraLookAt[i] = saved.target[i];
    }
    DynamicLightCount = saved.lights;
    CameraRecompute = 0;
    ApplyCameraOverride();
    ZFar = ApplyViewDistance(ZFar, ViewDistance);
    ViewDirectionFromPoints();
}

// Expects the main camera's points back in place, so it follows LeaveSkyView. CameraUpdateView
// comes first because the inverse matrices, the device's view transform and the centre ray all
// derive from ViewMatrix.
void DrawMainView(Device* d, float extent, bool fog)
{
    CameraUpdateView();
    MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    InverseViewRotation = InverseViewMatrix;
    // With the translation row cleared the matrix turns directions from view to world space
    // without shifting them.
    InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
    SetViewTransform(d);
    ZFar = MainViewFarClip(extent, ViewDistance, ZClip, fog, FogEnd);

    // The third row of the inverse view matrix is the camera's forward axis in world space. Taking
    // it from the matrix keeps the ray in line with the view really drawn.
    float direction[3] = { InverseViewMatrix._31, InverseViewMatrix._32, InverseViewMatrix._33 };
    Normalise(direction);
    for (int i = 0; i < 3; ++i) {
        ScreenCentreRay.direction[i] = direction[i];
        ScreenCentreRay.origin[i] = CameraPosition[i];
    }

    SetIdentityWorld(d);
    SceneCullMode = CULL_CW;
    ClipVolumeFirstPlane = 1;
    LevelMap* mainMap = GetLevelMap(kMainMapSlot);
    RenderMapScene(mainMap);
    // The view is rebuilt and set again, so the steps after the map scene do not depend on the
    // view RenderMapScene left on the device.
    CameraUpdateView();
    SetViewTransform(d);

    UpdateLightBolts();
    UpdateTimedTriggerEvents();
    UpdatePVolumes();
    UpdateMapLights(mainMap);
}

namespace {

// Step 9: the camera of this frame, the far clips, the centre ray and the map scene's culling.
void SetUpScene(Device* d)
{
    UpdateHeroViewAngles();
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    UpdateMainHeroControl();
    AimFrameCamera();

    SetIdentityWorld(d);
    // Opens the scene that RenderFrameDeferredResult closes with EndScene; frames not in game open
    // theirs in the other branch there.
    d->BeginScene();

    const float extent = MainMapExtent();
    ZFar = SkyViewFarClip(extent, false, FogEnd);
    const SavedCamera saved = EnterSkyView(d, FogDef != 0);
    d->SetRenderTarget(1, SceneSurfaces[kGBufferNormalSlot]);
    d->SetRenderTarget(2, SceneSurfaces[kGBufferDepthSlot]);
    if (RendererMode > 1)
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    LeaveSkyView(saved);

    DrawMainView(d, extent, FogDef != 0);
}

} // namespace

// Prepares the device for flat drawing in screen order: no depth test or depth writes, no fog, no
// culling. Several states are set more than once and the last call counts, so stage 0 ends up
// passing the texture's colour and alpha through unmodulated.
void Set2DStates(Device* d)
{
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    if (Wireframe)
        d->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
    SetDefaultSamplerStates();
    d->SetSamplerState(1, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(1, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // Point sampling without mip levels keeps 2D pictures sharp when drawn texel for pixel. It
    // must come after SetDefaultSamplerStates, which would otherwise overwrite it.
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
}

// True means the pointer claims this frame and no crosshair may follow, even if nothing was drawn:
// with a capture or trigger interface active and no menu open, it returns true without drawing.
bool DrawMenuPointer(Device* d)
{
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    const float px = static_cast<float>(PointerPosition[0] + CursorOffsets[0]);
    const float py = static_cast<float>(PointerPosition[1] + CursorOffsets[1]);
    if (CaptureActive || TriggerInterfaceModes[0] || TriggerInterfaceModes[1]) {
        if (MenuState != 0)
            DrawCursorSlot(0, px, py, false, 0xFFFFFFFFu);
        return true;
    }
    if (MenuState != 0 || DeadScreenMode != 0) {
        DrawCursorSlot(0, px, py, false, 0xFFFFFFFFu);
        return true;
    }
    return false;
}

// The depth test always passes here, so call order decides what covers what: the console lies over
// the menu, the menu over the HUD, and the HUD over the overlays.
void DrawScreenLayers(Device* d)
{
    DrawFullScreenOverlays(d);
    DrawHud();
    DrawHudTexts();
    MainMenu();
    DrawConsole();
}

// Undoes the depth and blend settings of Set2DStates, so that the next frame's 3D passes test and
// write depth again.
void EndFrameStates(Device* d)
{
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    SetDefaultSamplerStates();
    EvictOldestMdlTexture();
}

// Step 16: the scope, night-vision and heat overlays.
void DrawFullScreenOverlays(Device* d)
{
    if (ZoomActive)
        DrawFullScreenMenuSprite(kScopeSprite, 0, 0xFFFFFFFFu, 0.0f, 0.0f);
    // Night vision and heat exclude each other, as both are values of the one HeroTimedEffect; the
    // scope can be combined with either.
    if (HeroTimedEffect == kNightVisionEffect)
        DrawFullScreenMenuSprite(kNightVisionSprite, 0, 0xFF00FF00u, 0.0f, 0.0f);
    if (HeroTimedEffect == kHeatEffect) {
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
        // Leaves the target's alpha as it is. The mask is not put back here; step 10 of the frame
        // enables all channels again.
        d->SetRenderState(RS_COLORWRITEENABLE, kColourChannels);
        d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
        d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
        DrawFullScreenMenuSprite(kHeatSprite, 1, 0xFFFFFFFFu, -HeroTimedEffectOffset[0], -HeroTimedEffectOffset[1]);
    }
}

namespace {

// Step 18: the pointer in menus, the crosshair and the aim hints in game.
void DrawPointerAndCrosshair(Device* d)
{
    if (IsVideoPlaying())
        return;
    // The two empty branches are deliberate cases: with the pointer in charge or hero control
    // disabled, neither crosshair nor hints are drawn.
    if (DrawMenuPointer(d)) {
    } else if (MainHeroControlDisabled) {
    } else if (UsableVolumeIndex != -1 || ZoomActive) {
        DrawUseHint();
        DrawHitDirections();
    } else if (ActiveCursorSlot == 1) {
        DrawSpecialGauge();
        DrawUseHint();
        DrawHitDirections();
    } else {
        DrawCursorSlot(ActiveCursorSlot, ScreenWidth * 0.5f, ScreenHeight * 0.5f, true, AimColour);
        DrawUseHint();
        DrawHitDirections();
    }
    // A cursor slot chosen by other code lasts for one drawn frame and has to be chosen again.
    // During a video the early return skips this, so the slot survives until the video ends.
    ActiveCursorSlot = 1;
}

} // namespace

// Draws nothing while the chosen font is not loaded.
void DrawOverlayText(OverlayFont font, float x, float y, uint32_t colour, const char* text)
{
    CGameFont* f = font == OverlayFont::Large ? MainFont : GameFonts[0];
    if (f)
        f->DrawTextA(x, y, colour, text, 0);
}

namespace {

// Step 22: hand the frame over to the ClipThread. The scene pass of a frame in game gives it the sound update; its
// done signal is taken here even when the command has already finished, or it would be left over and answer the
// next frame's wait for the game tick while the tick still runs. What counts is whether the scene pass gave the
// command, not the menu state at this point: a frame may open the menu or start a new game after the scene pass.
void WaitForClipThread()
{
    ClipThreadControlBlock& clip = ClipThreadControl;
    // Asked before the other tests, so the hand-over is taken even when the menu has opened or the
    // thread is inactive.
    const bool handedOver = TakeSoundUpdateHandOver();
    if (MenuState != 0)
        UpdateSoundSources();
    if (handedOver && clip.active)
        clip.doneEvent.Wait(os::kWaitInfinite, "ClipThread command before Present");
}

} // namespace

void DrawGameLayer()
{
    game.DrawFrame(getFrameTime());
    float level = 0.0f;
    if (EntityDebug && GetPlayerLightLevel(&level)) {
        char text[32];
        // At least three digits, with the fraction cut off: a level of 0.5 shows as 050.
        std::snprintf(text, sizeof text, "%3.3d", static_cast<int>(level * 100.0f));
        DrawMenuText(text, 50.0f, 600.0f, 2.0f, 2.0f, 0xFFFFFFFFu);
    }
}

// Polling comes first because the turn and the pointer both use this frame's MouseState. The same
// movement feeds both: the view turns only outside menus and dead screens, while the pointer
// always moves.
void ReadFrameInput()
{
    PollInputDevices();
    if (MenuState == 0 && DeadScreenMode == 0) {
        const MouseTurn turn = ComputeMouseTurn(
            MouseState.x, MouseState.y, MouseSensitivity, ZoomActive != 0, ZoomAmount, Fov, MainHeroRotDisabled != 0);
        UpdateTurnSway(turn.dx, turn.dy);
        HeroYawAccumulator += turn.dx;
        // Inversion affects only the pitch; UpdateTurnSway above gets the turn as computed.
        HeroPitchAccumulator += InvertMouse ? -turn.dy : turn.dy;
    }
    MovePointer(PointerPosition, MouseState.x, MouseState.y, ScreenWidth, ScreenHeight);
    MouseX = PointerPosition[0]; // the script GUI's name for the same pointer
    MouseY = PointerPosition[1];
    UpdateActionInput();
    UpdateMouseButtonEdges();
    UpdateZoomActionEdge();
}

// Every early return lies either before BeginScene or after EndScene, so a scene is never left
// open. Keep it so when adding an exit.
Result RenderFrameDeferredResult()
{
    Device* d = D3DDevice;
    if (!d)
        return GFXERR_INVALIDCALL;

    // 1. Camera.
    CameraBeginFrame();
    // A script camera keeps its own aspect. The height test avoids a division by zero; 1920 by
    // 1080 gives about 1.78.
    if (!ScriptCameraActive && ScreenHeight != 0.0f)
        Aspect = ScreenWidth / ScreenHeight;

    // 2. Device check.
    if (const std::optional<Result> notReady = FrameDeviceCheck(d))
        return *notReady;

    // 3. Targets: the G-buffer cleared, the scene target bound.
    if (MainHeroIndex != -1 && MainHeroIndex >= 0 && MainHeroIndex < kMaxPersons && Models[MainHeroIndex])
        MarkPersonVisibleThisFrame(MainHeroIndex);
    d->SetDepthStencilSurface(DepthStencilSurface);
    Surface* backBuffer = nullptr;
    // Adds a reference to the back buffer, given back in step 10 once it is bound again.
    d->GetRenderTarget(0, &backBuffer);
    // The clear below hits whatever is target 0. Without a depth surface in the G-buffer that is
    // still the back buffer.
    if (SceneSurfaces[kGBufferDepthSlot])
        d->SetRenderTarget(0, SceneSurfaces[kGBufferDepthSlot]);
    // Unbound before the clear, which would otherwise also fill these targets.
    d->SetRenderTarget(1, nullptr);
    d->SetRenderTarget(2, nullptr);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFFFFFFFFu, 1.0f, 0);
    if (GBufferColourTarget()) {
        Surface* scene = nullptr;
        if (Succeeded(GBufferColourTarget()->GetSurfaceLevel(0, &scene))) {
            d->SetRenderTarget(0, scene);
            // The device holds its own reference to a bound target, so the one from
            // GetSurfaceLevel can go at once.
            scene->Release();
        }
    }

    // 4. Per-frame resets.
    TriggerPersonsUpdateFlag = 0;
    if (MenuState == 0)
        UpdateHeroTimedEffects();
    FrameStats = FrameStatsCounters();
    if (DebugMode)
        ReadFrameStartTimestamp();

    // 5. to 8.
    ReadFrameInput();

    // 9. The scene of this frame.
    if (FrameInGame()) {
        SetUpScene(d);
    } else {
        if (IsVideoPlaying())
            d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | (StencilBits > 0 ? CLEAR_STENCIL : 0u), 0, 1.0f, 0);
        d->BeginScene();
    }

    // 10. Back to the back buffer.
    for (uint32_t t = 1; t < 4; ++t)
        d->SetRenderTarget(t, nullptr);
    DrawPersonOverlays();
    if (backBuffer) {
        d->SetRenderTarget(0, backBuffer);
        FrameBackBuffer = backBuffer;
    }
    d->SetDepthStencilSurface(DepthStencilSurface);
    if (backBuffer)
        backBuffer->Release();
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    // A menu draws its pages over the back buffer, which nothing else writes in menus, and its pictures are
    // partly transparent: it starts from black, not from what earlier frames left there.
    if (MenuState != 0 && !IsVideoPlaying())
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kMenuClearColour, 1.0f, 0);

    // 11. The deferred passes into the back buffer.
    RenderWorld();

    // 12. and 13.
    DrawDamageSplat();
    ResetAviTexturesFrame();
    if (IsVideoPlaying())
        DrawVideoFrame();
    // Tests only MenuState, not FrameInGame, so the game layer is also drawn on dead screens and
    // over a video.
    if (MenuState == 0)
        DrawGameLayer();

    // 14. to 18. The 2D layer.
    Set2DStates(d);
    UpdateSpecialGauge();
    DrawScreenLayers(d);
    DrawPointerAndCrosshair(d);

    // 19. Clean-up for the next frame.
    EndFrameStates(d);

    // 20. and 21.
    UpdateFpsStatistics(FrameTiming);
    DrawStatisticsOverlay(false, DrawOverlayText);
    // The last drawing, the statistics text, has to come before this, and Present after it.
    d->EndScene();

    // 22. and 23.
    WaitForClipThread();
    const Result presented = d->Present(nullptr, nullptr, nullptr, nullptr);
    // A device lost during Present skips the remaining steps, frame timing and requests included.
    // If the check finds the device usable again, the frame finishes normally.
    if (presented == GFXERR_DEVICELOST)
        if (const std::optional<Result> notReady = FrameDeviceCheck(d))
            return *notReady;

    // 24. and 25.
    ClearAviTextureFrameFlags();
    UpdateLevelWind();
    BuildWaterReflectionCubes();
    UpdateFrameTiming();
    ServeFrameRequests(FrameInGame());
    return GFX_OK;
}

void RenderFrameDeferred()
{
    RenderFrameDeferredResult();
}
