// Placeholders for the world queries still to come; each answers its failure value.
#include "world/ground_queries.h"

int32_t FindTouchingPerson(int32_t, const gfx::Vector3&)
{
    return -1;
}
