/*
 * Copies the mapping element of a description and builds a table of playable entries keyed by the
 * addresses of the copied elements. Build walks the copy recursively while the constructor runs,
 * reading the settings, commands and markers of an entry and moving their frames by the start of
 * its clip. Those frames thus depend on the clip set the person has at that moment and are not
 * recomputed here later. Lookups by path or group go through the copy to an element and from there
 * to its entry, so an element of the original description finds nothing.
 */
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"

#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "Entity/CEntity.h"
#include "Entity/CVar.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/anim_channels.h"
#include "persons/person.h"
#include "render/mesh.h"

#include <cstdint>

namespace {

// A bool written 0 or 1; anything else gives the default.
bool ReadBool(const XmlNode& node, const char* name, bool defaultValue)
{
    const XmlAttribute* a = node.FindAttribute(name);
    if (!a)
        return defaultValue;
    if (a->value == "0")
        return false;
    if (a->value == "1")
        return true;
    return defaultValue;
}

// Converts through CVar and takes its float reading; look-at and cool-down go through
// StringToFloat instead.
float ReadDecimal(const XmlAttribute& a)
{
    CVar value;
    value.SetValue(a.value);
    return value.floatValue;
}

// The start frame of the clip in the set the person has now; 0 without one. Clip numbers outside the
// table shift nothing.
float ClipStart(const CEntity* owner, int clip)
{
    const Person* p = owner ? owner->GetPerson() : nullptr;
    const AnimationSet* set = p ? PersonClipSet(*p) : nullptr;
    if (!set || clip < 0 || clip >= kClipCount)
        return 0.0f;
    return set->clips[clip].startFrame;
}

std::unique_ptr<AnimMarkerList> ReadMarkers(const XmlNode& element, float shift)
{
    auto list = std::make_unique<AnimMarkerList>();
    for (const auto& child : element.children) {
        const XmlAttribute* start = child->FindAttribute("start");
        const XmlAttribute* end = child->FindAttribute("end");
        // A marker needs both ends of its window; with one missing the element is dropped and the
        // rest are still read.
        if (!start || !end)
            continue;
        AnimMarker m;
        m.name = child->name;
        if (const XmlAttribute* bone = child->FindAttribute("bone"))
            m.bone = bone->value;
        // Written frames count from the start of the clip. With a clip starting at frame 100,
        // start 5 and end 12 become 105 and 112, comparable with absolute frames. The tool and
        // push values below are no frames of the clip and stay unshifted.
        m.start = ReadDecimal(*start) + shift;
        m.end = ReadDecimal(*end) + shift;
        if (const XmlAttribute* a = child->FindAttribute("tool_start"))
            m.toolStart = ReadDecimal(*a);
        if (const XmlAttribute* a = child->FindAttribute("tool_end"))
            m.toolEnd = ReadDecimal(*a);
        if (const XmlAttribute* a = child->FindAttribute("push_multiplier"))
            m.pushMultiplier = ReadDecimal(*a);
        list->markers.push_back(std::move(m));
    }
    return list;
}

} // namespace

const AnimMarker* AnimMarkerList::FindActive(const std::string& name, float time) const
{
    for (const AnimMarker& m : markers)
        if (m.name == name && m.start <= time && time < m.end)
            return &m;
    return nullptr;
}

CAnimationMappingEntry::CAnimationMappingEntry()
    : coolDownTimer(0.0f)
{ }

CAnimationMappingEntry::~CAnimationMappingEntry() = default;

AnimationMapping::AnimationMapping(const XmlNode* mappingElement, CEntity* owner)
    : m_tree(CloneXmlNode(mappingElement))
{
    if (m_tree)
        Build(*m_tree, owner);
}

AnimationMapping::~AnimationMapping() = default;

// An element without "id" is a group and is descended into, whatever its name. One with "id"
// becomes an entry and ends the descent: below it just "AnimCmd" and "marker" are looked at.
void AnimationMapping::Build(const XmlNode& group, CEntity* owner)
{
    for (const auto& child : group.children) {
        const XmlAttribute* id = child->FindAttribute("id");
        if (!id) {
            Build(*child, owner);
            continue;
        }
        auto entry = std::make_unique<CAnimationMappingEntry>();
        entry->animationId = StringToInt(id->value, -1);
        if (const XmlAttribute* a = child->FindAttribute("prob"))
            entry->weight = StringToInt(a->value, 1);
        if (const XmlAttribute* a = child->FindAttribute("lookat"))
            entry->lookAt = StringToFloat(a->value, 0.0f);
        entry->spineLookAt = ReadBool(*child, "spinelookat", true);
        entry->exit = ReadBool(*child, "exit", false);
        if (const XmlAttribute* a = child->FindAttribute("cool_down"))
            entry->coolDown = StringToFloat(a->value, 0.0f);
        const float shift = ClipStart(owner, entry->animationId);
        if (const XmlNode* commands = child->FindChild("AnimCmd")) {
            entry->commands = std::make_unique<CAnimCommand>(commands);
            // Commands move by whole frames, markers by the exact start: a clip start of 100.5
            // shifts commands by 100 and markers by 100.5.
            entry->commands->ShiftFrames(int(shift));
        }
        if (const XmlNode* markers = child->FindChild("marker"))
            entry->markers = ReadMarkers(*markers, shift);
        // The key is the address of the element in m_tree, so the copy must keep its nodes for as
        // long as the entries are used.
        m_entries[child.get()] = std::move(entry);
    }
}

CAnimationMappingEntry* AnimationMapping::Find(const XmlNode* element) const
{
    const auto it = m_entries.find(element);
    return it == m_entries.end() ? nullptr : it->second.get();
}

CAnimationMappingEntry* AnimationMapping::FindByAnimation(int animationId) const
{
    // The map is ordered by element address, not by document order, so when several entries share
    // a clip, callers must not rely on which one is returned.
    for (const auto& [element, entry] : m_entries)
        if (entry->animationId == animationId)
            return entry.get();
    return nullptr;
}

CAnimationMappingEntry* AnimationMapping::FindByPath(const char* path) const
{
    return m_tree && path ? Find(m_tree->FindByPath(path)) : nullptr;
}

// Considers direct children only; a nested group has no entry of its own and is passed over. The
// weights are laid end to end as ranges, and one random number picks the range.
CAnimationMappingEntry* AnimationMapping::ChooseEntry(const XmlNode* group)
{
    if (!group)
        return nullptr;
    struct Candidate {
        CAnimationMappingEntry* entry;
        int64_t from, to;
    };
    std::vector<Candidate> candidates;
    int64_t sum = 0;
    for (const auto& child : group->children) {
        CAnimationMappingEntry* entry = Find(child.get());
        // A timer that is not running excludes the entry just as an unexpired one does.
        if (!entry || !entry->coolDownTimer.running || !entry->coolDownTimer.IsExpired())
            continue;
        // A negative weight would make the sum reach -1 and the choice divide by zero: it weighs nothing.
        const int64_t weight = entry->weight > 0 ? entry->weight : 0;
        // Neighbouring ranges share their border. Weights 2 and 3 give 0 to 2 and 2 to 5.
        candidates.push_back({ entry, sum, sum + weight });
        sum += weight;
    }
    // Candidates that all weigh nothing are not chosen at all.
    if (candidates.empty() || sum == 0)
        return nullptr;
    // The draw includes the sum itself. For weights 2 and 3 it is 0 to 5, and the earlier range
    // wins the shared 2, so both entries get three of the six numbers. A first candidate of weight
    // 0 can still be picked, by drawing 0.
    const int64_t r = int64_t(GameRand()) % (sum + 1);
    for (const Candidate& c : candidates)
        if (c.from <= r && r <= c.to)
            return c.entry;
    // The ranges cover 0 to the sum without a gap, so this is reached only by a negative draw.
    return candidates.back().entry;
}

CAnimationMappingEntry* AnimationMapping::ChooseEntry(const char* groupPath)
{
    if (!m_tree)
        return nullptr;
    if (!groupPath || !*groupPath)
        return ChooseEntry(m_tree.get());
    return ChooseEntry(m_tree->FindByPath(groupPath));
}
