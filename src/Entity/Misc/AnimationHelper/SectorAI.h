// Angular sectors in the ground plane around a character, read from its animation mapping; for a target
// point one sector holding it is chosen by weight and an attack entry under it. Game-tick thread.
#pragma once

#include <string>
#include <vector>

class CEntity;
class XmlNode;
struct CAnimationMappingEntry;

class SectorAI {
public:
    struct TSector {
        XmlNode* element = nullptr; // its children are the candidate entries
        float angle = 20.0f; // half-width, degrees
        float angleIncrement = 0.0f; // turn of the centre line from the facing, degrees
        float nearDistance = 0.0f; // metres
        float farDistance = 15.0f; // metres
        int weight = 1;
    };

    // Rebuilds the sectors from the owner's "<group>/battle" element.
    void Load(CEntity* owner);
    void AddSector(XmlNode* element);
    // An attack entry for the target from a sector holding it; null when none.
    CAnimationMappingEntry* Choose(CEntity* owner, float x, float y, float z);
    void DebugDraw();

    bool reload = true; // Choose follows a change of the owner's group
    std::string groupName;
    std::vector<TSector> sectors;
    float origin[3] = {}; // set by the caller before Choose
    float facing = 0.0f; // radians, person yaw convention; set by the caller before Choose
    CEntity* owner = nullptr;
};
