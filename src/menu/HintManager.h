// On-screen hints: small panels that level scripts create from description files and show and hide by name.
// One manager per running game, made after the GUI manager and deleted before it; game tick thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

// One hint of a description file; positions are left, top, right, bottom in 1024 x 768 layout units.
struct Hint {
    float backPos[4] = {};
    std::u16string actionText;
    float actionTextPos[4] = {};
    std::u16string actionKey; // the display name of the bound control
    float actionKeyPos[4] = {};
    std::u16string hintText;
    float hintTextPos[4] = {};
    std::string name = "nonamed_hint";
    bool visible = false;
    float lifeTime = 0; // seconds a shown hint stays up
    float timeLeft = 0;
};

class HintManager {
public:
    // Builds the panel's four GUI elements (reusing those that already exist).
    HintManager();
    // Deletes the hints and the panel's elements that still exist.
    ~HintManager();
    HintManager(const HintManager&) = delete;
    HintManager& operator=(const HintManager&) = delete;

    // Counts the shown hint's time down and lays its texts out on the panel; dt in seconds.
    void update(float dt);
    // Shows (hiding every other), hides, or creates from a description file the named hint; nothing for an
    // empty name, an unknown hint, or (creating) a file that cannot be read, has no name or repeats one.
    void ShowHint(const std::string& name);
    void HideHint(const std::string& name);
    void CreateHint(const std::string& path);
    // Rebuilds the hint panel's script-interface elements (after the item belt was read from a saved game).
    void Init();

    // The first hint of that name in creation order; null for an empty or unknown name.
    [[nodiscard]] Hint* findHint(const std::string& name);
    const std::vector<std::unique_ptr<Hint>>& hints() const { return m_hints; }

private:
    std::vector<std::unique_ptr<Hint>> m_hints;
};

// Names of the panel's elements in the script GUI.
inline constexpr const char* kHintBackName = "HintManagerBack";
inline constexpr const char* kHintActionTextName = "HintManagerActionText";
inline constexpr const char* kHintActionKeyName = "HintManagerActionKey";
inline constexpr const char* kHintTextName = "HintManagerHintText";
