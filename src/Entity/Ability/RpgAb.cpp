/*
 * Holds an entity's numbered parameters, its light level and its weapon group, with four readings
 * (float, integer, boolean, text) for a parameter. The kParams table gives a parameter's key,
 * name, kind and default; the constructor writes the defaults, and Load then overlays whatever the
 * entity description names. Later changes such as AddHP go through the same setters, so the
 * readings move together. SetLightLevel only stores a target, and Update moves the LightModulate
 * parameter toward it step by step. A row's position in the table is its index, and other code
 * addresses parameters by that number.
 */
#include "Entity/Ability/RpgAb.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/CEntity.h"
#include "Entity/SimClock.h"
#include "Entity/console_vars.h"
#include "core/LogMgr.h"
#include "core/string_utils.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "render/debug_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// SetLightLevel reads this at the time of the call, so a change leaves a level that is already
// stored as it was until the next call.
float LevelLightCutoff = 0.3f;

namespace {

// Chooses the setter that writes the default in the constructor. It does not restrict later
// writes: values from a description go in as text whatever the kind.
enum ParamKind { kNone, kFloat, kInt, kBool, kText };

// One row of kParams. Rows are found by position, so inserting or moving one renumbers those after
// it and breaks the RpgParam constants and the plain numbers used elsewhere, such as 10 for
// CC_CanPersonPush. A row left out at the end would be zero-filled, which reads as no key and
// kNone.
struct ParamDef {
    const char* key; // description key; null: not settable from descriptions
    // Copied into the CVar. It may be empty: index 25 has no name here but still gets its default
    // of 6.
    const char* name;
    // With kNone the constructor leaves the CVar untouched, yet the row's key still works in
    // descriptions, as for "Ammo".
    ParamKind kind;
    // The default for the numeric kinds: kInt truncates it and kBool tests it against zero. It is
    // not read for kText, which starts as an empty string, or for kNone.
    float value;
};

// clang-format off
const ParamDef kParams[kRpgParamCount] = {
    { nullptr, "Rpg::LightModulate", kFloat, 1 }, // 0
    { "LightIncr", "Rpg::LightIncr", kFloat, 2 }, // 1
    { nullptr, "Rpg::FoundCorpse", kBool, 0 }, // 2
    { "Ammo", "", kNone, 0 }, // 3
    { "CC_CapRadius", "Rpg::CC_CapRadius", kFloat, 0.3f }, // 4
    { "CC_CapHeight", "Rpg::CC_CapHeight", kFloat, 0.5f }, // 5
    { "CC_SlopeLimit", "Rpg::CC_SlopeLimit", kFloat, 45 }, // 6
    { "CC_SkinWidth", "Rpg::CC_SkinWidth", kFloat, 0.2f }, // 7
    { "CC_StepOffset", "Rpg::CC_StepOffset", kFloat, 0.3f }, // 8
    { "CC_HeightOverSurface", "Rpg::CC_HeightOverSurface", kFloat, 0 }, // 9
    { "CC_CanPersonPush", "Rpg::CC_CanPersonPush", kBool, 1 }, // 10
    { "CC_NoCollidablePerson", "Rpg::CC_NoCollidablePerson", kBool, 0 }, // 11
    { "CC_NoGravity", "Rpg::CC_NoGravity", kBool, 0 }, // 12
    { "PL_FwdSpeed", "Rpg::PL_FwdSpeed", kFloat, 10 }, // 13
    { "PL_BkwSpeed", "Rpg::PL_BkwSpeed", kFloat, 6 }, // 14
    { "PL_StrafeSpeed", "Rpg::PL_StrafeSpeed", kFloat, 10 }, // 15
    { "PL_JumpVelocity", "Rpg::PL_JumpVelocity", kFloat, 10 }, // 16
    { "PL_WaterSpeed", "Rpg::PL_WaterSpeed", kFloat, 1 }, // 17
    { "PL_JumpGravity", "Rpg::PL_JumpGravity", kFloat, -50 }, // 18
    { "PL_ResizeHeight", "Rpg::PL_ResizeHeight", kFloat, 0.25f }, // 19
    { "PL_FwdSpeedRun", "Rpg::PL_FwdSpeedRun", kFloat, 15 }, // 20
    { "PL_BkwSpeedRun", "Rpg::PL_BkwSpeedRun", kFloat, 8 }, // 21
    { "PL_StrafeSpeedRun", "Rpg::PL_StrafeSpeedRun", kFloat, 15 }, // 22
    { "PL_FwdSpeedSneak", "Rpg::PL_FwdSpeedSneak", kFloat, 6 }, // 23
    { "PL_BkwSpeedSneak", "Rpg::PL_BkwSpeedSneak", kFloat, 3 }, // 24
    { "PL_StrafeSpeedSneak", "", kFloat, 6 }, // 25
    { "PL_FwdSpeedCrouch", "Rpg::PL_FwdSpeedCrouch", kFloat, 6 }, // 26
    { "PL_BkwSpeedCrouch", "Rpg::PL_BkwSpeedCrouch", kFloat, 3 }, // 27
    { "PL_StrafeSpeedCrouch", "Rpg::PL_StrafeSpeedCrouch", kFloat, 6 }, // 28
    { "PL_FwdSpeedLadder", "Rpg::PL_FwdSpeedLadder", kFloat, 6 }, // 29
    { "PL_BkwSpeedLadder", "Rpg::PL_BkwSpeedLadder", kFloat, 3 }, // 30
    { "PL_StrafeSpeedLadder", "Rpg::PL_StrafeSpeedLadder", kFloat, 6 }, // 31
    { "PL_FwdSpeedSlowMode", "Rpg::PL_FwdSpeedSlowMode", kFloat, 1 }, // 32
    { "PL_BkwSpeedSlowMode", "Rpg::PL_BkwSpeedSlowMode", kFloat, 0.5f }, // 33
    { "PL_StrafeSpeedSlowMode", "Rpg::PL_StrafeSpeedSlowMode", kFloat, 0.5f }, // 34
    { "PL_JumpVelocitySlowMode", "Rpg::PL_JumpVelocitySlowMode", kFloat, 10 }, // 35
    { "PL_JumpGravitySlowMode", "Rpg::PL_JumpGravitySlowMode", kFloat, -10 }, // 36
    { "PL_MinCarryMass", "Rpg::PL_MinCarryMass", kFloat, 20 }, // 37
    { "PL_MaxCarryMass", "Rpg::PL_MaxCarryMass", kFloat, 50 }, // 38
    { "PL_MaxThrowForce", "Rpg::PL_MaxThrowForce", kFloat, 300 }, // 39
    { "PL_MaxThrowForceTime", "Rpg::PL_MaxThrowForceTime", kFloat, 3 }, // 40
    { "PL_AsphyxiateDistance", "Rpg::PL_AsphyxiateDistance", kFloat, 3000 }, // 41
    { "PL_SlowMoLifeLimit", "Rpg::PL_SlowMoLifeLimit", kFloat, 15 }, // 42
    { "PL_PersonSlowMoParam", "Rpg::PL_PersonSlowMoParam", kFloat, 0.6f }, // 43
    { "PL_BulletSlowMoParam", "Rpg::PL_BulletSlowMoParam", kFloat, 0.3f }, // 44
    { "PL_SlowMoParam", "Rpg::PL_SlowMoParam", kFloat, 1 }, // 45
    { "PL_StaminaDecSpeed", "Rpg::PL_StaminaDecSpeed", kFloat, 1 }, // 46
    { "PL_StaminaIncSpeed", "Rpg::PL_StaminaIncSpeed", kFloat, 1 }, // 47
    { "PL_HealthIncDelay", "Rpg::PL_HealthIncDelay", kFloat, 2.5f }, // 48
    { "PL_HealthIncSpeed", "Rpg::PL_HealthIncSpeed", kFloat, 2.5f }, // 49
    { "PH_PushForce", "Rpg::PH_PushForce", kFloat, 500 }, // 50
    { "PH_PressForce", "Rpg::PH_PressForce", kFloat, 500 }, // 51
    { "RagdollLifeTime", "Rpg::RagdollLifeTime", kFloat, FLT_MAX }, // 52
    { "AliveAfterFall", "Rpg::AliveAfterFall", kBool, 0 }, // 53
    { "LieTime", "Rpg::LieTime", kFloat, FLT_MAX }, // 54
    { "RagdollMixSpeed", "Rpg::RagdollMixSpeed", kFloat, 0.01f }, // 55
    { "AnimSufferDamage", "Rpg::AnimSufferDamage", kFloat, FLT_MAX }, // 56
    { "ShootCriticalDamage", "Rpg::ShootCriticalDamage", kFloat, FLT_MAX }, // 57
    { "FatalityThreshold", "Rpg::FatalityThreshold", kInt, 30 }, // 58
    { "BoomCriticalDamage", "Rpg::BoomCriticalDamage", kFloat, FLT_MAX }, // 59
    { "CollideCriticalDamage", "Rpg::CollideCriticalDamage", kFloat, FLT_MAX }, // 60
    { "DropWeapon", "Rpg::DropWeapon", kBool, 1 }, // 61
    { "AsphyxiatePushForce", "Rpg::AsphyxiatePushForce", kFloat, 3500 }, // 62
    { "AsphyxiateHealthInc", "Rpg::AsphyxiateHealthInc", kFloat, 10 }, // 63
    { "AttackDistance", "Rpg::AttackDistance", kInt, 25 }, // 64
    { "SearchDistance", "Rpg::SearchDistance", kInt, 40 }, // 65
    { "EvadeDistance", "Rpg::EvadeDistance", kInt, 0 }, // 66
    { "HideDistance", "Rpg::HideDistance", kInt, 12 }, // 67
    { "CoverDistance", "Rpg::CoverDistance", kInt, 12 }, // 68
    { "EnemySpotedDistance", "Rpg::EnemySpotedDistance", kInt, 40 }, // 69
    { "HP", "Rpg::HP", kInt, 100 }, // 70
    { "maxHP", "Rpg::maxHP", kInt, 100 }, // 71
    { "Stamina", "Rpg::Stamina", kInt, 100 }, // 72
    { "maxStamina", "Rpg::maxStamina", kInt, 100 }, // 73
    { "Armor", "Rpg::Armor", kInt, 100 }, // 74
    { "maxArmor", "Rpg::maxArmor", kInt, 100 }, // 75
    { "WayPointGroup", "Rpg::WayPointGroup", kInt, 0 }, // 76
    { "Combustible", "Rpg::Combustible", kInt, 0 }, // 77
    { "Robot_LookAtAngle", "Rpg::Robot_LookAtAngle", kInt, 90 }, // 78
    { "Robot_MenuCode", "Rpg::Robot_MenuCode", kInt, 123 }, // 79
    { "Robot_WarningMessage", "Rpg::Robot_WarningMessage", kInt, 1 }, // 80
    { "Robot_DefaultState", "Rpg::Robot_DefaultState", kInt, 0 }, // 81
    { "Robot_DefaultWPGroup", "Rpg::Robot_DefaultWPGroup", kText, 0 }, // 82
    { "Robot_Group1", "Rpg::Robot_Group1", kInt, 1 }, // 83
    { "Robot_Group2", "Rpg::Robot_Group2", kInt, 2 }, // 84
    { "Helicopter_BrokenParts", "Rpg::Helicopter_BrokenParts", kText, 0 }, // 85
    { "Helicopter_Boom", "Rpg::Helicopter_Boom", kText, 0 }, // 86
    { "APF_PathDistanceMin", "Rpg::APF_PathDistanceMin", kInt, 3 }, // 87
    { "APF_PathDistanceMax", "Rpg::APF_PathDistanceMax", kInt, 30 }, // 88
    { "APF_OptimalDistance", "Rpg::APF_OptimalDistance", kInt, 5 }, // 89
    { "APF_OptimalFactor", "Rpg::APF_OptimalFactor", kInt, 1 }, // 90
    { "APF_WebRange", "Rpg::APF_WebRange", kInt, 20 }, // 91
    { "WPF_PathDistanceMin", "Rpg::WPF_PathDistanceMin", kInt, 4 }, // 92
    { "WPF_PathDistanceMax", "Rpg::WPF_PathDistanceMax", kInt, 20 }, // 93
    { "WPF_WanderDistance", "Rpg::WPF_WanderDistance", kInt, 20 }, // 94
    { "WPF_WebRange", "Rpg::WPF_WebRange", kInt, 20 }, // 95
    { "SPF_PathDistanceMin", "Rpg::SPF_PathDistanceMin", kInt, 1 }, // 96
    { "SPF_PathDistanceMax", "Rpg::SPF_PathDistanceMax", kInt, 30 }, // 97
    { "SPF_WebRange", "Rpg::SPF_WebRange", kInt, 20 }, // 98
    { "HPF_PathDistanceMin", "Rpg::HPF_PathDistanceMin", kInt, 1 }, // 99
    { "HPF_PathDistanceMax", "Rpg::HPF_PathDistanceMax", kInt, 30 }, // 100
    { "HPF_WebRange", "Rpg::HPF_WebRange", kInt, 20 }, // 101
    { "BT_AttackTime", "Rpg::BT_AttackTime", kFloat, 5 }, // 102
    { "BT_MoveTimer", "Rpg::BT_MoveTimer", kFloat, 5 }, // 103
    { "SPINE_Factor", "Rpg::SPINE_Factor", kFloat, 500 }, // 104
    { "SPINE_Optimal", "Rpg::SPINE_Optimal", kFloat, 500 }, // 105
    { "NPC_BlockProb", "Rpg::NPC_BlockProb", kFloat, 50 }, // 106
    { "NPC_BloodType", "Rpg::NPC_BloodType", kInt, 0 }, // 107
    { "NPC_CloseUnit", "Rpg::NPC_CloseUnit", kInt, 1 }, // 108
    { "NPC_WanderTime", "Rpg::NPC_WanderTime", kFloat, 60 }, // 109
    { "NPC_AimFake", "Rpg::NPC_AimFake", kInt, 0 }, // 110
    { "NPC_Bet", "Rpg::NPC_Bet", kInt, 1 }, // 111
    { "TRAIL_Start", "Rpg::TRAIL_Start", kInt, 0 }, // 112
    { "TRAIL_End", "Rpg::TRAIL_End", kInt, 100 }, // 113
    { "PL_FonarikDistance", "Rpg::PL_FonarikDistance", kFloat, 5 }, // 114
    { "PL_HitSoundRad", "Rpg::PL_HitSoundRad", kFloat, 5 }, // 115
};
// clang-format on

} // namespace

// Inverts kParams so that descriptions can address parameters by key. Rows with a null key are
// left out, which keeps indices 0 and 2 out of reach of a description.
const std::map<std::string, int>& RpgParamIndex()
{
    // Built on the first call and then shared by every entity. C++ makes this initialisation run
    // once even if threads race to it, and the returned reference stays valid because the map is
    // static.
    static const std::map<std::string, int> index = [] {
        std::map<std::string, int> keys;
        for (int i = 0; i < kRpgParamCount; ++i)
            if (kParams[i].key)
                keys.emplace(kParams[i].key, i);
        return keys;
    }();
    return index;
}

// The comparison is exact, including case: "HP" gives 70 and "maxHP" gives 71, while "hp" gives
// -1.
int FindRpgParam(const std::string& key)
{
    const auto& index = RpgParamIndex();
    const auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
}

// Writes each default through the setter of its kind, so the four readings agree before any
// description is loaded. Index 3 is the one kNone row and keeps the state its CVar was constructed
// with.
CRpgAb::CRpgAb()
    : CAbility("CRpgAb")
{
    for (int i = 0; i < kRpgParamCount; ++i) {
        const ParamDef& def = kParams[i];
        if (def.kind == kNone)
            continue;
        m_params[i].name = def.name;
        // The setter also decides how the text reading looks: the int 100 of HP becomes "100", the
        // float 45 of CC_SlopeLimit becomes "45.000000", and the bool of DropWeapon becomes "1".
        switch (def.kind) {
        case kFloat:
            SetParamFloat(i, def.value);
            break;
        case kInt:
            SetParamInt(i, int(def.value));
            break;
        case kBool:
            SetParamBool(i, def.value != 0.0f);
            break;
        case kText:
            SetParamText(i, std::string());
            break;
        // Not reached, because the loop has already skipped kNone; it completes the list of
        // enumerators.
        case kNone:
            break;
        }
    }
}

// Write access for the four setters. The caller's name goes into the log line so that a bad index
// can be traced to the setter that received it; the setter then returns without changing anything.
CVar* CRpgAb::Param(int index, const char* caller)
{
    if (index < 0 || index >= kRpgParamCount) {
        LOG_ERROR("%s: parameter index %d out of range", caller, index);
        return nullptr;
    }
    return &m_params[index];
}

// Read access. Unlike Param it logs nothing on a bad index, so callers have to test the pointer.
const CVar* CRpgAb::GetParam(int index) const
{
    if (index < 0 || index >= kRpgParamCount)
        return nullptr;
    return &m_params[index];
}

// A result of 0 can be a stored zero or a bad index; use GetParam where the difference matters.
float CRpgAb::GetParamFloat(int index) const
{
    const CVar* param = GetParam(index);
    return param ? param->floatValue : 0.0f;
}

// The integer is the truncated value and the boolean follows that integer, not the float. Setting
// 0.5 gives floatValue 0.5, intValue 0, boolValue false and the text "0.500000".
void CRpgAb::SetParamFloat(int index, float value)
{
    CVar* p = Param(index, "CRpgAb::SetParamFloat");
    if (!p)
        return;
    p->floatValue = value;
    // Has to come before boolValue is set below, which is derived from it.
    p->intValue = TruncateToInt(value);
    p->text = StrFormat("%f", double(value));
    p->boolValue = p->intValue != 0;
}

// Setting 30 gives the text "30", the float 30 and true. Large integers can lose their last digits
// in the float reading, since a float holds whole numbers exactly only up to 2^24.
void CRpgAb::SetParamInt(int index, int value)
{
    CVar* p = Param(index, "CRpgAb::SetParamInt");
    if (!p)
        return;
    p->intValue = value;
    p->text = StrFormat("%i", value);
    p->floatValue = float(value);
    p->boolValue = value != 0;
}

// Reduces the value to 1 or 0 in the numeric readings, with "1" or "0" as the text.
void CRpgAb::SetParamBool(int index, bool value)
{
    CVar* p = Param(index, "CRpgAb::SetParamBool");
    if (!p)
        return;
    p->boolValue = value;
    p->intValue = value ? 1 : 0;
    p->floatValue = value ? 1.0f : 0.0f;
    p->text = StrFormat("%i", p->intValue);
}

// The one setter that leaves the conversion to CVar::SetValue. LoadParams relies on it, since it
// looks at floatValue straight after setting the text.
void CRpgAb::SetParamText(int index, const std::string& text)
{
    if (CVar* p = Param(index, "CRpgAb::SetParamText"))
        p->SetValue(text);
}

// "nowpn" is resolved through SetWeaponGroup, so the entity starts with whatever its normal group
// is at this moment. Parameters are not reset here.
void CRpgAb::Init()
{
    m_reserved = false;
    SetWeaponGroup("nowpn");
}

// With no description, or none holding an "RpgAb" child, the parameters keep the values they had.
void CRpgAb::Load(XmlNode* description)
{
    const XmlNode* node = description ? description->FindChild("RpgAb") : nullptr;
    if (node)
        LoadParams(*node);
}

// Handles a node's own attributes before its children, recursively. When a key appears twice the
// later one wins, so a nested node overrides its parent. Node names play no part, only attribute
// names.
void CRpgAb::LoadParams(const XmlNode& node)
{
    for (const auto& attribute : node.attributes) {
        const int index = FindRpgParam(attribute->name);
        // Attributes that are not parameter keys are passed over silently, so nodes can carry
        // other data.
        if (index < 0)
            continue;
        SetParamText(index, attribute->value);
        // A negative lifetime means the body stays.
        if (index == kRpgRagdollLifeTime && m_params[index].floatValue < 0.0f)
            SetParamFloat(index, FLT_MAX);
    }
    for (const auto& child : node.children)
        LoadParams(*child);
}

// The group's name is copied when it is selected. Calling SetBattleWeaponGroup or
// SetNormalWeaponGroup afterwards does not change the current group until this is called again.
void CRpgAb::SetWeaponGroup(const std::string& name)
{
    if (name == "avtomat")
        m_weaponGroup = m_battleWeaponGroup;
    else if (name == "nowpn")
        m_weaponGroup = m_normalWeaponGroup;
    else
        m_weaponGroup = name;
}

// A value equal to the cut-off is kept. With a cut-off of 0.3, a level of 0.2 is stored as 0 and
// 0.5 stays 0.5. The visible change comes later, as Update moves LightModulate toward the stored
// level.
void CRpgAb::SetLightLevel(float value)
{
    m_lightLevel = value < LevelLightCutoff ? 0.0f : value;
}

// Tests the float reading, so an entity with 0.4 HP is still alive although its integer reading is
// already 0.
bool CRpgAb::IsDead() const
{
    return m_params[kRpgHP].floatValue <= 0.0f;
}

// Damage is a negative amount. With maxHP 100, 95 + 10 is first stored as 105 and then cut to 100,
// while 5 - 20 stays at -15 and IsDead becomes true.
void CRpgAb::AddHP(float amount)
{
    SetParamFloat(kRpgHP, m_params[kRpgHP].floatValue + amount);
    if (m_params[kRpgMaxHP].floatValue < m_params[kRpgHP].floatValue)
        SetParamFloat(kRpgHP, m_params[kRpgMaxHP].floatValue);
}

// Caps in the same way as AddHP: with maxArmor 100, 90 + 25 ends at 100. A negative amount can
// take the value below zero.
void CRpgAb::AddArmor(float amount)
{
    SetParamFloat(kRpgArmor, m_params[kRpgArmor].floatValue + amount);
    if (m_params[kRpgMaxArmor].floatValue < m_params[kRpgArmor].floatValue)
        SetParamFloat(kRpgArmor, m_params[kRpgMaxArmor].floatValue);
}

// A disabled ability does neither part of the work, so its light level stands still too. Without a
// person only the overlays are skipped; the light smoothing still runs.
void CRpgAb::Update()
{
    if (!m_enabled)
        return;
    const Person* person = GetPerson();
    if (person) {
        const vector3& at = person->position;
        // The overlays sit at different heights above the person (250, 200 and 180) so that they
        // can be shown together. An "(f)" after the weapon group marks a behavior ability that is
        // locked.
        if (AiDebug) {
            const auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
            const char* text = behaviors && behaviors->IsLocked() ? StrFormat("%s (f)", m_weaponGroup.c_str())
                                                                  : m_weaponGroup.c_str();
            drawScriptText2(text, vector3(at.x, at.y + 250.0f, at.z), vector3(0.5f, 0.5f, 0.0f).toColor(), 0);
        }
        if (DrawEntityHp) {
            const char* text
                = StrFormat("%f / %f", double(m_params[kRpgHP].floatValue), double(m_params[kRpgMaxHP].floatValue));
            drawScriptText2(text, vector3(at.x, at.y + 200.0f, at.z), vector3(0.5f, 1.0f, 0.0f).toColor(), 0);
        }
        if (DrawEntityName)
            drawScriptText2(
                m_owner->GetName().c_str(), vector3(at.x, at.y + 180.0f, at.z), vector3(0.5f, 1.0f, 0.0f).toColor(), 0);
    }
    // Moves toward the light level at 1 / LightIncr per second without overshooting.
    const float modulate = m_params[kRpgLightModulate].floatValue;
    const float d = m_lightLevel - modulate;
    // The sign of d as a factor near 1 or -1. The small constant keeps the division defined when d
    // is 0, where the factor becomes 0 and the parameter stays put.
    const float sign = d / (std::fabs(d) + 1.1920929e-7f);
    // With LightIncr 2 and a frame of 0.02 s the step is at most 0.01, so going from 1 to 0 starts
    // with 0.99 and takes about two seconds. Taking the smaller of the two makes the last step end
    // at the target instead of swinging around it.
    const float step = std::min(std::fabs(d), GetSimClock().frameStep / m_params[kRpgLightIncr].floatValue);
    SetParamFloat(kRpgLightModulate, modulate + step * sign);
}
