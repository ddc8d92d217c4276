// The deferred light pass: set-up of one point or spot light, its stencil volume and its additive draw.
#include "effects/light_pass.h"

#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_lights.h"
#include "effects/lights.h"
#include "effects/post_effects.h"
#include "effects/scene_effects.h"
#include "effects/screen_quad.h"
#include "effects/shadow_maps.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "platform/gfx/mesh_shapes.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace deferred;

// Lights a scene one light at a time: a setup method copies a world or frame light into the shared
// LightPass object, a stencil step marks the pixels its volume covers, and a full-screen quad adds
// its colour there. A light whose setup leaves culled at 1 is to be skipped. StencilVolume(0) must
// follow setup and come before Draw, because it builds the spot matrices that Draw and the later
// scattering pass reuse. The stencil counter is the state that carries over from light to light,
// so that each volume gets its own values.
DeferredLightCounts DeferredLightStats;

DeferredLightPass LightPass;

namespace {

constexpr float kRadToDeg = 57.295776f;

Vector3 ViewPos()
{
    return { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
}

bool NightVisionOn()
{
    return NightVision || IsNightVisionActive();
}

ScreenRect FullScreen()
{
    return { 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight) };
}

// The normal is (p2 - p1) x (p3 - p1), so the order of the points picks the side it faces;
// swapping two of them flips it.
Vector3 PlaneNormal(const Vector3& p1, const Vector3& p2, const Vector3& p3)
{
    const Vector3 a = p2 - p1, b = p3 - p1;
    Vector3 n, out;
    Vec3Cross(&n, &a, &b);
    Vec3Normalize(&out, &n);
    return out;
}

// The last component makes the plane equation zero at p, and a signed distance elsewhere when n
// has unit length. With n = (0, 1, 0) and p at height 5 the plane is (0, 1, 0, -5), and a point at
// height 8 gives 3.
Vector4 FacePlane(const Vector3& n, const Vector3& p)
{
    return { n.x, n.y, n.z, -Vec3Dot(&n, &p) };
}

Vector3 SpotVertex(const float v[4])
{
    return { v[0], v[1], v[2] };
}

// Sampler 0 over the light's shadow map: the four-sample fetch switched on for DF24, the hardware comparison's
// linear filter for D24X8, point otherwise; never mip-mapped.
void ShadowSampler(Device* d)
{
    // The mip bias state carries a fetch switch here, not a bias. It stays on the sampler until
    // written again; DrawVolumetric writes kGet1 once its pass is over.
    if (DepthTexDF24) {
        d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, kGet4);
        SetSampler(d, 0, TEXF_POINT, TEXF_NONE, 0);
    } else {
        SetSampler(d, 0, DepthTexD24X8 ? TEXF_LINEAR : TEXF_POINT, TEXF_NONE, 0);
    }
}

} // namespace

ScreenRect LightSphereScreenRect(const Vector3& centre, float radius)
{
    const Matrix viewProj = ViewMatrix * ProjectionMatrix;
    // The rectangle starts inside out, so the corners can only widen it. A box wholly off one side
    // ends with zero width or height after the clamps, and SetupWorldLight then culls the light by
    // its area.
    float left = ScreenWidth, top = ScreenHeight, right = 0.0f, bottom = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the signs: i = 5 gives +x, -y, +z.
        const Vector3 corner { centre.x + ((i & 1) ? radius : -radius), centre.y + ((i & 2) ? radius : -radius),
            centre.z + ((i & 4) ? radius : -radius) };
        Vector4 p;
        Vec3Transform(&p, &corner, &viewProj);
        // Dividing by a negative w would mirror a corner behind the eye to the opposite side of
        // the screen. With 1 instead, a clip x of -300 stays far to the left and clamps to the
        // left edge.
        const float w = p.w < 0.0f ? 1.0f : p.w;
        const float x = (p.x / w + 1.0f) * 0.5f * ScreenWidth;
        const float y = (1.0f - p.y / w) * 0.5f * ScreenHeight;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    left = std::clamp(left, 0.0f, ScreenWidth);
    right = std::clamp(right, 0.0f, ScreenWidth);
    top = std::clamp(top, 0.0f, ScreenHeight);
    bottom = std::clamp(bottom, 0.0f, ScreenHeight);
    return { int32_t(left), int32_t(top), int32_t(right), int32_t(bottom) };
}

// Narrow cones and distance both raise the class. A 40 degree spot with base 0 at distance 1600
// gets 2 for its cone and 1 each for passing 750 and 1500, so 4. A distance exactly on a step does
// not count, and the cone is ignored unless spot is set.
uint8_t LightSizeClass(bool spot, float fullConeRadians, uint8_t base, float distance)
{
    int32_t size = base;
    const float degrees = fullConeRadians * kRadToDeg;
    if (spot && degrees <= 120.0f)
        size += degrees > 50.0f ? 1 : 2;
    for (float step : { 750.0f, 1500.0f, 2000.0f, 2500.0f, 3000.0f, 4000.0f, 5000.0f })
        if (distance > step)
            ++size;
    return uint8_t(std::min(size, 7));
}

// The fade is 1 until 1000 units before the disable distance, then falls in a straight line to 0:
// with 5000, a light at 4600 keeps 0.4. It multiplies colour in place, so it must run once per
// setup, after every other colour factor.
void DeferredLightPass::Finish(float lightDisableDistance)
{
    fade = std::clamp((lightDisableDistance - distance) * 0.001f, 0.0f, 1.0f);
    colour *= fade;
}

void DeferredLightPass::SetupFrameLight(uint32_t index, float lightDistance, uint8_t pending, int32_t slot)
{
    // Set first, so that the early return leaves the light marked as skipped; it is cleared once
    // the fields are filled.
    culled = 1;
    if (index >= uint32_t(kMaxDynamicLights))
        return;
    const DynamicLight& L = DynamicLights[index];
    worldLight = 0;
    fade = 1.0f;
    volumetric = 0;
    flashlight = int32_t(index) == FlashlightLightIndex ? 1 : 0;
    ambientPending = pending;
    // Types 1 and 3 both become spots; other values pass through unchanged.
    kind = L.type == 3 ? 1 : uint8_t(L.type);
    position = L.position;
    direction = L.direction;
    innerRadius = L.attenuationStart;
    radius = coneLength = L.radius;
    // The frame light stores half its cone angle, while coneAngle here is the full angle.
    coneCosine = std::cos(L.coneAngle);
    coneAngle = 2.0f * L.coneAngle;
    distance = lightDistance;
    specular = 1;
    // The factor is 1/255, so the packed bytes become 0 to 1, red from the highest of the three:
    // 0xFF8000 gives about (1, 0.5, 0).
    colour = Vector3(float((L.colour >> 16) & 255), float((L.colour >> 8) & 255), float(L.colour & 255)) * 0.003921569f;
    // A non-zero ShadowsEnabled turns the light's shadows off, here and in SetupWorldLight.
    castsShadows = ShadowsEnabled ? 0 : 1;
    const float m = (kind == 1 && flashlight && !castsShadows) ? DefLightMult : DefLightMult * 2.0f;
    colour *= m;
    if (NightVisionOn())
        colour *= 2.0f;
    effectSlot = slot;
    stencilVolumes = DefStencil;
    scissorOn = DefScissor;
    sizeClass = LightSizeClass(kind == 1, coneAngle, 0, distance);
    // While the ambient is pending, BeginStates turns blending off and the quad overwrites the
    // target, so it has to reach the full screen; a tighter rectangle would leave the pixels
    // outside it unwritten.
    scissor = (ambientPending || distance <= 0.0f) ? FullScreen() : LightSphereScreenRect(position, radius);
    culled = 0;
    Finish(LightDisableDist);
}

void DeferredLightPass::SetupWorldLight(uint32_t index, float lightDistance, uint8_t pending, int32_t slot)
{
    culled = 1;
    // The clamp keeps a large unsigned index from turning negative in the cast. A null result
    // returns with culled still 1.
    const MapLight* W = GetWorldLight(int32_t(std::min<uint32_t>(index, 0x7fffffff)));
    if (!W)
        return;
    using namespace worldlight;
    worldLight = 1;
    lightIndex = index;
    const uint8_t k = W->bytes[kKind];
    // Stored kinds other than point and directional are treated as spots.
    kind = k == kPoint ? 0 : (k == kDirectional ? 2 : 1);
    volumetric = W->bytes[kVolumetric];
    volumeStrength = LightFloat(*W, kVolumeStrength) * 0.01f;
    volumeRange = LightFloat(*W, kVolumeRange);
    flashlight = 0;
    ambientPending = pending;
    position = LightVec(*W, kPosition);
    // The stored direction points at the light; turned by the orientation, then by the running rotation.
    const Vector3 orientation = LightVec(*W, kOrientation);
    const Vector3 angles = LightVec(*W, kRotationAngles);
    Matrix first, second;
    // The function takes yaw, pitch and roll, which are the turns about y, x and z, hence the
    // order of the arguments.
    MatrixRotationYawPitchRoll(&first, orientation.y, orientation.x, orientation.z);
    MatrixRotationYawPitchRoll(&second, angles.y, angles.x, angles.z);
    const Vector3 back = -LightVec(*W, kDirection);
    Vector3 turned;
    Vec3TransformNormal(&turned, &back, &first);
    Vec3TransformNormal(&direction, &turned, &second);
    innerRadius = LightFloat(*W, kAttenStart);
    radius = LightFloat(*W, kAttenEnd);
    coneLength = LightFloat(*W, kShadowFar);
    coneCosine = LightFloat(*W, kCosHalfCone);
    // acos gives NaN outside -1 to 1, which rounding in a stored cosine could reach. A cosine of
    // 0.5 is a 60 degree half cone, so coneAngle becomes 120 degrees in radians.
    coneAngle = 2.0f * std::acos(std::clamp(coneCosine, -1.0f, 1.0f));
    distance = lightDistance;
    colour = LightVec(*W, kCurrentColor) * DefLightMult;
    if (NightVisionOn())
        colour *= 2.0f;
    castsShadows = W->bytes[kShadows];
    specular = W->bytes[kNoSpecular] ? 0 : 1;
    effectSlot = slot;
    if (ShadowsEnabled)
        castsShadows = 0;
    stencilVolumes = DefStencil;
    scissorOn = DefScissor;
    sizeClass = LightSizeClass(kind == 1, coneAngle, W->bytes[kShadeQuality], distance);
    if (ambientPending || distance <= 0.0f) {
        scissor = FullScreen();
    } else {
        // Resets the whole stencil to 0 and leaves colour and depth alone. The pending branch
        // above must not do this: its quad is tested against non-zero stencil values already
        // there, and after a clear no pixel would pass.
        if (D3DDevice)
            D3DDevice->Clear(0, nullptr, CLEAR_STENCIL, 0, 1.0f, 0);
        scissor = LightSphereScreenRect(position, radius);
    }
    // The factor is 3/64 of the screen width. At 1920 wide the side is 90 pixels, so a light whose
    // rectangle covers less than 8100 pixels is skipped. Frame lights have no such size test.
    const float minSide = ScreenWidth * 0.046875f;
    const float area = float(scissor.right - scissor.left) * float(scissor.bottom - scissor.top);
    culled = minSide * minSide > area ? 1 : 0;
    // The cap is written to the shared variable, so setups that follow, frame lights included,
    // also see at most 5000.
    if (!MenuLightsNearClip && LightDisableDist > 5000.0f)
        LightDisableDist = 5000.0f;
    Finish(LightDisableDist);
}

// Builds the light's view and projection and, when stencil volumes are on, a square pyramid around
// its cone: vertex 0 is the light, 1 to 4 the corners of the base. It needs position, direction,
// coneAngle and coneLength from setup.
void DeferredLightPass::BuildSpotVolume()
{
    spotVertices[0][0] = position.x;
    spotVertices[0][1] = position.y;
    spotVertices[0][2] = position.z;
    Vector3 up { 0.0f, 1.0f, 0.0f };
    // A look-at matrix is undefined when up is parallel to the view direction, so a nearly
    // vertical light takes a z axis instead.
    if (std::fabs(direction.y) >= 0.999f)
        up = direction.y < 0.0f ? Vector3 { 0.0f, 0.0f, 1.0f } : Vector3 { 0.0f, 0.0f, -1.0f };
    const Vector3 target = position + direction * 100.0f;
    MatrixLookAtLH(&spotView, &position, &target, &up);
    MatrixPerspectiveFovLH(&spotProjection, coneAngle, 1.0f, 5.0f, coneLength);
    spotViewProjection = spotView * spotProjection;
    MatrixInverse(&spotInverseView, nullptr, &spotView);
    // The planes and vertices below are read by Near and DrawVolume, which StencilVolume does not
    // reach when volumes are off. The matrices above are needed either way.
    if (!stencilVolumes)
        return;
    // Half the side of the base: a 90 degree cone 400 long gives 400. The corners are laid out in
    // the light's view space and carried to world space by the inverse view.
    const float h = std::tan(coneAngle * 0.5f) * coneLength;
    baseHalfWidth = h;
    const float L = coneLength;
    const Vector3 corners[4] = { { -h, -h, L }, { h, h, L }, { h, -h, L }, { -h, h, L } };
    for (int i = 0; i < 4; ++i) {
        Vector3 world;
        Vec3TransformCoord(&world, &corners[i], &spotInverseView);
        spotVertices[i + 1][0] = world.x;
        spotVertices[i + 1][1] = world.y;
        spotVertices[i + 1][2] = world.z;
        spotVertices[i + 1][3] = 1.0f;
    }
    // Four side faces, then the base as two triangles that share the diagonal from corner 1 to
    // corner 2. All wind the same way seen from outside, which the culling in StencilVolume
    // depends on.
    static constexpr uint16_t kIndices[18] = { 0, 1, 4, 0, 3, 1, 0, 2, 3, 0, 4, 2, 2, 1, 3, 2, 4, 1 };
    std::copy(std::begin(kIndices), std::end(kIndices), spotIndices);
    auto v = [this](int i) { return SpotVertex(spotVertices[i]); };
    // This order of corners gives a normal along the light's direction. All six planes face
    // outward, so an eye inside the pyramid is in front of none of them.
    const Vector3 farNormal = PlaneNormal(v(2), v(4), v(1));
    spotPlanes[0] = FacePlane(farNormal, v(2));
    spotPlanes[1] = FacePlane(-farNormal, v(0));
    static constexpr int kFaces[4][3] = { { 0, 1, 4 }, { 0, 3, 1 }, { 0, 2, 3 }, { 0, 4, 2 } };
    for (int f = 0; f < 4; ++f)
        spotPlanes[2 + f] = FacePlane(PlaneNormal(v(kFaces[f][0]), v(kFaces[f][1]), v(kFaces[f][2])), v(kFaces[f][0]));
}

// Tells whether the eye is inside the volume or within 100 units of it, where the near clip plane
// could cut away its front faces. StencilVolume then relies on the back faces alone. For a spot,
// BuildSpotVolume must have filled the planes for this same light.
bool DeferredLightPass::Near() const
{
    if (kind != 1)
        return distance <= 100.0f;
    const Vector3 eye = ViewPos();
    // Stays -1, which counts as near, when the eye is in front of no plane. Otherwise the first
    // plane it is in front of gives the distance, not the farthest.
    float d = -1.0f;
    for (const Vector4& p : spotPlanes) {
        const float s = p.x * eye.x + p.y * eye.y + p.z * eye.z + p.w;
        if (s > 0.0f) {
            d = s;
            break;
        }
    }
    // A base wider than the light's radius shortens the distance by the excess: half width 600,
    // radius 400 and distance 250 leave 50, which is near.
    if (baseHalfWidth > radius)
        d -= baseHalfWidth - radius;
    return d <= 100.0f;
}

void DeferredLightPass::DrawVolume(Device* d)
{
    if (kind == 1) {
        // The pyramid's vertices are already in world space.
        Matrix identity = Matrix::Identity();
        d->SetTransform(TS_WORLD, &identity.m[0][0]);
        d->SetFVF(FVF_XYZ);
        // The stride of 16 steps over the fourth float of each vertex, which the position-only
        // format does not read.
        d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 5, 6, spotIndices, FMT_INDEX16, spotVertices, 16);
        return;
    }
    Matrix scale, move;
    // The extra 50 units push the sphere past the light's radius, since the flat facets of a mesh
    // lie inside the true sphere. Scaling must come before the move, or the position would be
    // scaled too. Directional lights also take this path.
    MatrixScaling(&scale, radius + 50.0f, radius + 50.0f, radius + 50.0f);
    MatrixTranslation(&move, position.x, position.y, position.z);
    const Matrix world = scale * move;
    d->SetTransform(TS_WORLD, &world.m[0][0]);
    if (UnitSphereMesh)
        UnitSphereMesh->DrawSubset(0);
}

// Marks the pixels the next quad may touch and leaves the stencil test set for it. Normally the
// volume is drawn into the stencil under fresh values; with the ambient pending, the existing
// stencil is used and the volume is drawn only if an occlusion query is due.
void DeferredLightPass::StencilVolume(uint8_t forVolumetric)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    // The scattering call reuses the matrices, planes and vertices of the earlier call for the
    // same light.
    if (kind == 1 && !forVolumetric)
        BuildSpotVolume();
    if (!stencilVolumes) {
        d->SetRenderState(RS_STENCILENABLE, 0);
        return;
    }
    const bool nearLight = Near();
    MapLight* W = worldLight ? GetWorldLight(int32_t(lightIndex)) : nullptr;
    // A query is issued only while the light's issued byte is 0; endQuery sets the byte, so it is
    // not restarted until that is cleared.
    Query* query = W && !W->bytes[worldlight::kQueryIssued] ? W->query : nullptr;
    auto setTransforms = [d]() {
        d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
        d->SetTransform(TS_PROJECTION, &ProjectionMatrix.m[0][0]);
    };
    auto endQuery = [W, query]() {
        if (query) {
            query->Issue(ISSUE_END);
            W->bytes[worldlight::kQueryIssued] = 1;
        }
    };
    if (!ambientPending) {
        setTransforms();
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_SCISSORTESTENABLE, 0);
        d->SetRenderState(RS_STENCILENABLE, 1);
        d->SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
        d->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
        // Each light moves to unused values, so older marks need no clear. A distant light takes
        // two: from 8, back faces write 9, front faces raise it to 10 and the quad tests for 10.
        // Wrapping past 254 leaves room for that second step within 8 bits, and the clear removes
        // marks that would otherwise match again.
        if (++stencilCounter > 254) {
            stencilCounter = kFirstLightStencil;
            d->Clear(0, nullptr, CLEAR_STENCIL, 0, 1.0f, 0);
        }
        d->SetRenderState(RS_STENCILREF, stencilCounter);
        d->SetRenderState(RS_COLORWRITEENABLE, 0);
        // Without shaders the fixed pipeline places the volume, using the view and projection set
        // above and the world matrix from DrawVolume.
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        // Back faces pass where they lie behind the scene, which drops surfaces beyond the volume.
        // Scattering shows in the air in front of any surface, so there scene depth is ignored.
        d->SetRenderState(RS_ZFUNC, forVolumetric ? CMP_ALWAYS : CMP_GREATER);
        d->SetRenderState(RS_CULLMODE, CULL_CW);
        if (query && nearLight)
            query->Issue(ISSUE_BEGIN);
        DrawVolume(d);
        d->SetRenderState(RS_CULLMODE, CULL_CCW);
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d->SetRenderState(RS_STENCILPASS, STENCILOP_INCR);
        // The second draw keeps only marked pixels whose front face is also in front of the scene,
        // so a surface in front of the volume is left out. The query wraps whichever draw decides
        // the final area.
        if (!nearLight) {
            d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
            if (query)
                query->Issue(ISSUE_BEGIN);
            DrawVolume(d);
            ++stencilCounter;
            d->SetRenderState(RS_STENCILREF, stencilCounter);
        }
        d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        endQuery();
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        // Left in force for the light's quad: only pixels holding the final value pass, whatever
        // their depth.
        d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
        return;
    }
    if (query) {
        setTransforms();
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_SCISSORTESTENABLE, 0);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetRenderState(RS_COLORWRITEENABLE, 0);
        d->SetRenderState(RS_STENCILENABLE, 0);
        query->Issue(ISSUE_BEGIN);
        // Near the eye the back faces are counted, since the front ones may be clipped away;
        // farther off, the front faces are.
        if (nearLight) {
            d->SetRenderState(RS_CULLMODE, CULL_CW);
            d->SetRenderState(RS_ZFUNC, forVolumetric ? CMP_ALWAYS : CMP_GREATER);
        } else {
            d->SetRenderState(RS_CULLMODE, CULL_CCW);
            d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        }
        DrawVolume(d);
        endQuery();
        d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
    }
    // Limits the quad to pixels with any non-zero stencil value and leaves those values as they
    // are.
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    d->SetRenderState(RS_STENCILFUNC, CMP_NOTEQUAL);
    d->SetRenderState(RS_STENCILREF, 0);
}

void DeferredLightPass::BeginStates()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    if (stencilVolumes)
        d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    // The light that carries the pending ambient replaces what is in the target; later ones are
    // added at full weight.
    d->SetRenderState(RS_ALPHABLENDENABLE, ambientPending ? 0 : 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    SetAddress(d, 0, TADDRESS_CLAMP);
    SetSampler(d, 1, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
    SetSampler(d, 2, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
    SetSampler(d, 3, TEXF_LINEAR, TEXF_NONE, TADDRESS_CLAMP);
    SetSampler(d, 4, TEXF_POINT, TEXF_NONE, TADDRESS_CLAMP);
    SetAddress(d, 5, TADDRESS_CLAMP);
    SetSampler(d, 6, TEXF_POINT, TEXF_NONE, 0);
    SetSampler(d, 7, TEXF_LINEAR, TEXF_NONE, TADDRESS_CLAMP);
    d->SetSamplerState(7, SAMP_ADDRESSW, TADDRESS_CLAMP);
    BindLightTextures(d, sizeClass);
}

// The specular variants need the distance limit, the light's own flag and the menu setting
// together. Directional lights get the spot names, and the flashlight has names of its own only
// when it casts shadows.
const char* DeferredLightPass::TechniqueName() const
{
    const bool spec = distance < LightDisableSpec && specular && MenuSpecular;
    if (kind == 0) {
        if (castsShadows)
            return spec ? "PointLightingSpecShadows" : "PointLightingShadows";
        return spec ? "PointLightingSpec" : "PointLighting";
    }
    if (castsShadows) {
        if (spec)
            return flashlight ? "SpotLightingSpecShadowsFonar" : "SpotLightingSpecShadows";
        return flashlight ? "SpotLightingShadowsFonar" : "SpotLightingShadows";
    }
    return spec ? "SpotLightingSpec" : "SpotLighting";
}

void DeferredLightPass::Draw()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const int slot = effectSlot;
    BaseTexture* shadow = nullptr;
    if (DepthTexDF24 || DepthTexD24X8) {
        const float n = ShadowNearClip, f = ShadowFarClip;
        // The first two values turn a stored perspective depth back into distance, as x / (depth -
        // y). With near 10 and far 1000 they are about -10.1 and 1.0101, so depth 0 gives 10 and
        // depth 1 gives 1000.
        SetVector(slot, "cLightQ", { -n * f / (f - n), f / (f - n), 1.0f / f, n });
        shadow = ShadowDepthTarget;
    } else {
        shadow = ShadowColorTarget;
    }
    SetTechnique(slot, TechniqueName());
    if (kind == 0)
        ++DeferredLightStats.omni;
    else
        ++DeferredLightStats.spot;
    if (kind == 1) {
        SetMatrix(slot, "ShadowTrans", shadowMatrix);
        SetVector(slot, "LightDir", { -direction.x, -direction.y, -direction.z, 0.0f });
        if (flashlight) {
            float w = 1.0f, h = 1.0f;
            SurfaceDesc desc;
            if (FlashlightTexture && Succeeded(FlashlightTexture->GetLevelDesc(0, &desc))) {
                w = float(desc.width);
                h = float(desc.height);
            }
            // Maps clip space -1..1 to texture space 0..1 with y flipped, plus half a texel: on a
            // 256 wide texture x = -1 lands on 0.5/256, the centre of the first texel.
            const Matrix t(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f + 0.5f / w, 0.5f + 0.5f / h, 0, 1);
            flashlightProjection = spotViewProjection * t;
            SetMatrix(slot, "ProjTexMat", flashlightProjection);
        }
    }
    SetVector(slot, "LightPosition", { position.x, position.y, position.z, 1.0f });
    const float c = (flashlight && castsShadows) ? coneCosine : 1.0f;
    const float span = radius - innerRadius;
    // The second value is the inverse of the falloff band: radius 500 and inner radius 100 give
    // 0.0025. An empty band gives 0 instead of a division by zero.
    SetVector(slot, "LightRange", { radius, span != 0.0f ? 1.0f / span : 0.0f, innerRadius, c });
    // A point light's cone cosine of 1 would divide by zero; the point techniques do not read it.
    const float coneTerm = coneCosine < 1.0f ? 1.0f / (1.0f - coneCosine) : 0.0f;
    SetVector(slot, "LightColor", { colour.x, colour.y, colour.z, coneTerm });
    if (volumetric) {
        const float s = volumeStrength, r = volumeRange;
        SetVector(slot, "VolumeParam",
            { s * 0.06666667f, s + 1.0f, s != 0.0f ? 1.0f / s : 0.0f, r != 0.0f ? 1.0f / (r * r) : 0.0f });
    }
    ShadowSampler(d);
    if (scissorOn) {
        const Rect r { scissor.left, scissor.top, scissor.right, scissor.bottom };
        d->SetScissorRect(&r);
        d->SetRenderState(RS_SCISSORTESTENABLE, 1);
    }
    if (BeginPass(slot)) {
        // The effect's pass binds its own samplers; the stage textures of the light go on after it.
        BindLightTextures(d, sizeClass);
        d->SetTexture(0, shadow);
        if (flashlight)
            d->SetTexture(5, FlashlightTexture);
        DrawScreenQuad(d);
    }
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

void DeferredLightPass::DrawVolumetric()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    Surface* saved = nullptr;
    // GetRenderTarget adds a reference, which the Release at the end gives back after the target
    // is restored.
    d->GetRenderTarget(0, &saved);
    Surface* rays = SceneSurfaces[8];
    if (rays)
        d->SetRenderTarget(0, rays);
    // When the flag is set, this light clears the target and overwrites it; clearing the flag
    // below makes the volumetric lights after it add to the result.
    if (SunRaysComposed) {
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    } else {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    }
    SunRaysComposed = 0;
    SetSampler(d, 5, TEXF_LINEAR, TEXF_NONE, TADDRESS_WRAP);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    const int slot = effectSlot;
    SetTechnique(slot, kind == 1 ? "SpotVolumetric" : "PointVolumetric");
    const float s = volumeStrength, r = volumeRange;
    // A stored strength of 50 arrives here as 0.5 and gives 0.0333, 1.5 and 2; a range of 200
    // gives 0.000025. Zero strength or range yields 0 for its inverse.
    SetVector(slot, "VolumeParam",
        { s * 0.06666667f, s + 1.0f, s != 0.0f ? 1.0f / s : 0.0f, r != 0.0f ? 1.0f / (r * r) : 0.0f });
    SetVector(slot, "EyeVector", { ViewPosition[0], ViewPosition[1], ViewPosition[2], 1.0f / ZFar });
    if (BeginPass(slot)) {
        BindLightTextures(d, sizeClass);
        d->SetTexture(5, RandomVectorTexture);
        ShadowSampler(d);
        if (scissorOn) {
            const Rect rect { scissor.left, scissor.top, scissor.right, scissor.bottom };
            d->SetScissorRect(&rect);
            d->SetRenderState(RS_SCISSORTESTENABLE, 1);
        }
        DrawScreenQuad(d);
        EndPass(slot);
        if (DepthTexDF24)
            d->SetSamplerState(0, SAMP_MIPMAPLODBIAS, kGet1);
    }
    if (saved) {
        d->SetRenderTarget(0, saved);
        saved->Release();
    }
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

void DeferredLightPass::CreateSliceBuffer()
{
    sliceVertexCount = kSliceVertexCount;
    if (!D3DDevice)
        return;
    // The old buffer is dropped first so that repeated calls do not leak, and the null that
    // follows keeps a failed creation from leaving a dangling pointer.
    if (sliceBuffer)
        sliceBuffer->Release();
    sliceBuffer = nullptr;
    if (Failed(D3DDevice->CreateVertexBuffer(
            kSliceVertexCount * 12, USAGE_WRITEONLY, 0, POOL_MANAGED, &sliceBuffer, nullptr))
        || !sliceBuffer)
        return;
    float* v = nullptr;
    if (Failed(sliceBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), 0)) || !v)
        return;
    static constexpr float kCorners[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    // Fills 512 groups of four vertices, each holding its group number and a corner of the unit
    // square. Group 3, corner 2 starts at float 42 and holds (3, 0, 1).
    for (uint32_t g = 0; g < kSliceVertexCount / 4; ++g)
        for (int i = 0; i < 4; ++i) {
            float* p = v + (g * 4 + uint32_t(i)) * 3;
            p[0] = float(g);
            p[1] = kCorners[i][0];
            p[2] = kCorners[i][1];
        }
    sliceBuffer->Unlock();
}

// Also switches both console settings back to 1. The setup methods copy those settings into the
// fields for each light, so changing the fields alone would not last.
void DeferredLightPass::RestoreDeviceObjects()
{
    CreateSliceBuffer();
    stencilVolumes = 1;
    scissorOn = 1;
    DefStencil = 1;
    DefScissor = 1;
    CreateScreenQuad();
}

// The slice buffer is not released here: it lives in the managed pool, which survives a device
// reset, and CreateSliceBuffer replaces it.
void DeferredLightPass::ReleaseDeviceObjects()
{
    ReleaseScreenQuad();
    ReleaseShadowCasters(); // made again for the next frame that draws a shadow map
}
