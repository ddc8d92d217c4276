// On-screen hints.
#pragma once

#include <string>

class HintManager {
public:
    HintManager();
    ~HintManager();
    void update(float dt);
    // Shows, hides or creates the named hint; nothing for an empty name.
    void ShowHint(const std::string& name);
    void HideHint(const std::string& name);
    void CreateHint(const std::string& name);
    // Rebuilds the hint panel's script-interface elements (after the item belt was read from a saved game).
    void Init();
};
