// Attack sectors: angular sectors in the ground plane around a character, read from its animation mapping.
// Given a target point, one sector holding it is chosen by weight and then an entry under that sector.
// Owned by the behaviour that made it. Game-tick thread.
#pragma once

#include "core/math_helpers.h"

#include <string>
#include <vector>

class CEntity;
class XmlNode;
struct CAnimationMappingEntry;

class SectorAI {
public:
    struct TSector {
        const XmlNode* element = nullptr; // its children are the candidate entries
        float angle = 20.0f; // half width, degrees
        float angleIncrement = 0.0f; // turn of the centre line from the facing, degrees
        float nearDistance = 0.0f; // metres
        float farDistance = 15.0f; // metres
        int weight = 1;
    };

    // reload: Choose rebuilds the sectors from G / "battle" when the owner's group name changed.
    explicit SectorAI(bool reload = true)
        : m_reload(reload)
    { }

    // Remembers the owner and its group name and reads one sector per child of G / "battle".
    void Load(CEntity* owner);
    // Appends the sector of the element's attributes; nothing for null.
    void AddSector(const XmlNode* element);
    // An entry under a sector holding the target, both chosen by weight; null when no sector holds it or the
    // chosen sector has no eligible entry.
    CAnimationMappingEntry* Choose(CEntity* owner, const vector3& target);
    // The target lies within the sector's distances (inclusive) and angle around origin and facing.
    [[nodiscard]] static bool TestSector(const vector3& origin, float facing, const vector3& target, const TSector& s);
    void DebugDraw() const;
    void DebugDrawSector(const TSector& sector, uint32_t colour) const;
    // The near and far edge points of a sample angle (degrees) of the sector.
    void SectorEdge(float sample, const TSector& sector, vector3* nearPoint, vector3* farPoint) const;

    void SetOrigin(const vector3& origin) { m_origin = origin; }
    void SetFacing(float facing) { m_facing = facing; }
    const std::vector<TSector>& GetSectors() const { return m_sectors; }
    const std::string& GetGroupName() const { return m_groupName; }

private:
    bool m_reload = true;
    std::string m_groupName;
    std::vector<TSector> m_sectors;
    vector3 m_origin;
    float m_facing = 0.0f;
    CEntity* m_owner = nullptr;
};
