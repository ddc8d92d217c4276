/*
 * Puts live game statistics on screen as rows of text and, in debug mode 2, as wireframe
 * ellipsoids around the level and the persons. DrawStatisticsOverlay runs the whole path:
 * GatherStatisticsValues copies globals and subsystem figures into one StatsOverlayValues,
 * BuildStatisticsLines formats that snapshot into positioned lines, and a callback draws each
 * line. Formatting reads nothing but the snapshot, so a new figure needs a field, a copy and a
 * format entry. FrameStartTimestamp is kept between calls: ReadFrameStartTimestamp has to run
 * earlier in the frame than the gathering, or the tick count spans more than this frame.
 */
#include "core/stats_overlay.h"

#include "Entity/player_light.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/c_locale.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/render_frames.h"
#include "effects/console_vars.h"
#include "persons/persons.h"
#include "platform/gfx/mesh_shapes.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "render/shader_tables.h"
#include "render/static_models.h"
#include "render/texture_tables.h"
#include "weapons/ItemBelt.h"

#include <cmath>
#include <cstdarg>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

constexpr uint32_t kBoundsColor = 0xFFFF0000; // red

// Still 0 if ReadFrameStartTimestamp has not run; the tick difference is then the raw counter
// value.
uint64_t FrameStartTimestamp = 0;

// The unit depends on the platform: the processor's time-stamp counter on x86, the os layer's
// counter elsewhere. A single reading means nothing by itself, and differences taken on different
// machines do not compare.
uint64_t ReadTimestamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(os::HiResCounter());
#endif
}

// The attribute sits on a separate declaration because GCC rejects it after the parameter list of
// a definition. It makes the compiler check the arguments from the fifth on against the format in
// the fourth.
void Add(std::vector<OverlayLine>& lines, OverlayFont font, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void Add(std::vector<OverlayLine>& lines, OverlayFont font, float y, const char* format, ...)
{
    // Longer text is cut to 1023 characters and the terminator. The line keeps its own std::string
    // copy, so this stack buffer may go when the function returns.
    char text[1024];
    va_list args;
    va_start(args, format);
    CLocaleVsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines.push_back({ font, y, text });
}

// The texture-filter line of the configuration's option; null for an option the game does not know.
const char* FilterFormat(int32_t option)
{
    // Options 1 and 2 take an integer before the level name, the others take the name alone. The
    // compiler cannot check these formats at the call, so a changed placeholder here needs the
    // same change in BuildStatisticsLines.
    switch (option) {
    case 0:
        return "Filter LINEAR POINT Level:%s";
    case 1:
        return "ANISOTROPY:%d Filter ANISOTROPIC POINT Level:%s";
    case 2:
        return "ANISOTROPY:%d Filter ANISOTROPIC TRILINEAR Level:%s";
    case 3:
        return "Filter LINEAR TRILINEAR Level:%s";
    case 4:
        return "Filter ANISOTROPIC ANISOTROPIC Level:%s";
    default:
        return nullptr;
    }
}

// The unit sphere (poles on z) turned upright, stretched over the box and moved to its centre.
void DrawBoundsEllipsoid(gfx::Device* device, gfx::ShapeMesh* sphere, const float* minimum, const float* maximum)
{
    gfx::Matrix turn, scale, move;
    gfx::MatrixRotationX(&turn, static_cast<float>(M_PI / 2));
    // Half the box's size, because the sphere has radius 1: a box from 2 to 10 on one axis gives
    // scale 4 and centre 6.
    gfx::MatrixScaling(
        &scale, (maximum[0] - minimum[0]) * 0.5f, (maximum[1] - minimum[1]) * 0.5f, (maximum[2] - minimum[2]) * 0.5f);
    gfx::MatrixTranslation(
        &move, (maximum[0] + minimum[0]) * 0.5f, (maximum[1] + minimum[1]) * 0.5f, (maximum[2] + minimum[2]) * 0.5f);
    // Applied left to right to row vectors. The turn comes first so that the poles lie on y before
    // the scale by world axes; scaling first would swap the y and z extents. The move comes last
    // so that neither turn nor scale shifts the centre.
    const gfx::Matrix world = turn * scale * move;
    device->SetTransform(gfx::TS_WORLD, world.data());
    sphere->DrawSubset(0);
}

} // namespace

void DrawBoundsEllipsoids(const LevelStats& level, const std::vector<PersonDebugBox>& persons)
{
    gfx::Device* device = D3DDevice;
    gfx::ShapeMesh* sphere = UnitSphereMesh;
    if (!device || !sphere)
        return;
    // The texture factor serves as a constant colour: stage 0 passes its first argument through,
    // and that argument is the factor, so the spheres come out red whatever texture is bound.
    device->SetRenderState(gfx::RS_TEXTUREFACTOR, kBoundsColor);
    device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TFACTOR);
    device->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_WIREFRAME);

    if (level.hasMap)
        DrawBoundsEllipsoid(device, sphere, level.mapMin, level.mapMax);
    for (const PersonDebugBox& box : persons) {
        float minimum[3], maximum[3];
        // Person bounds are relative to the person's position; adding it gives world coordinates.
        // The person's own rotation does not enter, so the box stays aligned to the world axes.
        for (int i = 0; i < 3; ++i) {
            minimum[i] = box.boundsMin[i] + box.position[i];
            maximum[i] = box.boundsMax[i] + box.position[i];
        }
        // The bottom stays and the top comes down: with y from 20 to 200 the top becomes 20 + 180
        // * 0.75 = 155.
        if (box.alternateBounds == 0)
            maximum[1] = minimum[1] + (maximum[1] - minimum[1]) * 0.75f;
        DrawBoundsEllipsoid(device, sphere, minimum, maximum);
    }

    // Without these two calls, later draws that do not set the states themselves would come out
    // red and in wireframe. The colour operation, the texture factor and the world transform keep
    // the values set above.
    device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    device->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_SOLID);
}

std::vector<OverlayLine> BuildStatisticsLines(const StatsOverlayValues& v)
{
    std::vector<OverlayLine> lines;
    const FrameTimingState& t = v.timing;
    const FrameStatsCounters& s = v.stats;
    const int32_t visPolys = s.VisPolys();
    constexpr OverlayFont small = OverlayFont::Small;

    // The legacy variant carries the light value at the end of its single row; the other spreads
    // over rows at 0, 16 and 32. The light level is scaled by 100, so 0.25 shows as 25.
    if (v.fps) {
        if (v.legacyRenderer) {
            Add(lines, small, 0,
                "Fps:%4.0f Min:%4.0f Max:%4.0f Aver:%4.0f Smooth:%4.0f VisPolys:%d TotalPolys:%d HDRLum:%f "
                "SlowMult:%f LumValue:%f",
                t.fps, t.minFps, t.maxFps, t.averageFps, t.smoothFps, visPolys, v.level.totalPolygons, v.hdrCoeff,
                v.slowMult, v.playerLightLevel * 100.0f);
        } else {
            Add(lines, small, 0,
                "Fps:%4.0f Min:%4.0f Max:%4.0f Aver:%4.0f Smooth:%4.0f VisPolys:%d TotalPolys:%d HDRLum:%f "
                "SlowMult:%f",
                t.fps, t.minFps, t.maxFps, t.averageFps, t.smoothFps, visPolys, v.level.totalPolygons, v.hdrCoeff,
                v.slowMult);
            Add(lines, small, 16, "Num visible lights: Dir:%d Omni:%d Spot:%d DynDamage:%d", v.lights.directional,
                v.lights.omni, v.lights.spot, static_cast<int>(v.damageReduction));
            Add(lines, small, 32, "lumValue:%4.0f", v.playerLightLevel * 100.0f);
        }
    }

    if (v.laserLine) {
        Add(lines, small, 16, "Laser AIm Dir X:%d Y:%d Z:%d", static_cast<int>(v.laserAim[0]),
            static_cast<int>(v.laserAim[1]), static_cast<int>(v.laserAim[2]));
    }

    // The 64-bit tick count is printed as two halves of eight hex digits each, high half first:
    // 0x100000002 shows as 0000000100000002.
    const auto taktsHigh = static_cast<uint32_t>(v.takts >> 32);
    const auto taktsLow = static_cast<uint32_t>(v.takts);
    if (v.debug == 1) {
        Add(lines, OverlayFont::Large, 0,
            "%d %d %d Nak:%d Fps:%4.0f Min:%4.0f Max:%4.0f Average:%4.0f Smooth:%4.0f GF:%d NumVisPers:%d "
            "Polys:%d Total:%d Takts:%8.8x%8.8x",
            v.persons.heroControllerValue, s.freeCounter1, s.freeCounter2, v.level.heroNakModel, t.fps, t.minFps,
            t.maxFps, t.averageFps, t.smoothFps, v.persons.heroMovementValue, v.persons.personsDrawn, visPolys,
            v.level.totalPolygons, taktsHigh, taktsLow);
    }

    // These rows are 12 apart, from y 0 to 96. Debug values other than 1 and 2 add no rows, though
    // GatherStatisticsValues still reads the tick counter for them.
    if (v.debug == 2) {
        // The Fps figure here is rawFps, unlike the fps field that the other rows print.
        Add(lines, small, 0,
            "%dx%d %d bpp %d stencil %d back Fps:%4.0f Tex:%d Lmaps:%d Polys:%d Materials:%d TexMem %d", v.screenWidth,
            v.screenHeight, v.colorBits, v.stencilBits, v.backBuffers, t.rawFps, v.level.mapTextures, v.level.lightmaps,
            v.level.mapPolygons, v.level.materials, v.freeTextureMemory);
        Add(lines, small, 12, "Mdl:%d Mesh:%d Anm:%d MdTex:%d Vis Mdls:%d Mesh polys:%d Mesh verts:%d Static:%d",
            v.personCount, v.meshCount, v.persons.animationCount, v.modelTextureCount, s.modelsDrawn, s.meshPolygons,
            s.meshVertices, v.staticModels);
        Add(lines, small, 24,
            "Nodes:%d Child:%d Verts:%d Polys:%d Tex:%d DynLight:%d Ref:%d Caust:%d VFog:%d MoveLight:%d", s.mapNodes,
            s.childNodes, s.mapVertices, s.mapPolygons, s.texturesSet, s.dynamicLightPolygons, s.reflectionPolygons,
            s.causticPolygons, s.volumetricFogPolygons, s.movingLightPolygons);
        // The label says min, the value is in seconds.
        Add(lines, small, 36,
            "GrassVert:%d GrassPoly:%d SummaryPolys:%d ActiveModel:%d MouseX:%d MouseY:%d GameTime:%f min",
            s.grassVertices, s.grassPolygons, visPolys, v.persons.activeModel, v.pointerX, v.pointerY, v.gameTime);
        // Lk, RK and Mk print the clicks, PLk, PRk and PMk the held states.
        Add(lines, small, 48,
            "Grass:%d Lk:%d PLk:%d RK:%d PRk:%d Mk:%d PMk:%d Clip:%f Port:%d UpDate:%d Sound:%d DupS:%d Fog:%d",
            v.level.grassCount, v.clicks[0], v.latches[0], v.clicks[1], v.latches[1], v.clicks[2], v.latches[2], v.zfar,
            v.level.portalCounter, v.level.updateCounter, v.sound.soundCounter, v.sound.duplicateSoundCounter, v.fog);
        // An unknown option drops this row; the rows below keep their fixed y, so a gap stays at
        // 60.
        if (const char* filter = FilterFormat(v.textureFilter)) {
            // Must name exactly the options whose format starts with an integer. A number passed
            // for %s, or a string for %d, is undefined behaviour.
            const bool withAnisotropy = v.textureFilter == 1 || v.textureFilter == 2;
            if (withAnisotropy)
                Add(lines, small, 60, filter, v.anisotropy, v.level.levelName.c_str());
            else
                Add(lines, small, 60, filter, v.level.levelName.c_str());
        }
        Add(lines, small, 72, "3D HW voices: %d GoPath:%d GoPos X:%f Y:%f Z:%f", v.sound.freeHardware3dVoices,
            v.persons.heroGoPath, v.persons.heroGoPosition[0], v.persons.heroGoPosition[1],
            v.persons.heroGoPosition[2]);
        Add(lines, small, 84, "ActMdl:%d Ground:%d ActNM:%d Mall:%d Hour:%d Min:%d Sec:%d QuibHits:%d Eax:%d",
            v.persons.heroActiveModel, v.persons.heroOnGround, v.level.activeNakModel, v.allocationCounter,
            v.level.clockHour, v.level.clockMinute, v.level.clockSecond, v.hitCounter, v.sound.eaxEnvironment);
        Add(lines, small, 96, "Orig x:%f y:%f z:%f Dir x:%f y:%f z:%f", v.rayOrigin[0], v.rayOrigin[1], v.rayOrigin[2],
            v.rayDirection[0], v.rayDirection[1], v.rayDirection[2]);
    }
    return lines;
}

void ReadFrameStartTimestamp()
{
    FrameStartTimestamp = ReadTimestamp();
}

StatsOverlayValues GatherStatisticsValues(bool legacyRenderer)
{
    StatsOverlayValues v;
    v.fps = ShowFps;
    v.debug = DebugMode;
    v.legacyRenderer = legacyRenderer;
    v.timing = FrameTiming;
    v.stats = FrameStats;
    v.hdrCoeff = HdrCoeff;
    v.slowMult = SlowMotionMult;
    v.damageReduction = DamageReduction;
    // When the query fails, 0 is reported and whatever the call left in light is ignored.
    float light = 0.0f;
    v.playerLightLevel = GetPlayerLightLevel(&light) ? light : 0.0f;
    v.level = GetLevelStats();
    v.persons = GetPersonStats();
    v.sound = GetSoundDeviceStats();
    v.lights = DeferredLightStats;

    // The range test comes first, so a negative or too large MainHeroIndex does not index Models.
    const bool heroExists = MainHeroIndex >= 0 && MainHeroIndex < kMaxPersons && Models[MainHeroIndex] != nullptr;
    if (heroExists && LaserEdit) {
        // Without aim values laserLine keeps its default of false and BuildStatisticsLines leaves
        // the row out.
        if (const float* aim = HeroLaserAimValues()) {
            v.laserLine = true;
            for (int i = 0; i < 3; ++i)
                v.laserAim[i] = aim[i];
        }
    }
    // With debug off both fields stay 0, which does no harm because the rows that print them are
    // not built then.
    if (v.debug != 0) {
        // The span ends here, before the overlay's own lines are formatted and drawn, so their
        // cost is not in it.
        v.takts = ReadTimestamp() - FrameStartTimestamp;
        v.freeTextureMemory = D3DDevice ? static_cast<int32_t>(D3DDevice->GetAvailableTextureMem()) : 0;
    }

    v.screenWidth = static_cast<int32_t>(ScreenWidth);
    v.screenHeight = static_cast<int32_t>(ScreenHeight);
    v.colorBits = ColorBits;
    v.stencilBits = StencilBits;
    v.backBuffers = static_cast<int32_t>(PresentParams.backBufferCount);
    v.personCount = PersonCount;
    v.meshCount = MeshCount;
    v.modelTextureCount = MdlTextureCount;
    v.staticModels = StaticModelInstanceCount();
    v.pointerX = PointerPosition[0];
    v.pointerY = PointerPosition[1];
    v.gameTime = GameTime;
    for (int i = 0; i < 3; ++i) {
        v.clicks[i] = MouseClicked[i];
        v.latches[i] = MouseButtonLatch[i];
        v.rayOrigin[i] = ScreenCentreRay.origin[i];
        v.rayDirection[i] = ScreenCentreRay.direction[i];
    }
    v.zfar = ZFar;
    v.fog = FogEnabled;
    v.textureFilter = TextureFilter;
    v.anisotropy = AnisotropyIndex;
    return v;
}

void DrawStatisticsOverlay(bool legacyRenderer, OverlayTextFunction drawText)
{
    // LaserEdit alone passes this test too, since the laser row depends on neither fps nor debug.
    // If there are no aim values, the line list is then empty.
    if (!ShowFps && !DebugMode && !LaserEdit)
        return;
    const StatsOverlayValues values = GatherStatisticsValues(legacyRenderer);
    // Stands before the drawText test, so the ellipsoids appear even without a text function.
    if (values.debug == 2)
        DrawBoundsEllipsoids(values.level, PersonDebugBoxes());
    if (!drawText)
        return;
    for (const OverlayLine& line : BuildStatisticsLines(values))
        drawText(line.font, 0.0f, line.y, kOverlayTextColor, line.text.c_str());
}
