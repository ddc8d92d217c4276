// The sample models' triangles face the way the renderer draws them: its normal culling (clockwise in the main
// view) keeps the triangles whose corners run counter-clockwise seen from the side their normals point to.
#include "msh_writer.h"

#include <gtest/gtest.h>

namespace {

// (b - a) x (c - a) . n for each triangle, n the normal of its first corner (left-handed coordinates).
std::vector<float> Windings(const meshgen::MeshFile& m)
{
    std::vector<float> out;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const auto& a = m.positions[m.indices[t]];
        const auto& b = m.positions[m.indices[t + 1]];
        const auto& c = m.positions[m.indices[t + 2]];
        const auto& n = m.normals[m.indices[t]];
        const float u[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] }, v[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
        const float x[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
        out.push_back(x[0] * n[0] + x[1] * n[1] + x[2] * n[2]);
    }
    return out;
}

} // namespace

TEST(Meshgen, TheCrateAndTheBarrelShowTheirOuterFaces)
{
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } models[] = { { "crate", meshgen::SampleCrate(25.0f) }, { "barrel", meshgen::SampleBarrel(30.0f, 90.0f, 16) } };
    for (const auto& m : models) {
        const std::vector<float> w = Windings(m.mesh);
        ASSERT_FALSE(w.empty()) << m.name;
        for (size_t t = 0; t < w.size(); ++t)
            EXPECT_LT(w[t], 0.0f) << m.name << " triangle " << t << " is drawn from inside";
    }
}
