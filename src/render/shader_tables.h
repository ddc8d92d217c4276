// The shader program tables: vertex declarations, vertex and pixel programs by fixed slot, the bump
// program tables, the unit meshes and the default material; made once at start-up.
#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstdint>
#include <string>

namespace gfx {
class VertexDeclaration;
class VertexShader;
class PixelShader;
class ShapeMesh;
} // namespace gfx

constexpr int kVertexDeclCount = 64;
constexpr int kVertexShaderCount = 256;
constexpr int kPixelShaderCount = 256;
constexpr int kSimpleVertexDeclCount = 6;
constexpr int kModelVertexDeclCount = 64;
constexpr int kBumpShaderCount = 64;

extern gfx::VertexDeclaration* VertexDecls[kVertexDeclCount];
extern gfx::VertexShader* VertexShaders[kVertexShaderCount];
extern gfx::PixelShader* PixelShaders[kPixelShaderCount];
extern gfx::VertexDeclaration* SimpleVertexDecls[kSimpleVertexDeclCount];
extern gfx::VertexDeclaration* ModelVertexDecls[kModelVertexDeclCount];
extern gfx::VertexShader* BumpVertexShaders[kBumpShaderCount];
extern gfx::PixelShader* BumpPixelShaders[kBumpShaderCount];

// 11 on hardware with version-1 pixel shaders, else 20 or 30; set by device start-up.
extern int32_t VertexShaderLevel;
// Unit meshes: box 1 x 1 x 1, cylinder (radii 1, length 1, 8 x 8), two spheres (radius 1, 16 x 16).
extern gfx::ShapeMesh* UnitBoxMesh;
extern gfx::ShapeMesh* UnitCylinderMesh;
extern gfx::ShapeMesh* UnitSphereMesh;
extern gfx::ShapeMesh* UnitSphereMesh2;

// Vertex-buffer multiplier of the map loader: 6 at start, 1 with the shader renderer, 7 with the legacy one.
extern int32_t MapVertexBufferMultiplier;

enum class VertexDeclTable { Main, Simple, Model };
// The elements of a declaration slot, ending with gfx::kDeclEnd; null for a slot that has none.
[[nodiscard]] const gfx::VertexElement* VertexDeclElements(VertexDeclTable table, int slot);

// Builds every table, in the fixed order; runs the effect set-up at the end of CreatePixelShaders.
void CreateShaders();
void CreateVertexShaders();
void CreatePixelShaders();
// Releases everything the tables hold (shut-down and tests).
void ReleaseShaderTables();
