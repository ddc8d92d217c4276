// The laser sight of weapons that have one: a red beam from the weapon, cut at the first thing it hits, drawn
// as a camera-facing quad with a scrolling noise texture on top. Main thread, inside the person drawing.
#include "core/app_window.h"
#include "core/frame_units.h"
#include "persons/camera.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/effect_textures.h"
#include "render/mesh.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "world/ground_queries.h"
#include "world/map_visibility.h"

using namespace gfx;

namespace {

constexpr uint32_t kLaserGroups = 135;
constexpr float kSightLength = 5000.0f, kSightWidth = 1.0f;
constexpr uint32_t kSightColour = 0xFFFF0000;

// Scroll offsets of the noise texture: each beam drawn moves them on.
float NoiseScroll[3] = {};

struct BeamVertex {
    Vector3 position;
    float u, v;
};
static_assert(sizeof(BeamVertex) == 20);

// The weapon mesh in the person's hand by its handedness; null when none is attached there.
const Mesh* SightWeaponMesh(const Person& p)
{
    const Mesh* body = MeshOrNull(p.meshIndex);
    if (!body)
        return nullptr;
    const int32_t bone = p.handedness == 1 ? body->named.leftHand
        : p.handedness == 2                ? body->named.root
                                           : body->named.rightHand;
    if (bone < 0 || bone >= kPersonBoneTableSize)
        return nullptr;
    return MeshOrNull(p.boneAttachedMesh[bone]);
}

// A point of the fire mode (tenths, in the weapon bone's space) in the world.
vector3 SightPoint(const Person& p, const Mesh& weapon, int32_t bone, const float* point)
{
    const Vector3 local { point[0] * 0.1f, point[1] * 0.1f, point[2] * 0.1f };
    Vector3 carried = local;
    if (weapon.model && bone >= 0 && uint32_t(bone) < weapon.boneCount)
        Vec3TransformCoord(&carried, &local, &weapon.model[bone]);
    return p.position + vector3(carried);
}

void DrawBeamQuad(
    Device* d, const Vector3& start, const Vector3& end, const Vector3& direction, float width, uint32_t colour)
{
    // The quad's side is across the beam and across the line of sight, so the camera sees its face.
    const Vector3 eye { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    Vector3 toEye = eye - start;
    Vector3 side;
    Vec3Cross(&side, &direction, &toEye);
    Vec3Normalize(&side, &side);
    side = side * width;
    const BeamVertex quad[4] = { { start + side, 0.0f, 0.0f }, { start - side, 0.0f, 1.0f }, { end + side, 1.0f, 0.0f },
        { end - side, 1.0f, 1.0f } };

    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_TEXTUREFACTOR, colour);
    d->SetTexture(0, LaserTexture);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    // Stage 1: the noise, on world positions (camera space taken back by the inverse view) scrolled along.
    for (float& s : NoiseScroll)
        s -= 0.002f * FrameUnits;
    Matrix scale, shift;
    MatrixScaling(&scale, 0.01f, 0.01f, 0.01f);
    MatrixTranslation(&shift, NoiseScroll[0], NoiseScroll[1], NoiseScroll[2]);
    const Matrix noise = InverseViewMatrix * scale * shift;
    d->SetTexture(1, LaserNoiseTexture);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, TCI_CAMERASPACEPOSITION | 1);
    d->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3);
    d->SetTransform(TS_TEXTURE1, noise.data());
    const Matrix identity = Matrix::Identity();
    d->SetTransform(TS_WORLD, identity.data());
    d->SetFVF(FVF_XYZ | FVF_TEX1);
    d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(BeamVertex));

    d->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTexture(1, nullptr);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

} // namespace

float DrawLaserBeam(const vector3& start, const vector3& direction, float length, bool collide, float width,
    uint32_t colour, int /*person*/)
{
    Vector3 end = start + direction * length;
    Vector3 hit;
    if (collide && RaycastBetween(start, end, &hit, kLaserGroups, nullptr, nullptr, nullptr)) {
        const Vector3 run = hit - start;
        length = Vec3Length(&run);
        end = hit;
    }
    if (Device* d = D3DDevice)
        DrawBeamQuad(d, start, end, direction, width, colour);
    return length;
}

void UpdateLaserSight(int person)
{
    const Person* p = GetPerson(person);
    if (!p || p->toolState.toolId == 0 || p->toolState.toolCount == 0)
        return;
    const ToolDesc* desc = GetToolDesc(p->toolState.toolId);
    if (!desc || desc->modeA.hasLaser == 0)
        return;
    const Mesh* weapon = SightWeaponMesh(*p);
    if (!weapon)
        return;
    const FireModeDesc& mode = desc->modeA;
    const vector3 start = SightPoint(*p, *weapon, mode.attachBone, mode.laserStart);
    vector3 aim = SightPoint(*p, *weapon, mode.attachBone, mode.laserAim) - start;
    Vec3Normalize(&aim, &aim);
    DrawLaserBeam(start, aim, kSightLength, true, kSightWidth, kSightColour, person);
}

float* HeroLaserAimValues()
{
    const Person* hero = MainHeroPerson();
    ToolDesc* desc = hero && hero->toolState.toolId != 0 ? GetToolDesc(hero->toolState.toolId) : nullptr;
    return desc && desc->modeA.hasLaser != 0 ? desc->modeA.laserAim : nullptr;
}
