// Effect-driven subset drawing: each operation picks the deferred effect slot of a material variant,
// binds the textures that variant samples, sets the per-material parameters and makes sure the wanted
// technique is begun with pass 0 open. Main thread, shader renderer only.
#pragma once

#include "platform/gfx/effect.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct Mesh;
struct LevelMap;
struct MapMaterialEffectInputs;

// Handle cells of the deferred set used here.
constexpr int kCellWorldViewProj = 0;
constexpr int kCellWorldViewProjShadow = 1;
constexpr int kCellWorld = 6;
constexpr int kCellBoneMat = 46;
constexpr int kCellSpecAlphaBumpParam = 48;
constexpr int kCellTexDuDv = 49;
constexpr int kCellGlowParamTwoSided = 51;
constexpr int kCellParallaxHiColor = 52;
constexpr int kCellParallaxLoColor = 53;
constexpr int kCellBurnClipBackLight = 55;

// Per sampler stage the texture index last bound by the static-model drawing (-1: none known).
extern int32_t StageTextureCache[8];

// All return the EffectTable slot used; -1 when that slot holds no effect (logged once per slot).
int32_t ApplyMeshSubsetEffectPerPixel(Mesh* mesh, int32_t subset);
int32_t ApplyMeshSubsetEffect(Mesh* mesh, int32_t subset);
int32_t ApplyStaticSubsetEffectPerPixel(Mesh* mesh, int32_t subset);
int32_t ApplyStaticSubsetEffect(Mesh* mesh, int32_t subset);
int32_t ApplyInstancedSubsetEffectPerPixel(Mesh* mesh, int32_t subset);
int32_t ApplyInstancedSubsetEffect(Mesh* mesh, int32_t subset);
// Map materials: the caller (the map pass) holds the begun slot and technique cell.
int32_t ApplyMapMaterialEffect(int32_t material, const LevelMap* map, int32_t& currentSlot, int32_t& currentCell);
int32_t ApplyMapMaterialEffectPerPixel(
    int32_t material, const LevelMap* map, int32_t& currentSlot, int32_t& currentCell);
// The same for a material's inputs in hand.
int32_t ApplyMapMaterial(
    const MapMaterialEffectInputs& material, bool perPixel, int32_t& currentSlot, int32_t& currentCell);
int32_t ApplyDecalEffect(bool perPixel, float reliefScale, bool cube, float specularPower, bool singleTarget);

// The skinning matrices of the mesh's palette bones, in palette order, into "boneMat".
void UploadPalette(const Mesh& mesh, gfx::Effect& effect, gfx::EffectHandle boneMat);
// The shadow pass of a mesh: its shadow-casting subsets with the technique of their kind on the slot.
void DrawMeshShadowSubsets(Mesh& mesh, int slot, const gfx::Matrix& world);
// Technique cell of the shadow pass: plain (bones < 2) or by influence count.
int ShadowTechniqueCell(bool omni, bool alpha, int bones);
