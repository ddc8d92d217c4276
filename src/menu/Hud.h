// The HUD singleton.
#pragma once

class Hud {
public:
    // The HUD, or null while it does not exist.
    static Hud* Get();
    static void Release();
    void Update(float dt);
    // The key-prompt mode 0..13 (its texts are lines of txt/system.txt).
    void SetPromptMode(int mode);
};
