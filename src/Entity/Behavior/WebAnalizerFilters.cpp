/*
 * Picks one node of a finished search, each filter by its own rule, in a single pass over the
 * closed list. Attack, hide and safe-move filters keep the lowest score so far in m_bestScore; the
 * search and wander filters gather candidates and draw one at random, leaving that score alone.
 * Every Finish clears the old result first, so a search without a fitting node ends with index -1.
 */
#include "Entity/Behavior/WebAnalizerFilters.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "core/game_rand.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace {
float Distance(const vector3& a, const vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The owner's parameter x scale, or the fallback without owner or role-play ability.
float Param(const CEntity* owner, const char* name, float scale, float fallback)
{
    const CRpgAb* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return fallback;
    // Scale applies to the parameter only, so fallbacks are given in final units: a parameter of 5
    // with scale 100 yields 500, like a fallback of 500.
    return rpg->GetParamFloat(FindRpgParam(name)) * scale;
}

bool InWindow(float value, float min, float max)
{
    // Both ends belong to the window; a minimum above the maximum lets nothing through.
    return value >= min && value <= max;
}

// Candidates within the distance limit and the path-cost window, one chosen by the game's generator; no
// number is drawn without a candidate.
int ChooseRandomNode(const CWebAnalizer& analizer, const vector3& point, float pathMin, float pathMax, float limit)
{
    std::vector<int> candidates;
    const std::vector<CWebAnalizer::TNode>& closed = analizer.GetClosed();
    for (size_t i = 0; i < closed.size(); ++i) {
        // Two separate limits: the straight distance to the reference point and the length of the
        // walk along the web.
        if (Distance(closed[i].position, point) <= limit && InWindow(closed[i].pathCost, pathMin, pathMax))
            candidates.push_back(int(i));
    }
    if (candidates.empty())
        return -1;
    // The remainder keeps the draw inside the list: a draw of 12 among 5 candidates takes entry 2.
    // The empty list has to be ruled out first, as it would divide by zero.
    return candidates[size_t(GameRand()) % candidates.size()];
}

// The owner's wander parameters (in metres) with the filter's own fallbacks choose the random node.
int ChooseWanderNode(const CWebAnalizer& analizer, const CEntity* owner, const vector3& point, float fallbackMin,
    float fallbackMax, float fallbackLimit)
{
    return ChooseRandomNode(analizer, point, Param(owner, "WPF_PathDistanceMin", 100.0f, fallbackMin),
        Param(owner, "WPF_PathDistanceMax", 100.0f, fallbackMax),
        Param(owner, "WPF_WanderDistance", 100.0f, fallbackLimit));
}

} // namespace

void CWebAnalizerFilter_AttackPoint::Finish(CWebAnalizer* analizer)
{
    const float pathMin = Param(m_owner, "APF_PathDistanceMin", 100.0f, 300.0f);
    const float pathMax = Param(m_owner, "APF_PathDistanceMax", 100.0f, 3000.0f);
    const float optimal = Param(m_owner, "APF_OptimalDistance", 100.0f, 500.0f);
    const float factor = Param(m_owner, "APF_OptimalFactor", 1.0f, 1.0f);
    ClearResult();
    // The largest float lets the first node in the window compete whatever its score.
    m_bestScore = FLT_MAX;
    const vector3 eye = m_point + vector3(0.0f, 160.0f, 0.0f);
    const std::vector<CWebAnalizer::TNode>& closed = analizer->GetClosed();
    for (size_t i = 0; i < closed.size(); ++i) {
        const CWebAnalizer::TNode& node = closed[i];
        if (!InWindow(node.pathCost, pathMin, pathMax))
            continue;
        // With factor 1 and an optimal distance of 500, a node 800 from the target with a path
        // cost of 600 scores 300 + 600 = 900. A larger factor makes the right distance weigh more
        // against a short walk.
        const float score = std::fabs(Distance(node.position, m_point) - optimal) * factor + node.pathCost;
        // Worse nodes leave before the line test is spent on them. An equal score goes on, so
        // among equal nodes with a clear line the last in the closed list wins.
        if (score > m_bestScore)
            continue;
        if (!IsWebLineBlocked(eye, node.position + vector3(0.0f, 140.0f, 0.0f), kAttackLineGroups)) {
            SetResult(analizer, int(i));
            m_bestScore = score;
        }
    }
}

void CWebAnalizerFilter_HidePoint::Finish(CWebAnalizer* analizer)
{
    const float pathMin = Param(m_owner, "HPF_PathDistanceMin", 100.0f, 500.0f);
    const float pathMax = Param(m_owner, "HPF_PathDistanceMax", 100.0f, 1000.0f);
    ClearResult();
    m_bestScore = FLT_MAX;
    const vector3 eye = m_point + vector3(0.0f, 120.0f, 0.0f);
    const std::vector<CWebAnalizer::TNode>& closed = analizer->GetClosed();
    for (size_t i = 0; i < closed.size(); ++i) {
        const CWebAnalizer::TNode& node = closed[i];
        if (!InWindow(node.pathCost, pathMin, pathMax) || node.pathCost > m_bestScore)
            continue;
        // The opposite of the attack test: a blocked line is what makes the node usable. The best
        // cost is lowered only here, so a cheap node in plain view does not shut out a dearer
        // hidden one.
        if (IsWebLineBlocked(eye, node.position + vector3(0.0f, 120.0f, 0.0f), kHideLineGroups)) {
            SetResult(analizer, int(i));
            m_bestScore = node.pathCost;
        }
    }
}

void CWebAnalizerFilter_SafeMovePoint::Finish(CWebAnalizer* analizer)
{
    ClearResult();
    m_bestScore = FLT_MAX;
    const std::vector<CWebAnalizer::TNode>& closed = analizer->GetClosed();
    for (size_t i = 0; i < closed.size(); ++i) {
        const float d = Distance(closed[i].position, m_point);
        // No path-cost window or line test applies, so even the start node can win; on equal
        // distances the later node replaces the earlier.
        if (d <= m_bestScore) {
            SetResult(analizer, int(i));
            m_bestScore = d;
        }
    }
}

void CWebAnalizerFilter_SearchPoint::Finish(CWebAnalizer* analizer)
{
    // The search takes the wander parameters; only its fallbacks are its own.
    ClearResult();
    // Without an owner or its role-play ability, this takes nodes with a path cost of 500 to 1000
    // that lie within 1000 of the point.
    const int chosen = ChooseWanderNode(*analizer, m_owner, m_point, 500.0f, 1000.0f, 1000.0f);
    if (chosen >= 0)
        SetResult(analizer, chosen);
}

void CWebAnalizerFilter_WanderPoint::Finish(CWebAnalizer* analizer)
{
    ClearResult();
    // The fallback window here runs from 400 to 2000, within 2000 of the point; an owner with
    // parameters gets the same limits as in the search filter.
    const int chosen = ChooseWanderNode(*analizer, m_owner, m_point, 400.0f, 2000.0f, 2000.0f);
    if (chosen >= 0)
        SetResult(analizer, chosen);
}
