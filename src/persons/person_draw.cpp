// Drawing of a posed person: the body (skinned on the processor into the shared stream or by the vertex
// shader from the bone palette), the skinned decals, the meshes hung on its bones, the eyes, and the
// compact bone table of the part meshes.
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/render_passes.h"
#include "persons/anim_channels.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_stream.h"
#include "render/texture_tables.h"
#include "weapons/person_weapon_events.h"
#include "world/culling.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace gfx;

namespace {

// An index outside the table and an empty slot both give null, so callers may pass -1 for no mesh
// and test just the pointer.
Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

Matrix Translate(const Vector3& v)
{
    Matrix m;
    MatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

// The fire overlay texture of burning persons (loaded by the scene set-up); -1 when missing.
int32_t FireTexture()
{
    return CreateMdlTexture("textures/eff/fired.dds", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true);
}

// A channel counts when it is active on the person and the mesh has that morph with at least one
// vertex. Channels beyond the mesh's morphCount are passed over.
bool AnyMorphWithVertices(const Person& p, const Mesh& m)
{
    for (int c = 0; c < kPersonMorphChannels; ++c)
        if (p.morphActive[c] && uint32_t(c) < m.morphCount && m.morphs[c] && m.morphs[c]->count > 0)
            return true;
    return false;
}

// Skins a mesh on the processor into the shared stream: 64-byte vertices with the tangent frame when bump
// mapping is drawn, else 32-byte ones.
void SkinIntoStream(Mesh& m, const Matrix* skin)
{
    const bool bumped = m.bump && BumpEnabled && ShadowPassKind == 0;
    const uint32_t stride = bumped ? 64 : 32;
    m.stride = stride;
    const uint32_t bytes = m.vertexCount * stride;
    // The mesh must fit the shared stream whole, since it is written from offset 0 in one lock:
    // 1000 vertices need 32000 bytes in the short layout and 64000 in the long one.
    if (!MeshStreamBuffer || bytes > MeshStreamBufferBytes || !m.positions)
        return;
    void* data = nullptr;
    if (MeshStreamBuffer->Lock(0, bytes, &data, VertexBufferLockFlags) != GFX_OK || !data)
        return;
    if (bumped)
        SkinMeshBumped(&m, data, skin);
    else
        SkinMesh(&m, data, skin);
    MeshStreamBuffer->Unlock();
}

// Whether any subset of the mesh has a normal map; a mesh without one is drawn without bump mapping.
bool HasNormalMap(const Mesh& m)
{
    for (uint32_t s = 0; s < m.subsetCount && m.subsets; ++s)
        if (m.subsets[s].normalMap != -1)
            return true;
    return false;
}

// A mesh with one bone is not skinned by either path: DrawSkinnedBody moves it by the first skin
// matrix. usePalette is the switch that Draw clears while morphs are active.
bool HardwareSkinned(const Mesh& m)
{
    return m.boneCount > 1 && m.usePalette && HwSkinning;
}

// The view of the current scene: the main view matrix in the main view, the camera's otherwise.
const Matrix& SceneView()
{
    return ViewMatrix;
}

} // namespace

// Lends the mesh this person's state, draws the body, restores the mesh and then works out where a
// shot of the held weapon starts and points. m_firePos and m_aimDir are by-products of this draw,
// so a person not drawn in its own view keeps the earlier values.
void PersonMotion::Draw(bool flag)
{
    if (!m_pPerson || !m_pMesh)
        return;
    Person& p = *m_pPerson;
    // The first entry that is not -1 decides and ends the search, even when its mesh slot is
    // empty; the previous mesh then stays.
    if (m_partsAssigned)
        for (int part : m_shownParts)
            if (part != -1) {
                if (Mesh* pm = MeshAt(part))
                    m_pMesh = pm;
                break;
            }
    Mesh& m = *m_pMesh;
    // The mesh sits in the global mesh table, so the burn and bump values of this person must not
    // stay in it after the draw.
    const uint8_t savedBurning = m.burning, savedBump = m.bump;
    // Burning persons draw with the burn variant of their effects (the fire overlay of this renderer).
    const bool burning = p.burnState != 0 && FireTexture() != -1;
    if (burning)
        m.burning = 1;
    m.bump = (m_cameraDistance < PersonBumpDist && !burning && HasNormalMap(m)) ? uint8_t(p.bumpFlag & 0xFF) : 0;
    m.personIndex = m_personIndex;
    m.drawEnabled = 1;
    m.worldRotation = p.worldMatrix;
    // With ragdollActive at 2 the person's position adds nothing to the world matrix that
    // DrawSkinnedBody builds.
    m.worldPosition = p.ragdollActive == 2 ? Vector3 {} : Vector3(p.position);
    if (RendererMode == 1 && m.boneCount > 1) {
        m.usePalette = 1;
        // In shadow passes, on corpses and from 1000 units on, the morphs are given up and the
        // palette stays in use.
        if (ShadowPassKind == 0 && m_cameraDistance < 1000.0f && !p.isDead && AnyMorphWithVertices(p, m))
            m.usePalette = 0; // morphed vertices are skinned on the processor
    }
    Matrix* savedSkin = m.skinning;
    m.skinning = m_pSkin;
    // This comes after the bump choice above, so m_corpseBurning alone does not switch bump
    // mapping off.
    if (m_corpseBurning)
        m.burning = 1;
    DrawSkinnedBody(flag);
    m.skinning = savedSkin;
    // The switch to processor skinning holds for this one draw; the next user of the mesh finds
    // the palette on again.
    if (RendererMode == 1 && m.boneCount > 1)
        m.usePalette = 1;
    m.burning = savedBurning;
    m.bump = savedBump;

    // The muzzle of the held weapon, from the tool model on the right hand (also while the weapon is in
    // the left hand). Only the person's own view places it: a light's view draws the body alone, and the tool
    // model's bones are only posed where the weapon is drawn, so a shadow draw would aim the next shot from a
    // stale muzzle.
    if (m_personIndex == MainHeroIndex || ShadowPassKind != 0)
        return;
    const int32_t hand = p.actionState == 9 ? m.named.leftHand : m.named.rightHand;
    const int lod = std::clamp(p.currentLod, 0, kPersonLodCount - 1);
    // The current level of detail may lack the hand bone, marked by -1 in the map that
    // CreatePerson fills. The muzzle is then left as it was.
    if (hand < 0 || (hand < kPersonBoneTableSize && p.lodBoneMap[lod][hand] == -1))
        return;
    // The fallback for a person without a usable tool model: the shot starts at the first bone
    // point, and m_aimDir keeps its last value.
    m_firePos = p.bonePoints[0];
    const int32_t right = m.named.rightHand;
    const int32_t toolModel = right >= 0 && right < kPersonBoneTableSize ? p.boneAttachedMesh[right] : -1;
    const Mesh* tm = toolModel > 0 ? MeshAt(toolModel) : nullptr;
    ToolMuzzle muzzle;
    if (!tm || !tm->model || !GetToolMuzzle(p.toolState.toolId, &muzzle) || muzzle.bone < 0
        || uint32_t(muzzle.bone) >= tm->boneCount)
        return;
    constexpr float kDeg = 0.017453292f;
    Matrix rx, ry, rz;
    MatrixRotationX(&rx, muzzle.angles[0] * kDeg + p.weaponAimPitch);
    MatrixRotationY(&ry, muzzle.angles[1] * kDeg);
    MatrixRotationZ(&rz, muzzle.angles[2] * kDeg);
    // The attached model's bone matrices already carry its body offset (the hand's matrix).
    const Matrix& bone = tm->model[muzzle.bone];
    const Vector3 offset { muzzle.offset[0], muzzle.offset[1], muzzle.offset[2] };
    const Vector3 tipOffset = offset + Vector3 { muzzle.barrel[0], muzzle.barrel[1], muzzle.barrel[2] };
    // Vectors are rows here, so the fourth row of each product is a transformed point: A holds the
    // muzzle and B the tip of the barrel. With an identity bone, offset (0, 0, 10) and barrel (0,
    // 0, 5), the muzzle lies 10 and the tip 15 along z from the person's position, and the aim is
    // (0, 0, 1).
    const Matrix A = rx * ry * rz * Translate(offset) * bone;
    const Matrix B = Translate(tipOffset) * bone;
    m_firePos = vector3(A._41 + p.position.x, A._42 + p.position.y, A._43 + p.position.z);
    vector3 aim(
        B._41 + p.position.x - m_firePos.x, B._42 + p.position.y - m_firePos.y, B._43 + p.position.z - m_firePos.z);
    m_aimDir = aim.normalize();
}

// Draws the main mesh and then the other shown parts with the same skin matrices and the same
// placement, so the parts of one body stay together. The argument is not used.
void PersonMotion::DrawSkinnedBody(bool)
{
    if (!m_pPerson || !m_pMesh || !D3DDevice)
        return;
    Mesh& m = *m_pMesh;
    auto drawOne = [&](Mesh& mesh, bool main) {
        // Each mesh is skinned right before its own draw, because all of them share one stream
        // buffer and the next one overwrites it.
        if (mesh.boneCount > 1 && !HardwareSkinned(mesh))
            SkinIntoStream(mesh, m_pSkin);
        // With row vectors the translation is applied first, so worldRotation acts on points
        // already moved to worldPosition.
        Matrix world = Translate(m.worldPosition) * m.worldRotation * BaseWorldMatrix;
        if (mesh.boneCount == 1 && m_pSkin)
            world = m_pSkin[0] * world;
        // A shadow draw returns before m_world, the mesh's world matrices and the draw counters
        // are touched, so the decals drawn with m_world do not pick up a light's pass.
        if (ShadowPassKind != 0) {
            mesh.lightMatrix = m_pShadowMatrix;
            mesh.skinning = m_pSkin;
            DrawMeshShadowSubsets(mesh, mesh.burning ? 50 : 0, world);
            return;
        }
        mesh.world = world;
        mesh.lastWorld = world;
        if (main)
            m_world = world;
        if (mesh.boneCount >= 2)
            D3DDevice->SetStreamSource(1, mesh.texCoordBuffer, 0, 8);
        MeshVerticesDrawn += mesh.vertexCount;
        MeshTrianglesDrawn += mesh.triangleCount;
        if (!mesh.drawEnabled)
            return;
        Matrix* saved = mesh.skinning;
        mesh.skinning = m_pSkin;
        if (mesh.bump && BumpEnabled)
            DrawMeshSubsetsBumped(&mesh);
        else
            DrawMeshSubsets(&mesh);
        mesh.skinning = saved;
    };
    drawOne(m, true);
    for (int part : m_shownParts) {
        Mesh* pm = part != -1 ? MeshAt(part) : nullptr;
        // The main mesh may be listed among the parts and must not be drawn twice. The other parts
        // take over its skinning path and burn state, while bump stays their own.
        if (pm && pm != &m && pm->bones) {
            pm->usePalette = m.usePalette;
            pm->burning = m.burning;
            drawOne(*pm, false);
        }
    }
}

void PersonMotion::DrawGpuSkinned()
{
    // Draws the person's decal triangles, skinned in the vertex shader. It uses the m_world left
    // by the last DrawSkinnedBody outside a shadow pass, so the body has to be drawn first.
    if (!m_pPerson || !m_pMesh || !m_pMesh->positions || m_pPerson->decalTriangles <= 0 || !m_pMesh->bones
        || m_pMesh->boneCount == 0 || !m_pPerson->decalBuffer || !D3DDevice || !m_pSkin)
        return;
    Mesh& m = *m_pMesh;
    Effect* fx = DecalEffectSet.Slot(0);
    if (!fx)
        return;
    D3DDevice->SetStreamSource(0, m_pPerson->decalBuffer, 0, 48);
    static const char* kTechniques[3] = { "SkinMeshDecals2Bone", "SkinMeshDecals3Bone", "SkinMeshDecals4Bone" };
    // The influence count picks the technique: 3 gives index 1, the three-bone one. Counts below 2
    // use the two-bone technique and counts above 4 the four-bone one.
    fx->SetTechnique(fx->GetTechniqueByName(kTechniques[std::clamp<int>(m.maxInfluences, 2, 4) - 2]));
    fx->SetMatrix(fx->GetParameterByName("WorldViewProj"), m_world * SceneView() * ProjectionMatrix);
    std::vector<Matrix> bones(m.paletteSize);
    // Palette entry k takes the skin matrix of bone paletteBones[k]: if entry 2 names bone 17,
    // boneMat[2] becomes m_pSkin[17]. A bone past the skin buffer gets the identity instead of a
    // read beyond its end.
    for (uint32_t k = 0; k < m.paletteSize; ++k)
        bones[k] = m.paletteBones[k] < uint32_t(m_bufferBones) ? m_pSkin[m.paletteBones[k]] : Matrix::Identity();
    if (!bones.empty())
        fx->SetMatrixArray(fx->GetParameterByName("boneMat"), bones.data(), int(bones.size()));
    fx->CommitChanges();
    uint32_t passes = 0;
    fx->Begin(&passes, 1);
    fx->BeginPass(0);
    D3DDevice->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(m_pPerson->decalTriangles));
    fx->EndPass();
    fx->End();
}

// ---- compact bone table of the part meshes ----

void PersonMotion::BuildBoneRemap()
{
    // Gives the bones that the part meshes use consecutive numbers, so that all parts share one
    // short palette, and rewrites their vertex weights and indices to match. remapBuilt is set
    // before the work starts, so it is done once for each mesh and not tried again after a failed
    // lock.
    if (!m_partsAssigned || !m_pMesh || m_pMesh->remapBuilt || !m_pMesh->bones || !m_pMesh->paletteBones)
        return;
    Mesh& m = *m_pMesh;
    m.remapBuilt = 1;
    const uint32_t B = m.boneCount;
    std::vector<uint8_t> used(B, 0);
    std::vector<int32_t> remap(B, -1);
    std::vector<Mesh*> parts;
    for (int index : m_partMeshes)
        if (Mesh* pm = index != -1 ? MeshAt(index) : nullptr)
            parts.push_back(pm);
    // A bone is needed when a weighted vertex names it or when it carries rigid vertices; both
    // sources have to be gathered over all parts before the numbers are given out.
    for (Mesh* pm : parts) {
        for (uint32_t i = 0; i < pm->weightCount; ++i)
            for (uint16_t k = 0; k < pm->weights[i].count; ++k)
                if (pm->weights[i].bones[k] < B)
                    used[pm->weights[i].bones[k]] = 1;
        for (uint32_t b = 0; b < std::min(pm->boneCount, B); ++b)
            if (pm->bones[b].rigidVertexCount)
                used[b] = 1;
    }
    // If bones 0, 4 and 9 are used, remap gives them 0, 1 and 2, the table starts with 0, 4, 9 and
    // k ends at 3. Unused bones keep -1.
    uint32_t k = 0;
    for (uint32_t b = 0; b < B; ++b)
        if (used[b]) {
            remap[b] = int32_t(k);
            m.paletteBones[k++] = b;
        }
    uint32_t largest = 0;
    for (Mesh* pm : parts) {
        if (pm->paletteBones && pm != &m)
            std::memcpy(pm->paletteBones, m.paletteBones, sizeof(uint32_t) * std::min(pm->boneCount, B));
        pm->paletteSize = k;
        const uint32_t V = pm->vertexCount;
        if (!pm->vertexWeights || !pm->vertexPaletteIndices)
            continue;
        // Cleared first, so a vertex that neither list below names ends with zero weights instead
        // of old indices.
        for (uint32_t v = 0; v < V; ++v) {
            pm->vertexWeights[v] = {};
            pm->vertexPaletteIndices[v] = 0;
        }
        for (uint32_t i = 0; i < pm->weightCount; ++i) {
            const VertexWeights& w = pm->weights[i];
            if (w.vertex >= V)
                continue;
            // The packed index has room for four bones, one byte each. A record with no bones or
            // more than four leaves the vertex with zero weights.
            if (w.count < 1 || w.count > 4) {
                pm->vertexPaletteIndices[w.vertex] = 0;
                continue;
            }
            Vector4 weights;
            uint32_t indices = 0;
            for (uint16_t c = 0; c < w.count; ++c) {
                weights.data()[c] = w.weights[c];
                const int32_t r = w.bones[c] < B ? remap[w.bones[c]] : 0;
                // The first influence goes into the lowest byte: palette numbers 3 and 7 give 3 +
                // 7 * 256 = 1795. A bone without a number falls back to entry 0.
                indices |= uint32_t(std::max(r, 0) & 0xFF) << (8 * c);
            }
            pm->vertexWeights[w.vertex] = weights;
            pm->vertexPaletteIndices[w.vertex] = indices;
            largest = std::max<uint32_t>(largest, w.count);
        }
        // Runs after the weighted vertices, so a vertex in both lists ends up fully bound to its
        // rigid bone.
        for (uint32_t b = 0; b < std::min(pm->boneCount, B); ++b)
            for (uint32_t r = 0; r < pm->bones[b].rigidVertexCount; ++r) {
                const uint16_t v = pm->bones[b].rigidVertices[r];
                if (v >= V)
                    continue;
                pm->vertexWeights[v] = { 1.0f, 0.0f, 0.0f, 0.0f };
                pm->vertexPaletteIndices[v] = uint32_t(std::max(remap[b], 0) & 0xFF);
            }
        // The graphics card's copy: a buffer that cannot be locked keeps its old contents.
        const uint32_t stride = pm->paletteStride;
        void* data = nullptr;
        if (pm->paletteBuffer && (stride == 44 || stride == 52) && pm->normals && pm->texCoords
            && pm->paletteBuffer->Lock(0, V * stride, &data, 0) == GFX_OK && data) {
            // The layout is position at 0, packed normal at 12, texture coordinates at 16, weights
            // at 24 and indices at 40, which makes 44 bytes. The 52-byte form adds the packed
            // tangent at 44 and binormal at 48.
            uint8_t* out = static_cast<uint8_t*>(data);
            for (uint32_t v = 0; v < V; ++v, out += stride) {
                std::memcpy(out, &pm->positions[v], 12);
                const uint32_t n = PackMeshVector(pm->normals[v]);
                std::memcpy(out + 12, &n, 4);
                std::memcpy(out + 16, &pm->texCoords[v], 8);
                std::memcpy(out + 24, &pm->vertexWeights[v], 16);
                std::memcpy(out + 40, &pm->vertexPaletteIndices[v], 4);
                if (stride == 52 && pm->tangents && pm->binormals) {
                    const uint32_t t = PackMeshVector(pm->tangents[v]), bn = PackMeshVector(pm->binormals[v]);
                    std::memcpy(out + 44, &t, 4);
                    std::memcpy(out + 48, &bn, 4);
                }
            }
            pm->paletteBuffer->Unlock();
        }
    }
    // All parts get the largest count found in any of them, so the decal technique does not depend
    // on which part is the main mesh.
    const uint8_t influences = uint8_t(std::clamp<uint32_t>(largest, 2, 4));
    for (Mesh* pm : parts)
        pm->maxInfluences = influences;
}

// ---- bone attachments ----

void PersonMotion::DrawAttachments()
{
    if (m_hideAttachments || !m_pPerson || !m_pMesh || !m_pMesh->bones || !m_pBoneModel)
        return;
    Person& p = *m_pPerson;
    Mesh& m = *m_pMesh;
    const bool hero = m_personIndex == MainHeroIndex;
    // The bone number indexes the mesh's bones, the person's bone table and the model matrices, so
    // the smallest of the three sizes is the limit.
    const uint32_t bones = std::min<uint32_t>({ m.boneCount, uint32_t(kPersonBoneTableSize), uint32_t(m_bufferBones) });
    const int32_t hold = GetHoldBoneIndex(&m);
    const AnimationSet* personSet = p.usesAnimFile ? GetAnimationFileSet(p.animFileIndex) : nullptr;

    auto drawBone = [&](uint32_t b) {
        Mesh* a = MeshAt(p.boneAttachedMesh[b]);
        if (!a || a == &m)
            return;
        const MeshBone& bone = m.bones[b];
        // In the hero's own view the meshes on these bones are left out unless slow motion runs;
        // they still appear in the shadow passes.
        if (hero && (bone.tag == 1 || bone.tag == 10) && !SlowMotion && ShadowPassKind == 0)
            return;
        if (MainViewFlag) {
            // The stored clip may be -1 (channel A idle) or past the table: such a clip steps clip 0.
            const float stored = m.attachClip[b];
            // The range is tested on the float, because converting a float that does not fit an
            // integer is undefined.
            int32_t c = stored >= 0.0f && stored < float(kMeshClipCount) ? int32_t(stored) : -1;
            float f = m.attachFrame[b];
            if (c < 0 || !a->embeddedSet.clips[c].exists) {
                c = 0;
                f = 0.0f;
            }
            const AnimClip& clip = a->embeddedSet.clips[c];
            f += clip.speed * AnimFrameUnits;
            if (f > clip.endFrame && clip.holdFrame < 0.0f) {
                const int32_t next = clip.nextClip + m.clipBase;
                c = next >= 0 && next < kMeshClipCount ? next : 0;
            }
            m.attachClip[b] = float(c);
            m.attachFrame[b] = 0.0f;
        }
        int32_t t = int32_t(b);
        const BoneTrack* track = nullptr;
        if (personSet) {
            // With an animation file the placement comes from the track of the same name; a bone
            // that the file lacks shows no attachment.
            t = FindAnimationBone(bone.name, personSet);
            if (t < 0)
                return;
            track = &personSet->tracks[t];
        }
        Vector3 rot = track ? track->attachRotation : bone.attachRotation;
        Vector3 scale = track ? track->attachScale : bone.attachScale;
        Vector3 move = track ? track->attachTranslation : bone.attachTranslation;
        // A zero rotation on the hero's neck is taken as no placement given, and fixed values step
        // in. Scales are percentages, so 110 becomes 1.1 below.
        if (hero && int32_t(b) == m.named.neck && rot == Vector3 {}) {
            rot = { 0.0f, 180.0f, -90.0f };
            scale = { 110.0f, 110.0f, 110.0f };
            move = { 12.0f, 2.0f, 0.0f };
        }
        if (int32_t(b) == hold) {
            rot = rot + Vector3 { m.holdOffsets[0], m.holdOffsets[1], m.holdOffsets[2] };
            scale = scale + Vector3 { m.holdOffsets[3], m.holdOffsets[4], m.holdOffsets[5] };
            move = move + Vector3 { m.holdOffsets[6], m.holdOffsets[7], m.holdOffsets[8] };
        }
        constexpr float kDeg = 0.017453292f;
        Matrix rx, ry, rz, sc;
        MatrixRotationX(&rx, rot.x * kDeg);
        MatrixRotationY(&ry, rot.y * kDeg);
        MatrixRotationZ(&rz, rot.z * kDeg);
        MatrixScaling(&sc, scale.x * 0.01f, scale.y * 0.01f, scale.z * 0.01f);
        Matrix W = rx * ry * rz * (sc * Translate(move)) * m_pBoneModel[b];
        // The weapon bone replaces the whole matrix, so the attachment placement and the hold
        // offsets have no effect on that hand.
        if (int32_t(b) == m.named.rightHand && m_weaponBone >= 0 && m_weaponBone < m_bufferBones)
            W = m_pBoneModel[m_weaponBone];
        else if (int32_t(b) == m.named.leftHand && m_weaponBoneLeft >= 0 && m_weaponBoneLeft < m_bufferBones)
            W = m_pBoneModel[m_weaponBoneLeft];
        // A single-bone mesh is placed by this matrix. One with more bones gets W through
        // extraTransform, and its entry stays the identity.
        m.attachMatrix[b] = a->boneCount == 1 ? W : Matrix::Identity();

        // The attached mesh poses from the person's channels A and B (frames from the person's mesh).
        AnimChannel chA, chB;
        chA.frame = p.channels[kChannelA].frame;
        chB.frame = p.channels[kChannelB].frame;
        const uint8_t savedBump = a->bump;
        a->worldRotation = Matrix::Identity();
        a->hasBoneAttachments = 0;
        a->useExtraTransform = 1;
        a->extraTransform = W;
        a->yaw = 0.0f;
        a->worldPosition = p.position;
        a->boundCentre = m_centre;
        a->channelA = &chA;
        a->channelB = &chB;
        a->previousA = a->previousB = nullptr;
        a->boneRemap = nullptr;
        a->useAnimationFile = 0;
        a->currentSet = &a->embeddedSet;
        a->personDriven = 0;
        a->poseSource = 0;
        a->visibilityRadius = 40000.0f;
        a->drawMode = 0;
        a->drawEnabled = 1;
        DrawMesh(a, false, false, true);
        // Both channels live on this function's stack, so the mesh must not keep pointers to them.
        a->channelA = a->channelB = nullptr;
        a->bump = savedBump;
    };

    const bool rightFirst = p.lastAnimEvent == 9 && m.named.rightHand >= 0 && uint32_t(m.named.rightHand) < bones;
    if (rightFirst)
        drawBone(uint32_t(m.named.rightHand));
    for (uint32_t b = 0; b < bones; ++b)
        if (!(rightFirst && int32_t(b) == m.named.rightHand))
            drawBone(b);
}

// ---- eyes ----

void BeginPersonEyePass()
{
    // Opens the effect and its pass, which EndPersonEyePass closes; the two calls belong together.
    if (!D3DDevice)
        return;
    const float bias = -0.00001f;
    uint32_t bits;
    // The render state takes an integer, so the bits of the float are passed on unchanged, not its
    // rounded value.
    std::memcpy(&bits, &bias, 4);
    D3DDevice->SetRenderState(RS_DEPTHBIAS, bits);
    D3DDevice->SetTexture(0, EyeTexture);
    D3DDevice->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    D3DDevice->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    if (Effect* fx = DeferredEffectSet.Slot(0)) {
        fx->SetVector(DeferredEffectSet.Cell(0, kCellTexDuDv), { 255.0f, 1.0f, 1.0f, 0.0f });
        fx->SetVector(DeferredEffectSet.Cell(0, kCellGlowParamTwoSided), {});
        fx->SetVector(DeferredEffectSet.Cell(0, kCellBurnClipBackLight), {});
        fx->SetTechnique(fx->GetTechniqueByName("EyeInterpolatedNormalPack"));
        uint32_t passes = 0;
        fx->Begin(&passes, 1);
        fx->BeginPass(0);
    }
}

void PersonMotion::DrawEyes(const Matrix*)
{
    if (m_personIndex < 0 || m_personIndex >= PersonCount || !m_pMesh || m_pMesh->named.head < 0 || !m_pPerson
        || RendererMode != 1)
        return;
    Person& p = *m_pPerson;
    if (MainViewFlag && !p.isDead) {
        // While the eyes rest, each main view call has about a 2 percent chance of starting a
        // move. With AnimFrameUnits at 1 the progress goes 0.25, 0.5, 0.75, 1.0, 1.25, and the
        // fifth step ends it, since 1.0 itself is not past the limit.
        if (p.eyeSpeed == 0.0f && float(GameRand()) / 32767.0f < 0.02f) {
            p.eyeSpeed = 0.25f;
            const int r1 = GameRand(), r2 = GameRand();
            // For random values from 0 to 32767 the result lies within 0.125 of zero, and z below
            // within 0.5.
            p.eyeTarget.y = 0.25f * float(r1 - r2) / 65534.0f;
            const int r3 = GameRand(), r4 = GameRand();
            p.eyeTarget.z = float(r3 - r4) / 65534.0f;
        }
        p.eyeProgress += p.eyeSpeed * AnimFrameUnits;
        if (p.eyeProgress > 1.0f) {
            p.eyeProgress = 0.0f;
            p.eyeSpeed = 0.0f;
            // The reached target becomes the new start, so resetting the progress to 0 does not
            // make the eyes jump.
            p.eyeStart = p.eyeTarget;
        }
    }
    p.eyeOffset_ = vector3(p.eyeStart + (p.eyeTarget - p.eyeStart) * p.eyeProgress);
    // The mesh reader keeps no eye records, so there is no eye geometry to draw.
}

void EndPersonEyePass()
{
    if (!D3DDevice)
        return;
    if (Effect* fx = DeferredEffectSet.Slot(0)) {
        fx->EndPass();
        fx->End();
    }
    D3DDevice->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    D3DDevice->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    D3DDevice->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
    D3DDevice->SetRenderState(RS_DEPTHBIAS, 0);
}
