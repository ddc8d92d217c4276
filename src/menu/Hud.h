// The HUD singleton: the life bar, armour gauge, ammunition counter, crosshair dot, hidden icon, WiFi icon, key
// prompts and the death fade, all as named elements of the script GUI. Runs on the thread of the game tick; it may
// be built on the load thread. No locks.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class CPDA;
class CRpgAb;

// Per-frame flags that the hero's state, the player behaviour and the battle behaviours raise and lower during a
// tick; the HUD evaluates them into HeroHiddenFlag and resets them for the next tick.
extern uint8_t HeroQuietFlag; // the hero made no noise (1 after the HUD's reset)
extern uint8_t HeroInShadowFlag; // the hero stands in the dark
extern int32_t HeroAttackerCount; // enemies fighting the hero in this frame
extern uint8_t HeroHiddenFlag; // the result: nobody sees the hero (read by the head brain)

// The hero's health regeneration: after PL_HealthIncDelay seconds without damage the HP rise by
// PL_HealthIncSpeed per second up to maxHP.
struct HeroHealthRegen {
    explicit HeroHealthRegen(float hp)
        : lastHp(hp)
    { }
    void Update(CRpgAb& rpg, float step);

    float quietTime = 0.0f;
    float lastHp = 0.0f;
};

class Hud {
public:
    // The HUD, created on first use while a script GUI exists; null without one.
    static Hud* Get();
    // Destroys the HUD (and its PDA); the GUI elements stay with the GUI manager.
    static void Release();
    // The HUD's part of the hero state in a saved game, an archive of its own on the stream; false when it could
    // not be written or read.
    static bool SavePart(std::ostream& out);
    static bool LoadPart(std::istream& in);
    // Reads the part as LoadPart does and keeps nothing of it: true when LoadPart would take it.
    static bool CheckPart(std::istream& in);
    ~Hud();
    // The per-frame update; does nothing once the hero has died.
    void Update(float dt);
    // The key-prompt mode 0..13 shown by the next update, which sets it back to 0.
    void SetPromptMode(int mode);
    int PromptMode() const { return m_promptMode; }
    // The text the key prompt shows in the interactive-object modes (4 and 5); cleared by each update.
    void SetPromptText(const std::u16string& text);
    // The four info texts: left, right, key and tool; cleared by each update. Only the tool text is shown.
    void SetInfoTexts(
        const std::u16string& left, const std::u16string& right, const std::u16string& key, const std::u16string& tool);
    // Sets the tool text and shows it with the key of the use-tools action (the tool prompt).
    void ShowToolText(const std::u16string& text);
    void ShowToolPrompt();
    // The health the life bar last settled on; a value the hero's HP differs from makes the bar fade in.
    void SetShownHealth(float value);
    // The flag that lets the hidden icon show, and whether the icon is shown now (true when it does not exist).
    void SetDrawHiddenIcon(bool on);
    bool IsHiddenIconVisible() const;
    // The player stands in the dark this frame (HeroInShadowFlag).
    void SetDarkness(bool on);
    // A short blur of the screen that fades over 0.75 s.
    void StartBlurPulse();
    // The colour of the dead screen: grey and alpha rising over 2 s after the death; at full strength the
    // dialogue stops, the sounds are muted and the menu opens on its death page (again on every later call).
    uint32_t GetDeathFadeColor();
    // The PDA the HUD owns; null while there is none.
    CPDA* GetPDA();

    bool IsActive() const { return m_active; }
    float LifeBarAlpha() const { return m_lifeAlpha; }
    float LifeBarHold() const { return m_lifeHold; }
    float BlurPulse() const { return m_blurPulse; }
    float DeathFadeTime() const { return m_deathFadeTime; }
    const std::u16string& ToolText() const { return m_infoTexts[3]; }
    const std::u16string& UseText() const { return m_useText; }

private:
    Hud();
    void Build();
    void ShowPrompt();
    void UpdateLifeBar(const CRpgAb& rpg, float step);
    void UpdateArmour(const CRpgAb& rpg);
    void UpdateAmmo();
    void UpdateHiddenIcon();
    void UpdateBlurPulse(float step);

    std::u16string m_infoTexts[4];
    std::u16string m_useText;
    float m_lastHp = 0.0f;
    float m_lifeRect[4] = {}; // left, top, width, bottom in pixels
    float m_lifeAlpha = 0.0f;
    float m_lifeHold = 0.0f;
    float m_deathFadeTime = 0.0f;
    float m_reserved = 0.0f; // kept only for the saved record
    float m_blurPulse = 0.0f;
    std::unique_ptr<HeroHealthRegen> m_regen;
    bool m_active = true;
    bool m_drawHiddenIcon = true;
    std::unique_ptr<CPDA> m_pda;
    int m_promptMode = 0;
    uint8_t m_font = 0;
};
