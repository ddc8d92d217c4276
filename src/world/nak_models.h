// The level's dynamic objects (Nak models).
#pragma once

// Per-frame update of the level's dynamic models.
void UpdateNakModels();

#include <cstdint>

// Draws the visible records of the first pass (0) or the late pass (1) in their draw order. Main thread.
void DrawNakModels(int latePass);
// How many records the last pass drew.
uint32_t NakModelsDrawnThisPass();
// The mesh record n draws this frame: its level of detail by camera distance, or its destroyed model; -1 none.
int32_t ChooseNakModelMesh(int n);
// The model's kind code (its object type), -1 without a model.
[[nodiscard]] int32_t MeshKindCode(int32_t mesh);
// The model's distance per level of detail, 0 without a model.
[[nodiscard]] float MeshLodStep(int32_t mesh);

// What the drawing needs of others: the moved-Nak handler of every object behaviour (nothing without the
// behaviour list), and re-posing the bone-bound shapes of a record's body from its bone matrices.
void NotifyObjectBehaviors(int nak);
void UpdateNakBoneShapes(int nak);
