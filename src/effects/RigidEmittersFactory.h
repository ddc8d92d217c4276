// Rigid debris emitters: updated per frame and per fixed step, drawn with the game objects.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <string>

class RigidEmittersFactory {
public:
    RigidEmittersFactory();
    ~RigidEmittersFactory();
    void update(float dt);
    void step(float dt);
    void draw(float dt);
    // Forgets every rigid emitter definition.
    void clearRigidEmittersInfo();
    // Adds the definitions of one file; false when it could not be read.
    bool loadRigidEmittersInfo(const char* path);
    // A debris emitter of the named definition at the position (centimetres) with the velocity; nothing for an
    // unknown definition.
    void CreateEmitter(const std::string& definition, const gfx::Vector3& position, const gfx::Vector3& velocity);
};
