// Typed explosions created by projectiles, AI and scripts.
#pragma once

class CExplosionManager {
public:
    // The manager, or null while it does not exist.
    static CExplosionManager* get();
    static void release();
    void update(float dt);
};
