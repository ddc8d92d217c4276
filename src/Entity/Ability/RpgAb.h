// The role-play parameters ability (slot 0): the entity's 116 tuning and state values, its weapon groups and
// how lit it is.
#pragma once

#include "Entity/CAbility.h"
#include "Entity/CVar.h"

#include <map>
#include <string>

constexpr int kRpgParamCount = 116;

// Indices of the parameters that this ability reads itself.
enum RpgParam : int {
    kRpgLightModulate = 0,
    kRpgLightIncr = 1,
    kRpgRagdollLifeTime = 52,
    kRpgHP = 70,
    kRpgMaxHP = 71,
    kRpgArmor = 74,
    kRpgMaxArmor = 75,
};

// Description key -> parameter index (114 keys; indices 0 and 2 have none).
const std::map<std::string, int>& RpgParamIndex();
// The index of a description key; -1 when it is not a key.
int FindRpgParam(const std::string& key);

// The light level below which an entity counts as unlit; the level load sets it from the level
// description ("LIGHT_CUTOFF"), 0.3 when the level gives none.
extern float LevelLightCutoff;

class CRpgAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CRpgAb();

    // Clears the reserved flag and selects the "nowpn" weapon group.
    void Init() override;
    // Smooths the light level and queues the debug overlays.
    void Update() override;
    // Sets the parameters named by the attributes of "RpgAb" and of every node below it, in document order.
    void Load(XmlNode* description) override;

    // The four setters fill all four readings. Indices outside 0..115 are refused with a log line.
    void SetParamFloat(int index, float value);
    void SetParamInt(int index, int value);
    void SetParamBool(int index, bool value);
    void SetParamText(int index, const std::string& text);
    // Null for an index outside 0..115.
    const CVar* GetParam(int index) const;
    // The float reading; 0 for an index outside 0..115.
    float GetParamFloat(int index) const;

    // "avtomat" and "nowpn" select the battle and the normal group by name; any other name is kept as is.
    void SetWeaponGroup(const std::string& name);
    // The level, or 0 below the level's light cut-off.
    void SetLightLevel(float value);
    float GetLightLevel() const { return m_lightLevel; }
    bool IsDead() const;
    // HP + amount, never above maxHP; no lower limit.
    void AddHP(float amount);
    // Armor + amount, never above maxArmor.
    void AddArmor(float amount);

    // Whether the entity carries its battle weapon.
    bool IsArmed() const { return m_armed; }
    void SetArmed(bool value) { m_armed = value; }
    bool IsReserved() const { return m_reserved; }
    void SetReserved(bool value) { m_reserved = value; }
    const std::string& GetWeaponGroup() const { return m_weaponGroup; }
    const std::string& GetBattleWeaponGroup() const { return m_battleWeaponGroup; }
    const std::string& GetNormalWeaponGroup() const { return m_normalWeaponGroup; }
    void SetBattleWeaponGroup(const std::string& name) { m_battleWeaponGroup = name; }
    void SetNormalWeaponGroup(const std::string& name) { m_normalWeaponGroup = name; }

private:
    void LoadParams(const XmlNode& node);
    CVar* Param(int index, const char* caller);

    float m_lightLevel = 1.0f;
    bool m_reserved = false;
    bool m_armed = false;
    std::string m_weaponGroup;
    std::string m_battleWeaponGroup = "avtomat";
    std::string m_normalWeaponGroup = "nowpn";
    CVar m_params[kRpgParamCount];
};
