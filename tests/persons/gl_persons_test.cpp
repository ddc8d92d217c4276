// The sample level's persons loaded from their person files, culled, posed and drawn by the person pass
// through the deferred effect on OpenGL: each stands where it was placed, and the space between stays clear.
#include "../render/gl_deferred_draw_fixture.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "persons/scene_drawing.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

class GlPersons : public GlDeferredDrawTest {
protected:
    void SetUp() override
    {
        savedMainView = MainViewFlag;
        MainViewFlag = 1;
        ShadowPassKind = 0;
        StartDeferred({ "pshaders/deffered.psh", "persons/soldier.per", "persons/worker.per",
            "models/persons/soldier/soldier.msh", "models/persons/soldier/soldier_l1.msh",
            "models/persons/worker/worker.msh", "models/animation/base/00.anm", "textures/samples/checker.bmp",
            "textures/samples/spot_argb.dds" });
        const Vector3 eye { 0.0f, 45.0f, -300.0f };
        LookAt(eye, { 0.0f, 45.0f, 0.0f });
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        savedFrustum = ViewCullFrustum;
        ViewCullFrustum.SetFromMatrix(vp.data());
        CameraPosition[0] = eye.x, CameraPosition[1] = eye.y, CameraPosition[2] = eye.z;
    }
    void TearDown() override
    {
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        MainViewFlag = savedMainView;
        ViewCullFrustum = savedFrustum;
        ReleaseDeferred();
    }

    // The person pass of one scene into the back buffer, read back (0x00RRGGBB per pixel).
    std::vector<uint32_t> Frame()
    {
        return DrawWith([] { UpdatePersons(false); });
    }
    static bool Covered(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y * kSize + x)] != kClear; }
    // Covered columns of row y.
    static int CoveredIn(const std::vector<uint32_t>& p, int y, int x0, int x1)
    {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += Covered(p, x, y) ? 1 : 0;
        return n;
    }

    CullFrustum savedFrustum;
    int32_t savedMainView = 0;
};

} // namespace

TEST_F(GlPersons, SampleLevelPersonsStandWhereTheyArePlaced)
{
    // A soldier on the left, a worker on the right (seen from the camera at z -300).
    const int left = LoadPerson("persons/soldier.per", vector3(), 0.0f, false, false);
    const int right = LoadPerson("persons/worker.per", vector3(), 0.0f, false, false);
    ASSERT_EQ(left, 0);
    ASSERT_EQ(right, 1);
    Models[left]->position = vector3(-80, 0, 0);
    Models[right]->position = vector3(80, 0, 0);
    const std::vector<uint32_t> p = Frame();
    EXPECT_EQ(PersonMotions[0]->m_posed, 1);
    EXPECT_EQ(PersonMotions[1]->m_inView, 1);
    // Pixels: about 4.5 units each, the camera's axis at column 32; the persons near columns 14 and 50.
    const int row = 38; // about 30 units above the ground
    EXPECT_GE(CoveredIn(p, row, 8, 20), 3);
    EXPECT_GE(CoveredIn(p, row, 44, 56), 3);
    EXPECT_EQ(CoveredIn(p, row, 26, 38), 0);
    EXPECT_FALSE(Covered(p, 0, 0));
    EXPECT_FALSE(Covered(p, kSize - 1, 0));
    // Moved out of the view, the worker is culled and not drawn.
    Models[right]->position = vector3(80, 0, -400);
    const std::vector<uint32_t> q = Frame();
    EXPECT_EQ(PersonMotions[1]->m_inView, 0);
    EXPECT_EQ(CoveredIn(q, row, 40, 63), 0);
    EXPECT_GE(CoveredIn(q, row, 8, 20), 3);
    // "drawpersons" 0 switches the pass off.
    DrawPersons = 0;
    const std::vector<uint32_t> none = Frame();
    DrawPersons = 1;
    EXPECT_EQ(CoveredIn(none, row, 0, kSize - 1), 0);
}

// The sample persons have no normal map: they draw with their own vertex normals, without bump mapping, and
// without asking for a normal-map texture that does not exist. In the scene's normal target, the sides of a
// person lit from the camera face that light: level, and toward the camera.
TEST_F(GlPersons, PersonsWithoutANormalMapFaceTheLightWithTheirOwnNormals)
{
    LogMgr log;
    const int32_t savedBump = BumpEnabled;
    BumpEnabled = 1;
    const int index = LoadPerson("persons/soldier.per", vector3(), 0.0f, false, false);
    ASSERT_EQ(index, 0);
    Models[index]->bumpFlag = 1; // as the entity of every person sets it
    ASSERT_LT(300.0f, PersonBumpDist) << "near enough for bump mapping";
    Ref<Texture> normals;
    Ref<Surface> normalTarget, back;
    ASSERT_EQ(
        device->CreateTexture(kSize, kSize, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, normals.put(), nullptr),
        GFX_OK);
    normals->GetSurfaceLevel(0, normalTarget.put());
    device->SetRenderTarget(1, normalTarget.get());
    const std::vector<uint32_t> albedo = Frame();
    device->SetRenderTarget(1, nullptr);
    const std::vector<uint32_t> n = ReadBack(normalTarget.get());
    BumpEnabled = savedBump;

    // The light at the camera (z -300) shines along +z onto the person's front.
    int lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!Covered(albedo, x, y))
                continue;
            const uint32_t c = n[size_t(y * kSize + x)];
            const float nx = float((c >> 16) & 255) / 127.5f - 1.0f, ny = float((c >> 8) & 255) / 127.5f - 1.0f,
                        nz = float(c & 255) / 127.5f - 1.0f;
            SCOPED_TRACE(testing::Message() << "pixel " << x << " " << y);
            EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0f, 0.05f);
            EXPECT_NEAR(ny, 0.0f, 0.05f) << "the column's sides are upright";
            EXPECT_LT(nz, -0.5f) << "facing the light";
            ++lit;
        }
    EXPECT_GT(lit, 40);
    const std::string html = testing_support::ReadFile(log.FileName());
    EXPECT_EQ(html.find("SetMdlTexture"), std::string::npos) << html;
}
