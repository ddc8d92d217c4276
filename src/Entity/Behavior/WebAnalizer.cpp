/*
 * Floods the way points of one group outward from the usable one nearest to a start point, one
 * ring of links at a time. Search seeds the open list; each Expand moves it to the closed list and
 * opens unreached neighbours, until nothing is open or the filter stops it. Closed nodes name
 * their parents by index, which GetPath and the path costs follow back. The stamps lie on the
 * shared Waypoints, so one search must end before another begins.
 */
#include "Entity/Behavior/WebAnalizer.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/SimClock.h"
#include "render/debug_draw.h"
#include "world/ground_queries.h"
#include "world/waypoints.h"

#include <cmath>

uint32_t WebSearchStamp = 0;

namespace {
WebLineTest CurrentLineTest = &IsLineBlocked;

float Distance(const vector3& a, const vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

vector3 PositionOf(const Waypoint& w)
{
    return vector3(w.position[0], w.position[1], w.position[2]);
}

// A byte-wide stamp would take a way point stamped 256 searches earlier for one reached in the current search;
// the counter is wider and every stamp is cleared when it wraps.
void NextSearchStamp()
{
    if (++WebSearchStamp == 0) {
        for (Waypoint& w : Waypoints)
            w.searchStamp = 0;
        // Zero is what the cleared stamps hold, so the first search after a wrap must use 1, or
        // every way point would count as reached.
        WebSearchStamp = 1;
    }
}
} // namespace

WebLineTest GetWebLineTest()
{
    return CurrentLineTest;
}

WebLineTest SetWebLineTest(WebLineTest test)
{
    const WebLineTest previous = CurrentLineTest;
    CurrentLineTest = test ? test : &IsLineBlocked;
    return previous;
}

bool IsWebLineBlocked(const vector3& from, const vector3& to, uint32_t groups)
{
    return CurrentLineTest(from, to, groups);
}

void CWebAnalizer::SetOwnerGroup(CEntity* owner)
{
    static const int kGroupParam = FindRpgParam("WayPointGroup");
    const CRpgAb* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return;
    const CVar* group = rpg->GetParam(kGroupParam);
    if (group)
        m_group = group->intValue;
}

void CWebAnalizer::Search(const vector3& start, float range)
{
    NextSearchStamp();
    m_open.clear();
    m_closed.clear();
    m_start = start;
    m_range = range;
    if (!FindStartNode(start))
        return;
    // A false Begin skips only the expansion: the start node stays in the open list, the closed
    // list stays empty and Finish still runs.
    if (!m_filter || m_filter->Begin(this)) {
        while (!m_open.empty()) {
            Expand();
            // Stopping here leaves the nodes just opened out of the closed list.
            if (m_filter && !m_filter->Continue(this))
                break;
        }
    }
    if (m_filter)
        m_filter->Finish(this);
}

bool CWebAnalizer::FindStartNode(const vector3& point)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        const Waypoint& w = Waypoints[i];
        // busyUntil is not tested here, so a search may start at a busy way point that Expand
        // would pass over.
        if (w.enabled == 0 || w.locked != 0 || w.group != m_group)
            continue;
        const float d = Distance(PositionOf(w), point);
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    if (best < 0)
        return false;
    Waypoint& w = Waypoints[size_t(best)];
    TNode node;
    node.wayPoint = best;
    node.position = PositionOf(w);
    node.record = &w;
    node.parent = -1;
    // The walk to the first way point counts: 200 to the start node and then a link of 300 give
    // the next node a path cost of 500.
    node.stepCost = bestDistance;
    node.pathCost = bestDistance;
    w.searchStamp = WebSearchStamp;
    m_open.push_back(node);
    return true;
}

void CWebAnalizer::Expand()
{
    // New nodes go to the open list, so the loop covers only the ring just moved and the closed
    // list does not grow under it. A search only appends to the closed list, which keeps parent
    // indices valid.
    const size_t first = m_closed.size();
    m_closed.insert(m_closed.end(), m_open.begin(), m_open.end());
    m_open.clear();
    const float now = GetSimClock().time;
    for (size_t i = first; i < m_closed.size(); ++i) {
        const int32_t from = m_closed[i].wayPoint;
        if (from < 0 || size_t(from) >= Waypoints.size())
            continue;
        for (int32_t link : Waypoints[size_t(from)].links) {
            if (link < 0 || size_t(link) >= Waypoints.size())
                continue;
            Waypoint& w = Waypoints[size_t(link)];
            if (w.enabled == 0 || w.locked != 0 || w.group != m_group || w.searchStamp == WebSearchStamp
                || w.busyUntil > now)
                continue;
            const vector3 position = PositionOf(w);
            // The limit is the straight distance from the start point, not the path cost; the
            // negated test also rejects a NaN distance.
            if (!(Distance(position, m_start) <= m_range))
                continue;
            TNode node;
            node.wayPoint = link;
            node.position = position;
            node.record = &w;
            node.parent = int32_t(i);
            node.stepCost = Distance(m_closed[i].position, position);
            node.pathCost = ComputePathCost(node);
            // Stamped before the filter is asked, so a refused way point is not offered again. The
            // first link to reach a way point fixes its parent; a shorter route found later is
            // ignored.
            w.searchStamp = WebSearchStamp;
            if (!m_filter || m_filter->Accept(this, node))
                m_open.push_back(node);
        }
    }
}

float CWebAnalizer::ComputePathCost(const TNode& node) const
{
    float cost = node.stepCost;
    // Parents always come earlier in the closed list, so the walk ends; the bound guards a broken chain.
    int32_t parent = node.parent;
    for (size_t steps = 0; parent >= 0 && size_t(parent) < m_closed.size() && steps <= m_closed.size(); ++steps) {
        cost += m_closed[size_t(parent)].stepCost;
        parent = m_closed[size_t(parent)].parent;
    }
    return cost;
}

void CWebAnalizer::GetPath(int node, std::vector<vector3>& out) const
{
    out.clear();
    if (node < 0 || size_t(node) >= m_closed.size())
        return;
    for (int32_t i = node; i >= 0 && size_t(i) < m_closed.size() && out.size() <= m_closed.size();
         i = m_closed[size_t(i)].parent)
        out.push_back(m_closed[size_t(i)].position);
}

void CWebAnalizer::DebugDraw() const
{
    DebugRenderer* debug = GetDebugRenderer();
    if (!debug)
        return;
    const vector3 startColour(0.1f, 0.9f, 0.9f);
    const vector3 nodeColour(0.2f, 0.9f, 0.4f);
    const vector3 busyColour(0.9f, 0.0f, 0.0f);
    const vector3 raisedStart = m_start + vector3(0.0f, 30.0f, 0.0f);
    debug->AddDebugSphere(raisedStart, 15.0f, startColour.toColor());
    const float now = GetSimClock().time;
    for (size_t i = 0; i < m_closed.size(); ++i) {
        const TNode& node = m_closed[i];
        debug->AddDebugSphere(node.position, 10.0f, nodeColour.toColor());
        if (i == 0)
            debug->AddDebugLineRGB(node.position, raisedStart, startColour);
        // Busy is judged at the time of drawing, so the marks can differ from what the search saw.
        if (node.record && node.record->busyUntil > now)
            debug->AddDebugSphere(node.position, 15.0f, busyColour.toColor());
        if (node.parent >= 0 && size_t(node.parent) < m_closed.size())
            debug->AddDebugLineRGB(node.position, m_closed[size_t(node.parent)].position, nodeColour);
    }
}

void CWebAnalizerFilter::SetResult(const CWebAnalizer* analizer, int index)
{
    m_resultIndex = index;
    // Points into the closed list's own storage, so the index must be in range and the result must
    // be read before the next Search clears that list.
    m_resultNode = &analizer->GetClosed()[size_t(index)];
}

void CWebAnalizerFilter::ClearResult()
{
    m_resultIndex = -1;
    m_resultNode = nullptr;
}
