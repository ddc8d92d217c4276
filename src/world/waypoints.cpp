/*
 * Finds routes over the level's waypoint graph and offers nearest-point, reservation and
 * debug-drawing helpers around it. BuildNextHopMatrix boils the links down to one byte per ordered
 * pair, and GetNextWaypoint turns that byte back into a link, so the matrix has to be rebuilt
 * whenever the number of waypoints or their links change. Routing ignores enabled and locked; the
 * nearest-point search and the drawing do respect them.
 */
#include "world/waypoints.h"

#include "Entity/SimClock.h"
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "world/console_vars.h"

#include <deque>

std::vector<uint8_t> NextHopMatrix;

namespace {
constexpr uint8_t kNoSlot = 0xff;

bool Usable(const Waypoint& w)
{
    return w.enabled != 0 && w.locked == 0;
}
} // namespace

// Routing reads this table: it is filled by a breadth-first search from
// every waypoint, each entry naming the link slot of the first step on a shortest way.
void BuildNextHopMatrix()
{
    const size_t n = Waypoints.size();
    // n x n bytes: a damaged scene's 65536 empty waypoints would ask for 4 GB. Without the matrix every route
    // query answers "no way".
    if (n > kMaxRoutedWaypoints) {
        LOG_ERROR("Waypoints: %zu waypoints, more than the %zu routes are built for", n, kMaxRoutedWaypoints);
        NextHopMatrix.clear();
        // clear() keeps the capacity, so the memory of an earlier matrix has to be given back
        // separately.
        NextHopMatrix.shrink_to_fit();
        return;
    }
    NextHopMatrix.assign(n * n, kNoSlot);
    std::deque<size_t> queue;
    for (size_t a = 0; a < n; ++a) {
        uint8_t* row = &NextHopMatrix[a * n];
        queue.clear();
        const std::vector<int32_t>& first = Waypoints[a].links;
        // Direct neighbours seed the queue with their own slot. The first slot wins for a
        // duplicate link, and slots from 255 on are left out because one byte could not tell them
        // from kNoSlot.
        for (size_t slot = 0; slot < first.size() && slot < kNoSlot; ++slot) {
            // The index sits in the low 16 bits. A link of -1 becomes 65535, which the range check
            // drops, as n is at most 8192 here.
            const int32_t b = first[slot] & 0xffff;
            if (size_t(b) >= n || size_t(b) == a || row[b] != kNoSlot)
                continue;
            row[b] = uint8_t(slot);
            queue.push_back(size_t(b));
        }
        while (!queue.empty()) {
            const size_t c = queue.front();
            queue.pop_front();
            for (int32_t link : Waypoints[c].links) {
                const int32_t d = link & 0xffff;
                if (size_t(d) >= n || size_t(d) == a || row[d] != kNoSlot)
                    continue;
                // A farther waypoint inherits the first step of the one it was reached from: along
                // 0-1-2, row 0 stores for 2 the slot that leads to 1.
                row[d] = row[c];
                queue.push_back(size_t(d));
            }
        }
    }
}

int GetNextWaypoint(int from, int to)
{
    const size_t n = Waypoints.size();
    // The size comparison turns down an empty matrix as well as one built for another number of
    // waypoints.
    if (from < 0 || to < 0 || size_t(from) >= n || size_t(to) >= n || NextHopMatrix.size() != n * n)
        return -1;
    const uint8_t slot = NextHopMatrix[size_t(from) * n + size_t(to)];
    const std::vector<int32_t>& links = Waypoints[size_t(from)].links;
    if (slot >= links.size())
        return -1;
    const int candidate = links[slot] & 0xffff;
    return candidate == to ? -1 : candidate;
}

namespace {
int Nearest(const float* position, float maxDistance, int group)
{
    float best = maxDistance * maxDistance;
    int found = -1;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        const Waypoint& w = Waypoints[i];
        // The requested group is cut to its low byte, so -1 searches group 255.
        if (!Usable(w) || w.group != int32_t(uint8_t(group)))
            continue;
        const float dx = w.position[0] - position[0];
        const float dy = w.position[1] - position[1];
        const float dz = w.position[2] - position[2];
        const float d = dx * dx + dy * dy + dz * dz;
        // A point at exactly maxDistance is left out, and of equally near points the lowest index
        // wins.
        if (d < best) {
            best = d;
            found = int(i);
        }
    }
    return found;
}
} // namespace

int FindNearestWaypoint(
    const float* positionA, const float* positionB, float maxDistance, int* nearestA, int* nearestB, int group)
{
    *nearestA = Nearest(positionA, maxDistance, group);
    if (*nearestA < 0)
        return -1;
    *nearestB = Nearest(positionB, maxDistance, group);
    return *nearestB < 0 ? -1 : 1;
}

void BusyWayPoint(uint32_t index, float seconds)
{
    if (index >= Waypoints.size())
        return;
    const float t = GetSimClock().time + seconds;
    // A reservation only grows: busy until 14, a request ending at 12 changes nothing.
    if (t > Waypoints[index].busyUntil)
        Waypoints[index].busyUntil = t;
}

void DrawWaypointsNearHero()
{
    vector3 hero;
    if (!GetPersonPosition(MainHeroIndex, &hero))
        return;
    DebugRenderer* debug = GetDebugRenderer();
    if (debug == nullptr)
        return;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        const Waypoint& w = Waypoints[i];
        if (!Usable(w))
            continue;
        vector3 p;
        p.x = w.position[0];
        p.y = w.position[1];
        p.z = w.position[2];
        const float dx = p.x - hero.x, dy = p.y - hero.y, dz = p.z - hero.z;
        if (dx * dx + dy * dy + dz * dz > PathDebugDistSq)
            continue;
        debug->AddDebugSphere(p, 10.0f, 0xff00ff00u);
        for (int32_t link : w.links) {
            const size_t j = size_t(link & 0xffff);
            // With j <= i skipped, a mutual link is drawn once, from its lower index.
            if (j <= i || j >= Waypoints.size() || !Usable(Waypoints[j]))
                continue;
            vector3 q;
            q.x = Waypoints[j].position[0];
            q.y = Waypoints[j].position[1];
            q.z = Waypoints[j].position[2];
            debug->AddDebugLine(p, q, 0xffffff00u);
        }
    }
}
