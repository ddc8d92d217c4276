// Rigid debris emitters: updated per frame and per fixed step, drawn with the game objects.
#pragma once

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
};
