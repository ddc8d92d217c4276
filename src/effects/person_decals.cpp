// Wound decals on persons: the selection of the hit triangles, their projection into the atlas cell and the
// upload of the new decal triangles into the person's decal buffer.
#include "effects/person_decals.h"

#include "core/app_window.h"
#include "effects/frame_effects.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "render/device_objects.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using gfx::Vector3;

// Turns a stored hit on a person into decal triangles and draws them. ApplyPersonWoundDecal skins
// the mesh on the processor, moves the hit into mesh space and appends the corners from
// BuildPersonDecalTriangles to the person's vertex buffer; DrawPersonOverlays later draws the
// persons whose triangle count is above zero. Record and buffer belong together: the record counts
// what the buffer holds, and a missing buffer resets it. Skinned positions serve only for choosing
// and projecting triangles, while the stored corners are in bind pose.
std::vector<PersonWoundDecal> PersonWoundDecals;

namespace {

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

const Vector3& Skinned(const PersonDecalMesh& m, uint32_t i)
{
    return *reinterpret_cast<const Vector3*>(reinterpret_cast<const uint8_t*>(m.skinned) + size_t(i) * m.skinnedStride);
}

// The processor-skinned vertices of all persons (32 bytes: position, normal); grows, never shrinks.
std::vector<gfx::Vector4> PersonDecalScratch;

} // namespace

// Growing the list may move its records, so a pointer returned earlier must not be used after a
// call that makes the list grow.
PersonWoundDecal* GetPersonWoundDecal(int person)
{
    if (person < 0 || person >= kMaxPersons)
        return nullptr;
    if (size_t(person) >= PersonWoundDecals.size())
        PersonWoundDecals.resize(size_t(person) + 1);
    return &PersonWoundDecals[size_t(person)];
}

// The first loop selects triangles near p that face against d and sums their normals; the second
// projects them along the main axis of that sum. The sum must be complete before the first
// projection so that one decal lies in one plane.
std::vector<PersonDecalVertex> BuildPersonDecalTriangles(
    const PersonDecalMesh& mesh, const Vector3& p, const Vector3& d, uint8_t cell, PersonWoundDecal& state)
{
    std::vector<PersonDecalVertex> out;
    if (!mesh.skinned || !mesh.indices || state.count >= state.capacity)
        return out;
    // Cells run row by row through a 4 x 4 atlas: cell 6 is row 1, column 2.
    const int row = cell / 4, column = cell - 4 * row;
    const float radius2 = state.radius * state.radius;
    struct Selected {
        uint32_t triangle;
        uint16_t corners[3];
    };
    std::vector<Selected> selected;
    Vector3 sum { 0, 0, 0 };
    // Counting the selected triangles against the capacity keeps the caller's append inside the
    // person's buffer.
    for (uint32_t t = 0; t < mesh.triangleCount && state.count + selected.size() < state.capacity; ++t) {
        const uint16_t* c = &mesh.indices[size_t(t) * 3];
        if (c[0] >= mesh.vertexCount || c[1] >= mesh.vertexCount || c[2] >= mesh.vertexCount)
            continue;
        // The first corner inside the radius settles the triangle by its facing; the break keeps
        // it from being selected twice.
        for (int k = 0; k < 3; ++k) {
            const Vector3 delta = Skinned(mesh, c[k]) - p;
            if (!(Dot(delta, delta) < radius2))
                continue;
            const Vector3 &A = Skinned(mesh, c[0]), &B = Skinned(mesh, c[1]), &C = Skinned(mesh, c[2]);
            // Left unnormalised, the normal is twice the triangle's area long, so large triangles
            // weigh more in the sum.
            const Vector3 n = Cross(B - C, A - C);
            if (Dot(n, d) < 0.0f) { // faces turned toward the shooter
                selected.push_back({ t, { c[0], c[1], c[2] } });
                sum += n;
            }
            break;
        }
    }
    if (selected.empty())
        return out;
    const float ax = std::fabs(sum.x), ay = std::fabs(sum.y), az = std::fabs(sum.z);
    // The axis with the largest part of the sum is dropped; on a tie y wins over z and z over x. A
    // sum of (1, -5, 2) gives axis 1, so x and z become the texture directions.
    const int axis = (ay >= ax && ay >= az) ? 1 : (az >= ax ? 2 : 0);
    // With size 20 the scale is 0.1: a corner 5 units from p along a texture direction lands 0.5
    // from the cell's middle, on its edge. Size 0 puts all corners on the middle instead of
    // dividing by zero.
    const float scale = state.size != 0.0f ? 2.0f / state.size : 0.0f;
    auto project = [&](const Vector3& P, float* u, float* v) {
        const Vector3 e = (P - p) * scale;
        const float q1 = axis == 0 ? 0.5f + e.z : 0.5f + e.x;
        const float q2 = axis == 1 ? 0.5f + e.z : 0.5f + e.y;
        *u = (float(column) + q1) / 4.0f;
        *v = (float(row) + q2) / 4.0f;
    };
    const float u0 = float(column) / 4.0f, u1 = float(column + 1) / 4.0f;
    const float v0 = float(row) / 4.0f, v1 = float(row + 1) / 4.0f;
    // Size 10 tolerates 15 repeats. They add up over the whole request, not per triangle.
    const int repeatLimit = int(1.5f * state.size);
    int repeats = 0;
    for (const Selected& s : selected) {
        float u[3], v[3];
        for (int k = 0; k < 3; ++k)
            project(Skinned(mesh, s.corners[k]), &u[k], &v[k]);
        // A triangle goes only if all its corners lie beyond the same cell edge. One that crosses
        // an edge is kept whole, so its u and v may fall outside the cell.
        auto all = [&](const float* x, auto test) { return test(x[0]) && test(x[1]) && test(x[2]); };
        if (all(u, [&](float x) { return x >= u1; }) || all(u, [&](float x) { return x <= u0; })
            || all(v, [&](float x) { return x >= v1; }) || all(v, [&](float x) { return x <= v0; }))
            continue;
        repeats += int(std::count(state.triangles.begin(), state.triangles.end(), s.triangle));
        if (repeats > repeatLimit)
            return {}; // too many decals on these triangles already: the whole request is dropped
        state.triangles.push_back(s.triangle);
        for (int k = 0; k < 3; ++k) {
            const uint16_t i = s.corners[k];
            PersonDecalVertex vx {};
            if (mesh.bindPositions) {
                vx.position[0] = mesh.bindPositions[i].x;
                vx.position[1] = mesh.bindPositions[i].y;
                vx.position[2] = mesh.bindPositions[i].z;
            }
            vx.u = u[k];
            vx.v = v[k];
            vx.column = float(column);
            vx.row = float(row);
            if (mesh.weights) {
                vx.weights[0] = mesh.weights[i].x;
                vx.weights[1] = mesh.weights[i].y;
                vx.weights[2] = mesh.weights[i].z;
                vx.weights[3] = mesh.weights[i].w;
            }
            vx.bones = mesh.boneIndices ? mesh.boneIndices[i] : 0;
            out.push_back(vx);
        }
    }
    return out;
}

// Needs a motion object whose mesh has at least two bones, positions and indices, and a skin. A
// failure on the way does not advance the count, so the next request writes at the same place.
void ApplyPersonWoundDecal(int person, uint8_t kind)
{
    Person* record = GetPerson(person);
    PersonWoundDecal* state = GetPersonWoundDecal(person);
    if (!record || !state)
        return;
    PersonMotion* motion = nullptr;
    for (PersonMotion* m : PersonMotions)
        if (m && m->m_personIndex == person)
            motion = m;
    Mesh* mesh = motion ? motion->m_pMesh : nullptr;
    if (!mesh || mesh->boneCount < 2 || !mesh->positions || !mesh->indices || !motion->m_pSkin)
        return;
    if (!record->decalBuffer) { // a new person in this slot: nothing of an earlier one's decals counts
        state->count = 0;
        state->triangles.clear();
    }
    state->capacity = mesh->triangleCount;
    if (state->count >= state->capacity)
        return;
    const uint32_t vertices = std::max(mesh->vertexCount, mesh->reservedVertexCount);
    // Each vertex takes two Vector4; the floor of 20000 makes room for 10000 vertices at the first
    // growth.
    if (PersonDecalScratch.size() < size_t(vertices) * 2)
        PersonDecalScratch.resize(std::max<size_t>(size_t(vertices) * 2, 20000));
    SkinMesh(mesh, PersonDecalScratch.data(), motion->m_pSkin);
    // The skinned positions are in mesh space, so the hit must follow them there. The point takes
    // the translation, the direction does not; radius and size are not converted and count in mesh
    // units.
    gfx::Matrix toMesh;
    gfx::MatrixInverse(&toMesh, nullptr, &motion->m_world);
    Vector3 p, d;
    gfx::Vec3TransformCoord(&p, &state->point, &toMesh);
    gfx::Vec3TransformNormal(&d, &state->direction, &toMesh);
    PersonDecalMesh input;
    input.skinned = reinterpret_cast<const Vector3*>(PersonDecalScratch.data());
    input.skinnedStride = 32;
    input.bindPositions = mesh->positions;
    input.weights = mesh->vertexWeights;
    input.boneIndices = mesh->vertexPaletteIndices;
    input.indices = mesh->indices;
    input.vertexCount = vertices;
    input.triangleCount = mesh->triangleCount;
    const std::vector<PersonDecalVertex> corners = BuildPersonDecalTriangles(input, p, d, kind, *state);
    if (corners.empty())
        return;
    gfx::Device* device = D3DDevice;
    if (!device)
        return;
    // The buffer holds one decal triangle per mesh triangle.
    if (!record->decalBuffer
        && device->CreateVertexBuffer(
               state->capacity * 144, VertexBufferUsage, 0, gfx::POOL_MANAGED, &record->decalBuffer, nullptr)
            < 0) {
        record->decalBuffer = nullptr;
        return;
    }
    void* data = nullptr;
    const uint32_t bytes = uint32_t(corners.size() * sizeof(PersonDecalVertex));
    // A triangle is three corners of 48 bytes, 144 in all: with 10 already written, the lock
    // starts at byte 1440.
    if (record->decalBuffer->Lock(state->count * 144, bytes, &data, 0) < 0 || !data)
        return;
    std::memcpy(data, corners.data(), bytes);
    record->decalBuffer->Unlock();
    // Advanced only after the copy, so the count does not cover unwritten data; decalTriangles is
    // the value DrawPersonOverlays tests.
    state->count += uint32_t(corners.size() / 3);
    record->decalTriangles = int32_t(state->count);
}

// The persons' wound decals, drawn into the frame's colour target after the map scene (render targets 1 to 3
// unbound): every shown person but the heroes within 1500 of the camera that carries decal triangles.
void DrawPersonOverlays()
{
    gfx::Device* d = D3DDevice;
    if (!d)
        return;
    bool begun = false;
    for (PersonMotion* m : PersonMotions) {
        const Person* p = m ? m->m_pPerson : nullptr;
        if (!p || m->m_personIndex == MainHeroIndex || m->m_personIndex == HeroAuxIndex)
            continue;
        if (!p->inUse || !p->enabled || !p->draw || p->excluded || p->partyMember)
            continue;
        if (m->m_cameraDistance > 1500.0f || !m->m_inView || !m->m_posed || p->decalTriangles <= 0)
            continue;
        // The states wait for the first person that qualifies, so a frame without visible wounds
        // changes none.
        if (!begun) {
            begun = true;
            d->SetRenderState(gfx::RS_COLORWRITEENABLE, 7);
            d->SetRenderState(gfx::RS_SLOPESCALEDEPTHBIAS, gfx::FloatBits(0.0f));
            // The small negative bias pulls the decals just in front of the skin they lie on,
            // which has almost the same depth and would otherwise flicker through.
            d->SetRenderState(gfx::RS_DEPTHBIAS, gfx::FloatBits(-0.00001f));
            d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
            d->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
            d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
            d->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
            d->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
            d->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
            d->SetSamplerState(0, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP);
            d->SetSamplerState(0, gfx::SAMP_ADDRESSV, gfx::TADDRESS_CLAMP);
        }
        m->DrawGpuSkinned();
    }
    if (!begun)
        return;
    // The colour mask, cull mode, alpha test and depth comparison are not put back and stay as set
    // above.
    d->SetRenderState(gfx::RS_SLOPESCALEDEPTHBIAS, gfx::FloatBits(0.0f));
    d->SetRenderState(gfx::RS_DEPTHBIAS, gfx::FloatBits(0.0f));
    d->SetSamplerState(0, gfx::SAMP_ADDRESSU, gfx::TADDRESS_WRAP);
    d->SetSamplerState(0, gfx::SAMP_ADDRESSV, gfx::TADDRESS_WRAP);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
}
