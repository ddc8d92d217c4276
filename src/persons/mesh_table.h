// The mesh table's find-or-load rule (the table itself, Meshes and MeshCount, is the renderer's).
// Load thread or start-up; the frame never loads meshes while a level runs.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct Mesh;

// Index of the loaded mesh of that name (compared normalised, ignoring case) or of a fresh load into the
// first free entry; -1 for a name under 4 characters, a full table or a file that does not load.
// A persistent mesh stays across ReleasePersons.
[[nodiscard]] int32_t LoadMesh(const char* name, uint8_t persistent);
// The same with the reader's options (never persistent).
[[nodiscard]] int32_t LoadMeshEx(const char* name, uint8_t asCompanion, uint8_t tangentFormat, uint8_t keepSystemCopy);
// Loads the mesh's attached meshes into their entries; nothing for a bad index.
void LoadMeshAttachments(int32_t meshIndex);
// The centre of the mesh's enabled tagged boxes ((0,0,0) without one); nothing for -1 or a mesh with a
// companion.
// The box around a mesh's enabled tagged boxes (turned and placed); false when none is enabled.
bool TaggedBoxBounds(const Mesh& m, gfx::Vector3* lo, gfx::Vector3* hi);
void UpdateMeshBoxCentre(int32_t meshIndex);
// Frees what a loaded mesh owns; the record itself is the caller's.
void ReleaseMesh(Mesh* mesh);
// LoadMesh for person creation: tableFull tells a full table (no entry left) from a file that did not load.
[[nodiscard]] int32_t LoadPersonMesh(const char* name, uint8_t persistent, bool* tableFull);
