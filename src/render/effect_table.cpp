/*
 * Builds the renderer's shader effects from source text or from compiled caches on disk, and keeps
 * each one in a slot of an EffectSet beside a row of parameter and technique handles. An Init
 * function calls CreateEffectCached to fill a slot, then looks up names so that a cell index
 * replaces a string search at draw time. The name tables below fix those indices, so their order
 * is part of the interface. The renderer mode, depth format flags and device must be set before
 * the Init functions run, and the target size before the post-process one. ReleaseAllEffects drops
 * the effects first and the device seam after them.
 */
#include "render/effect_table.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/gfx/shader_program.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"

#include <cstdio>
#include <memory>
#include <set>

using gfx::Effect;
using gfx::EffectHandle;
using gfx::EffectMacro;

EffectSet DeferredEffectSet;
EffectSet HdrEffectSet;
EffectSet WaterEffectSet;
EffectSet PostProcessEffectSet;
EffectSet SceneEffectSet;
EffectSet DecalEffectSet;
// References to the deferred set's own arrays, not copies: EffectTable[34] and
// DeferredEffectSet.effects[34] are the same pointer, so releasing the deferred set also empties
// this table.
gfx::Effect* (&EffectTable)[kEffectSlotCount] = DeferredEffectSet.effects;
gfx::EffectHandle (&EffectHandles)[kEffectSlotCount][kEffectCellCount] = DeferredEffectSet.handles;
// -1 stands for no current slot or cell. ReleaseAllEffects puts both back to -1, since the effect
// they referred to is gone by then.
int32_t CurrentEffectSlot = -1;
int32_t CurrentTechniqueCell = -1;
// When set, it is used in place of a seam on D3DDevice. It is not owned here: ReleaseAllEffects
// neither deletes nor clears it.
gfx::ProgramDevice* EffectProgramDevice = nullptr;

namespace {

// Effect sources and caches are read whole; larger files are not ours.
constexpr long kMaxEffectFileSize = 8 << 20;

// The position in the list is the cell number, so an entry may be renamed but not inserted or
// removed. A nullptr keeps the place of an unused cell: LightHotSpot stays at 19 because three of
// them fill 16 to 18. Entries after the last name are null too, and LookUp skips them all.
const char* const kDeferredParameters[kFirstTechniqueCell] = { "WorldViewProj", "WorldViewProjShadow", "ShadowTrans",
    "WorldView", "WorldViewIT", "InvViewProj", "World", "WorldIT", "ProjTexMat", "LightDir", "LightVector",
    "LightPosition", "EyeVector", "LightColor", "LightRange", "Ambient", nullptr, nullptr, nullptr, "LightHotSpot",
    "LightFalloff", "RecipWhiteSqrt", nullptr, "FogEnd", "Fog1", "FogColor", "GlowValue", "cLightQ", "zfar", "znear",
    "d_bias", "ssd_bias", nullptr, "WorldView2", "VolumeParam", nullptr, nullptr, "MaxEnvFogSize", "MaxEnvSize",
    "EnvRotMat", "EyeMat", "ShadeOffset", "EnvLrpfactor", "WindPlane", nullptr, nullptr, "boneMat", "GrassWindDir",
    "SpecAlphaBumpParam", "TexDuDv", "exposure", "GlowParamTwoSided", "ParallaxHiColor", "ParallaxLoColor", "ViewDir",
    "BurnClipValueBackLightOffset" };

const char* const kDeferredTechniques[] = { "HDR_Scene", "MRTPerPixelNormal", "MRTSkinMeshPerPixelNormal",
    "MRTSkinMeshInterpolatedNormal", "MRTStaticMeshInterpolatedNormal", "MRTStaticMeshPerPixelNormal",
    "MRTWorldInterpolatedNormal", "MRTWorldInterpolatedNormalParallax", "AmbientLighting", "DirLighting",
    "PointLighting", "PointLightingSpec", "SpotLighting", "RenderToShadowMap", "ShadowMapDrawAti",
    "ShadowMapDrawAtiOmni", "ShadowMapDrawAtiAlpha", "ShadowMapDrawAtiAlphaOmni", "EBM_Scene",
    "MRTStaticMeshPerPixelNormalPack", "MRTSkinMeshPerPixelNormalPack", "MRTSkinMeshInterpolatedNormalPack",
    "PointLightingShadows", "PointLightingSpecShadows", "SpotLightingShadows",
    "MRTWorldInterpolatedNormalAmbOcludeCalc", "SpotLightingSpecShadows", "SpotLightingSpec", "HDR_SceneNotFogEnv",
    "EBM_SceneNotFogEnv", "EnvDraw", "EyeInterpolatedNormalPack", "MRTSkinMeshInterpolatedNormalInstace",
    "MRTSkinMeshInterpolatedNormalPackInstace", "ShadowMapDrawAtiInstace", "ShadowMapDrawAtiOmniInstace",
    "ShadowMapDrawAtiAlphaInstace", "ShadowMapDrawAtiAlphaOmniInstace", "MRTSkinMeshPerPixelNormalPackInstace",
    "MRTAnimGrassInterpolatedNormal", "MRTSkinMeshInterpolatedNormal2Bone", "MRTSkinMeshInterpolatedNormal3Bone",
    "MRTSkinMeshInterpolatedNormal4Bone", "MRTSkinMeshPerPixelNormal2Bone", "MRTSkinMeshPerPixelNormal3Bone",
    "MRTSkinMeshPerPixelNormal4Bone", "ShadowMapDraw2Bone", "ShadowMapDraw3Bone", "ShadowMapDraw4Bone",
    "ShadowMapDrawOmni2Bone", "ShadowMapDrawOmni3Bone", "ShadowMapDrawOmni4Bone", "ShadowMapDrawAlpha2Bone",
    "ShadowMapDrawAlpha3Bone", "ShadowMapDrawAlpha4Bone", "ShadowMapDrawAlphaOmni2Bone", "ShadowMapDrawAlphaOmni3Bone",
    "ShadowMapDrawAlphaOmni4Bone", "ShadowMapDrawGrassAlpha", "MRTDecalsPerPixelNormal", "MRTDecalsInterpolatedNormal",
    "EnvDrawRain", "DirLightingSpec", "SRTDecalsPerPixelNormal", "SRTDecalsInterpolatedNormal",
    "SpotLightingShadowsFonar", "SpotLightingSpecShadowsFonar", "PointVolumetric", "SpotVolumetric" };
static_assert(std::size(kDeferredTechniques) == 69); // cells 80..148

// These 40 names take cells 0 to 39. InitSceneEffects writes one more parameter by hand at cell
// 41, so a name added here for cell 41 would be overwritten.
const char* const kSceneParameters[] = { "WorldViewProj", "WorldView", "EyeVector", "WaterValues", "ScrollUV",
    "cZExtract", "VFogColor", "VFogValues", "scr_scale", "scr_move", "World", "noiseUVscroll", "EyeDir", "FogValues",
    "laser_shoot_color", "laser_shoot_tex_scroll", "ViewDir", "GeaHot", "Spot_Base_Size", "ProjTexMat",
    "Spot_Volume_Dir", "InvView", "Spot_Dir_Step", "ShadowTrans", "VolRayStartColor", "VolRayEndColor", "VolRayParam",
    "VolRayColorIllum", "RainParam", "WaterColor", "ZoneMat", "smin", "smax", "RainDir", "Modulate", "soft_param",
    "Lights", "Ambient", "AnimTex", "FarNearDist" };
// These 38 names take cells 80 to 117. Cell 122 is filled separately in InitSceneEffects, and
// cells 118 to 121 stay null.
const char* const kSceneTechniques[] = { "Water", "WaterEBM", "WaterPoly", "VolFogBackFaces", "VolFogFrontFaces",
    "VolFogBackFacesOnePass", "ApplyVolFog", "VolLightBackFacesOnePass", "VolLightNMap",
    "VolLightBackFacesNoNoiseOnePass", "LaserShoot", "GeaMode", "SpotShadeVolumeLight", "LightRayVolumeLight", "Rain",
    "WetSurface", "WaterSoft", "WaterSoftRain", "RainQueryNoShade", "RainQuery", "WaterSoftEBM", "GlassBumpReflect",
    "ZoneWetSurface", "SoftParticleCylinder", "SoftParticleBillboard", "SunBillboard", "LightingCylinder",
    "BrizgiCylinder", "BrizgiCylinderZone", "ColoredMeshPack", "Snow", "EbmParticleCylinder", "EbmParticleBillboard",
    "AnimPlane", "SoftParticleCylinderAnim", "SoftParticleBillboardAnim", "Trail", "SunRays2" };

// EyeVector is listed twice on purpose of position: cells 2 and 19 receive the same handle, and
// dropping either entry would shift every cell after it.
const char* const kPostParameters[] = { "WorldViewProj", "WorldView", "EyeVector", "TexSizeUV", "BlurSize",
    "Desaturation", "Toning", "LightColorS", "DarkColor", "Alpha", "m_MotionBlurParam", "WorldViewProjPrev",
    "ProjPoint", "invzfar", "SunViewProj", "SunPos", "SunColor", "SunMask", "GeaBackLerp", "EyeVector", "zfar", "proj",
    "SunRayLen", "LrpColor", "LrpFactor", "texel_size", "DOF_PARAM", "g_avSampleOffsets" };
// Cell 84 is the motion blur; our source names it "MotionBlur".
const char* const kPostTechniques[] = { "AmbientOcclusion", "GaussBlur", "AntiAliasing", "Sepia", "MotionBlur",
    "SunRaysGen", "SunRaysDraw", "SunRaysBlur", "GeaMode", "AmbientOcclusionFinal", "ColorLerp", "ColorAdd", "ColorMul",
    "ColorCorrection", "SSAOBlur", "AmbientOcclusion1", "NightVis", "BlurH", "BlurV", "DOF", "SunRaysDraw1", "Blur" };

// Cells 0 to 6, with the 11 techniques of the next list in cells 80 to 90.
const char* const kHdrParameters[] = { "g_fMiddleGray", "g_avSampleOffsets", "g_fElapsedTime", "BRIGHT_PASS_THRESHOLD",
    "BRIGHT_PASS_OFFSET", "g_avSampleWeights", "HDR_MIN" };
const char* const kHdrTechniques[]
    = { "FinalScenePass", "DownScale4x4", "SampleAvgLum", "ResampleAvgLum", "ResampleAvgLumExp", "CalculateAdaptedLum",
          "CalculateAdaptedLum2", "BrightPassFilter", "GaussBlur5x5", "DownScale2x2", "Bloom" };

const char* const kWaterParameters[] = { "World", "From", "WorldViewProj", "Alpha", "BumpScale", "textureScale",
    "bumpSpeed", "time", "waveFreq", "waveAmp", "fresnelPower", "fresnelBias", "hdrMultiplier", "deepColor",
    "shallowColor", "reflectionColor", "reflectionAmount", "waterAmount" };

// Decal cells are packed from 0: parameters 0..7, techniques 8..20, parameter 21.
struct DecalCell {
    // The row number in kDecalCells is the cell number. The flag chooses the kind of lookup, and
    // only technique lookups report a missing name.
    const char* name;
    bool technique;
};
// LookUp cannot fill this layout because it puts techniques at kFirstTechniqueCell and up, while
// here they begin at cell 8. A new entry belongs at the end, as boneMat shows, to leave the
// earlier cells in place.
const DecalCell kDecalCells[] = { { "WorldViewProj", false }, { "WorldView", false }, { "EyeVector", false },
    { "fBumpScale", false }, { "Ambient", false }, { "FogEnd", false }, { "Fog1", false }, { "FogColor", false },
    { "ReliefMapping", true }, { "ReliefMappingFog", true }, { "ReliefMapping1Light", true },
    { "ReliefMapping1LightFog", true }, { "ReliefMapping2Light", true }, { "ReliefMapping2LightFog", true },
    { "ReliefMapping3Light", true }, { "ReliefMapping3LightFog", true }, { "ReliefMappingDecals", true },
    { "ReliefMappingDecalsFog", true }, { "SkinMeshDecals2Bone", true }, { "SkinMeshDecals3Bone", true },
    { "SkinMeshDecals4Bone", true }, { "boneMat", false } };

// Twelve irregular sample offsets in pixels, each less than one pixel from the centre.
// InitPostProcessEffect scales them to texture units.
const float kSampleOffsets[12][2]
    = { { -0.326212f, -0.405805f }, { -0.840144f, -0.07358f }, { -0.695914f, 0.457137f }, { -0.203345f, 0.620716f },
          { 0.96234f, -0.194983f }, { 0.473434f, -0.480026f }, { 0.519456f, 0.767022f }, { 0.185461f, -0.893124f },
          { 0.507431f, 0.064425f }, { 0.89642f, 0.412458f }, { -0.32194f, -0.932615f }, { -0.791559f, -0.597705f } };

EffectMacro kOne(const char* name)
{
    return EffectMacro { name, "1" };
}

// The seam on D3DDevice; it holds a reference to the device until ReleaseAllEffects.
gfx::Device* SeamDevice = nullptr;
// Owns the seam made for SeamDevice. Effects are created on it, so it has to outlive them.
std::unique_ptr<gfx::ProgramDevice> Seam;
// Seams of earlier devices stay while effects made on them may still exist.
std::vector<std::unique_ptr<gfx::ProgramDevice>> RetiredSeams;

// Finds the device that effects are created on: the override if there is one, else a seam made on
// first use for the present D3DDevice. Gives null when there is neither.
gfx::ProgramDevice* ProgramSeam()
{
    if (EffectProgramDevice)
        return EffectProgramDevice;
    if (!D3DDevice)
        return nullptr;
    // A changed device pointer needs a new seam. The old one is set aside rather than destroyed,
    // because effects made on it may still sit in their slots.
    if (SeamDevice != D3DDevice) {
        if (Seam)
            RetiredSeams.push_back(std::move(Seam));
        Seam = gfx::CreateDeviceProgramSeam(D3DDevice);
        SeamDevice = D3DDevice;
    }
    return Seam.get();
}

// Reads a file into `out` in one go. A file that cannot be opened returns false without a log
// line, as a cache that does not exist yet is normal; one that opens but is too large or reads
// short is logged. After a failure `out` may hold partial data. An empty file counts as success.
bool ReadWhole(const std::string& name, std::string& out)
{
    FILE* file = os::OpenFile(name, "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // ftell gives -1 on failure, which the lower bound rejects before the size is used for the
    // resize. The upper limit is inclusive.
    bool ok = size >= 0 && size <= kMaxEffectFileSize;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), file) == out.size();
    }
    std::fclose(file);
    if (!ok)
        LOG_ERROR("Effect file \"%s\" cannot be read", name.c_str());
    return ok;
}

// Null means that the cache is absent, unreadable or not accepted as an effect. The caller decides
// whether to compile instead.
std::unique_ptr<Effect> FromCache(const std::string& cacheName)
{
    std::string compiled;
    if (!ReadWhole(cacheName, compiled))
        return nullptr;
    return Effect::CreateFromCompiled(ProgramSeam(), compiled, cacheName);
}

// Missing techniques already reported (file/name), until the effects are released.
std::set<std::string> ReportedMissingTechniques;

// A technique the renderer asks for and no effect file defines is an error, logged once per file and name.
EffectHandle TechniqueHandle(const Effect& effect, const char* name)
{
    const EffectHandle handle = effect.GetTechniqueByName(name);
    if (handle == gfx::kNullEffectHandle) {
        // insert().second is true only the first time a pair is added, which keeps a reload or a
        // second slot with the same file name from repeating the message.
        if (ReportedMissingTechniques.insert(effect.Desc().fileName + "/" + name).second)
            LOG_ERROR("Effect file %s defines no technique \"%s\"", effect.Desc().fileName.c_str(), name);
    }
    return handle;
}

// Writes the handles for one slot: parameter i goes to cell i, technique i to kFirstTechniqueCell
// + i. An empty slot is left alone, so its cells keep what they held. The counts are not checked:
// parameters must end below kFirstTechniqueCell and techniques below kEffectCellCount. Null
// parameter names are skipped, but technique names must not be null.
void LookUp(EffectSet& set, int slot, const char* const* parameters, size_t parameterCount,
    const char* const* techniques, size_t techniqueCount)
{
    const Effect* effect = set.Slot(slot);
    if (!effect)
        return;
    for (size_t i = 0; i < parameterCount; ++i)
        if (parameters[i])
            set.handles[slot][i] = effect->GetParameterByName(parameters[i]);
    for (size_t i = 0; i < techniqueCount; ++i)
        set.handles[slot][kFirstTechniqueCell + i] = TechniqueHandle(*effect, techniques[i]);
}

// The depth-texture macro of the current device, or null when neither depth format is usable.
const char* DepthTextureMacro()
{
    // DF24 wins when both formats are usable, so at most one of the two macros is ever defined.
    if (DepthTexDF24)
        return "FETCH4";
    if (DepthTexD24X8)
        return "NVHACK";
    return nullptr;
}

} // namespace

// Null for an index out of range as well as for an empty slot, so callers need a single test.
gfx::Effect* EffectSet::Slot(int slot) const
{
    return slot >= 0 && slot < kEffectSlotCount ? effects[slot] : nullptr;
}

// An index out of range gives the null handle, the same answer as a cell that was never filled.
gfx::EffectHandle EffectSet::Cell(int slot, int cell) const
{
    if (slot < 0 || slot >= kEffectSlotCount || cell < 0 || cell >= kEffectCellCount)
        return gfx::kNullEffectHandle;
    return handles[slot][cell];
}

// Deletes the effect and clears its whole row of cells, because handles obtained from a deleted
// effect must not be used with the next one. Releasing an empty slot is harmless.
void EffectSet::Release(int slot)
{
    if (slot < 0 || slot >= kEffectSlotCount)
        return;
    delete effects[slot];
    effects[slot] = nullptr;
    for (EffectHandle& h : handles[slot])
        h = gfx::kNullEffectHandle;
}

void EffectSet::ReleaseAll()
{
    for (int i = 0; i < kEffectSlotCount; ++i)
        Release(i);
}

// Builds the cache path beside the source: the last four characters are cut off and the macro
// bits, as eight hex digits, and the variant are added. "pshaders/hdr.psh" with 0 and 0 gives
// "pshaders/hdr_00000000_0_.fxc". The macro names are not part of it, so two builds of one source
// with different macros must differ in bits or variant, or they would share a cache.
std::string EffectCacheName(const std::string& sourceName, uint32_t macroBits, int variant)
{
    const std::string stem = sourceName.size() >= 4 ? sourceName.substr(0, sourceName.size() - 4) : std::string();
    char suffix[48];
    std::snprintf(suffix, sizeof(suffix), "_%8.8x_%d_.fxc", macroBits, variant);
    return stem + suffix;
}

// Fills *slot from a cache newer than the source, or else compiles the source and rewrites the
// cache. The old effect is deleted only once its replacement exists, so any failure leaves the
// slot as it was; callers that want it empty after a failure release it first. Handles are not
// touched, so a lookup must follow.
void CreateEffectCached(const std::string& sourceName, const std::vector<EffectMacro>& macros, gfx::Effect** slot,
    int variant, uint32_t macroBits)
{
    if (sourceName.empty() || !slot)
        return;
    const std::string cacheName = EffectCacheName(sourceName, macroBits, variant);
    std::string source;
    if (!ReadWhole(sourceName, source)) {
        // Without its source an effect comes from its cache, whatever the cache's age.
        if (auto effect = FromCache(cacheName)) {
            delete *slot;
            *slot = effect.release();
        }
        return;
    }
    const auto sourceTime = os::FileTimeMs(os::ResolvePath(sourceName));
    const auto cacheTime = os::FileTimeMs(os::ResolvePath(cacheName));
    // The cache must be strictly newer: with equal times, or when either time cannot be read, the
    // source is compiled.
    if (sourceTime && cacheTime && *sourceTime < *cacheTime) {
        if (auto effect = FromCache(cacheName)) {
            delete *slot;
            *slot = effect.release();
            return;
        }
        // A damaged cache is compiled again from its source instead of leaving the slot empty for good.
    }
    std::string error;
    const std::string compiled = gfx::CompileEffectText(source, sourceName, macros, error);
    if (compiled.empty()) {
        LOG_ERROR("Effect %s", error.c_str());
        return;
    }
    auto effect = Effect::CreateFromCompiled(ProgramSeam(), compiled, sourceName);
    if (!effect)
        return; // no cache for an effect that does not build
    delete *slot;
    *slot = effect.release();
    // A cache write cut short must not leave half a file where a whole one was.
    if (!os::ReplaceFileContents(cacheName, compiled.data(), compiled.size()))
        LOG_WARNING("Effect cache %s could not be written", cacheName.c_str());
}

// Releasing first means that a failed build leaves an empty slot with null handles instead of the
// earlier effect.
void InitHdrEffect()
{
    HdrEffectSet.Release(0);
    CreateEffectCached("pshaders/hdr.psh", {}, &HdrEffectSet.effects[0], 0, 0);
    LookUp(HdrEffectSet, 0, kHdrParameters, std::size(kHdrParameters), kHdrTechniques, std::size(kHdrTechniques));
}

void InitWaterEffect()
{
    WaterEffectSet.Release(0);
    CreateEffectCached("pshaders/water.psh", {}, &WaterEffectSet.effects[0], 0, 0);
    // The one technique lands in cell 80.
    static const char* const kTechnique[] = { "Water1" };
    LookUp(WaterEffectSet, 0, kWaterParameters, std::size(kWaterParameters), kTechnique, 1);
}

// Does not release the slot itself; ReloadFx does that beforehand. The sample offsets depend on
// the target size, so they are only right for the size in force at this call.
void InitPostProcessEffect()
{
    CreateEffectCached("pshaders/postprocess.psh", {}, &PostProcessEffectSet.effects[0], 0, 0);
    LookUp(PostProcessEffectSet, 0, kPostParameters, std::size(kPostParameters), kPostTechniques,
        std::size(kPostTechniques));
    Effect* effect = PostProcessEffectSet.Slot(0);
    // A target size that is not set yet would make the divisions below meaningless, so the offsets
    // are then not uploaded. The handles are already filled at this point.
    if (!effect || RenderTargetWidth <= 0 || RenderTargetHeight <= 0)
        return;
    gfx::Vector4 offsets[12];
    // Turns pixels into texture units: at 1280 by 720 the first pair becomes about -0.000255 and
    // -0.000564.
    for (int i = 0; i < 12; ++i)
        offsets[i] = gfx::Vector4(kSampleOffsets[i][0] / float(RenderTargetWidth),
            kSampleOffsets[i][1] / float(RenderTargetHeight), 0.0f, 0.0f);
    effect->SetVectorArray(effect->GetParameterByName("g_avSampleOffsets"), offsets, 12);
}

// Builds one source twice: slot 0 without fog and slot 1 with the FOG macro. In renderer mode 1
// both also get ZBUF and the depth macro, if there is one.
void InitSceneEffects()
{
    std::vector<EffectMacro> plain, fog;
    uint32_t bits = 0;
    if (RendererMode == 1) {
        const char* depth = DepthTextureMacro();
        plain.push_back(kOne("ZBUF"));
        fog.push_back(kOne("ZBUF"));
        fog.push_back(kOne("FOG"));
        if (depth) {
            plain.push_back(kOne(depth));
            fog.push_back(kOne(depth));
        }
        // The top bit stands for ZBUF and the next two for the depth formats, so DF24 alone gives
        // 0xC0000000. Both slots share the bits; the variant, 0 or 1, keeps their cache files
        // apart.
        bits = 0x80000000u | (DepthTexDF24 ? 0x40000000u : 0) | (DepthTexD24X8 ? 0x20000000u : 0);
    } else {
        fog.push_back(kOne("FOG"));
    }
    CreateEffectCached("pshaders/effects.psh", plain, &SceneEffectSet.effects[0], 0, bits);
    CreateEffectCached("pshaders/effects.psh", fog, &SceneEffectSet.effects[1], 1, bits);
    // Slot 0 is the condition for both: without it, slot 1 gets no handles either, even if it was
    // built.
    if (!SceneEffectSet.Slot(0))
        return;
    for (int slot = 0; slot < 2; ++slot) {
        LookUp(SceneEffectSet, slot, kSceneParameters, std::size(kSceneParameters), kSceneTechniques,
            std::size(kSceneTechniques));
        if (const Effect* effect = SceneEffectSet.Slot(slot)) {
            // Cells 41 and 122 lie beyond the ends of the two name lists, so LookUp does not reach
            // them.
            SceneEffectSet.handles[slot][41] = effect->GetParameterByName("SunColor");
            SceneEffectSet.handles[slot][122] = TechniqueHandle(*effect, "SunRays2Add");
        }
    }
}

// Fills cells 0 to 21 straight from kDecalCells, row by row, instead of going through LookUp.
void InitDecalEffect()
{
    CreateEffectCached("pshaders/decals.psh", {}, &DecalEffectSet.effects[0], 0, 0);
    const Effect* effect = DecalEffectSet.Slot(0);
    if (!effect)
        return;
    for (size_t i = 0; i < std::size(kDecalCells); ++i)
        DecalEffectSet.handles[0][i] = kDecalCells[i].technique ? TechniqueHandle(*effect, kDecalCells[i].name)
                                                                : effect->GetParameterByName(kDecalCells[i].name);
}

// Works out the macros for a deferred slot. Slots 0, 16, 50 and 66 each start a group of ten
// materials, and the group adds its own macros; 32 to 40 are listed one by one. Any other slot
// returns an empty list and sets `used` to false; `used` may be null.
std::vector<EffectMacro> DeferredSlotMacros(int slot, bool* used)
{
    static const std::vector<std::vector<const char*>> kMaterials
        = { {}, { "UseFog" }, { "AlphaTest" }, { "AlphaSelfIllum" }, { "FactorGlow" }, { "AlphaGlow" }, { "RELIEF" },
              { "RELIEF", "FactorGlow" }, { "RELIEF", "AlphaTest" }, { "RELIEF", "AlphaGlow" } };
    const char* depth = DepthTextureMacro();
    // With no depth format, "EMPTY" fills the place of the depth macro, so a used slot always has
    // at least one macro.
    const char* d = depth ? depth : "EMPTY";
    std::vector<const char*> names;
    bool isUsed = true;
    // Picks the highest group start not above the slot. Slot 57 gives group 50 and material 7,
    // hence RELIEF, FactorGlow, the depth macro and BURN. Slot 12 gives group 0 and material 12,
    // which falls through to the switch and ends as unused.
    const int group = slot >= 66 ? 66 : slot >= 50 ? 50 : slot >= 32 ? 32 : slot >= 16 ? 16 : 0;
    const int m = slot - group;
    if (group != 32 && m >= 0 && m <= 9) {
        names = kMaterials[size_t(m)];
        names.push_back(d);
        // Group 66 meets both this test and the next, so it combines the reflection and burn
        // macros.
        if (group == 16 || group == 66)
            names.push_back("CUBEMAP_REFLECTION");
        if (group == 50 || group == 66)
            names.push_back("BURN");
    } else {
        switch (slot) {
        case 32:
            names = { d, "VOLUME_FOG" };
            break;
        case 33:
            names = { "UseFog", d, "VOLUME_FOG" };
            break;
        case 34:
            names = { d, "HI_SHADOWS" };
            break;
        case 35:
            names = { "UseFog", d, "HI_SHADOWS" };
            break;
        case 36:
            names = { d, "VOLUME_FOG", "HI_SHADOWS" };
            break;
        case 37:
            names = { "UseFog", d, "VOLUME_FOG", "HI_SHADOWS" };
            break;
        case 38:
            names = { d, "VOLUME_FOG", "UseToneTex" };
            break;
        case 39:
            names = { d, "UseFog", "UseToneTex" };
            break;
        case 40:
            names = { d, "UseFog" };
            break;
        default:
            isUsed = false;
            break;
        }
    }
    if (used)
        *used = isUsed;
    std::vector<EffectMacro> macros;
    for (const char* name : names)
        macros.push_back(kOne(name));
    return macros;
}

// Empties the deferred set and, in renderer mode 1, builds its 49 effects: four groups of ten and
// slots 32 to 40. In other modes the set stays empty and the lookups do nothing.
void CreateDeferredEffects()
{
    DeferredEffectSet.ReleaseAll();
    if (RendererMode == 1) {
        // These bits are laid out differently from the ones in InitSceneEffects. The two cannot
        // clash, as the source name is part of the cache name.
        const uint32_t bits = (DepthTexDF24 ? 0x80000000u : 0) | (DepthTexD24X8 ? 0x40000000u : 0);
        std::vector<int> order;
        // The group starts must agree with those in DeferredSlotMacros, which would return no
        // macros for a slot outside its ranges.
        for (int group : { 66, 50, 16, 0 })
            for (int m = 0; m <= 9; ++m)
                order.push_back(group + m);
        for (int slot = 32; slot <= 40; ++slot)
            order.push_back(slot);
        // The slot number doubles as the variant, giving each macro set its own cache file: slot
        // 34 with DF24 alone uses "pshaders/deffered_80000000_34_.fxc".
        for (int slot : order)
            CreateEffectCached("pshaders/deffered.psh", DeferredSlotMacros(slot), &EffectTable[slot], slot, bits);
    }
    for (int slot = 0; slot < kEffectSlotCount; ++slot)
        LookUp(DeferredEffectSet, slot, kDeferredParameters, std::size(kDeferredParameters), kDeferredTechniques,
            std::size(kDeferredTechniques));
}

// Rebuilds the post-process, scene and decal effects only; the deferred, HDR and water sets keep
// theirs. Releasing first clears the old handles and leaves a slot empty if its build fails. An
// unchanged source with a newer cache is loaded from that cache again.
void ReloadFx()
{
    PostProcessEffectSet.Release(0);
    SceneEffectSet.Release(0);
    SceneEffectSet.Release(1);
    DecalEffectSet.Release(0);
    InitPostProcessEffect();
    InitSceneEffects();
    InitDecalEffect();
}

// Drops all effects, then everything tied to the device. The effects have to go first, since their
// programs were made through the seams.
void ReleaseAllEffects()
{
    for (EffectSet* set :
        { &DeferredEffectSet, &HdrEffectSet, &WaterEffectSet, &PostProcessEffectSet, &SceneEffectSet, &DecalEffectSet })
        set->ReleaseAll();
    // The effects' programs are gone; the seam can let go of the device.
    Seam.reset();
    RetiredSeams.clear();
    // Forces a new seam at the next use, even if the next device happens to have the same address
    // as this one.
    SeamDevice = nullptr;
    ReportedMissingTechniques.clear();
    CurrentEffectSlot = -1;
    CurrentTechniqueCell = -1;
}
