// The power-ups of the belt items: their tuning files and what each does per game step.
#include "weapons/power_ups.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"

#include <cstdlib>
#include <cstring>

std::map<std::string, float> PostEffectRequests;

void SetPostEffectValue(const std::string& name, int value)
{
    if (!name.empty())
        PostEffectRequests[name] = float(value);
}

namespace {

// Reads the named float attributes of the settings file's root element; a missing file or attribute keeps the
// value. True when the file was read.
bool ReadSettings(const char* file, std::initializer_list<std::pair<const char*, float*>> keys)
{
    const std::unique_ptr<XmlNode> root = LoadXmlFile(std::string("scripts/objects/SpecSubjects/") + file);
    if (!root)
        return false;
    for (const auto& [key, value] : keys)
        if (const XmlAttribute* a = root->FindAttribute(key))
            *value = float(std::atof(a->value.c_str()));
    return true;
}

// The player's parameters; null without entity manager, player or parameter ability.
CRpgAb* PlayerRpg()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    return player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// One step of a kit, which acts once: the charge (0 at creation) falls below 0, so its owner deletes it, and the
// player gets share of the maximum hit points or armour.
bool KitStep(float& charge, float dt, bool armour, float share)
{
    charge -= dt;
    if (CRpgAb* rpg = PlayerRpg()) {
        if (armour)
            rpg->AddArmor(rpg->GetParamFloat(kRpgMaxArmor) * share);
        else
            rpg->AddHP(rpg->GetParamFloat(kRpgMaxHP) * share);
    }
    return true;
}

} // namespace

CSmallHealth::CSmallHealth()
{
    kind = PowerUpKind::SmallHealth;
    ReadSettings("SmallHealth.xml", { { "HealthIncrease", &amount } });
}

bool CSmallHealth::update(float dt)
{
    return KitStep(charge, dt, false, amount);
}

CHealth::CHealth()
{
    kind = PowerUpKind::Health;
    ReadSettings("Health.xml", { { "HealthIncrease", &amount } });
}

bool CHealth::update(float dt)
{
    return KitStep(charge, dt, false, amount);
}

CArmor::CArmor()
{
    kind = PowerUpKind::Armor;
    ReadSettings("Armor.xml", { { "ArmorIncrease", &amount } });
}

bool CArmor::update(float dt)
{
    return KitStep(charge, dt, true, amount);
}

CHealthRegenerator::CHealthRegenerator()
{
    kind = PowerUpKind::HealthRegenerator;
    charge = 20.0f;
    ReadSettings("HealthRegenerator.xml", { { "HealthIncreaseSpeed", &amount }, { "Charge", &charge } });
}

bool CHealthRegenerator::update(float dt)
{
    charge -= dt;
    if (CRpgAb* rpg = PlayerRpg())
        rpg->AddHP(amount * GetSimClock().frameStep);
    return charge <= 0.0f;
}

CMineInstallPowerUp::CMineInstallPowerUp()
{
    kind = PowerUpKind::MineInstall;
    duration = 2.0f;
}

CMineInstallPowerUp::CMineInstallPowerUp(const float at[16], void* actor, uint32_t actorGroup, int32_t objectId)
    : CMineInstallPowerUp()
{
    std::memcpy(pose, at, sizeof(pose));
    if (!CreateMineTrap(pose, actor, actorGroup, objectId))
        LOG_WARNING("%s", "The mine installer could not place its mine");
}

bool CMineInstallPowerUp::update(float)
{
    elapsed += GetSimClock().frameStep;
    return elapsed >= duration;
}

CToolsFinder::CToolsFinder()
{
    kind = PowerUpKind::ToolsFinder;
    charge = 30.0f;
    ReadSettings("ToolsFinder.xml", { { "Charge", &charge } });
}

bool CToolsFinder::update(float dt)
{
    charge -= dt;
    return charge <= 0.0f;
}

CNightVision::CNightVision()
{
    kind = PowerUpKind::NightVision;
    if (ReadSettings("NightVision.xml", { { "Charge", &charge } }))
        initialCharge = charge;
}

bool CNightVision::update(float dt)
{
    charge -= dt;
    SetPostEffectValue("NightVis", 1);
    return charge <= 0.0f;
}
