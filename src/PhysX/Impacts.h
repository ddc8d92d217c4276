// Break-up of Nak models into pieces and the pieces waiting to become bodies.
#pragma once

#include "platform/physics/physics_types.h"

#include <cstdint>
#include <vector>

class Physics;

// One piece of a broken Nak model waiting to become a body (filled by BreakNakModel).
struct BodySpawnDesc {
    int32_t nakIndex = -1;
};

// The pieces of one broken Nak model.
struct BreakPieceBatch {
    std::vector<BodySpawnDesc> pieces;
    int32_t budget = 5; // pieces that may become bodies per frame

    // Makes up to `budget` bodies from the end of the list; answers the number made when the batch ran empty,
    // 0 when it stopped at its budget.
    int spawn(Physics& physics);
};

// Breaks Nak model `nak` into pieces along `direction`; true when a batch was queued.
bool BreakNakModel(int nak, int mode, const phys::Vec3& direction);
