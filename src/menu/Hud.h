// The HUD singleton.
#pragma once

#include <string>

class CPDA;

class Hud {
public:
    // The HUD, or null while it does not exist.
    static Hud* Get();
    static void Release();
    void Update(float dt);
    // The key-prompt mode 0..13 (its texts are lines of txt/system.txt).
    void SetPromptMode(int mode);
    // The text the key prompt shows in the interactive-object modes.
    void SetPromptText(const std::u16string& text);
    // The four info texts: left, right, key and tool.
    void SetInfoTexts(
        const std::u16string& left, const std::u16string& right, const std::u16string& key, const std::u16string& tool);
    // Shows the tool text followed by the key of the use-tools action for half a second.
    void ShowToolText(const std::u16string& text);
    // The health the life bar last showed; -1 makes the bar fade in.
    void SetShownHealth(float value);
    // The flag that draws the hidden-state icon, and whether the icon is shown now.
    void SetDrawHiddenIcon(bool on);
    bool IsHiddenIconVisible() const;
    // The PDA the HUD owns; null while there is none.
    CPDA* GetPDA();
};
