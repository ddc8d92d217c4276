/*
 * Plans a path over the way-point web and shortens it by line-of-sight tests. PlanTo searches from
 * the start and picks a way point for the goal, while SetFromSearch takes the way from a search
 * already made; both fill the same point list, which runs from the final point at the front to the
 * next point at the back. Walking only removes from the back. Owner, start and goal must be set
 * before PlanTo.
 */
#include "Entity/Behavior/PathTraking.h"

#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/CEntity.h"
#include "persons/persons.h"

#include <cmath>

namespace {
float Distance(const vector3& a, const vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Clear when nothing lies between the two points lifted by 50.
bool IsClear(const vector3& from, const vector3& to)
{
    const vector3 lift(0.0f, 50.0f, 0.0f);
    return !IsWebLineBlocked(from + lift, to + lift, kPathLineGroups);
}

bool OwnerPosition(const CEntity* owner, vector3* out)
{
    return owner && GetPersonPosition(owner->GetPersonSlot(), out);
}
} // namespace

void CPathTraking::Copy(const CPathTraking& other)
{
    m_owner = other.m_owner;
    m_start = other.m_start;
    m_goal = other.m_goal;
    m_replanDistance = other.m_replanDistance;
    m_endGap = other.m_endGap;
    m_points = other.m_points;
}

void CPathTraking::SetStartFromOwner()
{
    vector3 position;
    if (OwnerPosition(m_owner, &position))
        m_start = position;
}

void CPathTraking::PlanTo()
{
    CWebAnalizer analizer;
    CWebAnalizerFilter_SafeMovePoint filter;
    filter.SetOwner(m_owner);
    filter.SetPoint(m_goal);
    analizer.SetOwnerGroup(m_owner);
    analizer.SetFilter(&filter);
    analizer.Search(m_start, kPathPlanRange);
    if (filter.GetResultIndex() < 0)
        return;
    analizer.GetPath(filter.GetResultIndex(), m_points);
    Smooth(true);
    // Measured after smoothing: if the goal itself became the final point the gap is 0, otherwise
    // it is the distance from the last way point to the goal.
    if (!m_points.empty())
        m_endGap = Distance(m_goal, m_points.front());
}

void CPathTraking::SetFromSearch(const CWebAnalizer* analizer, int node, bool smooth)
{
    if (!analizer)
        return;
    m_start = analizer->GetStart();
    analizer->GetPath(node, m_points);
    // The goal is not passed to the smoothing, because here it is taken from the path afterwards.
    if (smooth)
        Smooth(false);
    if (!m_points.empty())
        m_goal = m_points.front();
    m_endGap = 0.0f;
}

void CPathTraking::Smooth(bool withGoal)
{
    // If the second point already sees the goal, the first is a detour and the goal replaces it.
    // If only the first sees it, the goal goes in front of it as one more point.
    if (withGoal && m_points.size() >= 2) {
        const bool frontSeesGoal = IsClear(m_points[0], m_goal);
        const bool secondSeesGoal = IsClear(m_points[1], m_goal);
        if (secondSeesGoal)
            m_points[0] = m_goal;
        else if (frontSeesGoal)
            m_points.insert(m_points.begin(), m_goal);
    }
    // DropSkippablePoint leaves out the last entry, so the start is added for a while to let the
    // true last point be tested as a neighbour.
    m_points.push_back(m_start);
    while (DropSkippablePoint()) { }
    m_points.pop_back();
    // Drops next points while the one beyond them is in sight from the start; one point is always
    // kept.
    while (m_points.size() > 1 && IsClear(m_points[m_points.size() - 2], m_start))
        m_points.pop_back();
}

bool CPathTraking::DropSkippablePoint()
{
    for (size_t i = 2; i + 1 < m_points.size(); ++i) {
        const vector3& p = m_points[i - 2];
        const vector3& q = m_points[i];
        if (std::fabs(p.y - q.y) <= 20.0f && IsClear(p, q)) {
            m_points.erase(m_points.begin() + std::ptrdiff_t(i - 1));
            return true;
        }
    }
    return false;
}

bool CPathTraking::GetNextPoint(vector3* out) const
{
    if (m_points.empty())
        return false;
    if (out)
        *out = m_points.back();
    return true;
}

int CPathTraking::PopPoint()
{
    const int count = int(m_points.size());
    if (count > 0)
        m_points.pop_back();
    return count;
}

float CPathTraking::Length() const
{
    if (m_points.empty())
        return 0.0f;
    float length = 0.0f;
    vector3 position;
    if (OwnerPosition(m_owner, &position))
        length = Distance(position, m_points.back());
    for (size_t i = m_points.size() - 1; i > 0; --i)
        length += Distance(m_points[i], m_points[i - 1]);
    return length;
}
