// A person for hit tests: the next slot of the person table, present and drawn, standing at `centre` on the
// ground, with mesh `mesh`, a body box 40 wide and 200 high and one bone box of 40 round `centre`.
#pragma once

#include "persons/person.h"
#include "persons/persons.h"

namespace testing_support {

inline Person& AddBoxPerson(const vector3& centre, int mesh, float health)
{
    const int i = PersonCount++;
    Person& p = *AllocPerson(i);
    p.inUse = p.draw = p.enabled = 1;
    p.meshIndex = mesh;
    p.health = health;
    p.position = vector3(centre.x, 0.0f, centre.z);
    p.boxMin = vector3(-20.0f, 0.0f, -20.0f);
    p.boxMax = vector3(20.0f, 200.0f, 20.0f);
    p.boneCorners.resize(8);
    for (int c = 0; c < 8; ++c)
        p.boneCorners[size_t(c)]
            = centre + vector3((c & 4) ? 20.0f : -20.0f, (c & 2) ? 20.0f : -20.0f, (c & 1) ? 20.0f : -20.0f);
    return p;
}

} // namespace testing_support
