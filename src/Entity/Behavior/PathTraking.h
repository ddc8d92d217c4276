// An entity's path over the way-point web: the chain of way-point positions from a chosen node back to the
// start, shortened by line-of-sight tests, walked from the back (the next point) to the front (the final
// point). Owned by the behaviour that walks it; game-tick thread only.
#pragma once

#include "core/math_helpers.h"

#include <cfloat>
#include <cstdint>
#include <vector>

template <class Archive> void SavedFloat(Archive& ar, float& value);

class CEntity;
class CWebAnalizer;

// Collision groups of the smoothing's line tests: 0, 1, 2, 4, 7, 21 and 25.
constexpr uint32_t kPathLineGroups = 0x2200097;
// The range of the planning search.
constexpr float kPathPlanRange = 6000.0f;

class CPathTraking {
public:
    CPathTraking() = default;
    CPathTraking(const CPathTraking&) = delete;
    CPathTraking& operator=(const CPathTraking&) = delete;

    // Every field and the points of other.
    void Copy(const CPathTraking& other);

    // Start := the owner's person position; unchanged without owner or person.
    void SetStartFromOwner();
    // Searches the owner's web from start for the way point nearest to the goal, then keeps the smoothed way
    // there. When nothing is found the points and the end gap keep their values.
    void PlanTo();
    // Takes the way to a node of a finished search (nothing for a null analizer): start := the search's start,
    // goal := the chosen node's position when the way is not empty, end gap := 0.
    void SetFromSearch(const CWebAnalizer* analizer, int node, bool smooth);
    // Shortens the point list by line tests from 50 above each point; with withGoal the goal may become the
    // final point.
    void Smooth(bool withGoal);
    // One pass: removes the first point whose neighbours see each other at heights no more than 20 apart;
    // false when it removed nothing.
    bool DropSkippablePoint();

    // The next point to walk to (the back point); false for an empty path.
    bool GetNextPoint(vector3* out) const;
    // Removes the next point; returns the point count before the removal (0 for an empty path).
    int PopPoint();
    // The remaining walking length: owner's position to the next point, then point to point to the final one;
    // 0 for an empty path. Without owner person the first leg is left out.
    float Length() const;

    void SetOwner(CEntity* owner) { m_owner = owner; }
    CEntity* GetOwner() const { return m_owner; }
    void SetStart(const vector3& start) { m_start = start; }
    const vector3& GetStart() const { return m_start; }
    void SetGoal(const vector3& goal) { m_goal = goal; }
    const vector3& GetGoal() const { return m_goal; }
    float GetReplanDistance() const { return m_replanDistance; }
    // The distance from the goal to the final point; the largest float until a plan succeeds.
    float GetEndGap() const { return m_endGap; }
    // Front: the final point; back: the next point.
    const std::vector<vector3>& GetPoints() const { return m_points; }
    std::vector<vector3>& Points() { return m_points; }

    // Saved with the behaviour that holds it: start and goal points, replan distance, end gap, then the points
    // (their count first). The owner is not saved; the behaviour sets it again when it is relinked. The writers
    // of the points (Entity/saved_records.h) must be in sight where this is used.
    template <class Archive> void serialize(Archive& ar, const unsigned /*version*/)
    {
        ar& m_start& m_goal;
        SavedFloat(ar, m_replanDistance);
        SavedFloat(ar, m_endGap);
        ar& m_points;
    }

private:
    CEntity* m_owner = nullptr;
    vector3 m_start;
    vector3 m_goal;
    float m_replanDistance = 50.0f;
    float m_endGap = FLT_MAX;
    std::vector<vector3> m_points;
};
