// Patrol paths: the level's navigation points grouped by their path name. One global set, rebuilt with the
// entity manager; it holds no copies, the AI-object manager owns the points. Game-tick thread.
#pragma once

#include "Entity/Misc/AIObjectManager.h"

#include <string>
#include <vector>

class PatrolPath {
public:
    explicit PatrolPath(std::string name)
        : m_name(std::move(name))
    { }

    // The point nearest to the position (3D); the first of equally near points; null without points.
    [[nodiscard]] AIObjNavigation* Nearest(float x, float y, float z) const;
    // The point's next (forward) or previous link; null for a null point, no link or a link to another kind.
    [[nodiscard]] static AIObjNavigation* Neighbour(const AIObjNavigation* point, bool forward);
    // Lines between consecutive points.
    void DebugDraw() const;

    const std::string& GetName() const { return m_name; }
    std::vector<AIObjNavigation*>& Points() { return m_points; }
    const std::vector<AIObjNavigation*>& Points() const { return m_points; }

private:
    std::string m_name;
    std::vector<AIObjNavigation*> m_points;
};

class PatrolPaths {
public:
    // Builds from the AI objects of the game manager (none without one).
    PatrolPaths();
    ~PatrolPaths();
    PatrolPaths(const PatrolPaths&) = delete;
    PatrolPaths& operator=(const PatrolPaths&) = delete;

    // The navigation points of the manager, in its order, each appended to the path of its name.
    void Build(const AIObjectManager* objects);
    // The path of exactly that name; null when none.
    [[nodiscard]] PatrolPath* Find(const std::string& name) const;
    void DebugDraw() const;
    const std::vector<PatrolPath*>& GetPaths() const { return m_paths; }

private:
    std::vector<PatrolPath*> m_paths;
};

// The global set; null when there is none.
[[nodiscard]] PatrolPaths* GetPatrolPaths();
