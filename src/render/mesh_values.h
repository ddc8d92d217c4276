// Model-side values of a mesh that the level's Nak models read (their kind, level-of-detail step, near distance
// and late-pass default). Until the mesh records carry them their bodies in render/pending.cpp answer the
// failure values.
#pragma once

#include <cstdint>

// The model's kind code, -1 for a bad index or a mesh without one.
[[nodiscard]] int32_t MeshKindCode(int32_t mesh);
// Distance per level of detail, 0 when the mesh gives none.
[[nodiscard]] float MeshLodStep(int32_t mesh);
