/*
 * Fills global tables with vertex declarations, vertex and pixel programs and unit meshes, each at
 * a fixed slot number that drawing code uses directly, as the static-model glow does with
 * VertexDecls[19]. CreateShaders drives it: main declarations and vertex programs, then pixel
 * programs and the effect set-up, then the meshes and smaller tables. Shader levels and flags
 * decide which slots are tried, and a slot whose file or device call fails stays null. On the way
 * GrassAnimation, HdrMode, LegacySecondTarget and MapVertexBufferMultiplier may change, so read
 * them after CreateShaders has returned.
 */
#include "render/shader_tables.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "platform/gfx/device.h"
#include "platform/gfx/mesh_shapes.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/resource_loaders.h"

#include <cstdio>

using namespace gfx;

VertexDeclaration* VertexDecls[kVertexDeclCount] = {};
VertexShader* VertexShaders[kVertexShaderCount] = {};
PixelShader* PixelShaders[kPixelShaderCount] = {};
VertexDeclaration* SimpleVertexDecls[kSimpleVertexDeclCount] = {};
VertexDeclaration* ModelVertexDecls[kModelVertexDeclCount] = {};
VertexShader* BumpVertexShaders[kBumpShaderCount] = {};
PixelShader* BumpPixelShaders[kBumpShaderCount] = {};
int32_t VertexShaderLevel = 20;
// The 6 survives only below pixel shader level 20; from there up CreatePixelShaders replaces it.
int32_t MapVertexBufferMultiplier = 6;
ShapeMesh* UnitBoxMesh = nullptr;
ShapeMesh* UnitCylinderMesh = nullptr;
ShapeMesh* UnitSphereMesh = nullptr;
ShapeMesh* UnitSphereMesh2 = nullptr;

namespace {

// The slot is passed by reference so that the device writes straight into the table. A filled slot
// is kept, so a repeated call neither leaks nor replaces the old declaration.
void CreateDecl(VertexDeclaration*& slot, VertexDeclTable table, int index)
{
    const VertexElement* elements = VertexDeclElements(table, index);
    if (!D3DDevice || !elements || slot)
        return;
    // A declaration the device refuses leaves its slot empty; nothing is reported.
    if (D3DDevice->CreateVertexDeclaration(elements, &slot) != GFX_OK)
        slot = nullptr;
}

void CreateVertexProgram(VertexShader*& slot, const std::string& file, const char* logLine)
{
    std::string code;
    // CreateShader stands first in the test, so the file is processed even without a device or
    // with a filled slot; only the device call is skipped then.
    if (CreateShader(file.c_str(), nullptr, nullptr, 0, &code, nullptr) == GFX_OK && D3DDevice && !slot) {
        if (D3DDevice->CreateVertexShader(code.c_str(), &slot) != GFX_OK)
            slot = nullptr;
    }
    // Written on each call whatever became of the slot; to learn whether the program exists, test
    // the slot.
    StartupLog(logLine);
}

void CreatePixelProgram(PixelShader*& slot, const std::string& file, const char* logLine)
{
    std::string code;
    if (CreateShader(file.c_str(), nullptr, nullptr, 0, &code, nullptr) == GFX_OK && D3DDevice && !slot) {
        if (D3DDevice->CreatePixelShader(code.c_str(), &slot) != GFX_OK)
            slot = nullptr;
    }
    StartupLog(logLine);
}

// The slot is not range-checked here or in the three helpers below: it must stay under 256 for the
// main tables and under 64 for the bump tables.
void Vs(int slot, const char* name)
{
    CreateVertexProgram(VertexShaders[slot], std::string("vshader/") + name, "CreateVertexShader ok");
}
void Ps(int slot, const char* name)
{
    CreatePixelProgram(PixelShaders[slot], std::string("pshaders/") + name, "CreatePixelShader ok");
}
void BumpVs(int slot, const char* name)
{
    CreateVertexProgram(BumpVertexShaders[slot], std::string("vshader/") + name, "CreateShader ok");
}
void BumpPs(int slot, const char* name)
{
    CreatePixelProgram(BumpPixelShaders[slot], std::string("pshaders/") + name, "CreateShader ok");
}

// A mesh the device cannot make leaves its slot empty; nothing is reported.
void CreateUnitMeshes()
{
    if (!D3DDevice)
        return;
    // Each mesh is made only while its pointer is null, so a later call fills just the gaps.
    if (!UnitBoxMesh && CreateBoxMesh(D3DDevice, 1.0f, 1.0f, 1.0f, &UnitBoxMesh) != GFX_OK)
        UnitBoxMesh = nullptr;
    if (!UnitCylinderMesh && CreateCylinderMesh(D3DDevice, 1.0f, 1.0f, 1.0f, 8, 8, &UnitCylinderMesh) != GFX_OK)
        UnitCylinderMesh = nullptr;
    if (!UnitSphereMesh && CreateSphereMesh(D3DDevice, 1.0f, 16, 16, &UnitSphereMesh) != GFX_OK)
        UnitSphereMesh = nullptr;
    if (!UnitSphereMesh2 && CreateSphereMesh(D3DDevice, 1.0f, 16, 16, &UnitSphereMesh2) != GFX_OK)
        UnitSphereMesh2 = nullptr;
}

// Clearing each entry after its release lets the create functions fill the slot again, and a
// second pass finds nothing left to release.
template <class T> void ReleaseAll(T** table, int count)
{
    for (int i = 0; i < count; ++i)
        if (table[i]) {
            table[i]->Release();
            table[i] = nullptr;
        }
}

} // namespace

void CreateVertexShaders()
{
    for (int i = 0; i <= 35; ++i)
        CreateDecl(VertexDecls[i], VertexDeclTable::Main, i);
    // Two separate gates: slots 27..30, 49..52 and 66..68 depend on the pixel level, slots 32..35
    // and 64 on the vertex level. With pixel level 14 and vertex level 20 the lerp programs are
    // tried but the dot3 ones are not.
    const bool ps20 = PixelShaderLevel >= 20;
    const bool vs20 = VertexShaderLevel >= 20;
    // The position in the array is the slot: depthsprite.vsh, entry 21, lands in slot 21. A name
    // inserted in the middle would move all later ones away from their slots, and the loop bound
    // is a literal that has to match the number of names.
    static const char* const kFirst[] = { "lightmap.vsh", "lightmapscrollsky.vsh", "lightmapalpha.vsh",
        "lightmapscrollalpha.vsh", "lightmapdynamic.vsh", "lightmapmoved.vsh", "worldtexture.vsh",
        "worldtexturescroll.vsh", "caustic.vsh", "worldtextureplanarcube.vsh", "worldtexturescrollplanarcube.vsh",
        "worldtexturecubeenv.vsh", "shadowprojected.vsh", "smooth.vsh", "projector1.vsh", "glow.vsh", "glowscroll.vsh",
        "lightmapdetal.vsh", "toon.vsh", "static_radio.vsh", "worldalphatexturecubeenv.vsh", "depthsprite.vsh" };
    for (int i = 0; i <= 21; ++i)
        Vs(i, kFirst[i]);
    char name[96];
    for (int i = 0; i < 4; ++i)
        if (ps20) {
            // File numbers count from 1 and slots from 27, so file 3 goes to slot 29.
            std::snprintf(name, sizeof(name), "dot3bumpspecular_direct_omni_spot_%dps2.vsh", i + 1);
            Vs(27 + i, name);
        }
    Vs(31, "static_1moved_light.vsh");
    for (int i = 0; i < 4; ++i)
        if (vs20) {
            std::snprintf(name, sizeof(name), "lerp_direct_omni_spot_%dps2.vsh", i + 1);
            Vs(32 + i, name);
        }
    // Thirteen names for slots 36..48. A fourteenth would take slot 49, and because a filled slot
    // is kept, the fog program meant for 49 would then be dropped.
    static const char* const kMiddle[] = { "lightmap_hdr.vsh", "vfog1.vsh", "lightmapscrollsky_depth.vsh",
        "lerp_static_vs11.vsh", "parallax_vs11.vsh", "parallax_spec_vs11.vsh", "parallax_spec_vs11_3light.vsh",
        "static_parallax_vs11.vsh", "parallax_decals_vs11.vsh", "worldtexture_fog.vsh", "lightmapscrollsky_fog.vsh",
        "lightmap_fog.vsh", "lightmap_hdr_fog.vsh" };
    for (int i = 0; i < 13; ++i)
        Vs(36 + i, kMiddle[i]);
    for (int i = 0; i < 4; ++i)
        if (ps20) {
            std::snprintf(name, sizeof(name), "dot3bumpspecular_direct_omni_spot_%dps2_fog.vsh", i + 1);
            Vs(49 + i, name);
        }
    // Slots 53..63; grass1_fog.vsh is entry 8 and so gets slot 61, which the test at the end of
    // this function reads.
    static const char* const kLast[] = { "parallax_decals_vs11_fog.vsh", "static_parallax_vs11_fog.vsh",
        "lightmapalpha_fog.vsh", "lightmapscrollalpha_fog.vsh", "specbumpworldvs11_3light.vsh",
        "specbumpworldvs11_3light_fog.vsh", "parallax_vs11_fog.vsh", "parallax_spec_vs11_3light_fog.vsh",
        "grass1_fog.vsh", "copy_tex_fog.vsh", "dof_depth.vsh" };
    for (int i = 0; i < 11; ++i)
        Vs(53 + i, kLast[i]);
    if (vs20)
        Vs(64, "mdl_burn_no_bump.vsh");
    Vs(65, "mesh_scale_normal_dir.vsh");
    if (ps20) {
        Vs(66, "particle.vsh");
        Vs(67, "particle_proj.vsh");
        Vs(68, "soft_particle.vsh");
    }
    // Grass animation needs this program as well as bump vertex program 0, which CreateShaders
    // tests in the same way; either one missing turns it off.
    if (!VertexShaders[61])
        GrassAnimation = 0;
}

// Below level 20 the slots 12..19, 26..28, 30..54, 59..76 and 78..86 stay null, so code choosing
// one of them by number has to check the level or the slot.
void CreatePixelShaders()
{
    const int ps = PixelShaderLevel;
    const bool ps20 = ps >= 20;
    Ps(0, "bumpcubeps11.psh");
    Ps(1, "bumpcubealphaps11.psh");
    Ps(2, ps == 20 ? "dot3bumpspecular1lightworld_ps20.psh" : "dot3bumpspecular1lightworld.psh");
    Ps(3, "bumpcubewaterps11.psh");
    Ps(4, "texSIalphaglow.psh");
    Ps(5, "static1dynamic.psh");
    Ps(6, "static1dynamicalpha.psh");
    Ps(8, "static1dynamic_addcolor.psh");
    Ps(9, "static1dynamicalpha_addcolor.psh");
    Ps(10, "static1dynamic_detal.psh");
    Ps(11, "static1dynamicalpha_detal.psh");
    char name[96];
    if (ps20) {
        for (int i = 0; i < 4; ++i) {
            // The light count picks the slot: three lights give slot 14 here and slot 18 in the
            // _SI set below.
            std::snprintf(name, sizeof(name), "dot3bumpspecular%dlight_ps20.psh", i + 1);
            Ps(12 + i, name);
        }
        for (int i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof(name), "dot3bumpspecular%dlight_ps20_SI.psh", i + 1);
            Ps(16 + i, name);
        }
    }
    Ps(20, "secondary_alpha.psh");
    Ps(21, "static_1move_light.psh");
    Ps(22, "hdr_ps11.psh");
    Ps(23, "hdr_ps11_sky.psh");
    Ps(24, "hdr_ps11_eye.psh");
    Ps(25, "hdr_ps11_sky_eye.psh");
    // Without render targets only the mode is cleared; HDR programs 22..25 are still created.
    if (!RenderTargetsEnabled)
        HdrMode = 0;
    if (ps20) {
        Ps(26, "vfog1_ps20.psh");
        Ps(27, "vfog2_ps20.psh");
        Ps(28, "hdr_ps20_sky_eye_depth.psh");
    } else {
        // Programs 26..28 do not exist below level 20, so this option is switched off along with
        // them.
        LegacySecondTarget = 0;
    }
    Ps(29, "secondary_alpha_static.psh");
    if (ps20) {
        static const char* const kPs20[] = { "hdr_ps20_sky_eye.psh", "hdr_ps20_nosky_eye.psh",
            "static_hdr_eye_ps20.psh", "parallax_ps20.psh", "bumpdiffspec1lightworld_parallax_ps20.psh",
            "parallax_diff_spec_1light.psh", "parallax_diff_spec_2light.psh", "parallax_diff_spec_3light.psh",
            "static_hdr_eye_parallax_ps20.psh", "static_parallax_ps20.psh", "parallax_decals_ps20.psh",
            "dot3bumpspecular2lightworld_ps20.psh", "dot3bumpspecular3lightworld_ps20.psh",
            "dot3bumpspecular1light_hdr_ps20.psh", "dot3bumpspecular2light_hdr_ps20.psh",
            "dot3bumpspecular3light_hdr_ps20.psh", "models_hdr_ps20.psh", "models_nobump_hdr_ps20.psh", "lmap_dof.psh",
            "lmap_alpha_dof.psh", "dot3bumpspecular1light_hdr_SI_ps20.psh", "dot3bumpspecular2light_hdr_SI_ps20.psh",
            "dot3bumpspecular3light_hdr_SI_ps20.psh", "models_hdr_SI_ps20.psh", "models_nobump_hdr_SI_ps20.psh" };
        for (int i = 0; i < 25; ++i)
            Ps(30 + i, kPs20[i]);
        // Nonzero RendererMode gives 1, zero gives 7. The map loader uses the value, so this has
        // to run before a map is loaded.
        MapVertexBufferMultiplier = RendererMode ? 1 : 7;
    }
    Ps(55, "models_nobump_SI_ps11.psh");
    Ps(56, "models_SI_ps11.psh");
    Ps(57, "BWdeath.psh");
    Ps(58, "inverse.psh");
    if (ps20) {
        static const char* const kPost[] = { "colordec.psh", "edgedetect.psh", "radial_blur.psh", "monochrome.psh",
            "color_filter.psh", "monochrome2.psh", "sharpen.psh", "ebm_scr.psh", "models_nobump_burn_ps20.psh",
            "hdr_ps20_sky_eye_hi.psh", "hdr_ps20_nosky_eye_hi.psh", "hdr_all.psh", "soft_particles.psh", "fill_tex.psh",
            "night_vis.psh", "2texlerp.psh", "2texlerp_height.psh", "water_ebm.psh" };
        for (int i = 0; i < 18; ++i)
            Ps(59 + i, kPost[i]);
    }
    Ps(77, "ebm_height.psh");
    if (ps20) {
        Ps(78, "static_hdr_eye_glow_ps20.psh");
        Ps(79, ps >= 30 ? "overlayps3.psh" : "overlay.psh");
        static const char* const kTail[] = { "dot3bumpspecular4light_hdr_ps20.psh",
            "dot3bumpspecular4light_hdr_SI_ps20.psh", "ebm_scr1.psh", "models_nobump_hdr_gea_ps20.psh",
            "models_nobump_SI_gea_ps11.psh", "models_gea_ps20.psh", "radial_blur_mask.psh" };
        for (int i = 0; i < 7; ++i)
            Ps(80 + i, kTail[i]);
    }
    // The effect set-up runs once the pixel slots have been tried and HdrMode is settled. Under
    // CreateShaders the main vertex tables are ready too, but the unit meshes and the simple,
    // model and bump tables are not, so these calls must not rely on them.
    InitHdrEffect();
    InitWaterEffect();
    InitPostProcessEffect();
    InitSceneEffects();
    InitDecalEffect();
    CreateDeferredEffects();
}

void CreateShaders()
{
    CreateVertexShaders();
    CreatePixelShaders();
    CreateUnitMeshes();
    for (int slot : { 5, 4, 1, 3, 2, 0 })
        CreateDecl(SimpleVertexDecls[slot], VertexDeclTable::Simple, slot);
    CreateDecl(ModelVertexDecls[7], VertexDeclTable::Model, 7);
    // With BumpEnabled set, the program put in slot 0 here is swapped further down; slot 2 stays
    // either way.
    if (PixelShaderFlag) {
        BumpPs(0, "dot3bumpdiffusespec.txt");
        BumpPs(2, "blur.psh");
    }
    CreateDecl(ModelVertexDecls[0], VertexDeclTable::Model, 0);
    BumpVs(0, "grass1.vsh");
    if (!BumpVertexShaders[0])
        GrassAnimation = 0;
    CreateDecl(ModelVertexDecls[1], VertexDeclTable::Model, 1);
    if (D3DDevice) {
        Material material {};
        material.diffuse = material.ambient = ColorValue { 1.0f, 1.0f, 1.0f, 1.0f };
        D3DDevice->SetMaterial(&material);
    }
    if (BumpEnabled) {
        // The plain diffuse program replaces the one of the pixel-shader flag in slot 0.
        if (BumpPixelShaders[0]) {
            // Both the release and the null are needed: CreatePixelProgram leaves a filled slot
            // alone, so the new program would otherwise not be installed.
            BumpPixelShaders[0]->Release();
            BumpPixelShaders[0] = nullptr;
        }
        BumpPs(0, "dot3bumpdiffuse1light.psh");
        BumpPs(5, "dot3bumpdiffspecular1light.psh");
        BumpPs(6, "dot3bumpdiffspecular1light_SI.psh");
        BumpPs(7, "dot3bumpdiffspecular1light_notex.psh");
        BumpPs(8, "dot3bumpdiffspecular1light_SI_notex.psh");
        const int ps = PixelShaderLevel;
        // Levels 11 and 14 have files of their own; any other level, 30 included, takes the ps20
        // file.
        BumpPs(1,
            ps == 11       ? "dot3bumpspecular1light.psh"
                : ps == 14 ? "dot3bumpspecular1light_ps14.psh"
                           : "dot3bumpspecular1light_ps20.psh");
        // Model slots 2, 3, 4, 5 and 8 are made only with BumpEnabled; 0, 1, 6, 7, 9 and 10 are
        // made regardless.
        for (int slot : { 3, 4, 2, 5, 8 })
            CreateDecl(ModelVertexDecls[slot], VertexDeclTable::Model, slot);
        BumpVs(1, "dot3bumpdiffuse_omni.vsh");
        BumpVs(15, "dot3bumpspecular_omni.vsh");
        BumpVs(2, "dot3bumpdiffuse_direct.vsh");
        BumpVs(10, "dot3bumpspecular_direct.vsh");
        BumpVs(3, "dot3bumpdiffuse_spot.vsh");
        BumpVs(16, "dot3bumpspecular_spot.vsh");
        BumpVs(4, "copy_tex.vsh");
        BumpVs(8, "xyz.txt");
    }
    for (int slot : { 6, 9, 10 })
        CreateDecl(ModelVertexDecls[slot], VertexDeclTable::Model, slot);
    BumpVs(13, "bumpcubevs11.vsh");
    BumpVs(14, "specbumpworldvs11.vsh");
}

// Covers the tables and unit meshes only, not what the effect set-up made. Options cleared during
// creation stay cleared, so a later CreateShaders does not bring back GrassAnimation or HdrMode.
void ReleaseShaderTables()
{
    ReleaseAll(VertexDecls, kVertexDeclCount);
    ReleaseAll(VertexShaders, kVertexShaderCount);
    ReleaseAll(PixelShaders, kPixelShaderCount);
    ReleaseAll(SimpleVertexDecls, kSimpleVertexDeclCount);
    ReleaseAll(ModelVertexDecls, kModelVertexDeclCount);
    ReleaseAll(BumpVertexShaders, kBumpShaderCount);
    ReleaseAll(BumpPixelShaders, kBumpShaderCount);
    // The loop goes over the addresses of the globals, so that the null reaches the globals and
    // not a copy.
    for (ShapeMesh** mesh : { &UnitBoxMesh, &UnitCylinderMesh, &UnitSphereMesh, &UnitSphereMesh2 })
        if (*mesh) {
            (*mesh)->Release();
            *mesh = nullptr;
        }
}
