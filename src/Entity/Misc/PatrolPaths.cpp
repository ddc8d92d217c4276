/*
 * Sorts the navigation points of the level into named paths and answers which point is nearest or
 * comes next. RebuildPatrolPaths creates the global set from the AI objects present at that
 * moment. The paths keep plain pointers to the points, so the set must be rebuilt or destroyed
 * when those objects go.
 */
#include "Entity/Misc/PatrolPaths.h"

#include "Entity/Misc/ai_services.h"
#include "core/GameMgr.h"
#include "render/debug_draw.h"

namespace {

PatrolPaths* g_patrolPaths = nullptr;

} // namespace

AIObjNavigation* PatrolPath::Nearest(float x, float y, float z) const
{
    AIObjNavigation* best = nullptr;
    float bestDistance = 0.0f;
    for (AIObjNavigation* point : m_points) {
        const vector3& at = point->GetPosition();
        const float d = (at.x - x) * (at.x - x) + (at.y - y) * (at.y - y) + (at.z - z) * (at.z - z);
        // Squared distances order like real ones, so no root is needed. With squares 9, 4, 4 the
        // second point wins, as an equal later one does not replace it.
        if (!best || d < bestDistance) {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}

AIObjNavigation* PatrolPath::Neighbour(const AIObjNavigation* point, bool forward)
{
    if (!point)
        return nullptr;
    AIObjNavigation* link = forward ? point->GetNext() : point->GetPrev();
    return link && link->GetType() == AIObjectType::Navigation ? link : nullptr;
}

void PatrolPath::DebugDraw() const
{
    const vector3 lift(0.0f, 20.0f, 0.0f);
    // Written as i + 1 < size because size() - 1 would wrap round for an empty path. The last
    // point is not joined to the first.
    for (size_t i = 0; i + 1 < m_points.size(); ++i)
        drawVector2Point(m_points[i]->GetPosition() + lift, m_points[i + 1]->GetPosition() + lift, 0xFFFF00FFu);
}

PatrolPaths::PatrolPaths()
{
    Build(game.m_pAIObjects);
}

PatrolPaths::~PatrolPaths()
{
    for (PatrolPath* path : m_paths)
        delete path;
}

// Adds to the paths already there; a second call on the same set would enter the points twice.
void PatrolPaths::Build(const AIObjectManager* objects)
{
    std::vector<SpecAIObject*> points;
    if (!objects || !objects->GetAll(AIObjectType::Navigation, points))
        return;
    for (SpecAIObject* object : points) {
        // The cast relies on GetAll having been asked for navigation objects alone.
        auto* point = static_cast<AIObjNavigation*>(object);
        const std::string name = point->GetPathName();
        PatrolPath* path = Find(name);
        if (!path) {
            path = new PatrolPath(name);
            m_paths.push_back(path);
        }
        path->Points().push_back(point);
    }
}

PatrolPath* PatrolPaths::Find(const std::string& name) const
{
    for (PatrolPath* path : m_paths)
        if (path->GetName() == name)
            return path;
    return nullptr;
}

void PatrolPaths::DebugDraw() const
{
    for (const PatrolPath* path : m_paths)
        path->DebugDraw();
}

PatrolPaths* GetPatrolPaths()
{
    return g_patrolPaths;
}

void RebuildPatrolPaths()
{
    // Pointers obtained earlier from GetPatrolPaths or Find dangle after this and must be fetched
    // again.
    delete g_patrolPaths;
    g_patrolPaths = new PatrolPaths();
}

void DestroyPatrolPaths()
{
    delete g_patrolPaths;
    g_patrolPaths = nullptr;
}

void DebugDrawPatrolPaths()
{
    if (g_patrolPaths)
        g_patrolPaths->DebugDraw();
}
