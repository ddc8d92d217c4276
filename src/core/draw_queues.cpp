/*
 * Defines the shared draw queues and resets records so no old state remains.
 */
#include "core/draw_queues.h"

std::vector<DrawableObject> drawableObjects;
std::vector<LaserAimBeam> LaserAimBeams;

void DrawableObject::set(int32_t mesh, const gfx::Matrix& worldMatrix)
{
    *this = DrawableObject();
    meshIndex = mesh;
    world = worldMatrix;
}
