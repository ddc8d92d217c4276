// Beam shots: the records, their one trace through the world, and the frame's drawing of every live beam
// (muzzle glow, laser mesh, two crossed additive quads in one shared buffer, sparks at the hit point).
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/emitter_drawing.h"
#include "effects/emitter_slots.h"
#include "effects/weapon_trails.h"
#include "persons/camera.h"
#include "persons/mesh_table.h"
#include "persons/person_movement.h"
#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "weapons/beam_effects.h"
#include "weapons/level_reset.h"
#include "weapons/lightning.h"
#include "weapons/shot_effects.h"
#include "weapons/shot_ray.h"
#include "weapons/weapon_pools.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

// Keeps a pool of beam records and turns each live one into a hit, a glow, a mesh and quads. add
// fills a free record with state 1; the next update traces it once, which sets state 2, then draws
// it each frame until its time runs out and state 0 frees it for reuse. The trace fixes the
// length, while the start may still move, so the far end moves along with it. Records sit on the
// heap so that the start address given out by add survives growth of the vector.
std::vector<std::unique_ptr<BeamRecord>> BeamEffects::beams;
int32_t BeamEffects::laserMesh = -1;
int32_t BeamEffects::beamTexture = -1;
int32_t BeamEffects::trailNormalTexture = -1;
int32_t BeamEffects::trailTexture = -1;
int32_t BeamEffects::heroTrailTexture = -1;
int32_t BeamEffects::glowTexture = -1;
int32_t BeamEffects::electricEmitter = -1;
int32_t BeamEffects::electricSmokeEmitter = -1;

namespace {

using BeamVertex = EmitterQuadVertex; // position and colour

// Two quads of four corners. The assert below ties the drawing cap to the buffer size, so changing
// the cap, this count or the vertex layout means changing the buffer as well.
constexpr uint32_t kVerticesPerBeam = 8;
static_assert(BeamEffects::kMaxDrawnBeams * kVerticesPerBeam * sizeof(BeamVertex) == kBeamVertexBufferBytes);
// A trace that keeps passing through surfaces gives up after this many, stopping the beam where it is.
constexpr int kMaxPassThroughs = 64;
constexpr float kPi = 3.14159265f;

Vector3 Vec(const float v[3])
{
    return Vector3(v[0], v[1], v[2]);
}

// v turned by `angle` radians about the unit axis k.
Vector3 Turn(const Vector3& v, const Vector3& k, float angle)
{
    // Rodrigues' rotation: the part of v along k stays and the rest turns around it, which holds
    // only for a unit k. With k = (1, 0, 0), v = (0, 2, 0) and 45 degrees, the cross product is
    // (0, 0, 2) and the result about (0, 1.41, 1.41).
    const float c = std::cos(angle), s = std::sin(angle);
    Vector3 cross;
    Vec3Cross(&cross, &k, &v);
    const float dot = Vec3Dot(&k, &v);
    return v * c + cross * s + k * (dot * (1.0f - c));
}

// First frame of a beam: traced through whatever lets it pass, cut at what stops it, and the hit applied.
void TraceBeam(BeamRecord& r)
{
    const Vector3 start = Vec(r.start), direction = Vec(r.direction);
    const Vector3 end = start + direction * r.length;
    // Set before the trace, so that a beam that hits nothing and returns early is not traced again
    // next frame.
    r.state = 2;
    // Only this copy advances through passed surfaces; the record's start stays put, since the
    // length is measured from it.
    float from[3] = { r.start[0], r.start[1], r.start[2] };
    const float to[3] = { end.x, end.y, end.z };
    ShotHitRecord* hit = TraceShotRay(from, to, r.owner, 0);
    // Each new trace begins one unit beyond the last hit point, or it would meet the same surface
    // again. When the limit runs out, the last surface counts as the one that stops the beam.
    for (int n = 0; hit->passThrough && n < kMaxPassThroughs; ++n) {
        for (int k = 0; k < 3; ++k)
            from[k] = hit->point[k] + r.direction[k];
        hit = TraceShotRay(from, to, r.owner, 0);
    }
    // Nothing stopped the beam: it keeps its full range and hit stays 0, so update starts no
    // sparks for it.
    if (hit->kind == 0)
        return;
    r.hit = 1;
    for (int k = 0; k < 3; ++k)
        r.hitNormal[k] = hit->normal[k];
    // Measured from the original start, not from the last restart: a beam that passes a surface at
    // 30 and stops at 80 gets length 80.
    const Vector3 run = Vec(hit->point) - start;
    r.length = Vec3Length(&run);
    const vector3 along(direction);
    // Other kinds of hit only shorten the beam and give the sparks their place. The damage lands
    // once per shot because the trace runs only in state 1.
    if (hit->kind == 3)
        ApplyShotHitToEntity(r.damage, r.damage2, along, r.impulse, r.owner);
    else if (hit->kind == 6)
        ApplyShotHitToMainHero(r.damage, r.damage2, along, r.impulse, r.owner);
}

// The two crossed quads of a beam, 8 vertices.
void WriteBeamQuads(const BeamRecord& r, uint32_t colour, BeamVertex* out)
{
    const Vector3 start = Vec(r.start), direction = Vec(r.direction);
    const Vector3 end = start + direction * r.length;
    const Vector3 up(0.0f, r.halfWidth, 0.0f);
    // Turning the same half-width vector by plus and minus 45 degrees sets the two quads at right
    // angles, so the beam keeps some visible width when seen from the side.
    for (float angle : { kPi / 4.0f, -kPi / 4.0f }) {
        const Vector3 w = Turn(up, direction, angle);
        // The corner order has to suit the shared QuadIndexBuffer, which joins every four vertices
        // into two triangles. Each quad is twice halfWidth across.
        for (const Vector3& p : { start - w, start + w, end - w, end + w }) {
            *out++ = { { p.x, p.y, p.z }, colour };
        }
    }
}

void DrawBeamQuads(Device* d, VertexBuffer* buffer, VertexDeclaration* decl, uint32_t vertices)
{
    if (BeamEffects::beamTexture >= 0)
        SetMdlTexture(0, BeamEffects::beamTexture);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    // Without shaders the fixed pipeline draws the quads, so the texture stages, the lighting
    // switch and the three transforms set here all take effect.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_LIGHTING, 0); // the vertex colour as it is, whatever lights the frame has set
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, buffer, 0, sizeof(BeamVertex));
    // BeamVertex holds only position and colour; the second stream adds 8 bytes of corner data per
    // vertex.
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetIndices(QuadIndexBuffer);
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, identity.data());
    d->SetTransform(TS_VIEW, ViewMatrix.data());
    d->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Source and destination are simply added, so black adds nothing: a beam fades by darkening
    // its colour, and alpha plays no part. With depth writes off, crossing quads do not cut each
    // other out.
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // Four vertices make two triangles, hence half as many triangles as vertices: one beam has 8
    // vertices and 4 triangles.
    if (vertices > 0)
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertices, 0, vertices / 2);
    // The corner stream is unbound so that later draws do not inherit it. Lighting, the blend
    // factors and the transforms stay as set above, so later drawing must set its own.
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CW);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

} // namespace

void BeamEffects::init()
{
    // The shared beam buffer is made afresh at the first draw of each level.
    ReleaseBeamVertexObjects();
    laserMesh = LoadMesh("models/effect/laser.msh", 0);
    beamTexture = CreateMdlTexture("textures/eff/laser_shoot.bmp", 0, 0.0f, 0, FMT_DXT5, false, false, 0, true);
    trailTexture = CreateMdlTexture("textures/eff/trail.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    trailNormalTexture
        = CreateMdlTexture("textures/eff/trail_norm.bmp", 0, 0.0f, 0, FMT_X8R8G8B8, false, false, 0, true);
    heroTrailTexture = CreateMdlTexture("textures/eff/mh_trail.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
    glowTexture = CreateMdlTexture("textures/eff/galo.bmp", 0, 0.0f, 0, FMT_DXT5, false, false, 0, true);
    electricEmitter = LoadEmitter("EMITTERS/TOTAL/ELECTRO.emt", 0, 1);
    electricSmokeEmitter = LoadEmitter("EMITTERS/TOTAL/ELECTRO_SMOK.emt", 0, 1);
}

// Frees the records themselves, so every start address handed out by add becomes invalid here and
// its holder must stop writing through it.
void BeamEffects::clear()
{
    beams.clear();
}

void BeamEffects::add(const vector3& start, const vector3& direction, float length, float halfWidth, uint32_t colour,
    float damage, float damage2, int owner, int32_t /*spare*/, float** startOut, float impulse)
{
    // Reusing a free record keeps the pool no larger than the highest number of beams alive at
    // once since the last clear. An address kept from an ended beam may therefore belong to a
    // newer one.
    BeamRecord* r = nullptr;
    for (const auto& b : beams)
        if (b->state == 0) {
            r = b.get();
            break;
        }
    if (!r) {
        beams.push_back(std::make_unique<BeamRecord>());
        r = beams.back().get();
    }
    *r = BeamRecord {};
    // The trace waits for the next update, so a start moved before then is the one the shot is
    // traced from.
    r->state = 1;
    r->start[0] = start.x;
    r->start[1] = start.y;
    r->start[2] = start.z;
    r->direction[0] = direction.x;
    r->direction[1] = direction.y;
    r->direction[2] = direction.z;
    // The colour is read as 0xRRGGBB and the top byte is ignored: 0xFF8000 gives red 1, green
    // about 0.5 and blue 0.
    r->red = float((colour >> 16) & 0xFF) / 255.0f;
    r->green = float((colour >> 8) & 0xFF) / 255.0f;
    r->blue = float(colour & 0xFF) / 255.0f;
    r->damage = damage;
    r->damage2 = damage2;
    r->owner = owner;
    r->startTime = GameTime;
    r->duration = kDuration;
    r->length = length;
    r->halfWidth = halfWidth;
    r->impulse = impulse;
    for (int k = 0; k < 3; ++k)
        r->hitNormal[k] = -r->direction[k];
    if (startOut)
        *startOut = r->start;
}

void BeamEffects::update()
{
    Device* d = D3DDevice;
    const size_t live = size_t(std::count_if(beams.begin(), beams.end(), [](const auto& b) { return b->state != 0; }));
    if (live == 0)
        return;
    BeamVertex* out = nullptr;
    // Bounds both the lock and the quads written: 600 live beams still lock room for 512, that is
    // 4096 vertices.
    const uint32_t drawable = uint32_t(std::min<size_t>(live, size_t(kMaxDrawnBeams)));
    void* data = nullptr;
    VertexBuffer* buffer = nullptr;
    VertexDeclaration* decl = nullptr;
    // If any of this fails, out stays null and only the quads are lost; the loop below still
    // traces, deals damage and retires records.
    if (d && GetBeamVertexObjects(d, &buffer, &decl) && QuadIndexBuffer
        && buffer->Lock(0, drawable * kVerticesPerBeam * sizeof(BeamVertex), &data, VertexBufferLockFlags) >= 0)
        out = static_cast<BeamVertex*>(data);
    uint32_t vertices = 0;
    // Going by index and reading the size anew each time keeps the loop valid if the vector grows
    // while a hit is being applied; the record reference holds too, as records do not move.
    for (size_t i = 0; i < beams.size(); ++i) {
        BeamRecord& r = *beams[i];
        if (r.state == 0)
            continue;
        if (r.state == 1)
            TraceBeam(r);
        // Falls in a straight line from 1 to 0: 0.25 s into a 0.5 s beam the fade is 0.5, and a
        // full red of 255 is packed as 127.
        r.fade = 1.0f - std::clamp((GameTime - r.startTime) / r.duration, 0.0f, 1.0f);
        const uint32_t colour = (uint32_t(r.fade * r.red * 255.0f) << 16) | (uint32_t(r.fade * r.green * 255.0f) << 8)
            | uint32_t(r.fade * r.blue * 255.0f);
        AddBillboardSprite(r.start, colour, 10.0f, glowTexture);
        // The end point is worked out anew from the current start, so the sparks follow a beam
        // whose start is being moved.
        if (r.hit) {
            const float end[3] = { r.start[0] + r.direction[0] * r.length, r.start[1] + r.direction[1] * r.length,
                r.start[2] + r.direction[2] * r.length };
            StartHitEmitter(electricEmitter, colour, end, r.hitNormal, false, nullptr);
            StartHitEmitter(electricSmokeEmitter, colour, end, r.hitNormal, false, nullptr);
        }
        drawLaserMesh(int(i));
        // Beams past the cap lose only their quads and keep glow, sparks and laser mesh. The check
        // also protects the locked range should more beams be live than were counted.
        if (vertices < drawable * kVerticesPerBeam) {
            if (out)
                WriteBeamQuads(r, colour, out + vertices);
            vertices += kVerticesPerBeam;
        }
        // Drawn this frame a last time before the record is freed.
        if (GameTime - r.startTime > r.duration)
            r.state = 0;
    }
    if (!out)
        return;
    // Reached only after a successful lock, and needed before the draw call reads the buffer.
    buffer->Unlock();
    DrawBeamQuads(d, buffer, decl, vertices);
}

void BeamEffects::drawLaserMesh(int index)
{
    Device* d = D3DDevice;
    Mesh* mesh = MeshOrNull(laserMesh);
    if (!d || !mesh || index < 0 || size_t(index) >= beams.size() || !mesh->staticBuffer)
        return;
    BeamRecord& r = *beams[size_t(index)];
    Effect* fx = SceneEffectSet.Slot(0);
    const EffectHandle technique = fx ? fx->GetTechniqueByName("LaserShoot") : kNullEffectHandle;
    // Checked before any render state is touched, so a missing effect or technique leaves the
    // device as it was.
    if (technique == kNullEffectHandle)
        return;
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);

    // The mesh stands along its Y axis, one unit long, in the pose of its first frame.
    mesh->ResetToRestPose();
    const Matrix root = mesh->model && mesh->boneCount > 0 ? mesh->model[0] : Matrix::Identity();
    const Vector3 direction = Vec(r.direction);
    const float yaw = DirectionToYaw(direction);
    Vector3 flat(direction.x, 0.0f, direction.z);
    Vec3Normalize(&flat, &flat);
    // The angle between the direction and its level projection. Rounding can push the dot product
    // just above 1, where acos gives no number, hence the min. acos has no sign, so the line below
    // takes it from the vertical part.
    float pitch = std::acos(std::min(1.0f, Vec3Dot(&flat, &direction)));
    if (!(direction.y > 0.0f))
        pitch = -pitch;
    Matrix scale, roll, turn, move;
    MatrixScaling(&scale, r.halfWidth, r.length, r.halfWidth);
    // Less 90 degrees because the mesh points up Y: a level beam is laid along X before the yaw
    // turns it. For direction (0.6, 0.8, 0) the pitch is 53.1 degrees and the roll -36.9, which
    // takes Y to (0.6, 0.8, 0).
    MatrixRotationZ(&roll, pitch - kPi / 2.0f);
    MatrixRotationY(&turn, yaw);
    MatrixTranslation(&move, r.start[0], r.start[1], r.start[2]);
    // The leftmost matrix applies first. The scale has to come before the turns, while the beam
    // still lies along Y, or the length would stretch the wrong axis.
    const Matrix world = root * scale * roll * turn * move;
    Matrix view = ViewMatrix;
    if (ClipVolumeFirstPlane == 0)
        d->GetTransform(TS_VIEW, view.data());

    d->SetStreamSource(0, mesh->staticBuffer, 0, mesh->stride);
    d->SetVertexDeclaration(VertexDecls[mesh->packedStatic ? 19 : 15]);
    // Fog would blend its own colour into the mesh, and additive blending would then brighten the
    // scene with it.
    d->SetRenderState(RS_FOGENABLE, 0);
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        if (!mesh->subsetIndexBuffers || !mesh->subsetIndexBuffers[s])
            continue;
        d->SetIndices(mesh->subsetIndexBuffers[s]);
        if (mesh->subsets[s].texture >= 0)
            SetMdlTexture(0, mesh->subsets[s].texture);
        fx->SetMatrix(fx->GetParameterByName("WorldViewProj"), world * view * ProjectionMatrix);
        // The colour is halved and faded; the fourth value carries the beam length, so 400 units
        // give 10.
        fx->SetVector(fx->GetParameterByName("laser_shoot_color"),
            Vector4(r.fade * r.red * 0.5f, r.fade * r.green * 0.5f, r.fade * r.blue * 0.5f, r.length * 0.025f));
        // Kept in the record so that the scroll runs on from frame to frame; it advances once for
        // each subset that has an index buffer.
        r.textureScroll[1] += FrameUnits * 0.021f;
        fx->SetVector(fx->GetParameterByName("laser_shoot_tex_scroll"),
            Vector4(r.textureScroll[0], r.textureScroll[1], 0.0f, 0.0f));
        uint32_t passes = 0;
        // The parameters are set before the pass begins, so it picks them up without a separate
        // commit. Begin and BeginPass are each closed only when they succeeded.
        if (!fx->SetTechnique(technique) || !fx->Begin(&passes, 0))
            continue;
        if (fx->BeginPass(0)) {
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, mesh->vertexCount, 0, mesh->subsetTriangleCounts[s]);
            fx->EndPass();
        }
        fx->End();
    }
}

void UpdateBeamEffects()
{
    BeamEffects::update();
}

void ResetBeamEffects()
{
    LightningEffects::init();
    BeamEffects::init();
    // Drops beams left over from before the reset, so none is traced or drawn afterwards with an
    // old owner index.
    BeamEffects::clear();
}
