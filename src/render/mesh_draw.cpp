// Posing and drawing of meshes: the bone matrices from the animation channels, the post-pose duties,
// processor skinning into the shared buffer and the draw of the current pass.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/math_helpers.h"
#include "effects/mesh_queue.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_private.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "world/culling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gfx;
using namespace mesh_detail;

uint32_t MeshVerticesDrawn = 0;
uint32_t MeshTrianglesDrawn = 0;
// One buffer shared by the processor-skinned meshes. SkinIntoStream writes from offset 0, so a
// mesh's vertices last only until the next mesh is skinned and have to be drawn before that.
gfx::VertexBuffer* MeshStreamBuffer = nullptr;
uint32_t MeshStreamBufferBytes = 0;

namespace {

constexpr float kThreeHalfPi = 4.712389f;
constexpr uint32_t kFxDoNotSaveState = 1;

// Picks the keyframes in the order animation file, current set, embedded set. The last is a member
// of the mesh, so the result is never null and PoseBones can dereference it directly.
AnimationSet* PoseSet(Mesh& m)
{
    if (m.useAnimationFile) {
        AnimationSet* set = GetAnimationFileSet(m.animationFileIndex);
        if (set)
            return set;
    }
    return m.currentSet ? m.currentSet : &m.embeddedSet;
}

// The local matrix of one bone from its channel (steps 7a to 7f).
Matrix BoneLocal(Mesh& m, const AnimationSet& set, uint32_t b)
{
    const MeshBone& bone = m.bones[b];
    int32_t track = int32_t(b);
    // Without a remap table the bone number is the track number, but only for the mesh's own sets;
    // with an animation file a missing table gives -1, which means bind pose. Tables lie end to
    // end: bone 5 in table 2 reads entry 2 * kMeshBoneTableSize + 5.
    if (m.useAnimationFile || m.boneRemap)
        track = (m.boneRemap && b < uint32_t(kMeshBoneTableSize)) ? m.boneRemap[m.remapTable * kMeshBoneTableSize + b]
                                                                  : -1;
    if (track < 0)
        return bone.bindPose;
    const AnimChannel* channel = bone.lowerBody ? m.channelB : m.channelA;
    const AnimChannel* previous = bone.lowerBody ? m.previousB : m.previousA;
    if (!channel)
        return bone.bindPose;
    Quaternion rotation;
    Vector3 translation;
    const float clampTop = float(set.frameCount) - 1.0f;
    // Keeps a frame from interpolating past the last key. With 30 frames, 29.5 rounds up to 30 and
    // becomes 29, while 28.5 rounds up to 29 and stays as it is.
    auto clampFrame = [&](float f) { return std::ceil(f) >= float(set.frameCount) ? clampTop : f; };
    if (channel->blendWithPrevious && previous) {
        Quaternion r1, r2;
        Vector3 t1, t2;
        if (!KeyPose(set, track, channel->frame, r1, t1) || !KeyPose(set, track, previous->frame, r2, t2))
            return bone.bindPose;
        // The blend runs from the previous channel to the current one: weight 0 shows the old
        // pose, weight 1 the new one. If either channel has no key pose for this track, the bone
        // falls back to its bind pose.
        QuaternionSlerp(&rotation, &r2, &r1, channel->blendWeight);
        Vec3Lerp(&translation, &t2, &t1, channel->blendWeight);
    } else if (channel->rangeBlend) {
        float s = clampFrame(channel->rangeStart), e = clampFrame(channel->rangeEnd);
        if (s > float(set.frameCount))
            s = 0.0f;
        if (e > float(set.frameCount))
            e = 0.0f;
        Quaternion r1, r2;
        Vector3 t1, t2;
        // A range blend mixes two whole key frames, hence the truncation; rangeFactor alone moves
        // the pose between them, and AdvanceRangeBlend raises it after each posing.
        if (!KeyPose(set, track, std::trunc(s), r1, t1) || !KeyPose(set, track, std::trunc(e), r2, t2))
            return bone.bindPose;
        QuaternionSlerp(&rotation, &r1, &r2, channel->rangeFactor);
        Vec3Lerp(&translation, &t1, &t2, channel->rangeFactor);
    } else if (!KeyPose(set, track, channel->frame, rotation, translation)) {
        return bone.bindPose;
    }
    return LocalFromPose(rotation, translation);
}

// Adds the steered rotations to the animated local matrix. Vectors are rows here, so a rotation
// multiplied on the left acts in the bone's own space before the animated pose and leaves the
// joint's position alone.
void ApplyOverride(Mesh& m, const MeshBone& bone, Matrix& local)
{
    switch (bone.tag) {
    case 1:
        local = RotationXMatrix(m.headPitch) * local;
        break;
    case 10:
        local = YawPitchRollMatrix(m.overrideB, m.overrideA, m.overrideC) * local;
        break;
    case 11:
        local = RotationYMatrix(m.overrideB) * local;
        break;
    case 12:
        // A zero axis cannot define a rotation, so the whole case is skipped then, spinePitch
        // included. The axis is first turned by the animated local matrix, and the pitch is
        // applied on the right, after the pose.
        if (m.spineAxis.x != 0.0f || m.spineAxis.y != 0.0f || m.spineAxis.z != 0.0f) {
            Vector3 axis;
            Vec3TransformNormal(&axis, &m.spineAxis, &local);
            Matrix r;
            MatrixRotationAxis(&r, &axis, m.spineAxisAngle);
            local = r * (local * RotationXMatrix(m.spinePitch));
        }
        break;
    case 19:
        local = YawPitchRollMatrix(0.0f, m.overrideA, 0.0f) * local;
        break;
    case 20:
        local = YawPitchRollMatrix(0.0f, m.overrideB, 0.0f) * local;
        break;
    case 21:
        local = YawPitchRollMatrix(m.tag21Angles[1], m.tag21Angles[0], m.tag21Angles[2]) * local;
        break;
    case 22:
        local = YawPitchRollMatrix(m.tag22Angles[1], m.tag22Angles[0], m.tag22Angles[2]) * local;
        break;
    default:
        break;
    }
    // Scaling by zero on the left clears the rotation part but keeps the translation, so all
    // vertices of a severed part fall onto its joint. Child bones inherit the zero scale through
    // their parent and collapse to the same point.
    if (bone.tag >= 1 && bone.tag <= 9 && m.personDriven && !m.ragdollDriven
        && IsPersonPartSevered(m.personIndex, bone.tag)) {
        Matrix zero;
        MatrixScaling(&zero, 0.0f, 0.0f, 0.0f);
        local = zero * local;
    }
}

// The bounds cover bone origins, not vertices, so they give a centre for the mesh rather than a
// tight box. DrawMesh resets them before posing.
void Grow(Mesh& m, const Matrix& model)
{
    const Vector3 t { model._41, model._42, model._43 };
    Vec3Minimize(&m.boundsMin, &m.boundsMin, &t);
    Vec3Maximize(&m.boundsMax, &m.boundsMax, &t);
}

void PoseBones(Mesh& m, const Matrix& root)
{
    const AnimationSet& set = *PoseSet(m);
    for (uint32_t i = 0; i < m.boneCount; ++i) {
        // boneOrder has to list a parent before its children, because the child reads m.model of
        // the parent as already computed in this same loop.
        const uint32_t b = m.boneOrder[i];
        MeshBone& bone = m.bones[b];
        Matrix local = BoneLocal(m, set, b);
        ApplyOverride(m, bone, local);
        if (m.personDriven || m.ragdollDriven == 1)
            bone.lastLocal = local;
        const Matrix& parent = (i == 0 || bone.parentIndex < 0) ? root : m.model[bone.parentIndex];
        m.model[b] = local * parent;
        Grow(m, m.model[b]);
        // The inverse bind matrix takes a vertex from the rest pose into bone space and the model
        // matrix carries it to the posed place. The extra transform is applied here to the
        // skinning matrix alone, while m.model is still needed without it.
        m.skinning[b] = bone.inverseBind * m.model[b];
        if (m.useExtraTransform)
            m.skinning[b] = m.skinning[b] * m.extraTransform;
    }
    // Runs only after all bones are posed. Done inside the loop above, a child would get the extra
    // transform from its parent and then once more itself.
    if (m.useExtraTransform)
        for (uint32_t b = 0; b < m.boneCount; ++b)
            m.model[b] = m.model[b] * m.extraTransform;
    m.threeHalfPi = kThreeHalfPi;
}

// Steps the blend after the pose has been taken, so a new factor shows at the next posing. With
// rangeSpeed 2 and frameTime 0.125 each call adds 0.25; the fourth reaches 1, ends the blend and
// leaves the channel on rangeEnd.
void AdvanceRangeBlend(AnimChannel* c)
{
    if (!c || !c->rangeBlend)
        return;
    c->rangeFactor += c->rangeSpeed * FrameTiming.frameTime;
    if (c->rangeFactor >= 1.0f) {
        c->rangeBlend = 0;
        c->frame = c->rangeEnd;
    }
}

bool PaletteSkinned(const Mesh& m)
{
    return m.boneCount >= 2 && m.usePalette && HwSkinning;
}

// Skins on the processor into the shared buffer, 64 bytes a vertex with tangent space and 32
// without, so 1000 vertices need 64000 or 32000 bytes. Shadow passes take the short layout. The
// stride is stored in the mesh because the later SetStreamSource calls read it from there.
void SkinIntoStream(Mesh& m, const Matrix* skinning)
{
    const bool bumped = m.bump && BumpEnabled && ShadowPassKind == 0;
    const uint32_t stride = bumped ? 64 : 32;
    const uint32_t bytes = m.vertexCount * stride;
    m.stride = stride;
    if (!MeshStreamBuffer || bytes > MeshStreamBufferBytes || !m.normals)
        return;
    void* data = nullptr;
    if (MeshStreamBuffer->Lock(0, bytes, &data, VertexBufferLockFlags) != GFX_OK || !data)
        return;
    if (bumped)
        SkinMeshBumped(&m, data, skinning);
    else
        SkinMesh(&m, data, skinning);
    MeshStreamBuffer->Unlock();
}

// Modes 1 and 2 swap their winding when the main view flag is off. A mode above 2 leaves the
// device's current cull state in place.
void SetCull(uint8_t mode)
{
    const bool main = MainViewFlag != 0;
    if (mode == 0)
        D3DDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    else if (mode == 1)
        D3DDevice->SetRenderState(RS_CULLMODE, main ? CULL_CW : CULL_CCW);
    else if (mode == 2)
        D3DDevice->SetRenderState(RS_CULLMODE, main ? CULL_CCW : CULL_CW);
}

// Stage 0 texture of a subset (shared by the three subset draws).
void BindSubsetTexture(MeshSubset& s)
{
    // The mipmap display replaces the texture and leaves early, so a pending animatedFrame is kept
    // in that case.
    if (DrawMipmap && s.texture != -1) {
        const MdlTexture* t = GetMdlTexture(s.texture);
        SetMipDebugTexture(t ? t->texture : nullptr);
        return;
    }
    if (s.aviSelector) {
        D3DDevice->SetTexture(0, UpdateAviTexture(s.texture));
    } else if (s.texture == -1) {
        D3DDevice->SetTexture(0, nullptr);
    } else {
        const MdlTexture* t = GetMdlTexture(s.texture);
        int32_t index = s.texture;
        // Animation frames occupy consecutive texture slots: texture 40 with animatedFrame 3 of 8
        // binds slot 43. Frame 0 or one outside the count binds the base slot.
        if (t && t->frameCount > 1 && s.animatedFrame > 0 && s.animatedFrame < t->frameCount)
            index += s.animatedFrame;
        SetMdlTexture(0, index);
    }
    // One bind uses up the chosen frame, so it has to be set again before the next draw or the
    // subset shows its base texture.
    s.animatedFrame = 0;
}

enum class Source { Static, Palette, Stream };

// A single bone needs no skinning of vertices, as DrawMesh folds its matrix into the world matrix.
// More bones use the palette if both the mesh and the hardware setting allow it, and otherwise the
// vertices skinned by SkinIntoStream.
Source VertexSource(const Mesh& m)
{
    if (m.boneCount == 1)
        return Source::Static;
    if (m.boneCount >= 2 && m.usePalette && HwSkinning)
        return Source::Palette;
    return Source::Stream;
}

// The declaration and the buffer have to come from the same source, since each has its own vertex
// layout. For the Stream case DrawMesh has already bound the texture coordinates to stream 1.
void BindGeometry(Mesh& m, bool bumped)
{
    switch (VertexSource(m)) {
    case Source::Static:
        D3DDevice->SetVertexDeclaration(VertexDecls[bumped ? 18 : (m.packedStatic ? 19 : 15)]);
        D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
        break;
    case Source::Palette:
        D3DDevice->SetVertexDeclaration(VertexDecls[bumped ? 31 : 30]);
        D3DDevice->SetStreamSource(0, m.paletteBuffer, 0, m.paletteStride);
        break;
    case Source::Stream:
        D3DDevice->SetVertexDeclaration(ModelVertexDecls[bumped ? 2 : 6]);
        D3DDevice->SetStreamSource(0, MeshStreamBuffer, 0, m.stride);
        break;
    }
}

void DrawSubsetTriangles(const Mesh& m, uint32_t s)
{
    D3DDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[s]);
}

} // namespace

namespace {

// The fixed-function defaults the legacy draws leave behind.
void RestoreFixedFunction()
{
    // Alpha test, lighting and the stage 0 texture are not reset here, so a caller that turns on
    // the alpha test has to turn it off itself, as DrawLegacySubsets does.
    D3DDevice->SetVertexShader(nullptr);
    D3DDevice->SetPixelShader(nullptr);
    D3DDevice->SetRenderState(RS_ALPHABLENDENABLE, 0);
    D3DDevice->SetRenderState(RS_ZWRITEENABLE, 1);
    D3DDevice->SetRenderState(RS_CULLMODE, CULL_CCW);
    D3DDevice->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    D3DDevice->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    D3DDevice->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    D3DDevice->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    D3DDevice->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    D3DDevice->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    D3DDevice->SetTexture(1, nullptr);
}

// A texture transform that moves the coordinates by the scroll offset.
void ScrollTransform(TransformStateType state, uint32_t stage, float u, float v)
{
    // A two-component coordinate is extended with 1 in third place, so the offset belongs in the
    // third row: u 0.25 with an offset of 0.5 becomes 0.75.
    Matrix t = Matrix::Identity();
    t._31 = u;
    t._32 = v;
    D3DDevice->SetTransform(state, t.data());
    D3DDevice->SetTextureStageState(stage, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
}

constexpr int kPixelTexSelfIllumGlow = 4; // "pshaders/texSIalphaglow"
constexpr int kPixelTwoTexLerpHeight = 75; // "pshaders/2texlerp_height"
constexpr int kPixelEbmHeight = 77; // "pshaders/ebm_height"
constexpr int kVertexScaleNormalDir = 65; // "vshader/mesh_scale_normal_dir"

// The legacy renderer's draw of a static mesh's subsets with fixed-function stages: the opaque and alpha-tested
// ones first, writing depth, then the translucent ones over them. (No other pass of that renderer draws a model's
// opaque subsets: without them a crate or a weapon in the hands would not be seen at all.)
void DrawLegacySubsets(Mesh& m)
{
    D3DDevice->SetVertexShader(nullptr);
    D3DDevice->SetPixelShader(nullptr);
    D3DDevice->SetRenderState(RS_LIGHTING, m.lighting);
    D3DDevice->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    D3DDevice->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    D3DDevice->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    // Tweening pairs the vertices of two meshes by index, so it needs equal vertex counts.
    // SetMeshTweenConstants is reached only when that holds, and its result decides whether the
    // plain vertex formats below are needed.
    const bool tweened
        = m.tween && m.tweenMesh && m.tweenMesh->vertexCount == m.vertexCount && SetMeshTweenConstants(&m, 0);
    if (tweened) {
        // The tween set-up has chosen the vertex input and programs.
    } else if (m.packedStatic) {
        D3DDevice->SetVertexDeclaration(VertexDecls[18]);
    } else {
        D3DDevice->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
    }
    static const uint32_t kLightScale[3] = { TOP_MODULATE, TOP_MODULATE2X, TOP_MODULATE4X };
    // Two walks over the subsets: the first takes blend modes 0 and 1, the second 2 and above.
    // Translucent surfaces need the opaque ones already in the colour and depth buffers.
    for (const bool translucentPass : { false, true })
        for (uint32_t s = 0; s < m.subsetCount; ++s) {
            MeshSubset& sub = m.subsets[s];
            const bool translucent = sub.blendMode >= 2;
            if (translucent != translucentPass || !m.subsetIndexBuffers[s])
                continue;
            SetCull(sub.cullMode);
            if (translucent) {
                D3DDevice->SetRenderState(RS_ALPHABLENDENABLE, 1);
                // Blend mode 2 mixes by source alpha; higher modes add source and destination.
                // Depth writes are off so that one translucent surface does not hide another drawn
                // after it.
                D3DDevice->SetRenderState(RS_SRCBLEND, sub.blendMode == 2 ? BLEND_SRCALPHA : BLEND_ONE);
                D3DDevice->SetRenderState(RS_DESTBLEND, sub.blendMode == 2 ? BLEND_INVSRCALPHA : BLEND_ONE);
                D3DDevice->SetRenderState(RS_ZWRITEENABLE, 0);
            } else if (sub.blendMode == 1) {
                D3DDevice->SetRenderState(RS_ALPHATESTENABLE, 1);
                D3DDevice->SetRenderState(RS_ALPHAREF, sub.alphaRef);
                D3DDevice->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            }
            BindSubsetTexture(sub);
            const bool glowStage = sub.hasSecondTexture && sub.secondMode == 8;
            if (glowStage) {
                SetMdlTexture(1, sub.secondTexture);
                D3DDevice->SetPixelShader(PixelShaders[kPixelTexSelfIllumGlow]);
            } else {
                // The mode is capped at 2, the last table entry, so mode 5 also gives the fourfold
                // scale. It is set for each subset because RestoreFixedFunction puts plain
                // modulation back after every draw.
                D3DDevice->SetTextureStageState(0, TSS_COLOROP, kLightScale[std::min<uint8_t>(m.lightScaleMode, 2)]);
                if (m.colorOverride) {
                    D3DDevice->SetRenderState(RS_TEXTUREFACTOR, m.colorOverride);
                    // The override colour takes the place of the vertex diffuse colour as second
                    // argument, so it tints the texture.
                    D3DDevice->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
                }
            }
            if (sub.scrollOffsetU != 0.0f || sub.scrollOffsetV != 0.0f) {
                ScrollTransform(TS_TEXTURE0, 0, sub.scrollOffsetU, sub.scrollOffsetV);
                // The second texture gets the same offset, which keeps the glow in place on the
                // moving base texture.
                if (glowStage)
                    ScrollTransform(TS_TEXTURE1, 1, sub.scrollOffsetU, sub.scrollOffsetV);
                // The offset serves one draw. Left standing, it would scroll the subset again in a
                // later draw that did not ask for it.
                sub.scrollOffsetU = sub.scrollOffsetV = 0.0f;
            }
            // The special modes come after the glow and light scale choices because their pixel
            // shader has to replace the one set there. The shader parameter is a percentage: 50
            // arrives as 0.5 in the fourth component.
            if (m.specialShaderMode == 1 || m.specialShaderMode == 2) {
                const float c[4]
                    = { m.specialModeValue, m.specialModeValue, m.specialModeValue, float(m.shaderParameter) * 0.01f };
                D3DDevice->SetPixelShaderConstantF(0, c, 1);
                if (m.specialShaderMode == 2) {
                    const MdlTexture* t = GetMdlTexture(sub.texture);
                    int32_t index = sub.texture;
                    // Same consecutive-slot scheme as in BindSubsetTexture, but the frame is
                    // chosen per mesh and goes to stage 1, so the shader can mix the base texture
                    // with a later frame.
                    if (t && m.specialTextureFrame > 0 && m.specialTextureFrame < t->frameCount)
                        index += m.specialTextureFrame;
                    SetMdlTexture(1, index);
                    D3DDevice->SetPixelShader(PixelShaders[kPixelTwoTexLerpHeight]);
                } else {
                    D3DDevice->SetPixelShader(PixelShaders[kPixelEbmHeight]);
                }
            }
            D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
            DrawSubsetTriangles(m, s);
            if (sub.blendMode == 1)
                D3DDevice->SetRenderState(RS_ALPHATESTENABLE, 0);
            RestoreFixedFunction();
            D3DDevice->SetRenderState(RS_LIGHTING, m.lighting);
        }
}

// The outline of a legacy draw: the mesh pushed out along its normals in the outline colour.
void DrawLegacyOutline(Mesh& m, const Matrix& world)
{
    Matrix wvp = world * ViewMatrix * ProjectionMatrix, transposed;
    // The shader reads the matrix by columns from registers 0 to 3, whereas the matrices here are
    // built for row vectors, hence the transpose.
    MatrixTranspose(&transposed, &wvp);
    D3DDevice->SetVertexShader(VertexShaders[kVertexScaleNormalDir]);
    D3DDevice->SetVertexShaderConstantF(0, transposed.data(), 4);
    const float thickness[4] = { m.overlaySize, m.overlaySize, m.overlaySize, 1.0f };
    D3DDevice->SetVertexShaderConstantF(10, thickness, 1);
    D3DDevice->SetPixelShader(nullptr);
    D3DDevice->SetRenderState(RS_LIGHTING, 0);
    // DrawMesh draws the outline before the mesh's own subsets. Without depth writes the enlarged
    // shape cannot block them, so a mesh drawn over it leaves only the rim visible.
    D3DDevice->SetRenderState(RS_ZWRITEENABLE, 0);
    D3DDevice->SetRenderState(RS_ALPHABLENDENABLE, 0);
    D3DDevice->SetRenderState(RS_TEXTUREFACTOR, m.overlayColor);
    // Selecting the texture factor alone ignores the texture and the vertex colour, which gives
    // the outline one flat colour.
    D3DDevice->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    D3DDevice->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    if (m.boneCount >= 2) {
        D3DDevice->SetVertexDeclaration(ModelVertexDecls[6]);
        D3DDevice->SetStreamSource(0, MeshStreamBuffer, 0, m.stride);
        D3DDevice->SetStreamSource(1, m.texCoordBuffer, 0, 8);
    } else {
        D3DDevice->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
        D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    }
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        if (!m.subsetIndexBuffers[s])
            continue;
        SetCull(m.subsets[s].cullMode);
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        DrawSubsetTriangles(m, s);
    }
    RestoreFixedFunction();
}

} // namespace

// The shadow pass of a mesh on an effect slot (0, or the burning variant 50 for detached parts).
void DrawMeshShadowSubsets(Mesh& m, int slot, const Matrix& world)
{
    // Draws the subsets that cast shadows and leaves the last effect pass open on return, so that
    // following meshes with the same slot and technique can go on in it. CurrentEffectSlot and
    // CurrentTechniqueCell record which pass is open, and whoever begins another has to end this
    // one first.
    Effect* fx = DeferredEffectSet.Slot(slot);
    if (!fx)
        return;
    fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorld), world);
    fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorldViewProjShadow),
        world * (m.lightMatrix ? *m.lightMatrix : Matrix::Identity()));
    const bool palette = PaletteSkinned(m);
    if (m.boneCount <= 1) {
        D3DDevice->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
        D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    } else if (palette) {
        UploadPalette(m, *fx, DeferredEffectSet.Cell(slot, kCellBoneMat));
        D3DDevice->SetVertexDeclaration(VertexDecls[30]);
        D3DDevice->SetStreamSource(0, m.paletteBuffer, 0, m.paletteStride);
    } else {
        D3DDevice->SetStreamSource(0, MeshStreamBuffer, 0, m.stride);
        D3DDevice->SetStreamSource(1, m.texCoordBuffer, 0, 8);
        D3DDevice->SetVertexDeclaration(ModelVertexDecls[6]);
    }
    const bool omni = ShadowPassKind == 2;
    // Techniques exist for 2, 3 and 4 influences, so a palette mesh with a maximum of 1 uses the
    // one for 2. Without a palette 0 is passed on, which selects the plain techniques.
    const int n = std::clamp<int>(m.maxInfluences, 2, 4);
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        if (sub.noShadow || sub.blendMode > 1 || !m.subsetIndexBuffers[s])
            continue;
        const bool alpha = sub.blendMode == 1;
        int cell = ShadowTechniqueCell(omni, alpha, palette ? n : 0);
        if (alpha) {
            // The reference value is scaled from a byte to the range 0 to 1 and put in the third
            // component: 51 becomes 0.2. It is written only when it differs from what the effect
            // already holds.
            Vector4 wanted { 0.0f, 0.0f, sub.alphaRef / 255.0f, 0.0f }, current;
            const EffectHandle h = DeferredEffectSet.Cell(slot, kCellSpecAlphaBumpParam);
            if (!fx->GetVector(h, current) || !(current == wanted))
                fx->SetVector(h, wanted);
        }
        if (CurrentEffectSlot == slot && CurrentTechniqueCell == cell) {
            // Parameters changed while a pass is open, such as the world matrices set above, reach
            // the device only through CommitChanges.
            fx->CommitChanges();
        } else {
            if (CurrentEffectSlot != -1)
                EndEffectPass(CurrentEffectSlot);
            CurrentEffectSlot = slot;
            CurrentTechniqueCell = cell;
            fx->SetTechnique(DeferredEffectSet.Cell(slot, cell));
            uint32_t passes = 0;
            fx->Begin(&passes, kFxDoNotSaveState);
            fx->BeginPass(0);
        }
        if (sub.cullMode == 0)
            D3DDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
        else if (sub.cullMode == 1)
            D3DDevice->SetRenderState(RS_CULLMODE, SceneCullMode);
        else if (sub.cullMode == 2)
            D3DDevice->SetRenderState(RS_CULLMODE, CULL_CW);
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        // Plain opaque casters write depth without looking at a texture. The alpha test needs one,
        // and it is bound after BeginPass, which would otherwise replace it.
        if (alpha || m.depthPassTexture)
            BindSubsetTexture(sub);
        DrawSubsetTriangles(m, s);
    }
}

int ShadowTechniqueCell(bool omni, bool alpha, int bones)
{
    // Cells of the shadow techniques: 94..97 plain, 126..137 by influence count.
    if (bones >= 2)
        return (alpha ? (omni ? 135 : 132) : (omni ? 129 : 126)) + (bones - 2);
    return alpha ? (omni ? 97 : 96) : (omni ? 95 : 94);
}

const Matrix& mesh_detail::SingleBonePose(Mesh& m)
{
    // Evaluates frame 0 of track 0 once and keeps it, with the bind pose as fallback. The result
    // stays in use until singlePoseCached is cleared, so a changed embedded pose shows only after
    // that.
    if (!m.singlePoseCached) {
        Quaternion r;
        Vector3 t;
        m.singlePoseCache = KeyPose(m.embeddedSet, 0, 0.0f, r, t) ? LocalFromPose(r, t) : m.bones[0].bindPose;
        m.singlePoseCached = 1;
    }
    return m.singlePoseCache;
}

// Poses a mesh, performs the duties that follow a pose and draws it for the current pass. It can
// stop early at several points: when the mesh is queued or batched, when drawMode asks for the
// pose only, or after the shadow draw. The order of the steps matters, since attachments and
// processor skinning share device state and one vertex buffer.
void DrawMesh(Mesh* mesh, bool paletteChosen, bool poseIsCurrent, bool drawNow)
{
    // The queued game draws clear the draw byte to suppress a mesh for one draw.
    if (!mesh || !mesh->positions || !D3DDevice || !mesh->drawEnabled)
        return;
    Mesh& m = *mesh;
    const bool shader = RendererMode == 1;
    if (shader) {
        bool allBlended = true;
        for (uint32_t s = 0; s < m.subsetCount; ++s)
            allBlended = allBlended && m.subsets[s].blendMode >= 2;
        // A mesh with only translucent subsets is put off until later. The draw made from the
        // queue has to pass drawNow, or the mesh would be queued again instead of drawn.
        if (m.specialShaderMode == 0 && allBlended && ShadowPassKind == 0 && !drawNow) {
            QueueMeshDraw(&m);
            return;
        }
        // A batch holds up to 256 instances. Once it is full, further copies fall through and are
        // drawn one by one.
        if (Instancing && m.instancingAllowed && m.boneCount == 1 && m.instanceCount < 256) {
            BatchInstancedMesh(&m);
            return;
        }
        if (m.boneCount >= 2 && !paletteChosen && !poseIsCurrent)
            m.usePalette = 1;
    }
    // The box starts inside out, so the first bone origin given to Grow sets both corners.
    m.boundsMin = { 1e8f, 1e8f, 1e8f };
    m.boundsMax = { -1e8f, -1e8f, -1e8f };
    const Matrix root = m.rootRotation * RotationYMatrix(m.yaw + m.extraYaw);

    bool posed = false;
    // A current pose can be reused only with hardware skinning, because the matrices are kept in
    // the mesh. Processor-skinned vertices sit in the shared buffer, where another mesh may have
    // replaced them, so those meshes are posed and skinned again.
    if (!(shader && poseIsCurrent && HwSkinning) && m.boneCount > 0 && m.bones) {
        // A single bone resting on frame 0 needs no key lookup after the first time. The extra
        // transform rules this path out, as only PoseBones applies it.
        const bool shortcut = m.boneCount == 1 && (!m.channelB || m.channelB->frame == 0.0f) && !m.useExtraTransform;
        if (shortcut) {
            m.model[0] = SingleBonePose(m) * root;
            m.skinning[0] = m.bones[0].inverseBind * m.model[0];
            if (m.drawMode != 0)
                return;
            posed = !shader; // the legacy renderer goes on with the post-pose steps
        } else {
            PoseBones(m, root);
            posed = true;
        }
    }
    if (posed) {
        // The blends advance after PoseBones has used them, and only when posed is set, so drawing
        // again with a current pose does not speed them up.
        AdvanceRangeBlend(m.channelB);
        AdvanceRangeBlend(m.channelA);
        if (!m.ragdollDriven && m.poseCopy)
            CopyPoseToPersonEntity(m.personIndex, m.model, m.boneCount, m.poseSource == 1);
        // drawMode 3 ends once the pose is copied to the person, 1 and 2 end after the bound
        // centre is known, and 0 goes on to draw.
        if (m.drawMode == 3)
            return;
        if (m.poseSource == 2 && !m.ragdollDriven)
            ApplyRagdollPose(m.personIndex);
        // The centre is the middle of the box, offset by the position: x from -10 to 30 gives 10.
        // On the shortcut path the box is still inside out, and 1e8 + -1e8 gives 0, so the centre
        // is the position itself.
        if (!m.useExtraTransform && m.ragdollDriven != 1)
            m.boundCentre = m.worldPosition + (m.boundsMin + m.boundsMax) * 0.5f;
        if (m.drawMode == 1 || m.drawMode == 2)
            return;
        if (m.hasBoneAttachments) {
            // Has to come before SkinIntoStream. Drawing an attached mesh may skin it into the
            // same shared buffer and would overwrite this mesh's vertices.
            DrawBoneAttachments(&m);
            if (m.drawMode != 0)
                return;
        }
        if (!shader)
            D3DDevice->SetRenderState(RS_LIGHTING, 0);
        if (m.positionFromCamera)
            m.boundCentre = { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
        if (m.boneCount >= 2 && !(m.usePalette && HwSkinning))
            SkinIntoStream(m, m.skinning);
    }

    Matrix world = TranslationMatrix(m.worldPosition) * m.worldRotation * BaseWorldMatrix;
    // The static buffer still holds the rest pose, so the only bone's skinning matrix is applied
    // through the world matrix.
    if (m.boneCount == 1)
        world = m.skinning[0] * world;
    // Leaves before m.world and m.lastWorld are written, so a shadow pass does not change the
    // matrices kept from the last regular draw.
    if (ShadowPassKind != 0) {
        DrawMeshShadowSubsets(m, 0, world);
        return;
    }
    if (!shader && m.overlayOn && MainViewFlag)
        DrawLegacyOutline(m, world);
    m.world = world;
    m.lastWorld = world;
    if (!shader)
        D3DDevice->SetTransform(TS_WORLD, world.data());
    // Bound after the attachments, whose own draws may have put other texture coordinates on
    // stream 1. An element is 8 bytes.
    if (m.boneCount >= 2)
        D3DDevice->SetStreamSource(1, m.texCoordBuffer, 0, 8);

    const bool tangent = m.bump && BumpEnabled && !m.suppressTangentSpace;
    if (shader) {
        MeshVerticesDrawn += m.vertexCount;
        MeshTrianglesDrawn += m.triangleCount;
        if (tangent)
            DrawMeshSubsetsBumped(&m);
        else if (m.specialShaderMode == 0)
            DrawMeshSubsets(&m);
        // The overlay request holds for one draw in this renderer and has to be raised again for
        // the next.
        m.overlayOn = 0;
        return;
    }
    // Legacy renderer: the translucent subsets of tangent-space meshes with a cube map.
    if (tangent)
        for (uint32_t s = 0; s < m.subsetCount; ++s)
            if (m.subsets[s].hasEnvCubeMap && m.subsets[s].envCubeMap != -1) {
                // One subset with a cube map is enough to send the whole mesh through the
                // cube-mapped draw, which replaces DrawLegacySubsets.
                DrawMeshSubsetsCubeMapped(&m);
                RestoreFixedFunction();
                return;
            }
    MeshVerticesDrawn += m.vertexCount;
    MeshTrianglesDrawn += m.triangleCount;
    // Meshes with several bones end here in the legacy renderer; DrawLegacySubsets binds the
    // static buffer, which holds no skinned vertices.
    if (m.boneCount > 1)
        return;
    DrawLegacySubsets(m);
    RestoreFixedFunction();
}

// Draws blend modes 0 and 1 only. It relies on DrawMesh for the skinned vertices, the stride and
// stream 1, so it cannot stand in for DrawMesh on a mesh that has not been posed.
void DrawMeshSubsets(Mesh* mesh)
{
    if (!mesh || !D3DDevice)
        return;
    Mesh& m = *mesh;
    // Opens all four colour channels, since an earlier pass may have masked some of them.
    D3DDevice->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    BindGeometry(m, false);
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        if (sub.blendMode > 1 || !m.subsetIndexBuffers[s])
            continue;
        SetCull(sub.cullMode);
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        // Textures after the effect: beginning a technique rebinds every sampler of the effect.
        ApplyMeshSubsetEffect(&m, int32_t(s));
        BindSubsetTexture(sub);
        DrawSubsetTriangles(m, s);
    }
}

void DrawMeshSubsetsBumped(Mesh* mesh)
{
    if (!mesh || !D3DDevice)
        return;
    Mesh& m = *mesh;
    BindGeometry(m, true);
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        if (sub.blendMode > 1 || !m.subsetIndexBuffers[s])
            continue;
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        SetCull(sub.cullMode);
        ApplyMeshSubsetEffectPerPixel(&m, int32_t(s));
        BindSubsetTexture(sub);
        // The normal map goes on stage 1 after the effect has been applied, for the same reason as
        // the base texture. A subset without one keeps what the effect bound there.
        if (sub.normalMap != -1)
            SetMdlTexture(1, sub.normalMap);
        DrawSubsetTriangles(m, s);
    }
}

// Draws the translucent subsets of a one-bone mesh with environment reflections. It reads m.world,
// so DrawMesh has to store that first. The blend and depth states it changes are left set, and
// DrawMesh calls RestoreFixedFunction afterwards.
void DrawMeshSubsetsCubeMapped(Mesh* mesh)
{
    if (!mesh || !D3DDevice || mesh->boneCount != 1)
        return;
    Mesh& m = *mesh;
    D3DDevice->SetVertexDeclaration(VertexDecls[18]);
    D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    Effect* fx = SceneEffectSet.Slot(0);
    // Scene-set cells: 0 "WorldViewProj", 2 "EyeVector", 10 "World".
    // Mirrored and secondary views set the camera's view matrix themselves.
    const Matrix& view = ViewMatrix;
    if (fx) {
        fx->SetMatrix(SceneEffectSet.Cell(0, 0), m.world * view * ProjectionMatrix);
        fx->SetMatrix(SceneEffectSet.Cell(0, 10), m.world);
        fx->SetVector(SceneEffectSet.Cell(0, 2), { CameraPosition[0], CameraPosition[1], CameraPosition[2], 1.0f });
        fx->SetTechnique(fx->GetTechniqueByName("MeshCubeMapped"));
    }
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        if (sub.blendMode < 2 || !m.subsetIndexBuffers[s])
            continue;
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        SetCull(sub.cullMode);
        D3DDevice->SetRenderState(RS_ALPHABLENDENABLE, 1);
        D3DDevice->SetRenderState(RS_SRCBLEND, sub.blendMode == 2 ? BLEND_SRCALPHA : BLEND_ONE);
        D3DDevice->SetRenderState(RS_DESTBLEND, sub.blendMode == 2 ? BLEND_INVSRCALPHA : BLEND_ONE);
        D3DDevice->SetRenderState(RS_ZWRITEENABLE, 0);
        BindSubsetTexture(sub);
        // The slot is checked against the table before it is read; a subset without a usable cube
        // map is still drawn, with a null EnvCube.
        CubeTexture* cube = (sub.hasEnvCubeMap && sub.envCubeMap >= 0 && sub.envCubeMap < kEnvCubeTextureSlots)
            ? EnvCubeTextures[sub.envCubeMap].texture
            : nullptr;
        if (cube)
            D3DDevice->SetTexture(2, cube);
        if (sub.normalMap != -1)
            SetMdlTexture(1, sub.normalMap);
        if (fx) {
            // The effect binds its own samplers when its pass begins: hand it the stage textures.
            BaseTexture* stage0 = nullptr;
            BaseTexture* stage1 = nullptr;
            // GetTexture adds a reference to what it returns, so both textures are released below,
            // after the effect has received them. Without the release each draw would leak a
            // reference.
            D3DDevice->GetTexture(0, &stage0);
            D3DDevice->GetTexture(1, &stage1);
            fx->SetTexture(fx->GetParameterByName("BaseMap"), stage0);
            fx->SetTexture(fx->GetParameterByName("BumpMap"), stage1);
            fx->SetTexture(fx->GetParameterByName("EnvCube"), cube);
            uint32_t passes = 0;
            fx->CommitChanges();
            fx->Begin(&passes, kFxDoNotSaveState);
            fx->BeginPass(0);
            if (stage0)
                stage0->Release();
            if (stage1)
                stage1->Release();
        }
        DrawSubsetTriangles(m, s);
        if (fx) {
            // The pass is closed for each subset because the next one changes textures and blend
            // states that the effect should pick up afresh.
            fx->EndPass();
            fx->End();
            // The effect keeps no pointer to textures it does not own.
            for (const char* name : { "BaseMap", "BumpMap", "EnvCube" })
                fx->SetTexture(fx->GetParameterByName(name), nullptr);
        }
    }
}

// Places the meshes attached to a person's bones, steps their animation and draws each through
// DrawMesh. A mesh under an extra transform is refused, and attached meshes are given one below,
// so attachments do not carry attachments of their own and the recursion ends after one level.
void DrawBoneAttachments(Mesh* mesh)
{
    if (!mesh || mesh->ragdollDriven == 1 || mesh->useExtraTransform || mesh->personIndex < 0
        || mesh->personIndex >= PersonCount)
        return;
    Mesh& p = *mesh;
    const uint32_t bones = std::min<uint32_t>(p.boneCount, kMeshBoneTableSize);
    const int32_t hold = GetHoldBoneIndex(&p);
    for (uint32_t b = 0; b < bones; ++b) {
        const int32_t index = p.attachMesh[b];
        Mesh* a = (index >= 0 && index < kMeshSlots) ? Meshes[index] : nullptr;
        if (!a || a == &p)
            continue;
        // Frames advance in the main view only; otherwise each further view drawn in the same
        // frame would speed the animation up.
        if (MainViewFlag && a->embeddedSet.frameCount > 0) {
            float frame = p.attachFrame[b];
            int32_t clip = int32_t(p.attachClip[b]);
            // An index outside the table or a clip that does not exist restarts at clip 0, so the
            // lookup below stays within the table.
            if (clip < 0 || clip >= kMeshClipCount || !a->embeddedSet.clips[clip].exists) {
                clip = 0;
                frame = 0.0f;
            }
            const AnimClip& c = a->embeddedSet.clips[clip];
            frame += c.speed * FrameTiming.frameTime;
            if (frame > c.endFrame) {
                // A clip with a hold frame of 0 or more stops there, limited to the last frame.
                // The others move on to their next clip, shifted by the carrier's clipBase, so
                // nextClip 4 with clipBase 10 starts clip 14 if that is within the table.
                if (c.holdFrame >= 0.0f) {
                    frame = std::min(c.holdFrame, float(a->embeddedSet.frameCount) - 1.0f);
                } else {
                    const int32_t next = c.nextClip + p.clipBase;
                    clip = (next >= 0 && next < kMeshClipCount) ? next : 0;
                    frame = a->embeddedSet.clips[clip].startFrame;
                }
            }
            if (frame >= float(a->embeddedSet.frameCount))
                frame = 0.0f;
            p.attachFrame[b] = frame;
            p.attachClip[b] = float(clip);
        }
        // Scale is stored in percent, so 100 becomes 1. The hold offsets below are added after
        // this conversion: an offset of 0.5 on 100 percent gives 1.5.
        Vector3 rot = p.bones[b].attachRotation, scale = p.bones[b].attachScale * 0.01f,
                move = p.bones[b].attachTranslation;
        // The hold offsets apply to the bone that carries the held mesh. GetHoldBoneIndex returns
        // -1 when there is none, which matches no bone.
        if (int32_t(b) == hold) {
            rot = rot + Vector3 { p.holdOffsets[0], p.holdOffsets[1], p.holdOffsets[2] };
            scale = scale + Vector3 { p.holdOffsets[3], p.holdOffsets[4], p.holdOffsets[5] };
            move = move + Vector3 { p.holdOffsets[6], p.holdOffsets[7], p.holdOffsets[8] };
        }
        constexpr float kDeg = 0.017453292f;
        Matrix rx, ry, rz, sc;
        MatrixRotationX(&rx, rot.x * kDeg);
        MatrixRotationY(&ry, rot.y * kDeg);
        MatrixRotationZ(&rz, rot.z * kDeg);
        MatrixScaling(&sc, scale.x, scale.y, scale.z);
        // Read from left to right for row vectors: rotate, scale and move in the bone's space,
        // then follow the bone. The person's position is not in it and is passed on through
        // worldPosition.
        const Matrix world = rx * ry * rz * sc * TranslationMatrix(move) * p.model[b];
        p.attachMatrix[b] = a->boneCount == 1 ? world : Matrix::Identity();

        const uint8_t savedBump = a->bump;
        // The attached mesh takes its place from the extra transform alone, so its own rotation
        // and yaw are cleared. These fields keep the new values after the draw; only drawMode and
        // bump are put back.
        a->worldRotation = Matrix::Identity();
        a->hasBoneAttachments = 0;
        a->useExtraTransform = 1;
        a->extraTransform = world;
        a->yaw = 0.0f;
        a->worldPosition = p.worldPosition;
        // DrawMesh does not work out a centre for a mesh with an extra transform, so the carrier's
        // is copied.
        a->boundCentre = p.boundCentre;
        // The channels come from the carrier, but the keys come from the attached mesh's own set.
        // With no remap table, bone n reads track n.
        a->channelA = p.channelA;
        a->channelB = p.channelB;
        a->lighting = 1;
        a->positionFromCamera = 0;
        a->boneRemap = nullptr;
        a->useAnimationFile = 0;
        a->currentSet = &a->embeddedSet;
        a->personDriven = 0;
        a->poseSource = 0;
        a->visibilityRadius = 40000.0f;
        a->colorOverride = p.colorOverride;
        a->drawMode = p.drawMode;
        a->lightScaleMode = 1;
        if (p.bumpAsLoaded == 0 || p.colorOverride)
            a->bump = 0;
        DrawMesh(a, false, false, false);
        a->drawMode = 0;
        // The bump setting belongs to the loaded mesh and was switched off for this draw only, so
        // it returns to its saved value.
        a->bump = savedBump;
    }
}

void GetMeshBoneWorldPos(Vector3* out, const Mesh* mesh, int32_t bone, int32_t person)
{
    if (!out)
        return;
    vector3 position {};
    // The person's position is also the answer when the mesh has no matrices or the bone index is
    // out of range. Otherwise the bone's offset is added as it stands, without the mesh's
    // worldRotation.
    GetPersonPosition(person, &position);
    *out = { position.x, position.y, position.z };
    if (mesh && mesh->model && bone >= 0 && uint32_t(bone) < mesh->boneCount) {
        const Matrix& m = mesh->model[bone];
        *out = *out + Vector3 { m._41, m._42, m._43 };
    }
}

// Maps the handedness 0, 1 or 2 to the right hand, left hand or root bone. Any other value, or a
// mesh without a valid person, gives -1, which callers have to check before using it as an index.
int32_t GetHoldBoneIndex(const Mesh* mesh)
{
    if (!mesh || mesh->personIndex < 0 || mesh->personIndex >= PersonCount)
        return -1;
    switch (GetPersonHandedness(mesh->personIndex)) {
    case 0:
        return mesh->named.rightHand;
    case 1:
        return mesh->named.leftHand;
    case 2:
        return mesh->named.root;
    default:
        return -1;
    }
}

// Clears steering angles, hold offsets and attachments and returns to the embedded set without a
// remap table. The animation channels, the position and the yaw are left alone, so the mesh keeps
// playing where it stands.
void Mesh::ResetToRestPose()
{
    headPitch = overrideA = overrideB = overrideC = 0.0f;
    std::fill(std::begin(tag21Angles), std::end(tag21Angles), 0.0f);
    std::fill(std::begin(tag22Angles), std::end(tag22Angles), 0.0f);
    spineTwist = spinePitch = spineAxisAngle = 0.0f;
    spineAxis = {};
    std::fill(std::begin(holdOffsets), std::end(holdOffsets), 0.0f);
    hasBoneAttachments = 0;
    std::fill(std::begin(attachMesh), std::end(attachMesh), -1);
    useAnimationFile = 0;
    boneRemap = nullptr;
    currentSet = &embeddedSet;
    useExtraTransform = 0;
    drawMode = 0;
}
