// Placing the enemy and turning the fighter's eyes in the behaviour tests that rig two persons for a fight.
#pragma once

#include "Entity/Ability/PerceptionAb.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"

#include <numbers>

namespace fight_rig {

// The enemy person's feet at `feet`, its body points 100 above them and its head 180 above.
inline void PlaceEnemy(int enemy, const vector3& feet)
{
    Models[enemy]->position = feet;
    for (vector3& point : Models[enemy]->bonePoints)
        point = feet + vector3(0.0f, 100.0f, 0.0f);
    Models[enemy]->bonePoints[2] = feet + vector3(0.0f, 180.0f, 0.0f);
}

// The fighter's head 160 above its feet, looking along +z (or -z when turned), and its eyes updated.
inline void Look(int fighter, CPerceptionAb& eyes, bool turned)
{
    gfx::Matrix head;
    gfx::MatrixRotationY(&head, turned ? std::numbers::pi_v<float> : 0.0f);
    head._42 = 160.0f;
    Models[fighter]->personMotion->m_pBoneModel[2] = head;
    eyes.PostUpdate();
    eyes.Update();
}

} // namespace fight_rig
