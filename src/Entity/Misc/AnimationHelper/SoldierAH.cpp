#include "Entity/Misc/AnimationHelper/SoldierAH.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"

#include <cstdint>
#include <vector>

namespace {

AnimationMapping* MappingOf(CEntity* owner)
{
    auto* animation = owner ? owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    return animation ? animation->GetMapping() : nullptr;
}

const XmlNode* Element(const std::string& path, CEntity* owner)
{
    const AnimationMapping* mapping = MappingOf(owner);
    return mapping && mapping->GetTree() ? mapping->GetTree()->FindByPath(path.c_str()) : nullptr;
}

// The owner's current group name; false without a parameter ability.
bool GroupOf(CEntity* owner, std::string* group)
{
    const auto* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return false;
    *group = rpg->GetWeaponGroup();
    return true;
}

const char* DirectionName(int direction)
{
    static const char* const kNames[] = { "forward", "backward", "left", "right" };
    return direction >= 0 && direction < 4 ? kNames[direction] : nullptr;
}

// The gait element: the child at the index of "<base>/move".
const XmlNode* GaitElement(CEntity* owner, int gait, bool fear)
{
    std::string base = "nowpn/fear";
    if (!fear && !GroupOf(owner, &base))
        return nullptr;
    const XmlNode* move = Element(base + "/move", owner);
    return move && gait >= 0 ? move->GetChild(gait) : nullptr;
}

} // namespace

CAnimationMappingEntry* FindMappingEntry(const std::string& path, CEntity* owner)
{
    const AnimationMapping* mapping = MappingOf(owner);
    const XmlNode* element = Element(path, owner);
    return mapping && element ? mapping->Find(element) : nullptr;
}

CAnimationMappingEntry* ChooseMappingEntry(const std::string& path, CEntity* owner)
{
    AnimationMapping* mapping = MappingOf(owner);
    const XmlNode* element = Element(path, owner);
    return mapping && element ? mapping->ChooseEntry(element) : nullptr;
}

int ChooseChildIndex(const XmlNode* element)
{
    if (!element || element->children.empty())
        return 0;
    std::vector<int64_t> upper;
    int64_t sum = 0;
    for (const auto& child : element->children) {
        const XmlAttribute* prob = child->FindAttribute("prob");
        const int weight = prob ? StringToInt(prob->value, 1) : 1;
        sum += weight > 0 ? weight : 0; // a negative weight counts nothing, so the remainder stays defined
        upper.push_back(sum);
    }
    const int64_t r = int64_t(GameRand()) % (sum + 1);
    for (size_t i = 0; i < upper.size(); ++i)
        if (r <= upper[i])
            return int(i);
    return int(upper.size() - 1);
}

int SoldierAH::ChooseMoveGait(CEntity* owner, bool fear)
{
    std::string base = "nowpn/fear";
    if (!fear && !GroupOf(owner, &base))
        return 0;
    return ChooseChildIndex(Element(base + "/move", owner));
}

CAnimationMappingEntry* SoldierAH::MoveAnimation(CEntity* owner, int gait, int direction, bool battle, bool fear)
{
    const XmlNode* element = GaitElement(owner, gait, fear);
    const char* name = DirectionName(direction);
    const AnimationMapping* mapping = MappingOf(owner);
    if (!element || !name || !mapping)
        return nullptr;
    if (battle) {
        if (const XmlNode* b = element->FindByPath((std::string(name) + "/battle").c_str()))
            if (CAnimationMappingEntry* entry = mapping->Find(b))
                return entry;
    }
    const XmlNode* normal = element->FindByPath((std::string(name) + "/normal").c_str());
    return normal ? mapping->Find(normal) : nullptr;
}

bool SoldierAH::IsForwardOnlyGait(CEntity* owner, int gait)
{
    const XmlNode* element = GaitElement(owner, gait, false);
    const XmlAttribute* flag = element ? element->FindAttribute("forward_only") : nullptr;
    return flag && StringToInt(flag->value, 0) == 1;
}

bool SoldierAH::HasRotateAnimations(CEntity* owner)
{
    return RotateAnimation(owner, true) && RotateAnimation(owner, false);
}

CAnimationMappingEntry* SoldierAH::RotateAnimation(CEntity* owner, bool right)
{
    std::string group;
    if (!GroupOf(owner, &group))
        return nullptr;
    return FindMappingEntry(group + (right ? "/rotate/right" : "/rotate/left"), owner);
}

CAnimationMappingEntry* SoldierAH::PatrolAnimation(CEntity* owner)
{
    std::string group;
    if (!GroupOf(owner, &group))
        return nullptr;
    return ChooseMappingEntry(group + "/patrol", owner);
}
