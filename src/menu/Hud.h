// The HUD singleton.
#pragma once

class Hud {
public:
    // The HUD, or null while it does not exist.
    static Hud* Get();
    static void Release();
    void Update(float dt);
};
