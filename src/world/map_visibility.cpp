// The map visibility passes: nodes, objects and face groups of a map slot tested against the view, and the
// index lists of the visible face groups written per material batch.
#include "world/map_visibility.h"

#include "core/LogMgr.h"
#include "core/config.h"
#include "effects/render_passes.h"
#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <chrono>
#include <cstring>

float ViewPosition[3] = {};
float MapCullDistance = 0.0f;
// Starts at 1 because the first camera pass has no earlier visibility bytes to reuse.
uint8_t RecomputeVisibility = 1;
// Besides being the device cull state, this picks the sign of the plane test in the shadow and job
// passes: at 2 a one-sided face group with a negative plane distance is dropped, at other values
// one with a positive distance.
int32_t FrontCullMode = 2;
MapVisibilityStats MapVisibleStats;
NodeOccluderList NodeOccluderLists[kMapNodeCount];

extern gfx::Device* D3DDevice;

namespace {

// An index outside the material tables counts as two-sided, so a face group with a bad material
// skips the plane test instead of being dropped by it.
bool OneSided(const LevelMap* slot, const MapPolygon& g)
{
    if (g.usedMaterial >= kMaxUsedPairs)
        return false;
    const uint32_t m = slot->usedMaterials[g.usedMaterial].material;
    return m < slot->materials.size() && slot->materials[m].Byte(mapmat::kOneSided) != 0;
}

// Signed distance, in world units when the normal has length 1; positive on the side the normal
// points to. With normal (0, 1, 0) and planeD -5, a point at y = 8 gives 3 and one at y = 2 gives
// -3.
float PlaneDistance(const MapPolygon& g, const float* point)
{
    return g.normal[0] * point[0] + g.normal[1] * point[1] + g.normal[2] * point[2] + g.planeD;
}

// Appends the face group's triangles at `offset` bytes into `out` (capacity `bytes`); false when it does not fit.
bool WriteIndices(uint8_t* out, uint32_t bytes, uint32_t& offset, bool wide, const MapPolygon& g)
{
    // The four vertices of a quad lie in a row in the vertex buffer and share the edge v+1, v+2.
    // With v = 100 the quad becomes 100, 101, 102 and 102, 101, 103; a triangle uses just the
    // first three entries.
    const uint32_t v = g.firstBufferVertex;
    const bool quad = (g.flags & kPolyQuad) != 0;
    const uint32_t quadIndices[6] = { v, v + 1, v + 2, v + 2, v + 1, v + 3 };
    const uint32_t count = quad ? 6 : 3;
    const uint32_t size = count * (wide ? 4u : 2u);
    // Checked for the whole face group before the first byte is written, so a refusal leaves no
    // half triangle and `offset` keeps its value. With 16 bytes of capacity and 6 used, a 16-bit
    // quad needs 12 more, 18 in all, and is refused.
    if (!out || offset + size > bytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (wide) {
            std::memcpy(out + offset, &quadIndices[i], 4);
            offset += 4;
        } else {
            // The narrow form keeps the low 16 bits only, so a batch with vertex numbers above
            // 65535 has to be marked as 32-bit.
            const uint16_t s = uint16_t(quadIndices[i]);
            std::memcpy(out + offset, &s, 2);
            offset += 2;
        }
    }
    return true;
}

// Write cursors of the camera and shadow passes (main thread): the locked address and the bytes written.
uint8_t* PassCursor[kMaxDrawnMaterials] = {};
uint32_t PassOffset[kMaxDrawnMaterials] = {};

void EmitForPass(LevelMap* slot, const MapPolygon& g)
{
    const uint32_t b = g.usedMaterial;
    if (b >= uint32_t(kMaxDrawnMaterials) || b >= slot->usedMaterialCount)
        return;
    UsedMaterialBuffers& batch = slot->buffers[b];
    // A count of zero marks the first face group of a batch in this pass: it locks the buffer and
    // restarts the cursor. The counts therefore have to be zeroed, and the buffers unlocked,
    // before a new pass begins; otherwise the indices would go on through the cursor of the
    // previous pass. After a failed lock the count stays zero, so the next face group of the batch
    // tries again.
    if (batch.primitiveCount == 0) {
        PassCursor[b] = nullptr;
        PassOffset[b] = 0;
        void* p = nullptr;
        gfx::IndexBuffer* ib = slot->indexBuffers[b];
        if (ib && ib->Lock(0, 0, &p, gfx::LOCK_DISCARD) == gfx::GFX_OK) {
            PassCursor[b] = static_cast<uint8_t*>(p);
            batch.lockFlag = 1;
            ++MapVisibleStats.lockedBuffers;
        }
    }
    // A batch whose buffer could not be locked gets no indices (the draw step draws nothing for it).
    if (WriteIndices(PassCursor[b], slot->indexBufferBytes[b], PassOffset[b], slot->indexIs32[b] != 0, g))
        batch.primitiveCount += (g.flags & kPolyQuad) ? 2 : 1;
}

void CountFace(const MapPolygon& g)
{
    const bool quad = (g.flags & kPolyQuad) != 0;
    MapVisibleStats.vertices += quad ? 4 : 3;
    MapVisibleStats.triangles += quad ? 2 : 1;
}

// Both ends are tested independently, with no else between them, because the first box after
// ResetVisibleBounds has to replace the minimum and the maximum together.
void GrowVisible(const float* mn, const float* mx)
{
    for (int a = 0; a < 3; ++a) {
        if (mn[a] <= VisibleMin[a])
            VisibleMin[a] = mn[a];
        if (mx[a] >= VisibleMax[a])
            VisibleMax[a] = mx[a];
    }
}

} // namespace

void ResetVisibleBounds()
{
    // An empty box that the first visible box replaces.
    for (int a = 0; a < 3; ++a) {
        VisibleMin[a] = 3.0e38f;
        VisibleMax[a] = -3.0e38f;
    }
}

// Drops the per-object lists themselves, unlike ResetNodeOccluderLists, which keeps one emptied
// list per object entry.
void ClearNodeVisibleLists()
{
    for (NodeOccluderList& n : NodeOccluderLists) {
        n.nodeList.clear();
        n.objectLists.clear();
    }
}

void PrepareNodeOccluderLists()
{
    // The list counts come from the loaded nodes, so this has to run again whenever the main slot
    // gets another map.
    const LevelMap& map = LevelMaps[kMainMapSlot];
    for (int i = 0; i < kMapNodeCount; ++i) {
        NodeOccluderList& n = NodeOccluderLists[i];
        n.objectLists.assign(map.nodes[i].objectList.size(), std::vector<uint32_t>());
        // Room is reserved here so that filling a list during a view need not allocate until it
        // passes 256 entries; the later clear() calls keep that memory.
        for (auto& list : n.objectLists)
            list.reserve(256);
        n.nodeList.clear();
    }
}

void ResetNodeOccluderLists()
{
    for (NodeOccluderList& n : NodeOccluderLists) {
        n.nodeList.clear();
        for (auto& list : n.objectLists)
            list.clear();
    }
}

void UpdateViewClipVolume()
{
    gfx::Device* d = D3DDevice;
    // Leaving here keeps the previous ViewPosition, which the plane tests and BuildOccluderVolumes
    // then go on using.
    if (ClipVolumePlanes.size() < 11 || !d)
        return;
    gfx::Matrix view, projection, world, inverse;
    d->GetTransform(gfx::TS_VIEW, &view.m[0][0]);
    d->GetTransform(gfx::TS_PROJECTION, &projection.m[0][0]);
    d->GetTransform(gfx::TS_WORLD, &world.m[0][0]);
    gfx::Viewport viewport;
    d->GetViewport(&viewport);
    // The translation row of the inverted view matrix is the camera position: a view that only
    // shifts by (-10, 0, 0) inverts to an eye at (10, 0, 0). A view matrix that cannot be inverted
    // puts the eye at the origin.
    if (!gfx::MatrixInverse(&inverse, nullptr, &view))
        gfx::MatrixIdentity(&inverse);
    const float eye[3] = { inverse._41, inverse._42, inverse._43 };
    std::memcpy(ViewPosition, eye, sizeof eye);
    if (MainViewFlag == 1 && PortalsEnabled == 2 && CurrentMapSlot == 0) {
        // The device state of the quads' debug drawing: flat black, no textures, no culling.
        d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
        d->SetFVF(gfx::FVF_XYZ);
        d->SetVertexShader(nullptr);
        d->SetTexture(0, nullptr);
        d->SetTexture(1, nullptr);
        // Stage 0 passes its first argument straight through, and that argument is the texture
        // factor, set to 0 below.
        d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
        d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TFACTOR);
        d->SetRenderState(gfx::RS_TEXTUREFACTOR, 0);
    }
    UpdateViewClipVolumeFrom(&view.m[0][0], &projection.m[0][0], &world.m[0][0], eye, viewport.x, viewport.y,
        viewport.width, viewport.height, ScreenWidth);
}

// Reads the ViewPosition that UpdateViewClipVolume stores, so it has to run after it within a
// view.
void BuildOccluderVolumes()
{
    BuildOccluderVolumesFrom(ViewPosition);
}

void CullMap(LevelMap* slot)
{
    // The bounds are reset before the early return, so a pass that draws no world leaves an empty
    // box. Of the statistics only lockedBuffers restarts here; the other counters keep adding up
    // over passes until they are cleared elsewhere.
    ResetVisibleBounds();
    MapVisibleStats.lockedBuffers = 0;
    // Has to come before the flag is read into `recompute`, so that renderer mode 1 tests
    // everything on each call.
    if (RendererMode == 1)
        RecomputeVisibility = 1;
    if (DrawWorld == 0 || !slot)
        return;
    const bool recompute = RecomputeVisibility != 0;
    // Only the main map has lasting occluder lists per node. Other slots share the static scratch
    // lists below, which are emptied for each node and make this function unfit for two threads at
    // once.
    const bool nodeLists = slot == &LevelMaps[kMainMapSlot];
    for (int i = 0; i < kMapNodeCount; ++i) {
        MapNode& node = slot->nodes[i];
        if (!node.contentFlag)
            continue;
        static std::vector<uint32_t> scratchNodeList;
        static std::vector<std::vector<uint32_t>> scratchObjectLists;
        NodeOccluderList* lists = nodeLists ? &NodeOccluderLists[i] : nullptr;
        std::vector<uint32_t>& nodeList = lists ? lists->nodeList : scratchNodeList;
        std::vector<std::vector<uint32_t>>& objectLists = lists ? lists->objectLists : scratchObjectLists;
        if (!lists) {
            scratchNodeList.clear();
            scratchObjectLists.clear();
        }
        // The lists are indexed by the position j in the node's object list, not by the object
        // number, so there must be one for each entry before the object loop.
        if (objectLists.size() < node.objectList.size())
            objectLists.resize(node.objectList.size());
        // On reuse the bytes are read from the top down: node, then object, then face group. Bytes
        // below a rejected node or object may be left over from an older pass, which does no harm
        // because the loop never reaches them.
        if (!recompute) {
            if (!slot->nodeVisible[i])
                continue;
        } else {
            NodeInsideFlag = 0;
            slot->nodeVisible[i] = 0;
            for (uint32_t o : node.objectList)
                if (o < slot->objectVisible.size())
                    slot->objectVisible[o] = 0;
            // The result 0 rejects the node and 1 means its box is wholly inside the frustum,
            // which spares the objects their own frustum test. Any other result leaves
            // NodeInsideFlag at 0, and the objects are tested one by one.
            const int r = ViewCullFrustum.TestNodeBoxOccluded(node.boxMax, node.boxMin, nodeList, &objectLists);
            if (r == 0)
                continue;
            if (r == 1)
                NodeInsideFlag = 1;
            slot->nodeVisible[i] = 1;
            node.inside = uint8_t(NodeInsideFlag);
        }
        ++MapVisibleStats.nodes;
        for (size_t j = 0; j < node.objectList.size(); ++j) {
            const uint32_t oi = node.objectList[j];
            if (oi >= slot->objects.size())
                continue;
            MapObject& o = slot->objects[oi];
            if (!recompute) {
                if (!slot->objectVisible[oi])
                    continue;
            } else {
                slot->objectVisible[oi] = 0;
                if (NodeInsideFlag == 0) {
                    LeafInsideFlag = 0;
                    const int r = ViewCullFrustum.TestObjectBoxOccluded(o.boxMax, o.boxMin, objectLists[j], nodeList);
                    if (r == 0)
                        continue;
                    if (r == 1)
                        LeafInsideFlag = 1;
                } else {
                    // Inside a fully visible node the frustum test is skipped, but an occluder can
                    // still hide a single object, so that test remains.
                    if (!IsObjectBoxVisibleToOccluders(o.boxMax, o.boxMin, objectLists[j], nodeList))
                        continue;
                    LeafInsideFlag = 1;
                }
                slot->objectVisible[oi] = 1;
            }
            ++MapVisibleStats.objects;
            // The loop stops at the shortest of polygons, polygonBounds and polygonVisible.
            // polygonVisible2 and polygonPlaneDistance are written with the same index and need to
            // be at least as long as polygonVisible.
            const size_t groups = std::min<size_t>(o.polygons.size(), o.polygonBounds.size());
            for (size_t gi = 0; gi < groups && gi < o.polygonVisible.size(); ++gi) {
                const MapPolygon& g = o.polygons[gi];
                const PolygonBounds& box = o.polygonBounds[gi];
                if (!recompute) {
                    if (!o.polygonVisible[gi])
                        continue;
                } else {
                    o.polygonVisible[gi] = o.polygonVisible2[gi] = 0;
                    if (OneSided(slot, g)) {
                        // The distance is stored before the test, so it is also fresh for face
                        // groups that are turned away; two-sided ones keep their old value. A
                        // distance of exactly 0 counts as visible.
                        const float distance = PlaneDistance(g, ViewPosition);
                        o.polygonPlaneDistance[gi] = distance;
                        if (distance < 0.0f)
                            continue;
                    }
                    if (LeafInsideFlag == 0 && ViewCullFrustum.TestBox(box.boxMax, box.boxMin) == 0)
                        continue;
                    o.polygonVisible[gi] = o.polygonVisible2[gi] = 1;
                }
                // The bounds and counters are rebuilt in both modes. Indices are written only on a
                // recompute, so a reusing pass relies on the index data and primitive counts that
                // the batches already hold.
                GrowVisible(box.boxMin, box.boxMax);
                if (recompute)
                    EmitForPass(slot, g);
                CountFace(g);
            }
        }
    }
}

namespace {

// Writes the face groups of the slot inside the frustum into per-batch index lists (`lists[b]`, `counts[b]`
// primitives), writing nothing else. One-sided face groups turned away from `viewPoint` are left out when a view
// point is given; a set byte of `hidden` skips its face group.
void CullInFrustum(const LevelMap* slot, const uint8_t* const* hidden, const CullFrustum& frustum,
    const float* viewPoint, std::vector<uint8_t>* const* lists, uint32_t* counts)
{
    // The write offsets are local, unlike the PassOffset array of the main thread, so a job
    // running beside the camera pass does not disturb its cursors.
    uint32_t offsets[kMaxDrawnMaterials];
    for (uint32_t b = 0; b < uint32_t(kMaxDrawnMaterials); ++b) {
        counts[b] = 0;
        offsets[b] = 0;
    }
    if (DrawWorld == 0)
        return;
    for (int i = 0; i < kMapNodeCount; ++i) {
        const MapNode& node = slot->nodes[i];
        if (node.objectList.empty())
            continue;
        const int r = frustum.TestBox(node.boxMax, node.boxMin);
        if (r == 0)
            continue;
        for (uint32_t oi : node.objectList) {
            if (oi >= slot->objects.size())
                continue;
            const MapObject& o = slot->objects[oi];
            int ro = 0;
            if (r == 2) {
                ro = frustum.TestBox(o.boxMax, o.boxMin);
                if (ro == 0)
                    continue;
            }
            // Full containment is inherited downwards. With r = 1, or r = 2 and ro = 1, no face
            // group box is tested; with r = 2 and ro = 2 each remaining one is.
            const bool inside = r == 1 || ro == 1;
            const size_t groups = std::min<size_t>(o.polygons.size(), o.polygonBounds.size());
            for (size_t gi = 0; gi < groups; ++gi) {
                const MapPolygon& g = o.polygons[gi];
                // An object without a hidden array of its own has none of its face groups skipped.
                if (hidden && hidden[oi] && hidden[oi][gi])
                    continue;
                if (viewPoint && OneSided(slot, g)) {
                    const float distance = PlaneDistance(g, viewPoint);
                    if (FrontCullMode == 2 ? distance < 0.0f : distance > 0.0f)
                        continue;
                }
                if (!inside && frustum.TestBox(o.polygonBounds[gi].boxMax, o.polygonBounds[gi].boxMin) == 0)
                    continue;
                const uint32_t b = g.usedMaterial;
                if (b >= uint32_t(kMaxDrawnMaterials) || b >= slot->usedMaterialCount || !lists[b])
                    continue;
                std::vector<uint8_t>& out = *lists[b];
                // The list is grown to the full index size of the batch and not cut back, so its
                // size says nothing about how much was written. The primitive count does: a quad
                // and a triangle in 16-bit indices fill 12 + 6 = 18 bytes and give a count of 3,
                // and 3 * 3 * 2 = 18.
                if (out.size() < slot->indexBufferBytes[b])
                    out.resize(slot->indexBufferBytes[b]);
                if (WriteIndices(out.data(), uint32_t(out.size()), offsets[b], slot->indexIs32[b] != 0, g))
                    counts[b] += (g.flags & kPolyQuad) ? 2 : 1;
            }
        }
    }
}

} // namespace

// Each job number has its own index lists and counts in the slot, so different jobs can work on
// the same slot without sharing output. A null slot or a job number out of range returns with the
// old counts still in place.
void CullMapInFrustum(
    LevelMap* slot, const uint8_t* const* hidden, int job, const CullFrustum& frustum, const float* viewPoint)
{
    if (!slot || job < 0 || job >= kVisibilityJobs)
        return;
    std::vector<uint8_t>* lists[kMaxDrawnMaterials];
    for (int b = 0; b < kMaxDrawnMaterials; ++b)
        lists[b] = &slot->buffers[b].workerIndices[job];
    CullInFrustum(slot, hidden, frustum, viewPoint, lists, slot->jobPrimitiveCounts[job]);
}

void CullMapInFrustumLists(
    const LevelMap* slot, const CullFrustum& frustum, std::vector<uint8_t>* const* lists, uint32_t* counts)
{
    // Without a view point the plane test is skipped, which keeps both sides of one-sided face
    // groups. A null slot leaves `counts` untouched, so the caller cannot rely on zeros then.
    if (slot)
        CullInFrustum(slot, nullptr, frustum, nullptr, lists, counts);
}

namespace {

// The start of a shadow pass over a map slot: the visible bounds reset on the first kind of pass, no buffers
// locked yet, and in renderer mode 1 the camera pass's visibility recomputed afterwards.
void BeginShadowPass()
{
    if (ShadowPassKind == 0)
        ResetVisibleBounds();
    MapVisibleStats.lockedBuffers = 0;
    // The shadow walk overwrites the node, object and face group bytes that CullMap reads when it
    // reuses visibility.
    if (RendererMode == 1)
        RecomputeVisibility = 1;
}

// Walks the slot's nodes, objects and face groups against the view, marking what is visible, and calls
// onFace(object, group, face, oneSided) for each visible face group. A group that `skip` marks (when given) is
// left out unseen.
template <typename OnFace> void ForEachShadowFace(LevelMap* slot, const uint8_t* const* skip, OnFace onFace)
{
    for (int i = 0; i < kMapNodeCount; ++i) {
        MapNode& node = slot->nodes[i];
        if (!node.contentFlag)
            continue;
        NodeInsideFlag = 0;
        slot->nodeVisible[i] = 0;
        for (uint32_t o : node.objectList)
            if (o < slot->objectVisible.size())
                slot->objectVisible[o] = 0;
        const int r = ViewCullFrustum.TestBox(node.boxMax, node.boxMin);
        if (r == 0)
            continue;
        NodeInsideFlag = r == 1 ? 1 : 0;
        slot->nodeVisible[i] = 1;
        node.inside = uint8_t(NodeInsideFlag);
        ++MapVisibleStats.nodes;
        for (uint32_t oi : node.objectList) {
            if (oi >= slot->objects.size())
                continue;
            MapObject& o = slot->objects[oi];
            slot->objectVisible[oi] = 0;
            if (NodeInsideFlag == 1) {
                LeafInsideFlag = 1;
            } else {
                const int ro = ViewCullFrustum.TestBox(o.boxMax, o.boxMin);
                if (ro == 0)
                    continue;
                LeafInsideFlag = ro == 1 ? 1 : 0;
            }
            slot->objectVisible[oi] = 1;
            ++MapVisibleStats.objects;
            const size_t groups = std::min<size_t>(o.polygons.size(), o.polygonBounds.size());
            for (size_t gi = 0; gi < groups && gi < o.polygonVisible.size(); ++gi) {
                const MapPolygon& g = o.polygons[gi];
                // Cleared before the skip test, so a skipped face group does not keep the mark of
                // an earlier pass. polygonVisible2 is left as the camera pass wrote it.
                o.polygonVisible[gi] = 0;
                if (skip && skip[oi] && skip[oi][gi])
                    continue;
                const bool oneSided = OneSided(slot, g);
                if (oneSided) {
                    const float distance = PlaneDistance(g, ViewPosition);
                    o.polygonPlaneDistance[gi] = distance;
                    if (FrontCullMode == 2 ? distance < 0.0f : distance > 0.0f)
                        continue;
                }
                if (LeafInsideFlag == 0
                    && ViewCullFrustum.TestBox(o.polygonBounds[gi].boxMax, o.polygonBounds[gi].boxMin) == 0)
                    continue;
                o.polygonVisible[gi] = 1;
                onFace(oi, gi, g, oneSided);
            }
        }
    }
}

} // namespace

void CullMapForShadow(LevelMap* slot, const uint8_t* const* hidden)
{
    BeginShadowPass();
    if (DrawWorld == 0 || !slot)
        return;
    ForEachShadowFace(slot, hidden, [slot](uint32_t, size_t, const MapPolygon& g, bool) {
        // Uses the same cursors and index buffers as the camera pass, so the batches of one pass
        // have to be finished with before the other starts.
        EmitForPass(slot, g);
        CountFace(g);
    });
}

void DrawMapForShadow(LevelMap* slot, uint8_t* const* hidden)
{
    BeginShadowPass();
    gfx::Device* d = D3DDevice;
    if (DrawWorld == 0 || !slot || !d || !hidden)
        return;
    d->SetFVF(gfx::FVF_XYZ | gfx::FVF_TEX2); // the map's 28-byte vertices
    // No skip array is passed: a face group whose hidden byte is set must still be drawn, since
    // its query result is what can clear that byte.
    ForEachShadowFace(slot, nullptr, [slot, d, hidden](uint32_t oi, size_t gi, const MapPolygon& g, bool oneSided) {
        const uint32_t b = g.usedMaterial;
        if (b >= uint32_t(kMaxDrawnMaterials) || b >= slot->usedMaterialCount || !slot->indexBuffers[b])
            return;
        // Each face is drawn at once, alone, with its own occlusion query.
        const bool quad = (g.flags & kPolyQuad) != 0;
        const bool wide = slot->indexIs32[b] != 0;
        const uint32_t bytes = (quad ? 6u : 3u) * (wide ? 4u : 2u);
        void* p = nullptr;
        // Only the bytes of this one face group are locked, from 6 for a 16-bit triangle to 24 for
        // a 32-bit quad. They overwrite the start of the batch's index buffer, so a list written
        // there earlier does not survive this pass.
        if (bytes > slot->indexBufferBytes[b] || slot->indexBuffers[b]->Lock(0, bytes, &p, 0) != gfx::GFX_OK)
            return;
        uint32_t offset = 0;
        WriteIndices(static_cast<uint8_t*>(p), bytes, offset, wide, g);
        slot->indexBuffers[b]->Unlock();
        CountFace(g);
        d->SetRenderState(gfx::RS_CULLMODE, oneSided ? uint32_t(FrontCullMode) : uint32_t(gfx::CULL_NONE));
        d->SetIndices(slot->indexBuffers[b]);
        d->SetStreamSource(0, slot->buffers[b].mainVB, 0, 28);
        gfx::Query* query = OcclusionQuery;
        if (query)
            query->Issue(gfx::ISSUE_BEGIN);
        // The indices already count from the start of the vertex buffer, so the base vertex is 0
        // and the whole buffer is given as the vertex range.
        d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, slot->buffers[b].vertexCount, 0, quad ? 2 : 1);
        if (!query)
            return;
        query->Issue(gfx::ISSUE_END);
        uint32_t pixels = 0;
        gfx::Result result;
        // The answer is waited for here, before the next face group reuses the query and the index
        // bytes. The deadline keeps a device that never answers from holding the loop forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((result = query->GetData(&pixels, sizeof pixels, gfx::GETDATA_FLUSH)) == gfx::GFX_S_FALSE) {
            if (std::chrono::steady_clock::now() > deadline) {
                LOG_ERROR("%s", "DrawMapForShadow: the occlusion query gave no answer in 5 seconds");
                break;
            }
        }
        // Bytes are only cleared here, never set, so the caller has to set them beforehand. A
        // timeout, an error or zero pixels leaves the face group hidden.
        if (result == gfx::GFX_OK && pixels != 0 && hidden[oi])
            hidden[oi][gi] = 0;
    });
}
