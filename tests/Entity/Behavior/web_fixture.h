// A small way-point table and a fake line test for the web search, the point filters and the path tests:
// walls are segments in the x-z plane, and every line test is recorded.
#pragma once

#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/SimClock.h"
#include "world/waypoints.h"

#include <gtest/gtest.h>
#include <vector>

namespace web_test {

struct Wall {
    float x0, z0, x1, z1;
};
struct LineCall {
    vector3 from, to;
    uint32_t groups;
};

inline std::vector<Wall> Walls;
inline std::vector<LineCall> LineCalls;

// Whether segments p0-p1 and q0-q1 of the x-z plane cross (touching counts).
inline bool Crosses(float px0, float pz0, float px1, float pz1, const Wall& w)
{
    auto side = [](float ax, float az, float bx, float bz, float cx, float cz) {
        const float c = (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
        return c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
    };
    const int d1 = side(w.x0, w.z0, w.x1, w.z1, px0, pz0);
    const int d2 = side(w.x0, w.z0, w.x1, w.z1, px1, pz1);
    const int d3 = side(px0, pz0, px1, pz1, w.x0, w.z0);
    const int d4 = side(px0, pz0, px1, pz1, w.x1, w.z1);
    return d1 * d2 <= 0 && d3 * d4 <= 0 && !(d1 == 0 && d2 == 0);
}

inline bool FakeLineTest(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t groups)
{
    LineCalls.push_back({ vector3(from), vector3(to), groups });
    for (const Wall& w : Walls) {
        if (Crosses(from.x, from.z, to.x, to.z, w))
            return true;
    }
    return false;
}

// A way point of group 0, enabled, at (x, y, z) with its links.
inline Waypoint MakeWaypoint(float x, float z, std::vector<int32_t> links, float y = 0.0f)
{
    Waypoint w;
    w.position[0] = x;
    w.position[1] = y;
    w.position[2] = z;
    w.enabled = 1;
    w.links = std::move(links);
    return w;
}

class WebFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Waypoints.clear();
        Walls.clear();
        LineCalls.clear();
        DestroySimClock();
        m_previous = SetWebLineTest(&FakeLineTest);
    }
    void TearDown() override
    {
        SetWebLineTest(m_previous);
        Waypoints.clear();
        Walls.clear();
        LineCalls.clear();
        DestroySimClock();
    }

    WebLineTest m_previous = nullptr;
};

} // namespace web_test
