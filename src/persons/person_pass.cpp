// The per-frame person pass: visibility and level of detail, channel advance and pose, the entities' post
// update, pending wound decals, and the three drawing passes (bodies, attachments, eyes).
#include "Entity/CEntityManager.h"
#include "Entity/Misc/person_aim.h"
#include "Entity/entity_updates.h"
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "effects/fire_sources.h"
#include "effects/person_decals.h"
#include "effects/render_passes.h"
#include "persons/console_vars.h"
#include "persons/face_morphs.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_stats.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "persons/scene_drawing.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/detached_parts.h"
#include "render/effect_table.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "weapons/person_tools.h"
#include "weapons/person_weapon_events.h"
#include "world/culling.h"

#include <algorithm>
#include <cmath>

namespace {

// The level of detail begins anew about every 750 units.
constexpr float kLodScale = 0.0013333333f;

// A HeroAuxIndex of -1 means there is none; without that test a motion whose own index is -1 would
// pass as a hero.
bool IsHeroIndex(int index)
{
    return index == MainHeroIndex || (HeroAuxIndex != -1 && index == HeroAuxIndex);
}

// Not a hero index, created, drawn, enabled, not excluded, not hidden as a party member.
bool IsLive(const PersonMotion& m)
{
    const Person* p = m.m_pPerson;
    return p && !IsHeroIndex(m.m_personIndex) && p->inUse && p->draw && p->enabled && !p->excluded && !p->partyMember;
}

// The gate of the body, attachment and eye loops. m_inView comes from UpdatePersonsVisibility and
// m_posed from UpdatePersonsAnimation, so a person left out by either is not drawn.
bool InViewAndPosed(const PersonMotion* m)
{
    return m && IsLive(*m) && m->m_inView && m->m_posed;
}

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

} // namespace

// The level is the distance scaled and cut to a whole number, then held inside the levels there
// are: 1600 units give 2.13, so level 2, but a person with two levels stays at 1.
int PersonLodLevel(float distance, int lodCount)
{
    if (lodCount <= 1)
        return 0;
    const int level = int(distance * kLodScale);
    return std::clamp(level, 0, lodCount - 1);
}

// Clears the posed marks alone; the view flags are reset in UpdatePersonsVisibility.
// UpdatePersonsAnimation skips a motion that is still marked, so without this step nobody would
// get a new pose.
void ClearPersonMotionsVisibility()
{
    for (PersonMotion* m : PersonMotions)
        if (m)
            m->m_posed = 0;
}

// Tests each person's box against the current view and, outside shadow passes, also picks the
// level of detail. A shadow pass rewrites m_inView only and leaves m_wasInView, the distance and
// the mesh as the main view set them.
void UpdatePersonsVisibility()
{
    for (PersonMotion* mp : PersonMotions) {
        if (!mp || !mp->m_pPerson)
            continue;
        PersonMotion& m = *mp;
        Person& p = *m.m_pPerson;
        m.m_inView = 0;
        const bool hero = m.m_personIndex == MainHeroIndex;
        if (!hero && p.partyMember)
            continue;
        if (ShadowPassKind == 0)
            m.m_wasInView = 0;
        if (p.partyMember)
            continue;
        m.m_animateOffscreen = 1;
        if (IsHeroIndex(m.m_personIndex) || !p.inUse || !p.draw || !p.enabled || p.excluded)
            continue;
        // The box is stored relative to the person's position, so the position is added to both
        // corners before the frustum test.
        const float lo[3] = { p.position.x + p.boxMin.x, p.position.y + p.boxMin.y, p.position.z + p.boxMin.z };
        const float hi[3] = { p.position.x + p.boxMax.x, p.position.y + p.boxMax.y, p.position.z + p.boxMax.z };
        m.m_inView = ViewCullFrustum.TestBoxOccluded(hi, lo) != 0 ? 1 : 0;
        if (ShadowPassKind != 0)
            continue;
        m.m_wasInView = m.m_inView;
        PersUpdateAim(m.m_personIndex);
        int32_t mesh = p.meshIndex;
        p.currentLod = 0;
        // Measured from the view point that UpdatePose puts at the root bone or the middle of the
        // pose, not from the person's position.
        const float dx = CameraPosition[0] - p.viewPoint.x, dy = CameraPosition[1] - p.viewPoint.y,
                    dz = CameraPosition[2] - p.viewPoint.z;
        m.m_cameraDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (LodEnabled != 0 && p.lodCount > 1) {
            p.currentLod = PersonLodLevel(m.m_cameraDistance, std::min(p.lodCount, kPersonLodCount));
            mesh = p.lodMeshes[p.currentLod];
        }
        // A level of detail whose mesh is missing keeps the base mesh.
        if (!MeshAt(mesh)) {
            mesh = p.meshIndex;
            p.currentLod = 0;
        }
        // m_pMesh is null when the base mesh is missing too; UpdatePersonsAnimation then skips the
        // person, and so it is not drawn.
        m.m_lodMesh = mesh;
        m.m_pMesh = MeshAt(mesh);
    }
}

// Poses each living person even outside the view, so that its bones, fire position and boxes stay
// current; a dead one is posed only while in view. A motion is posed once until its mark is
// cleared.
void UpdatePersonsAnimation()
{
    for (PersonMotion* mp : PersonMotions) {
        if (!mp || !mp->m_pPerson || !mp->m_pMesh)
            continue;
        PersonMotion& m = *mp;
        Person& p = *m.m_pPerson;
        if (IsHeroIndex(m.m_personIndex) || p.partyMember || m.m_posed || !p.inUse || !p.draw || !p.enabled
            || p.excluded || (!m.m_inView && p.isDead))
            continue;
        uint8_t mode = 0;
        if (m.m_recovering) {
            mode = 2;
            // The mode stays 2 for the pass in which the recovery ends, so UpdatePose still stores
            // the animated pose that one last time.
            if (m.m_recoverProgress >= 1.0f)
                m.m_recovering = 0;
        }
        m.m_posed = 1;
        if (!p.isDead)
            m.AdvanceChannels();
        m.PrepareRagdollHandover();
        // Must come before UpdatePose, which reads its heading, channels, clip set and ragdoll
        // state from the input filled here.
        m.SetupMeshState();
        m.m_poseMode = mode;
        m.UpdatePose();
        m.UpdateRecoveryPose();
        // The bone boxes that shots and the line-of-fire test meet follow the new pose.
        m.UpdateBoundsFromBoneBoxes();
        if (!m.m_inView) {
            // Point 0 is the right hand, just stored by UpdatePose. The difference of two random
            // draws scatters the aim to both sides of the yaw: a difference of 6553 turns it by
            // about 0.005 rad.
            m.m_firePos = p.bonePoints[0];
            const int r1 = GameRand(), r2 = GameRand();
            const float turn = p.yaw + float(r1 - r2) / 65534.0f * 0.05f;
            // The person's forward direction, (1, 0, 0) turned about the vertical axis by the yaw (the heading is
            // the yaw + pi/2, as everywhere else): turning (-1, 0, 0) would fire behind the person.
            m.m_aimDir = vector3(std::cos(turn), 0.0f, -std::sin(turn));
        }
    }
}

// Needs the new poses, so it runs after UpdatePersonsAnimation. A wound on a person outside the
// view stays pending until the person is seen.
void ApplyPendingWoundDecals()
{
    for (PersonMotion* m : PersonMotions) {
        if (!m || !IsLive(*m) || !m->m_inView || !m->m_pPerson->woundPending)
            continue;
        m->m_pPerson->woundPending = 0;
        ApplyPersonWoundDecal(m->m_personIndex, m->m_pPerson->woundKind);
    }
}

void ProcessPersonPendingFlags()
{
    ApplyPendingWoundDecals();
}

// With statesOnly it sets the device states and ends an open effect pass, but draws nobody.
// Otherwise it draws all bodies first, then attachments and weapons, then the eyes; the last two
// steps belong to the main scene.
void DrawPersonsPass(bool statesOnly)
{
    std::fill(std::begin(StageTextureCache), std::end(StageTextureCache), -1);
    if (D3DDevice) {
        for (uint32_t s : { 3u, 4u }) {
            D3DDevice->SetSamplerState(s, gfx::SAMP_ADDRESSU, gfx::TADDRESS_WRAP);
            D3DDevice->SetSamplerState(s, gfx::SAMP_ADDRESSV, gfx::TADDRESS_WRAP);
        }
        if (RendererMode == 1)
            D3DDevice->SetRenderState(gfx::RS_COLORWRITEENABLE, 15);
    }
    const bool mainScene = MainViewFlag != 0;
    if (!statesOnly) {
        for (PersonMotion* m : PersonMotions) {
            if (!InViewAndPosed(m))
                continue;
            // The morph update and its restore bracket the body's draw and hang on the same test;
            // they must stay paired.
            if (mainScene)
                UpdatePersonMorphs(m->m_personIndex);
            m->Draw(false);
            if (mainScene)
                RestorePersonMorphs(m->m_personIndex);
        }
        if (mainScene)
            for (PersonMotion* m : PersonMotions) {
                if (!InViewAndPosed(m))
                    continue;
                m->DrawAttachments();
                if (ShadowPassKind == 0) {
                    DrawPersonWeapons(m->m_personIndex, m->m_pPerson->position);
                    UpdateLaserSight(m->m_personIndex);
                }
            }
    }
    // An effect pass left open by the draws above has to end before the eye pass begins, and also
    // before the early return.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    if (statesOnly || !mainScene)
        return;
    // The eye pass is opened at the first person who qualifies, so a view without persons neither
    // begins nor ends one.
    bool begun = false;
    for (PersonMotion* m : PersonMotions) {
        if (!InViewAndPosed(m))
            continue;
        if (!begun) {
            BeginPersonEyePass();
            begun = true;
        }
        m->DrawEyes(&m->m_world);
    }
    if (begun)
        EndPersonEyePass();
}

// The order matters: view flags and meshes first, then poses, then the entities and decals that
// build on them. While the clip thread is active the updates are left out and the persons are
// drawn with the flags and poses they have.
void UpdateAndDrawPersons(bool statesOnly)
{
    if (!statesOnly && !ClipThreadControl.active) {
        ClearPersonMotionsVisibility();
        UpdatePersonsVisibility();
        UpdatePersonsAnimation();
        if (game.m_pEM)
            PostUpdateActiveEntities(*game.m_pEM);
        ApplyPendingWoundDecals();
        for (int i = 0; i < PersonCount; ++i)
            UpdatePersonBurning(i);
    }
    DrawPersonsPass(statesOnly);
    // The cut-off body parts (the attached-model list) after the persons.
    UpdateDetachedParts(statesOnly);
}

void UpdatePersons(bool statesOnly)
{
    // Switching the drawing off also stops the animation, decals, burning and the hero's tool
    // pick-up, since all of them run below this test.
    if (DrawPersons == 0)
        return;
    UpdateAndDrawPersons(statesOnly);
    if (!statesOnly)
        UpdateHeroToolPickUp();
}

// The list owns its motions. Each slot is nulled right after its delete, before the list itself is
// emptied.
void ReleasePersonMotions()
{
    for (PersonMotion*& m : PersonMotions) {
        delete m;
        m = nullptr;
    }
    PersonMotions.clear();
}

// Uses m_wasInView because a shadow pass may have overwritten m_inView. The bounds are relative to
// the position, which is handed out beside them.
std::vector<PersonDebugBox> PersonDebugBoxes()
{
    std::vector<PersonDebugBox> boxes;
    for (const PersonMotion* m : PersonMotions) {
        if (!m || !IsLive(*m) || !m->m_wasInView || m->m_pPerson->isDead)
            continue;
        const Person& p = *m->m_pPerson;
        PersonDebugBox b;
        for (int i = 0; i < 3; ++i) {
            b.boundsMin[i] = (&p.boxMin.x)[i];
            b.boundsMax[i] = (&p.boxMax.x)[i];
            b.position[i] = (&p.position.x)[i];
        }
        boxes.push_back(b);
    }
    return boxes;
}
