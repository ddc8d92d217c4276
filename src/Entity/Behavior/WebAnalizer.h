// The way-point web search: a breadth-first flood of the level's way points from the one nearest to a start
// point, within a range, watched by a point filter that chooses one reached way point at the end. Game-tick
// thread only; an analizer and its filter live on the caller's stack for one query.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <vector>

class CEntity;
class CWebAnalizerFilter;
struct Waypoint;

// Incremented by every search; a way point whose stamp equals it has been reached in the current search.
// 32 bits wide, and every stamp is cleared when it wraps, so a stamp left from an old search never counts.
extern uint32_t WebSearchStamp;

// The line test of the search's users: true when a physics shape of the groups lies between the points.
using WebLineTest = bool (*)(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t groups);
// The test in use (the physics one unless replaced).
[[nodiscard]] WebLineTest GetWebLineTest();
// Replaces the line test (null restores the physics one); returns the one it replaces.
WebLineTest SetWebLineTest(WebLineTest test);
// The current line test.
bool IsWebLineBlocked(const vector3& from, const vector3& to, uint32_t groups);

class CWebAnalizer {
public:
    // One reached way point.
    struct TNode {
        int32_t wayPoint = -1; // index into Waypoints
        vector3 position;
        const Waypoint* record = nullptr;
        int32_t parent = -1; // index in the closed list; -1 for the start node
        float stepCost = 0.0f; // from the parent (the start node: from the search's start point)
        float pathCost = 0.0f; // this step and those of every ancestor
    };

    CWebAnalizer() = default;
    CWebAnalizer(const CWebAnalizer&) = delete;
    CWebAnalizer& operator=(const CWebAnalizer&) = delete;

    // Group := the owner's "WayPointGroup" parameter; unchanged without owner or role-play ability.
    void SetOwnerGroup(CEntity* owner);
    void SetGroup(int32_t group) { m_group = group; }
    int32_t GetGroup() const { return m_group; }
    // The filter told about the next search (not owned; null for none).
    void SetFilter(CWebAnalizerFilter* filter) { m_filter = filter; }
    CWebAnalizerFilter* GetFilter() const { return m_filter; }

    // Floods the web of the group from the usable way point nearest to start, reaching way points no farther
    // than range from start. Without a start way point both lists stay empty and the filter is not called.
    void Search(const vector3& start, float range);
    // The positions from the node up to the start node (the node first); empty for an index outside the
    // closed list.
    void GetPath(int node, std::vector<vector3>& out) const;
    // Draws the last search with the debug renderer.
    void DebugDraw() const;

    // The node's step cost plus the step costs of all its ancestors in the closed list.
    float ComputePathCost(const TNode& node) const;
    // Makes the start node from the nearest usable way point of the group; false when there is none.
    bool FindStartNode(const vector3& point);
    // Moves the open list to the closed list and opens every new way point linked to those nodes.
    void Expand();

    const std::vector<TNode>& GetClosed() const { return m_closed; }
    const std::vector<TNode>& GetOpen() const { return m_open; }
    const vector3& GetStart() const { return m_start; }
    float GetRange() const { return m_range; }

private:
    vector3 m_start;
    float m_range = 0.0f;
    int32_t m_group = 0;
    std::vector<TNode> m_open;
    std::vector<TNode> m_closed;
    CWebAnalizerFilter* m_filter = nullptr;
};

// The strategy that chooses one node of a search. The caller sets owner and reference point before the
// search and reads the result index (-1: none) after it.
class CWebAnalizerFilter {
public:
    CWebAnalizerFilter() = default;
    CWebAnalizerFilter(const CWebAnalizerFilter&) = delete;
    CWebAnalizerFilter& operator=(const CWebAnalizerFilter&) = delete;
    virtual ~CWebAnalizerFilter() = default;

    // Before the first expansion; false expands nothing.
    virtual bool Begin(CWebAnalizer* /*analizer*/) { return true; }
    // For each newly reached node; false keeps it out of the open list (it stays stamped).
    virtual bool Accept(CWebAnalizer* /*analizer*/, const CWebAnalizer::TNode& /*node*/) { return true; }
    // After each expansion; false ends the search.
    virtual bool Continue(CWebAnalizer* /*analizer*/) { return true; }
    // At the end of a search that had a start node: chooses the result.
    virtual void Finish(CWebAnalizer* /*analizer*/) { }

    void SetOwner(CEntity* owner) { m_owner = owner; }
    CEntity* GetOwner() const { return m_owner; }
    void SetPoint(const vector3& point) { m_point = point; }
    const vector3& GetPoint() const { return m_point; }
    // Index of the chosen node in the analizer's closed list; -1 for none.
    int GetResultIndex() const { return m_resultIndex; }
    // The chosen node, valid while the analizer lives; null for none.
    const CWebAnalizer::TNode* GetResultNode() const { return m_resultNode; }
    float GetBestScore() const { return m_bestScore; }

protected:
    void SetResult(const CWebAnalizer* analizer, int index);
    void ClearResult();

    CEntity* m_owner = nullptr;
    vector3 m_point;
    const CWebAnalizer::TNode* m_resultNode = nullptr;
    int m_resultIndex = -1;
    float m_bestScore = 0.0f;
};
