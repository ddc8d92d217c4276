// The radiosity bake of the sample map on the OpenGL device (Mesa llvmpipe offscreen where there is no
// display): the whole one-pass bake, reported as its total time and the time per lumel of the map; then the
// bake's views alone (from just in front of the middle of every polygon the bake renders and of points
// towards its corners, looking along its normal) through RenderTexelView and ReadBackViewColour, against the
// same views drawn the straightforward way with plain OpenGL 3.3 in the same run (the map's triangles,
// lightmaps, static models, sky, fog and weight mask; one buffer upload per pass and one draw per run of
// polygons on one lightmap page). The plain side checks that every view reads back the same mean colour as
// the device's, within 2 of 255 per channel, and that all but 2% of the views show the same picture, all but
// 2% of its pixels within 8 of 255 (back-to-back polygons in one plane, as the sample's wall above its
// doorway, fight for the depth differently on the two sides); it stops the run when they do not. The
// sample's textures are not copied, so both sides draw the materials white and the static model in its
// vertex colours alone.
#include "../plain_gl.h"
#include "ase_writer.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "devtools/map_compiler.h"
#include "devtools/radiosity.h"
#include "devtools/tool_settings.h"
#include "msh_writer.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/mesh.h"
#include "world/level_map.h"

// Has to be defined before the GL headers, because glext.h declares prototypes for calls such as
// glGenFramebuffers only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Side length in pixels of the device's back buffer and of the plain framebuffer alike, so the two
// pictures can be compared pixel for pixel without scaling.
constexpr int kN = devtools::kRadiosityViewSize;
// Tested before each polygon and not before each view, so the list can run slightly over: with 999
// views collected, a four-cornered polygon still adds its five and makes 1004.
constexpr size_t kMaxViews = 1000;
constexpr int kTolerance = 2;
// Pixels may differ by more than kPixelTolerance only along edges and lightmap texel borders.
constexpr int kPixelTolerance = 8;
// One pixel in fifty, by integer division: for a 64 x 64 view 4096 / 50 gives 81, so 81 differing
// pixels still pass and 82 count as another picture.
constexpr size_t kPixelsOff = kN * kN / 50;

// One camera placement. The two indices refer to LevelMaps[0] and say which polygon the view
// belongs to, which both sides need because that polygon is left out of its own view.
struct View {
    uint32_t object = 0, polygon = 0;
    gfx::Vector3 position, normal;
};

// The sample compiled once into a folder of its own, which becomes the working folder (the game's loader
// reads only below it), with the device the views are drawn on.
struct Setup {
    // Stays false on every early return of the set-up, with the reason in error; the benchmarks
    // test it before they use the other fields.
    bool ok = false;
    std::string error;
    std::string dir, map, log;
    // Written back over the map file before a bake, so that each bake starts from the compiler's
    // lighting and not from the result of an earlier one.
    std::vector<char> compiled; // the map as the compiler wrote it, before any bake
    uint32_t lumels = 0;
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
    std::vector<View> views;
    // Filled by the device benchmark. While it is empty the plain benchmark skips itself, as there
    // would be nothing to compare with.
    std::vector<uint32_t> deviceColours; // per view, 0x00RRGGBB
    // Tightly packed, kN * 4 bytes to a row. An empty entry means the picture could not be
    // fetched, and the plain side counts such a view as different.
    std::vector<std::vector<uint8_t>> devicePixels; // per view, blue, green, red, x; rows top first
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter map leaves no tail of the longer file it replaces.
bool WriteAll(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

// The state the tool's start-up leaves: fixed-function views, a 64 x 64 device, 32-bit lightmaps.
Setup& TheSetup()
{
    // A function-local static: the first caller does the work and the others share the result. A
    // failed set-up is therefore not tried again, and each benchmark reports the same error.
    static Setup s = [] {
        Setup r;
        // The last argument 0 keeps a driver the user has already chosen. This has to happen
        // before the adapter is created, since SDL reads the variable when its video part starts.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        r.dir = (std::filesystem::temp_directory_path() / "radiosity_bench").string();
        // Starts from an empty folder, so a compiled map or log from an earlier run cannot be
        // picked up in place of this one's.
        std::filesystem::remove_all(r.dir);
        std::filesystem::create_directories(r.dir + "/maps");
        std::filesystem::create_directories(r.dir + "/models");
        std::filesystem::create_directories(r.dir + "/user");
        // Moves the per-user data folder under the bench folder, overriding any value already set,
        // so the run does not depend on the user's own files.
        setenv("XDG_DATA_HOME", (r.dir + "/user").c_str(), 1);
        std::filesystem::current_path(r.dir);
        os::CopyFileTo(std::string(ENGINE_DATA_DIR) + "/maps/ase/sample.ase", r.dir + "/maps/sample.ase", true);
        const std::vector<uint8_t> barrel = meshgen::Write(meshgen::SampleBarrel(30.0f, 90.0f, 12));
        WriteAll(r.dir + "/models/static_barrel.msh", std::vector<char>(barrel.begin(), barrel.end()));
        // Comes after the working folder has been changed and the sample and barrel have been
        // written, so that the new file system and the path index start from the finished folder.
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();

        r.adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::OpenGL));
        gfx::PresentParameters pp;
        pp.backBufferWidth = kN;
        pp.backBufferHeight = kN;
        pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
        if (!r.adapter
            || r.adapter->CreateDevice(
                   0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_SOFTWARE_VERTEXPROCESSING, &pp, r.device.put())
                != gfx::GFX_OK) {
            r.error = "no OpenGL device";
            return r;
        }
        // The engine global is set from get(), while r.device keeps its own reference. That
        // reference lives in the static Setup, so the device outlasts all three benchmarks.
        D3DDevice = r.device.get();
        // Starts from default values and then turns on the two 32-bit formats. CollectPlainScene
        // relies on this: it refuses lightmaps in other formats.
        FormatSupport = TextureFormatSupport();
        FormatSupport.a8r8g8b8 = 1;
        FormatSupport.x8r8g8b8 = 1;
        RendererMode = 0;
        CurrentMapSlot = 0;
        // Compiled without views, so that the map keeps the compiler's lighting until a bake is run on it.
        devtools::MapBuildSettings settings;
        settings.EnableBuildWarnings = 0;
        const devtools::MapBuildOutcome out = devtools::MapCompiler(r.dir + "/maps/sample.ase", settings, nullptr);
        if (!out.ok) {
            r.error = "the sample does not compile";
            return r;
        }
        r.map = out.mapPath;
        r.log = out.logPath;
        r.lumels = out.lumels;
        // Has to be read here, between the compile and the first bake, because the bake works on
        // this same file.
        r.compiled = ReadAll(r.map);
        if (!devtools::CreateRadiosityResources(r.device.get())) {
            r.error = "no radiosity views on the device";
            return r;
        }
        devtools::RadiosityPassCount = 1;
        r.ok = true;
        return r;
    }();
    return s;
}

// One pass over the compiled sample, the map file put back first.
void BM_RadiosityBakeSample(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        // Restoring the file and the pass number is kept out of the measured time. The pass number
        // is set again for every iteration, so each bake starts at pass 1.
        state.PauseTiming();
        WriteAll(s.map, s.compiled);
        devtools::RadiosityPass = 1;
        state.ResumeTiming();
        devtools::RadiosityBaker(s.log);
    }
    state.counters["lumels"] = s.lumels;
    // kIsRate divides the lumel count by the elapsed time and kInvert turns the quotient over,
    // giving seconds per lumel. For example, 10000 lumels in 20 s is 500 per second, shown as
    // 0.002 s.
    state.counters["time/lumel"] = benchmark::Counter(
        double(s.lumels) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The views of the polygons the bake renders (the map left loaded by the bake), from the middle of each.
void CollectViews(Setup& s)
{
    // The benchmark library may call the device benchmark several times with growing iteration
    // counts, so the list is rebuilt instead of appended to.
    s.views.clear();
    const LevelMap& map = LevelMaps[0];
    for (uint32_t o = 0; o < map.objects.size() && s.views.size() < kMaxViews; ++o) {
        const MapObject& obj = map.objects[o];
        for (uint32_t j = 0; j < obj.polygonCount && s.views.size() < kMaxViews; ++j) {
            const MapPolygon& p = obj.polygons[j];
            // Either bit alone is enough to leave the polygon out.
            if (p.flags & (0x200 | 0x2000))
                continue;
            View v { o, j, { 0, 0, 0 }, { p.normal[0], p.normal[1], p.normal[2] } };
            // Adds up the corners, each weighted by one over their number, which gives their mean;
            // the position has to start at zero for this.
            for (uint32_t c = 0; c < p.CornerCount(); ++c) {
                const float* q = obj.vertices[p.firstVertex + c].position;
                v.position = v.position + gfx::Vector3(q[0], q[1], q[2]) * (1.0f / float(p.CornerCount()));
            }
            // Half a unit in front of the polygon: polygons in its plane, seen edge-on through the eye, would
            // fall apart differently on the two sides.
            v.position = v.position + v.normal * 0.5f;
            // Already includes the half unit along the normal, which is why the corners below are
            // lifted by the same amount before the difference is taken.
            const gfx::Vector3 middle = v.position;
            s.views.push_back(v);
            // And from part of the way towards each corner.
            for (uint32_t c = 0; c < p.CornerCount(); ++c) {
                const float* q = obj.vertices[p.firstVertex + c].position;
                // Goes 0.7 of the way from the middle to the lifted corner, so the eye stays half
                // a unit off the plane and short of the polygon's edges. With the middle at x = 10
                // and a corner at x = 20 the eye is at x = 17.
                v.position = middle + (gfx::Vector3(q[0], q[1], q[2]) + v.normal * 0.5f - middle) * 0.7f;
                s.views.push_back(v);
            }
        }
    }
}

// Tells the bake's code, through its globals, which polygon the next view belongs to. It has to be
// called before each RenderTexelView, or the view would be drawn with the previous polygon as the
// lit one.
void SetLitPolygon(const View& v)
{
    const MapObject& obj = LevelMaps[0].objects[v.object];
    const MapPolygon& p = obj.polygons[v.polygon];
    devtools::RadiosityLitObject = int32_t(v.object);
    devtools::RadiosityLitPolygon = int32_t(v.polygon);
    devtools::RadiosityStaticPass = 0;
    // The loop below writes just this many corners. When a triangle follows a quad the fourth
    // entry keeps the quad's corner, so the array is meaningful only together with this count.
    devtools::RadiosityLitCornerCount = p.CornerCount();
    for (uint32_t c = 0; c < p.CornerCount(); ++c) {
        const float* q = obj.vertices[p.firstVertex + c].position;
        devtools::RadiosityLitCorners[c] = { q[0], q[1], q[2] };
    }
}

// Times the device's path and leaves its results in Setup for the plain benchmark. It needs the
// map that the bake leaves in LevelMaps[0]. Each view is read back before the next is drawn, so
// the time covers drawing and reading together; fetching whole pictures follows after the timed
// loop.
void BM_RadiosityViewsDevice(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok || !LevelMaps[0].loaded) {
        state.SkipWithError(s.ok ? "the bake left no map loaded" : s.error.c_str());
        return;
    }
    CollectViews(s);
    devtools::RadiosityPass = 1;
    s.deviceColours.assign(s.views.size(), 0);
    for (auto _ : state)
        for (size_t i = 0; i < s.views.size(); ++i) {
            SetLitPolygon(s.views[i]);
            devtools::RenderTexelView(s.views[i].position, s.views[i].normal);
            s.deviceColours[i] = devtools::ReadBackViewColour(nullptr);
        }
    // Counts views as items, so the report gives views per second in the same unit as the plain
    // side.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.views.size()));
    state.counters["views"] = double(s.views.size());
    // The pictures themselves, for the plain side to compare.
    s.devicePixels.assign(s.views.size(), {});
    gfx::Ref<gfx::Surface> copy;
    // A system-memory surface of the view's size that the CPU can lock. If it cannot be made, the
    // loop below ends at once and all pictures stay empty, which the plain side treats as a
    // mismatch.
    s.device->CreateOffscreenPlainSurface(kN, kN, gfx::FMT_X8R8G8B8, gfx::POOL_SYSTEMMEM, copy.put(), nullptr);
    for (size_t i = 0; i < s.views.size() && copy; ++i) {
        // Each view is drawn a second time, because the timed loop kept only its mean colour.
        SetLitPolygon(s.views[i]);
        devtools::RenderTexelView(s.views[i].position, s.views[i].normal);
        gfx::Ref<gfx::Surface> target;
        gfx::LockedRect lr;
        if (s.device->GetRenderTarget(0, target.put()) != gfx::GFX_OK
            || s.device->GetRenderTargetData(target.get(), copy.get()) != gfx::GFX_OK
            || copy->LockRect(&lr, nullptr, gfx::LOCK_READONLY) != gfx::GFX_OK)
            continue;
        s.devicePixels[i].resize(size_t(kN) * kN * 4);
        // Copied row by row because the surface's pitch may be larger than kN * 4, while the
        // stored picture has no padding.
        for (int y = 0; y < kN; ++y)
            std::memcpy(&s.devicePixels[i][size_t(y) * kN * 4],
                static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch, size_t(kN) * 4);
        copy->UnlockRect();
    }
}

// ---- The same views with plain OpenGL ----

struct PlainVertex {
    float x, y, z;
    uint32_t colour; // bytes blue, green, red, alpha
    float lu, lv;
};

// Clip space is 2 units wide over kN pixels, so u_pixel = 1 / kN is half a pixel, scaled by w to
// survive the perspective divide. Turning y over puts the top of the view in framebuffer row 0, so
// glReadPixels returns the rows in the device's order. For depth, z = 0 becomes -w and z = w stays
// w.
const char* kSceneVs = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_lightmap;
uniform mat4 u_wvp;
uniform mat4 u_wv;
uniform vec2 u_pixel;
out vec4 v_colour;
out vec2 v_lightmap;
out float v_depth;
void main()
{
    vec4 p = vec4(a_position, 1.0);
    vec4 c = u_wvp * p;
    // Pixel centres on whole coordinates, rows top first, depth 0..1 to OpenGL's -1..1.
    gl_Position = vec4(c.x + c.w * u_pixel.x, -c.y + c.w * u_pixel.y, 2.0 * c.z - c.w, c.w);
    v_depth = abs((u_wv * p).z);
    v_colour = a_colour.bgra;
    v_lightmap = a_lightmap;
}
)";

// The lightmap is doubled and clamped, so a white polygon reaches full brightness at a lightmap
// value of 0.5. Fog fades linearly to black by view-space depth, not by distance from the eye:
// with a range of 20 to 1020, depth 520 keeps half the colour. The max avoids a division by zero
// when both ends of the range are equal.
const char* kSceneFs = R"(#version 330 core
in vec4 v_colour;
in vec2 v_lightmap;
in float v_depth;
uniform sampler2D u_lightmapTexture;
uniform int u_lightmapped;
uniform int u_fog;
uniform vec2 u_fogRange;
out vec4 o_colour;
void main()
{
    vec3 c = v_colour.rgb;
    if (u_lightmapped == 1)
        c = clamp(2.0 * c * texture(u_lightmapTexture, v_lightmap).rgb, 0.0, 1.0);
    if (u_fog == 1)
        c *= clamp((u_fogRange.y - v_depth) / max(u_fogRange.y - u_fogRange.x, 1e-6), 0.0, 1.0);
    o_colour = vec4(c, 1.0);
}
)";

// Takes no attributes: vertices 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), a single triangle
// that covers the whole view without a diagonal seam.
const char* kMaskVs = R"(#version 330 core
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Reads one texel per pixel without filtering: pixel centre 0.5 truncates to texel 0. Since the
// scene is drawn with its top row at framebuffer row 0, mask row r lands on view row r.
const char* kMaskFs = R"(#version 330 core
uniform sampler2D u_mask;
out vec4 o_colour;
void main()
{
    o_colour = vec4(texelFetch(u_mask, ivec2(gl_FragCoord.xy), 0).rgb, 1.0);
}
)";

// Compiles both stages, printing GL's log to stderr for one that fails, and links them. The caller
// deletes the program.
GLuint Program(const char* vs, const char* fs)
{
    auto stage = [](GLenum kind, const char* text) {
        const GLuint sh = glCreateShader(kind);
        glShaderSource(sh, 1, &text, nullptr);
        glCompileShader(sh);
        GLint ok = 0;
        glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024];
            glGetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "radiosity_bench: %s\n", log);
        }
        return sh;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p, stage(GL_VERTEX_SHADER, vs));
    glAttachShader(p, stage(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(p);
    return p;
}

// Everything the plain side draws, taken from the loaded map and the device before the plain context is made.
struct PlainScene {
    struct Polygon {
        // The first two identify the polygon in the same way as View does, which is how the draw
        // loop finds the lit one.
        uint32_t object, index, flags, page;
        // A blend of 0 puts the polygon in the first pass and 255 in the second; polygons with
        // other values are not drawn.
        uint8_t blend, oneSided;
        // Plane of the polygon: a point lies in front of it when the dot product with the normal
        // plus d is above zero.
        float normal[3], d;
        // A triangle leaves the fourth corner zeroed; kPolyQuad in flags says whether it counts.
        std::array<PlainVertex, 4> corners;
    };
    std::vector<Polygon> polygons;
    struct Page {
        // Only the width is kept, and the upload uses it for both sides, so lightmap pages have to
        // be square.
        int size = 0;
        std::vector<uint8_t> rgba;
    };
    std::vector<Page> pages;
    std::vector<PlainVertex> staticTriangles; // non-indexed, in world space
    uint32_t skyTop = 0, skyBottom = 0;
    // The field of view is in degrees. The distance serves both as the far plane and as the depth
    // where fog reaches black.
    float fov = 0, distance = 0;
};

bool CollectPlainScene(PlainScene& scene, std::string& error)
{
    const LevelMap& map = LevelMaps[0];
    scene.pages.resize(map.lightmaps.size());
    for (size_t i = 0; i < map.lightmaps.size(); ++i) {
        gfx::Texture* t = map.lightmaps[i];
        gfx::SurfaceDesc desc;
        gfx::LockedRect lr;
        // The null test comes first and the lock last, so a failure on this path never leaves a
        // texture locked. The format is checked because the copy below assumes four bytes per
        // texel with blue first.
        if (!t || t->GetLevelDesc(0, &desc) != gfx::GFX_OK
            || (desc.format != gfx::FMT_X8R8G8B8 && desc.format != gfx::FMT_A8R8G8B8)
            || t->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY) != gfx::GFX_OK) {
            error = "a lightmap is not a 32-bit texture";
            return false;
        }
        PlainScene::Page& page = scene.pages[i];
        page.size = int(desc.width);
        page.rgba.resize(size_t(desc.width) * desc.height * 4);
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4;
                uint8_t* q = &page.rgba[(size_t(y) * desc.width + x) * 4];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 255;
            }
        t->UnlockRect(0);
    }
    for (uint32_t o = 0; o < map.objects.size(); ++o) {
        const MapObject& obj = map.objects[o];
        for (uint32_t j = 0; j < obj.polygonCount; ++j) {
            const MapPolygon& p = obj.polygons[j];
            const UsedMaterial& used = map.usedMaterials[p.usedMaterial < kMaxUsedPairs ? p.usedMaterial : 0];
            // Stays null when the material index is out of range; such a polygon then counts as
            // opaque and two-sided.
            const ::MapMaterial* mat = used.material < map.materials.size() ? &map.materials[used.material] : nullptr;
            PlainScene::Polygon q {};
            q.object = o;
            q.index = j;
            q.flags = p.flags;
            q.page = used.lightmap;
            q.blend = mat ? mat->Byte(mapmat::kAlphaKind) : 0;
            q.oneSided = mat && mat->Byte(mapmat::kOneSided) != 0;
            std::copy(p.normal, p.normal + 3, q.normal);
            q.d = p.planeD;
            for (uint32_t c = 0; c < p.CornerCount(); ++c) {
                const MapVertex& v = obj.vertices[p.firstVertex + c];
                // The colour is left at 0 here, since it depends on which side of the polygon the
                // eye is and is filled in for each view.
                q.corners[c] = { v.position[0], v.position[1], v.position[2], 0, v.lightmapUv[0], v.lightmapUv[1] };
            }
            scene.polygons.push_back(q);
        }
    }
    std::vector<gfx::Vector3> positions, normals;
    for (const ::StaticMeshInstance& s : map.staticMeshes) {
        // Instances without a mesh are sorted out before GetMesh is asked for the index.
        const Mesh* mesh = s.NoMesh() || s.meshIndex == -1 ? nullptr : GetMesh(s.meshIndex);
        if (!s.enabled || !mesh || !mesh->loaded || !mesh->positions || !mesh->indices)
            continue;
        float placement[16];
        s.Placement(placement);
        devtools::MeshWorldVertices(*mesh, gfx::Matrix(placement), positions, normals);
        // Zeros remain when the instance has no colour buffer or it cannot be locked, so such a
        // model is drawn black.
        std::vector<uint32_t> colours(mesh->vertexCount, 0);
        void* bits = nullptr;
        if (s.colourBuffer
            && s.colourBuffer->Lock(0, mesh->vertexCount * 4, &bits, gfx::LOCK_READONLY) == gfx::GFX_OK) {
            std::memcpy(colours.data(), bits, colours.size() * 4);
            s.colourBuffer->Unlock();
        }
        for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
            const uint16_t* idx = mesh->indices + 3 * size_t(t);
            // Drops a triangle that refers past the vertex count, as its indices are used to read
            // both positions and colours.
            if (idx[0] >= mesh->vertexCount || idx[1] >= mesh->vertexCount || idx[2] >= mesh->vertexCount)
                continue;
            for (int k = 0; k < 3; ++k) {
                const gfx::Vector3& p = positions[idx[k]];
                // Indices are resolved and vertices repeated, so all the models can go out in one
                // plain draw. The OR forces full alpha whatever the buffer held.
                scene.staticTriangles.push_back({ p.x, p.y, p.z, 0xFF000000u | colours[idx[k]], 0, 0 });
            }
        }
    }
    scene.skyTop = 0xFF000000u | devtools::SkyTopColour;
    scene.skyBottom = 0xFF000000u | devtools::SkyBottomColour;
    scene.fov = devtools::RadiosityFov;
    scene.distance = devtools::RadiosityDistance;
    return true;
}

// Exact comparison without a tolerance: corners count as shared only when their coordinates are
// equal. It reads three floats in a row, so callers pass the address of a vertex's x.
bool Equal(const float* p, const float* q)
{
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

void Upload(GLuint program, const char* name, const gfx::Matrix& m)
{
    // The matrices are meant for row vectors, with the translation in the last row. GL reads the
    // same memory column by column, which transposes them, so the shader's matrix * vector gives
    // the right product without asking GL to transpose. The program must be in use, as the value
    // goes to the current one.
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, &m.m[0][0]);
}

// Copies the scene out of the map, opens a plain context, draws all the views in the timed loop
// and then compares them with what the device benchmark stored. The comparison uses the pictures
// of the last iteration, and a mismatch ends the process.
void BM_RadiosityViewsPlainGl(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok || s.deviceColours.empty()) {
        state.SkipWithError(s.ok ? "the device's views did not run" : s.error.c_str());
        return;
    }
    PlainScene scene;
    std::string error;
    if (!CollectPlainScene(scene, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    PlainGlContext plain;
    if (!OpenPlainGlContext(plain, kN, kN, "plain")) {
        state.SkipWithError("no plain OpenGL context");
        return;
    }

    GLuint fbo, colour, depth;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kN, kN);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kN, kN);
    // Binding to GL_FRAMEBUFFER sets the drawing and the reading target together, so glReadPixels
    // later reads this buffer and not the window.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, kN, kN);

    std::vector<GLuint> lightmaps(scene.pages.size());
    glGenTextures(GLsizei(lightmaps.size()), lightmaps.data());
    for (size_t i = 0; i < scene.pages.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, lightmaps[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, scene.pages[i].size, scene.pages[i].size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
            scene.pages[i].rgba.data());
        // Only level 0 is uploaded, so a filter without mipmaps is required: with GL's default
        // minifying filter the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    std::vector<uint8_t> maskTexels(size_t(kN) * kN * 4);
    for (int r = 0; r < kN; ++r)
        for (int c = 0; c < kN; ++c)
            std::memset(&maskTexels[(size_t(r) * kN + c) * 4], devtools::RadiosityWeight(r, c, kN), 4);
    GLuint mask;
    glGenTextures(1, &mask);
    glBindTexture(GL_TEXTURE_2D, mask);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kN, kN, 0, GL_RGBA, GL_UNSIGNED_BYTE, maskTexels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const GLuint sceneProgram = Program(kSceneVs, kSceneFs), maskProgram = Program(kMaskVs, kMaskFs);
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The pointers record the buffer bound now. The loop keeps refilling this same vbo through
    // glBufferData, so they stay valid and need no second set-up.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PlainVertex), (void*)12);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), (void*)16);
    for (GLuint a = 0; a < 3; ++a)
        glEnableVertexAttribArray(a);
    glUseProgram(sceneProgram);
    glUniform1i(glGetUniformLocation(sceneProgram, "u_lightmapTexture"), 0);
    // Uniform values stay with their program, so those that are the same for all views are set
    // once, each while its program is in use.
    glUniform2f(glGetUniformLocation(sceneProgram, "u_fogRange"), 20.0f, scene.distance);
    glUniform2f(glGetUniformLocation(sceneProgram, "u_pixel"), 1.0f / kN, 1.0f / kN);
    glUseProgram(maskProgram);
    glUniform1i(glGetUniformLocation(maskProgram, "u_mask"), 0);

    // Sky box faces (top, bottom, four sides), each a strip of four corners, lower corners first on the sides.
    const float X = 4000.0f, Y = 1000.0f;
    const uint32_t top = scene.skyTop, bottom = scene.skyBottom;
    const PlainVertex sky[6][4] = {
        { { -X, Y, -X, top, 0, 0 }, { -X, Y, X, top, 0, 0 }, { X, Y, -X, top, 0, 0 }, { X, Y, X, top, 0, 0 } },
        { { -X, -Y, X, bottom, 0, 0 }, { -X, -Y, -X, bottom, 0, 0 }, { X, -Y, X, bottom, 0, 0 },
            { X, -Y, -X, bottom, 0, 0 } },
        { { -X, -Y, X, bottom, 0, 0 }, { X, -Y, X, bottom, 0, 0 }, { -X, Y, X, top, 0, 0 }, { X, Y, X, top, 0, 0 } },
        { { X, -Y, X, bottom, 0, 0 }, { X, -Y, -X, bottom, 0, 0 }, { X, Y, X, top, 0, 0 }, { X, Y, -X, top, 0, 0 } },
        { { -X, -Y, -X, bottom, 0, 0 }, { -X, -Y, X, bottom, 0, 0 }, { -X, Y, -X, top, 0, 0 },
            { -X, Y, X, top, 0, 0 } },
        { { X, -Y, -X, bottom, 0, 0 }, { -X, -Y, -X, bottom, 0, 0 }, { X, Y, -X, top, 0, 0 },
            { -X, Y, -X, top, 0, 0 } },
    };

    std::vector<uint32_t> plainColours(s.views.size(), 0);
    std::vector<std::vector<uint8_t>> plainPixels(s.views.size());
    // The drawn triangles of a pass in map order, cut into runs of one lightmap page (coplanar polygons then
    // settle their depth ties in the same order as the device's).
    std::vector<PlainVertex> drawn;
    // first and count are in vertices of drawn, not in polygons or bytes.
    struct Run {
        uint32_t page, first, count;
    };
    std::vector<Run> runs;
    std::vector<uint8_t> pixels(size_t(kN) * kN * 4);
    for (auto _ : state)
        for (size_t vi = 0; vi < s.views.size(); ++vi) {
            const View& view = s.views[vi];
            // The camera as the bake sets it up.
            gfx::Vector3 dir = view.normal;
            gfx::Vec3Normalize(&dir, &view.normal);
            // Snaps an almost vertical direction to exactly vertical, which makes the test for the
            // up vector below succeed.
            if (std::fabs(dir.y) >= 0.99999f)
                dir.x = dir.z = 0.0f;
            // The up vector must not be parallel to the viewing direction, or the look-at matrix
            // would degenerate. A view straight up therefore uses (0, 0, -1) and one straight down
            // (0, 0, 1); others keep the y axis.
            gfx::Vector3 up { 0, 1, 0 };
            if (std::fabs(dir.x) <= 0.00001f && std::fabs(dir.z) <= 0.00001f)
                up = dir.y <= -0.99999f ? gfx::Vector3 { 0, 0, 1 } : dir.y >= 0.99999f ? gfx::Vector3 { 0, 0, -1 } : up;
            const gfx::Vector3 eye = view.position, at = eye + dir * 1000.0f;
            gfx::Matrix viewMatrix, skyProjection, projection, eyeTranslation;
            gfx::MatrixLookAtLH(&viewMatrix, &eye, &at, &up);
            // The sky has a fixed 60 degree projection of its own, while the map uses the bake's
            // angle, converted to radians on the next line.
            gfx::MatrixPerspectiveFovLH(&skyProjection, 3.14159265f / 3.0f, 1.0f, 2.5f, 20000.0f);
            gfx::MatrixPerspectiveFovLH(&projection, scene.fov * 0.017453292f, 1.0f, 1.0f, scene.distance);
            gfx::MatrixTranslation(&eyeTranslation, eye.x, eye.y, eye.z);

            // Undoes the state that the mask step of the previous view leaves behind: depth test
            // off and blending on.
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            // Has to be on before the clear, because glClear leaves the depth buffer alone while
            // depth writes are masked.
            glDepthMask(GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glUseProgram(sceneProgram);
            glBindVertexArray(vao);

            // Sky: no fog, no depth writes.
            glDepthMask(GL_FALSE);
            // The translation moves the box along with the eye, so the sky looks equally far from
            // every view. As it leaves no depth, the map is drawn over it wherever it appears.
            Upload(sceneProgram, "u_wvp", eyeTranslation * viewMatrix * skyProjection);
            Upload(sceneProgram, "u_wv", eyeTranslation * viewMatrix);
            glUniform1i(glGetUniformLocation(sceneProgram, "u_lightmapped"), 0);
            glUniform1i(glGetUniformLocation(sceneProgram, "u_fog"), 0);
            glBufferData(GL_ARRAY_BUFFER, sizeof sky, sky, GL_STREAM_DRAW);
            for (int f = 0; f < 6; ++f)
                glDrawArrays(GL_TRIANGLE_STRIP, f * 4, 4);
            glDepthMask(GL_TRUE);

            // The map: the opaque polygons, then the alpha-tested ones, grouped by lightmap page.
            Upload(sceneProgram, "u_wvp", viewMatrix * projection);
            Upload(sceneProgram, "u_wv", viewMatrix);
            glUniform1i(glGetUniformLocation(sceneProgram, "u_fog"), 1);
            const PlainScene::Polygon* lit = nullptr;
            for (const PlainScene::Polygon& p : scene.polygons)
                if (p.object == view.object && p.index == view.polygon)
                    lit = &p;
            const uint32_t litCorners = lit ? ((lit->flags & kPolyQuad) ? 4 : 3) : 0;
            for (int pass = 0; pass < 2; ++pass) {
                drawn.clear();
                runs.clear();
                // Reset to white for each pass and changed only by one-sided polygons, so a
                // two-sided polygon takes the colour the last one-sided one before it left behind.
                // The order of the polygons thus affects the picture. Inside this loop the name
                // hides the colour renderbuffer.
                uint32_t colour = 0xFFFFFFFFu;
                for (const PlainScene::Polygon& p : scene.polygons) {
                    if (&p == lit || (p.flags & kPolyNeverFloor) || p.blend != (pass == 0 ? 0 : 255))
                        continue;
                    const uint32_t corners = (p.flags & kPolyQuad) ? 4 : 3;
                    // Besides the lit polygon itself, neighbours that share an edge with it and
                    // face nearly the same way are left out: at least two equal corners and
                    // normals within about 45 degrees. The next quad of a flat floor (dot product
                    // 1) is skipped, while a wall rising from that floor (dot product 0) is drawn.
                    if (lit
                        && p.normal[0] * lit->normal[0] + p.normal[1] * lit->normal[1] + p.normal[2] * lit->normal[2]
                            >= 0.7f) {
                        int shared = 0;
                        for (uint32_t c = 0; c < corners; ++c)
                            for (uint32_t k = 0; k < litCorners; ++k)
                                if (Equal(&p.corners[c].x, &lit->corners[k].x)) {
                                    ++shared;
                                    // Stops at the first match, so each corner of p is counted
                                    // once at most.
                                    break;
                                }
                        if (shared >= 2)
                            continue;
                    }
                    // For a floor at y = 10 the normal is (0, 1, 0) and d is -10; an eye at y =
                    // 10.5 gives 0.5, so it faces the eye.
                    const bool facing = p.normal[0] * eye.x + p.normal[1] * eye.y + p.normal[2] * eye.z + p.d > 0;
                    if (p.oneSided && !facing && (p.flags & 0x80))
                        continue;
                    // A one-sided polygon seen from behind that was not skipped above is drawn
                    // black, so it still blocks the view but gives no light.
                    if (p.oneSided)
                        colour = facing ? 0xFFFFFFFFu : 0xFF000000u;
                    // Comes after the colour has been updated, so a polygon without a lightmap
                    // page still affects the two-sided ones after it.
                    if (p.page >= scene.pages.size())
                        continue;
                    // Works on a copy, as the colours hold for this view alone and the scene is
                    // used again for the next.
                    std::array<PlainVertex, 4> v = p.corners;
                    for (PlainVertex& c : v)
                        c.colour = colour;
                    // A run ends whenever the page changes, even if that page was used before:
                    // pages A, A, B, A make three runs. Merging them would change the drawing
                    // order.
                    if (runs.empty() || runs.back().page != p.page)
                        runs.push_back({ p.page, uint32_t(drawn.size()), 0 });
                    drawn.insert(drawn.end(), { v[0], v[1], v[2] });
                    // The corners of a quad are in strip order, so its second triangle is 1, 3, 2.
                    if (corners == 4)
                        drawn.insert(drawn.end(), { v[1], v[3], v[2] });
                    runs.back().count = uint32_t(drawn.size()) - runs.back().first;
                }
                glUniform1i(glGetUniformLocation(sceneProgram, "u_lightmapped"), 1);
                glBufferData(
                    GL_ARRAY_BUFFER, GLsizeiptr(drawn.size() * sizeof(PlainVertex)), drawn.data(), GL_STREAM_DRAW);
                for (const Run& r : runs) {
                    glBindTexture(GL_TEXTURE_2D, lightmaps[r.page]);
                    glDrawArrays(GL_TRIANGLES, GLint(r.first), GLsizei(r.count));
                }
            }
            // The static models in their vertex colours.
            if (!scene.staticTriangles.empty()) {
                // The vertices are already in world space, so the map's matrices and fog stay in
                // force; only the lightmap is turned off.
                glUniform1i(glGetUniformLocation(sceneProgram, "u_lightmapped"), 0);
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scene.staticTriangles.size() * sizeof(PlainVertex)),
                    scene.staticTriangles.data(), GL_STREAM_DRAW);
                glDrawArrays(GL_TRIANGLES, 0, GLsizei(scene.staticTriangles.size()));
            }
            // The weight mask multiplied over the view.
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            // The result is the stored colour times the mask: a channel of 200 under a weight of
            // 128 becomes about 100.
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            glUseProgram(maskProgram);
            glBindTexture(GL_TEXTURE_2D, mask);
            glDrawArrays(GL_TRIANGLES, 0, 3);

            // Reading back makes GL finish the view, so its drawing falls inside the measured
            // time. The byte order matches the stored device pictures.
            glReadPixels(0, 0, kN, kN, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            plainPixels[vi] = pixels;
            float sum[3] = {};
            for (size_t i = 0; i < size_t(kN) * kN; ++i)
                for (int c = 0; c < 3; ++c)
                    sum[c] += pixels[i * 4 + c];
            const float n = float(kN * kN);
            // The means are cut down to whole numbers, so 99.9 becomes 99; kTolerance leaves room
            // for such rounding. Channel 0 is blue and goes to the low byte, giving 0x00RRGGBB.
            plainColours[vi] = uint32_t(sum[2] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[0] / n);
        }
    // The mean colours within kTolerance, and the pictures pixel by pixel.
    int worst = 0;
    size_t different = 0, otherPictures = 0, worstPixels = 0;
    for (size_t i = 0; i < s.views.size(); ++i) {
        int d = 0;
        // Takes the largest difference of the three channels: 0x405060 against 0x405363 gives 3,
        // which is over the tolerance.
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(
                d, std::abs(int((plainColours[i] >> shift) & 0xFF) - int((s.deviceColours[i] >> shift) & 0xFF)));
        worst = std::max(worst, d);
        size_t pixelsOff = 0;
        const std::vector<uint8_t>& dev = s.devicePixels[i];
        for (int y = 0; y < kN && !dev.empty(); ++y)
            for (int x = 0; x < kN; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(
                            int(dev[(size_t(y) * kN + x) * 4 + c]) - int(plainPixels[i][(size_t(y) * kN + x) * 4 + c]))
                        > kPixelTolerance) {
                        ++pixelsOff;
                        // A pixel counts once, however many of its channels are off.
                        break;
                    }
        worstPixels = std::max(worstPixels, pixelsOff);
        // A view whose device picture is missing skipped the pixel loop, so it is counted as
        // different here instead of passing unnoticed.
        different += d > kTolerance || dev.empty() ? 1 : 0;
        otherPictures += pixelsOff > kPixelsOff ? 1 : 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.views.size()));
    state.counters["views"] = double(s.views.size());
    state.counters["worst difference"] = worst;
    state.counters["most pixels off"] = double(worstPixels);
    state.counters["other pictures"] = double(otherPictures);

    // The objects belong to the plain context, so they are deleted before it is closed.
    glDeleteTextures(GLsizei(lightmaps.size()), lightmaps.data());
    glDeleteTextures(1, &mask);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteProgram(sceneProgram);
    glDeleteProgram(maskProgram);
    ClosePlainGlContext(plain);
    // One wrong mean colour is enough to stop, while some pictures may differ: 20 of 1000 views
    // pass and 21 do not. With fewer than 50 views the division gives 0 and none may differ.
    if (different || otherPictures > s.views.size() / 50) {
        std::fprintf(stderr,
            "radiosity_bench: of %zu views %zu read back other colours than the device's (worst %d) and %zu show "
            "other pictures\n",
            s.views.size(), different, worst, otherPictures);
        std::abort();
    }
}

} // namespace

// In this order: the bake leaves the sample loaded for the views; the device's views come before the plain ones.
BENCHMARK(BM_RadiosityBakeSample)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// Real time is used because llvmpipe draws on threads of its own, whose work does not show in the
// main thread's CPU time.
BENCHMARK(BM_RadiosityViewsDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadiosityViewsPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();
