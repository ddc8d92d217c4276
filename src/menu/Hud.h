// The HUD singleton.
#pragma once

class CPDA;

class Hud {
public:
    // The HUD, or null while it does not exist.
    static Hud* Get();
    static void Release();
    void Update(float dt);
    // The key-prompt mode 0..13 (its texts are lines of txt/system.txt).
    void SetPromptMode(int mode);
    // The flag that draws the hidden-state icon, and whether the icon is shown now.
    void SetDrawHiddenIcon(bool on);
    bool IsHiddenIconVisible() const;
    // The PDA the HUD owns; null while there is none.
    CPDA* GetPDA();
};
