/*
 * Turns a soldier's action into the mapping entry to play. An action builds a slash path, in most
 * cases from the owner's weapon group, the path is resolved to an XML element of the owner's
 * mapping tree, and then either that element's own entry is taken or one is drawn by weight from
 * its children that are off cool-down. SectorAI puts a geometric test in front: sectors whose
 * distance band and angle hold the target are drawn first, then an entry under the winner. A
 * missing ability, mapping or element travels through these steps as null. The helper object
 * itself exists between CreateAnimationHelper and DestroyAnimationHelper.
 */
#include "Entity/Misc/AnimationHelper/SoldierAH.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/die_animation.h"
#include "Entity/Misc/ai_services.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "render/debug_draw.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Null until CreateAnimationHelper runs and again after DestroyAnimationHelper, so
// GetAnimationHelper can answer null.
CAnimationHelper* g_animationHelper = nullptr;

AnimationMapping* MappingOf(CEntity* owner)
{
    auto* animation = owner ? owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    return animation ? animation->GetMapping() : nullptr;
}

const XmlNode* MappingElement(const std::string& path, CEntity* owner)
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

// The single entry at G / rest; null without a parameter ability.
CAnimationMappingEntry* GroupEntry(CEntity* owner, const std::string& rest)
{
    std::string group;
    return GroupOf(owner, &group) ? FindMappingEntry(group + "/" + rest, owner) : nullptr;
}

// A choice among the entries under G / rest; null without a parameter ability.
CAnimationMappingEntry* GroupChoice(CEntity* owner, const std::string& rest)
{
    std::string group;
    return GroupOf(owner, &group) ? ChooseMappingEntry(group + "/" + rest, owner) : nullptr;
}

// The order of the names must match SoldierAH::Direction, whose values index the table. A value
// outside 0..3 gives null, which MoveAnimation passes on as "no entry".
const char* DirectionName(int direction)
{
    static const char* const kNames[] = { "forward", "backward", "left", "right" };
    return direction >= 0 && direction < 4 ? kNames[direction] : nullptr;
}

// The gait element: the child at the index of "<base>/move".
const XmlNode* GaitElement(CEntity* owner, int gait, bool fear)
{
    // With fear set the path stays "nowpn/fear" and the parameter ability is not asked for;
    // otherwise GroupOf overwrites the base with the weapon group.
    std::string base = "nowpn/fear";
    if (!fear && !GroupOf(owner, &base))
        return nullptr;
    const XmlNode* move = MappingElement(base + "/move", owner);
    // A gait is a position in the child list, so reordering the "move" children in the data
    // changes what a stored gait means.
    return move && gait >= 0 ? move->GetChild(gait) : nullptr;
}

// Weighted index among ranges [S_i, S_i + w_i]: r = GameRand() mod (S + 1), the first range holding r, else
// the last. A negative weight counts nothing, so that the sum never reaches -1 and the remainder stays defined.
size_t ChooseByWeight(const std::vector<int>& weights)
{
    // Needs at least one weight, which the callers check beforehand. Weights {2, 3} give the
    // ranges [0, 2] and [2, 5] and r in 0..5: 0, 1 and 2 pick index 0, while 3, 4 and 5 pick index
    // 1. A shared bound goes to the earlier range, so a leading weight of 0 can still win with r =
    // 0.
    int64_t sum = 0;
    std::vector<int64_t> low, high;
    for (int w : weights) {
        low.push_back(sum);
        sum += w > 0 ? w : 0;
        high.push_back(sum);
    }
    const int64_t r = int64_t(GameRand()) % (sum + 1);
    for (size_t i = 0; i < weights.size(); ++i)
        if (low[i] <= r && r <= high[i])
            return i;
    // The ranges cover 0..sum without a gap, so this is reached just for a remainder below zero.
    return weights.size() - 1;
}

// A new non-reloading SectorAI with one sector per child of the element (none for null).
SectorAI* SectorsOf(const XmlNode* element)
{
    // The caller owns the object. Being non-reloading, it keeps this list when the weapon group
    // changes; with no sectors in it, Choose answers null.
    auto* sectors = new SectorAI(false);
    if (element)
        for (const auto& child : element->children)
            sectors->AddSector(child.get());
    return sectors;
}

} // namespace

// ---- module operations ----

CAnimationHelper::CAnimationHelper()
    : m_soldier(new SoldierAH())
{ }

CAnimationHelper::~CAnimationHelper()
{
    delete m_soldier;
}

// The caller owns the result. It is a reloading one: Choose fills it from the owner's "battle"
// element once the weapon group differs from the stored name.
SectorAI* CAnimationHelper::CreateSectorAI() const
{
    return new SectorAI(true);
}

CAnimationHelper* GetAnimationHelper()
{
    return g_animationHelper;
}

void CreateAnimationHelper()
{
    // A second call replaces the helper, so pointers taken from GetAnimationHelper before it are
    // dangling afterwards.
    delete g_animationHelper;
    g_animationHelper = new CAnimationHelper();
}

void DestroyAnimationHelper()
{
    delete g_animationHelper;
    // Cleared so that a repeated call deletes null, which does nothing.
    g_animationHelper = nullptr;
}

// Works in two lookups, path to element and element to entry; an element may exist without having
// an entry. Cool-down and weight play no part here, unlike in ChooseMappingEntry.
CAnimationMappingEntry* FindMappingEntry(const std::string& path, CEntity* owner)
{
    const AnimationMapping* mapping = MappingOf(owner);
    const XmlNode* element = MappingElement(path, owner);
    return mapping && element ? mapping->Find(element) : nullptr;
}

CAnimationMappingEntry* ChooseMappingEntry(const std::string& path, CEntity* owner)
{
    return ChooseNodeEntry(MappingElement(path, owner), owner);
}

// Candidates and weights grow in step, because the index that ChooseByWeight answers for the
// weights is used on the candidates. The draw does not restart the cool-down of the entry it
// answers.
CAnimationMappingEntry* ChooseNodeEntry(const XmlNode* element, CEntity* owner)
{
    const AnimationMapping* mapping = MappingOf(owner);
    if (!element || !mapping)
        return nullptr;
    std::vector<CAnimationMappingEntry*> candidates;
    std::vector<int> weights;
    for (const auto& child : element->children) {
        CAnimationMappingEntry* entry = mapping->Find(child.get());
        if (!entry || !entry->coolDownTimer.IsExpired())
            continue;
        candidates.push_back(entry);
        weights.push_back(entry->weight);
    }
    return candidates.empty() ? nullptr : candidates[ChooseByWeight(weights)];
}

// Gives one weight per child and skips none, so that the result can be used directly as a child
// position, as GaitElement does. Cool-downs are not looked at.
int ChooseChildIndex(const XmlNode* element)
{
    if (!element || element->children.empty())
        return 0;
    std::vector<int> weights;
    for (const auto& child : element->children) {
        const XmlAttribute* prob = child->FindAttribute("prob");
        weights.push_back(prob ? StringToInt(prob->value, 1) : 1);
    }
    return int(ChooseByWeight(weights));
}

// The bearing in the x/z plane, in degrees from +x towards +z. The quadrant is restored from the
// signs, since atan sees the absolute slope: for a slope of 45 degrees (dx, dz) = (1, 1) gives 45,
// (-1, 1) gives 135, (-1, -1) gives 225 and (1, -1) gives 315. Straight along +x the result is
// 360, not 0.
float BearingDegrees(float x0, float z0, float x1, float z1)
{
    float dx = x1 - x0;
    // Avoids a division by zero. The tiny value is positive, so a vertical line takes the dx > 0
    // branch and comes out near 90 or 270 degrees.
    if (dx == 0.0f)
        dx = 1.1920929e-7f;
    const float dz = z1 - z0;
    const float e = std::atan(std::fabs(dz / dx)) * 57.295776f;
    if (dx > 0.0f)
        return dz > 0.0f ? e : 360.0f - e;
    return dz >= 0.0f ? 180.0f - e : 180.0f + e;
}

// The signed shorter way from a to b for bearings in 0..360, taken across the 0/360 seam when the
// plain difference exceeds 180. From 350 to 10 it is (360 - 350) + 10 = 20, from 10 to 350 it is
// 350 - 360 - 10 = -20, and from 50 to 20 it is -30.
float BearingDifference(float a, float b)
{
    if (a >= b)
        return a - b > 180.0f ? (360.0f - a) + b : b - a;
    return b - a > 180.0f ? b - 360.0f - a : b - a;
}

// DieAnimation draws anew on each call and passes over entries that are cooling down. The answer
// can therefore change with time, and the entry found here need not be the one that
// PlayDieAnimation or DieAnimationClip draws next.
bool HasDieAnimation(CEntity* entity, const std::string& name)
{
    return SoldierAH::DieAnimation(entity, name) != nullptr;
}

int DieAnimationClip(CEntity* entity, const std::string& name)
{
    const CAnimationMappingEntry* entry = SoldierAH::DieAnimation(entity, name);
    return entry ? entry->animationId : -1;
}

// True means that PlayEntry gave back a result, not merely that an entry was found.
bool PlayDieAnimation(CEntity* entity, const std::string& name)
{
    CAnimationMappingEntry* entry = SoldierAH::DieAnimation(entity, name);
    auto* animation = entity ? entity->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    return entry && animation && animation->PlayEntry(entry, true) != nullptr;
}

// The null test has to come first: SufferAnimation takes a std::string, which must not be built
// from a null pointer.
bool HasSufferAnimation(CEntity* entity, const char* group, bool near)
{
    return group && SoldierAH::SufferAnimation(entity, group, near) != nullptr;
}

// ---- the soldier's actions ----

CAnimationMappingEntry* SoldierAH::ToStayAnimation(CEntity* owner, const std::string& targetGroup)
{
    const auto* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return nullptr;
    // Putting the weapon away uses the group still held, since the movement starts from it: armed
    // with group "avtomat" and target "nowpn" the path is "avtomat/to_stay/normal". In the other
    // cases the target group supplies it, for example "avtomat/to_stay/battle".
    if (rpg->IsArmed() && targetGroup == "nowpn")
        return FindMappingEntry(rpg->GetWeaponGroup() + "/to_stay/normal", owner);
    return FindMappingEntry(targetGroup + "/to_stay/battle", owner);
}

// Like the other actions built on GroupChoice, this may answer null although the set has entries,
// namely while they are all cooling down.
CAnimationMappingEntry* SoldierAH::StayAnimation(CEntity* owner)
{
    return GroupChoice(owner, "stay");
}

CAnimationMappingEntry* SoldierAH::PoisonAnimation(CEntity* owner)
{
    return GroupChoice(owner, "poison");
}

CAnimationMappingEntry* SoldierAH::RotateAnimation(CEntity* owner, bool right)
{
    return GroupEntry(owner, right ? "rotate/right" : "rotate/left");
}

// RotateAnimation looks up fixed entries without a draw, so the answer depends on the current
// weapon group's mapping and not on cool-downs.
bool SoldierAH::HasRotateAnimations(CEntity* owner)
{
    return RotateAnimation(owner, true) && RotateAnimation(owner, false);
}

// Answers 0 when there is no parameter ability or no "move" child, so 0 does not prove that a gait
// exists; MoveAnimation shows that by answering null. Keep the gait together with its fear flag
// and weapon group, because it indexes that one list.
int SoldierAH::ChooseMoveGait(CEntity* owner, bool fear)
{
    std::string base = "nowpn/fear";
    if (!fear && !GroupOf(owner, &base))
        return 0;
    return ChooseChildIndex(MappingElement(base + "/move", owner));
}

CAnimationMappingEntry* SoldierAH::MoveAnimation(CEntity* owner, int gait, int direction, bool battle, bool fear)
{
    const XmlNode* element = GaitElement(owner, gait, fear);
    const char* name = DirectionName(direction);
    const AnimationMapping* mapping = MappingOf(owner);
    if (!element || !name || !mapping)
        return nullptr;
    // A missing battle variant is no failure: the search falls through to the direction's "normal"
    // entry.
    if (battle) {
        if (const XmlNode* b = element->FindByPath((std::string(name) + "/battle").c_str()))
            if (CAnimationMappingEntry* entry = mapping->Find(b))
                return entry;
    }
    const XmlNode* normal = element->FindByPath((std::string(name) + "/normal").c_str());
    return normal ? mapping->Find(normal) : nullptr;
}

// Reads the weapon group's list, so a gait drawn with fear set does not belong here. A flag other
// than 1, or one that is absent, counts as false.
bool SoldierAH::IsForwardOnlyGait(CEntity* owner, int gait)
{
    const XmlNode* element = GaitElement(owner, gait, false);
    const XmlAttribute* flag = element ? element->FindAttribute("forward_only") : nullptr;
    return flag && StringToInt(flag->value, 0) == 1;
}

CAnimationMappingEntry* SoldierAH::ReloadAnimation(CEntity* owner)
{
    return GroupChoice(owner, "reload");
}

CAnimationMappingEntry* SoldierAH::BlockAnimation(CEntity* owner)
{
    return GroupChoice(owner, "block");
}

CAnimationMappingEntry* SoldierAH::PatrolAnimation(CEntity* owner)
{
    return GroupChoice(owner, "patrol");
}

CAnimationMappingEntry* SoldierAH::NothingFoundAnimation(CEntity* owner)
{
    return GroupChoice(owner, "nothingfound");
}

CAnimationMappingEntry* SoldierAH::SearchAnimation(CEntity* owner)
{
    return GroupChoice(owner, "search");
}

// The kind becomes one segment of the path. As a direct lookup this ignores cool-downs, and so
// does HideOutAnimation.
CAnimationMappingEntry* SoldierAH::HideInAnimation(CEntity* owner, const std::string& kind)
{
    return GroupEntry(owner, "hide/" + kind + "/in");
}

CAnimationMappingEntry* SoldierAH::HideOutAnimation(CEntity* owner, const std::string& kind)
{
    return GroupEntry(owner, "hide/" + kind + "/out");
}

// Hands over a new object even if the element is missing, in which case it has no sectors.
// CreateCoverAttackSectors answers null instead.
SectorAI* SoldierAH::CreateHideAttackSectors(CEntity* owner, const std::string& kind)
{
    std::string group;
    const XmlNode* element
        = GroupOf(owner, &group) ? MappingElement(group + "/hide/" + kind + "/attack", owner) : nullptr;
    return SectorsOf(element);
}

// The path is the same for all weapon groups, yet an owner without a parameter ability still gets
// null.
CAnimationMappingEntry* SoldierAH::FearActionAnimation(CEntity* owner)
{
    const auto* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg ? ChooseMappingEntry("nowpn/fear/action", owner) : nullptr;
}

CAnimationMappingEntry* SoldierAH::FoundCorpseAnimation(CEntity* owner)
{
    return GroupChoice(owner, "foundcorpse");
}

CAnimationMappingEntry* SoldierAH::AsphyxiateStartAnimation(CEntity* owner)
{
    return GroupChoice(owner, "asphyxiate/start");
}

CAnimationMappingEntry* SoldierAH::AsphyxiateEndAnimation(CEntity* owner)
{
    return GroupChoice(owner, "asphyxiate/end");
}

// The kind is a middle segment, as in "<group>/CriticalDamage/<kind>/StandUp"; the lying
// counterpart differs in the last segment.
CAnimationMappingEntry* SoldierAH::CriticalDamageStandUpAnimation(CEntity* owner, const std::string& kind)
{
    return GroupChoice(owner, "CriticalDamage/" + kind + "/StandUp");
}

CAnimationMappingEntry* SoldierAH::CriticalDamageLyingAnimation(CEntity* owner, const std::string& kind)
{
    return GroupChoice(owner, "CriticalDamage/" + kind + "/Lying");
}

CAnimationMappingEntry* SoldierAH::DieAnimation(CEntity* owner, const std::string& name)
{
    return GroupChoice(owner, "DieAnimation/" + name);
}

CAnimationMappingEntry* SoldierAH::SufferFrameAnimation(CEntity* owner, bool near)
{
    return GroupChoice(owner, near ? "suffer_frame" : "range_suffer/suffer_frame");
}

// The far variants live under "range_suffer" with the same names, so one name serves for both
// distances.
CAnimationMappingEntry* SoldierAH::SufferAnimation(CEntity* owner, const std::string& name, bool near)
{
    return GroupChoice(owner, near ? name : "range_suffer/" + name);
}

CAnimationMappingEntry* SoldierAH::DropDeadAnimation(CEntity* owner)
{
    return GroupChoice(owner, "drop_dead");
}

// The group in this path is fixed to "avtomat", whatever the owner holds, while
// CoverAttackStayAnimation uses the current group. Null tells the caller that the set has nothing
// for this point; otherwise the caller owns the sectors.
SectorAI* SoldierAH::CreateCoverAttackSectors(CEntity* owner, const std::string& point, const std::string& part)
{
    const auto* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    const XmlNode* element = rpg ? MappingElement("avtomat/cover_attack/" + point + "/" + part, owner) : nullptr;
    return element ? SectorsOf(element) : nullptr;
}

CAnimationMappingEntry* SoldierAH::CoverAttackStayAnimation(CEntity* owner, const std::string& point)
{
    return GroupChoice(owner, "cover_attack/" + point + "/stay");
}

// ---- attack sectors ----

void SectorAI::Load(CEntity* owner)
{
    m_owner = owner;
    m_sectors.clear();
    // Cleared beforehand because GroupOf leaves the string untouched when the parameter ability is
    // missing; the old name would otherwise survive.
    m_groupName.clear();
    GroupOf(owner, &m_groupName);
    if (const XmlNode* battle = MappingElement(m_groupName + "/battle", owner))
        for (const auto& child : battle->children)
            AddSector(child.get());
}

void SectorAI::AddSector(const XmlNode* element)
{
    if (!element)
        return;
    const auto number = [element](const char* name, float fallback) {
        const XmlAttribute* a = element->FindAttribute(name);
        return a ? StringToFloat(a->value, fallback) : fallback;
    };
    TSector s;
    // A raw pointer into the mapping's tree. Choose reads the element's children later, so the
    // tree has to outlive the sector.
    s.element = element;
    // The angle is a half-width in degrees. Distances are stored as written and multiplied by 100
    // where they are used, so the default far distance of 15 reaches 1500 world units.
    s.angle = number("angle", 20.0f);
    s.angleIncrement = number("angle_incr", 0.0f);
    s.nearDistance = number("distance_near", 0.0f);
    s.farDistance = number("distance_far", 15.0f);
    const XmlAttribute* prob = element->FindAttribute("prob");
    s.weight = prob ? StringToInt(prob->value, 1) : 1;
    m_sectors.push_back(s);
}

CAnimationMappingEntry* SectorAI::Choose(CEntity* owner, const vector3& target)
{
    // Comparing the group name saves rebuilding the sectors on each call; a reloading object picks
    // up a weapon change here, before the test below.
    if (m_reload) {
        std::string group;
        GroupOf(owner, &group);
        if (group != m_groupName)
            Load(owner);
    }
    std::vector<const TSector*> candidates;
    std::vector<int> weights;
    for (const TSector& s : m_sectors)
        if (TestSector(m_origin, m_facing, target, s)) {
            candidates.push_back(&s);
            weights.push_back(s.weight);
        }
    if (candidates.empty())
        return nullptr;
    // This second draw can still answer null if the winning sector's entries are cooling down; no
    // other sector is tried then.
    return ChooseNodeEntry(candidates[ChooseByWeight(weights)]->element, owner);
}

// The distance is measured in three dimensions, the angle just in the x/z plane. With facing 0 and
// a target 100 along x and 10 along z, the bearings are 360 and about 5.7; BearingDifference gives
// 5.7, which a sector angle of 20 accepts. Both the distance limits and the angle limit are
// inclusive.
bool SectorAI::TestSector(const vector3& origin, float facing, const vector3& target, const TSector& s)
{
    const float dx = target.x - origin.x, dy = target.y - origin.y, dz = target.z - origin.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < s.nearDistance * 100.0f || d > s.farDistance * 100.0f)
        return false;
    const float a = facing + s.angleIncrement * 0.017453292f;
    const float bT = BearingDegrees(origin.x, origin.z, target.x, target.z);
    // The minus sign converts between the two senses of rotation: a growing facing angle lowers
    // the bearing, so a facing of 90 degrees has the bearing 270.
    const float bC = BearingDegrees(0.0f, 0.0f, std::cos(a), -std::sin(a));
    return std::fabs(BearingDifference(bC, bT)) <= s.angle;
}

void SectorAI::SectorEdge(float sample, const TSector& s, vector3* nearPoint, vector3* farPoint) const
{
    // The two constants add up to a quarter turn, which makes the direction (cos, 0, -sin) of the
    // remaining angle. That is the convention of TestSector, so the drawn sector matches the
    // tested one.
    const float a = (sample + s.angleIncrement) * 0.017453292f + m_facing - 1.5707964f + 3.1415927f;
    // (0, 0, 1) turned about the vertical axis by a.
    const vector3 direction(std::sin(a), 0.0f, std::cos(a));
    const vector3 lift(0.0f, 50.0f, 0.0f);
    *nearPoint = m_origin + direction * (s.nearDistance * 100.0f) + lift;
    *farPoint = m_origin + direction * (s.farDistance * 100.0f) + lift;
}

void SectorAI::DebugDrawSector(const TSector& s, uint32_t colour) const
{
    DebugRenderer* renderer = GetDebugRenderer();
    if (!renderer)
        return;
    // Steps of 5 degrees, closed by the exact far edge. An angle of 20 gives -20, -15, -10, -5, 0,
    // 5, 10, 20; an angle of 3 gives just -3 and 3.
    std::vector<float> samples { -s.angle };
    for (float a = 5.0f - s.angle; a < s.angle - 5.0f; a += 5.0f)
        samples.push_back(a);
    samples.push_back(s.angle);
    const auto triangle = [renderer, colour](const vector3& p, const vector3& q, const vector3& r) {
        const float nine[9] = { p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z };
        renderer->AddDebugTriangle(nine, colour);
    };
    // Each pair of neighbouring samples spans a four-cornered strip, drawn as two triangles that
    // share the edge from n1 to f0.
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        vector3 n0, f0, n1, f1;
        SectorEdge(samples[i], s, &n0, &f0);
        SectorEdge(samples[i + 1], s, &n1, &f1);
        triangle(n0, f0, n1);
        triangle(n1, f0, f1);
    }
}

void SectorAI::DebugDraw() const
{
    for (const TSector& s : m_sectors)
        DebugDrawSector(s, 0x77777777u);
}
