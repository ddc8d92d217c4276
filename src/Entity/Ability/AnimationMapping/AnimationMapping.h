// The animation mapping of an entity: which clip plays for an action of the AI, with its weight for random
// choice, look-at settings, cool-down, animation commands and named time windows (markers). Read from the
// "mapping" element under "AnimationAb" of the entity's description. Game-tick thread.
#pragma once

#include "Entity/SimClock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnimCommand;
class CEntity;
class XmlNode;

struct AnimMarker {
    std::string name; // the element name, e.g. "block"
    std::string bone;
    float start = 0.0f; // absolute frames once shifted by the clip's start
    float end = 0.0f;
    float toolStart = -30.0f;
    float toolEnd = 180.0f;
    float pushMultiplier = 1.0f;
};

class AnimMarkerList {
public:
    // The first marker of that name (case-sensitive) with start <= time < end; null when none.
    [[nodiscard]] const AnimMarker* FindActive(const std::string& name, float time) const;

    std::vector<AnimMarker> markers; // in element order
};

struct CAnimationMappingEntry {
    CAnimationMappingEntry();
    ~CAnimationMappingEntry();

    int animationId = -1;
    int weight = 1;
    float lookAt = 0.0f;
    bool spineLookAt = true;
    bool exit = false;
    float coolDown = 0.0f; // seconds
    CAlarmTimer coolDownTimer; // started at construction with duration 0: cooled down at once
    std::unique_ptr<CAnimCommand> commands; // null without "AnimCmd"
    std::unique_ptr<AnimMarkerList> markers; // null without "marker"
};

class AnimationMapping {
public:
    // Deep-copies the mapping element and builds its entries for the owner's person (null element: empty).
    AnimationMapping(const XmlNode* mappingElement, CEntity* owner);
    ~AnimationMapping();
    AnimationMapping(const AnimationMapping&) = delete;
    AnimationMapping& operator=(const AnimationMapping&) = delete;

    // The entry of an element of the copy; null when the element is no entry.
    [[nodiscard]] CAnimationMappingEntry* Find(const XmlNode* element) const;
    // An entry playing that clip; null when none.
    [[nodiscard]] CAnimationMappingEntry* FindByAnimation(int animationId) const;
    // The entry at a slash path below the mapping ("walk/slow/a"); null when the path names no entry.
    [[nodiscard]] CAnimationMappingEntry* FindByPath(const char* path) const;
    // One cooled-down entry of the group, chosen at random by weight (GameRand); null when no child of the
    // group is a candidate or all candidates weigh nothing. Updates the candidates' cool-down timers.
    CAnimationMappingEntry* ChooseEntry(const XmlNode* group);
    // The same for the group at a slash path below the mapping (empty or null: the mapping itself).
    CAnimationMappingEntry* ChooseEntry(const char* groupPath);

    const XmlNode* GetTree() const { return m_tree.get(); }

private:
    void Build(const XmlNode& group, CEntity* owner);

    std::unique_ptr<XmlNode> m_tree;
    std::map<const XmlNode*, std::unique_ptr<CAnimationMappingEntry>> m_entries;
};
