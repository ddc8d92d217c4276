// Cover points, corner covers and doors.
#include "Entity/Misc/AIObjects.h"

#include "Entity/Misc/cover_points.h"
#include "LUA/api_entity.h"
#include "LUA/api_scene.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "menu/Hud.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/math/vector_math.h"
#include "sound/sound.h"
#include "world/joint_nak_setup.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"

#include <cstdio>

namespace {

constexpr size_t kWaypointGroup = 1720; // float, 0: the door switches no way points
constexpr size_t kPortalDisabled = 88;
constexpr size_t kShieldOn = 8989, kShieldColour = 8992, kShieldTime = 8996;
constexpr uint32_t kShapeDisableCollision = 16;
constexpr int kPromptDoor = 6, kPromptDoorReleased = 7;

// Null for a missing table or a number outside it, so -1 can stand for no model. An inactive model
// is still returned.
NakModel* Nak(int n)
{
    return NakModels && n >= 0 && n < NakModelCount ? &NakModels[n] : nullptr;
}

} // namespace

AIObjectManager* GetAIObjectManager()
{
    return game.m_pAIObjects;
}

// ---- cover points and corner covers

AIObjCoverPoint::AIObjCoverPoint()
    : SpecAIObject(AIObjectType::CoverPoint)
{ }

float GetCoverPointYaw(const SpecAIObject* cover)
{
    const auto* point = dynamic_cast<const AIObjCoverPoint*>(cover);
    return point ? point->GetAngles().y : 0.0f;
}

bool AIObjCoverPoint::SetupFromNak(int n)
{
    NakModel* model = Nak(n);
    if (!model || !model->active())
        return false;
    m_nakIndex = n;
    const char* name = reinterpret_cast<const char*>(model->bytes + nakoff::kModelName);
    // The cap of 320 bytes keeps a name without a terminator from running on through the model's
    // other data.
    SetName(std::string(name, strnlen(name, 320)));
    const gfx::Vector3 angles = model->vec3(nakoff::kRotation); // pitch, yaw, roll
    // The vector holds pitch, yaw, roll but the call takes yaw first, hence y, x, z.
    gfx::MatrixRotationYawPitchRoll(&m_pose, angles.y, angles.x, angles.z);
    SetPosition(model->position());
    // The heading is the model's local x axis: with all angles 0 the direction is (1, 0, 0).
    const gfx::Vector3 x(1.0f, 0.0f, 0.0f);
    gfx::Vector3 direction;
    gfx::Vec3TransformNormal(&direction, &x, &m_pose);
    m_direction = direction;
    m_angles = angles;
    return true;
}

AIObjCornerCover::AIObjCornerCover()
    : SpecAIObject(AIObjectType::CornerCover)
{ }

bool AIObjCornerCover::SetupFromNak(int n)
{
    m_nakIndex = n;
    return false; // corner covers are never taken from the level
}

// ---- doors

AIObjDoor::AIObjDoor(int nak, int kind)
    : SpecAIObject(AIObjectType::Door)
    , m_nakIndex(nak)
    , m_kind(kind)
{
    m_updates = true;
    // Only a kind 1 door gets a second leaf. A partner number past the end of the table leaves
    // m_secondLeaf at -1, and SetSecondLeafMotion then does nothing.
    if (kind == 1 && Joint_Nak_Setup && nak >= 0 && nak < NakModelCount) {
        const JointNakSetup& setup = Joint_Nak_Setup[nak];
        if (setup.inUse(0) && setup.partner(0) < NakModelCount)
            m_secondLeaf = setup.partner(0);
    }
    char name[64];
    std::snprintf(name, sizeof name, "Door [%d]", nak);
    SetName(name);
    if (const NakModel* model = Nak(nak))
        SetPosition(model->position());
    m_selfOpening = true;
}

AIObjDoor::AIObjDoor()
    : SpecAIObject(AIObjectType::Door)
{
    m_updates = true;
}

// Without a model this gives -1, which matches none of the default open and closed states, so Use
// moves nothing and CanUse refuses.
int32_t AIObjDoor::Motion() const
{
    const NakModel* model = Nak(m_nakIndex);
    return model ? model->get<int32_t>(nakoff::kMotion) : -1;
}

void AIObjDoor::SetMotion(int32_t motion) const
{
    if (NakModel* model = Nak(m_nakIndex))
        model->set<int32_t>(nakoff::kMotion, motion);
}

void AIObjDoor::SetSecondLeafMotion(int32_t motion) const
{
    if (NakModel* leaf = Nak(m_secondLeaf))
        leaf->set<int32_t>(nakoff::kMotion, motion);
}

bool AIObjDoor::IsFullyOpen(int32_t e) const
{
    return m_kind == 0 ? e == m_openA || e == m_openB : e == 3;
}

int32_t AIObjDoor::SectorOf(int32_t e, const vector3& point) const
{
    // The leaf turns with its motion state, so the forward that sides are measured from turns too:
    // -z at A, +z at B, -x otherwise.
    const vector3 side = e == m_openA ? vector3(0, 0, -1) : e == m_openB ? vector3(0, 0, 1) : vector3(-1, 0, 0);
    float angle = 0.0f;
    return getNakModelTargetSector(uint32_t(m_nakIndex), side, point, angle);
}

// A skip of -1 leaves nobody out; Update passes MainHeroIndex where the hero's presence must not
// open the door.
bool AIObjDoor::PersonNear(int skip) const
{
    int person = -1;
    return IsAnyPersonInNakModelZoneExcept(uint32_t(m_nakIndex), m_radius, person, skip) == 1;
}

bool AIObjDoor::RagdollNear() const
{
    int person = -1;
    return IsAnyRagdollInNakModelZone(uint32_t(m_nakIndex), m_radius, person) == 1;
}

void AIObjDoor::PlaySound(const std::string& path, bool locked) const
{
    if (!SoundOn || path.empty())
        return;
    SoundSource* source = CreateSoundSource(path, 1, 1, 0);
    if (!source)
        return;
    const float at[3] = { m_position.x, m_position.y, m_position.z };
    source->SetPositionAndRange(at, 0.0f, 1000.0f, 1.0f);
    source->Play(0, 1, 0, locked ? 1 : 0);
}

void AIObjDoor::CloseFrom(int32_t e)
{
    // The state changes as the swing starts, before the leaf is back at its closed motion. With
    // the default states, 5 closes through motion 2 and 6 through motion 4.
    m_state = Closed;
    SetMotion(e == m_openA ? 2 : 4);
    PlaySound(m_closeSound, false);
}

void AIObjDoor::OpenTo(int32_t motion)
{
    if (m_state != Closed)
        return;
    SetMotion(motion);
    m_state = Open;
    PlaySound(m_openSound, false);
}

void AIObjDoor::UpdateWaypointGroup(int32_t e)
{
    const NakModel* model = Nak(m_nakIndex);
    const float group = model ? model->get<float>(kWaypointGroup) : 0.0f;
    if (group == 0.0f)
        return;
    const bool open = IsFullyOpen(e);
    // Acts only on a change, which m_waypointsOpen remembers. It starts true, so the first update
    // of a closed door switches its group off.
    if (open && !m_waypointsOpen) {
        m_waypointsOpen = true;
        WaypointsEnable(int32_t(group), true);
    } else if (!open && m_waypointsOpen) {
        m_waypointsOpen = false;
        WaypointsEnable(int32_t(group), false);
    }
}

void AIObjDoor::UpdatePortals(int32_t e) const
{
    if (e == 0)
        return;
    // AddPortal accepts any number, so each is checked against the portal list before use.
    for (uint32_t portal : m_portals)
        if (portal < OcclusionPortals.size())
            OcclusionPortals[portal].bytes[kPortalDisabled] = 1;
}

void AIObjDoor::RestorePortals() const
{
    for (uint32_t portal : m_portals)
        if (portal < OcclusionPortals.size())
            OcclusionPortals[portal].bytes[kPortalDisabled] = 0;
}

void AIObjDoor::ClearShield() const
{
    if (NakModel* model = Nak(m_nakIndex)) {
        model->set<uint8_t>(kShieldOn, 0);
        model->set<uint32_t>(kShieldColour, 0);
        model->set<float>(kShieldTime, 0.0f);
    }
}

void AIObjDoor::ShowUsePrompt() const
{
    if (Hud* hud = Hud::Get())
        hud->SetPromptMode(m_releaseShapeWhenOpen ? kPromptDoorReleased : kPromptDoor);
}

void AIObjDoor::UpdateBody(int32_t e, float dt)
{
    Physics* physics = Physics::current();
    GameDynamicBody* body = physics && m_nakIndex >= 0 ? physics->findNakDynamicBody(unsigned(m_nakIndex)) : nullptr;
    phys::Actor* actor = body ? body->getActor() : nullptr;
    if (m_releaseShapeWhenOpen && !m_shapeReleased && IsFullyOpen(e)) {
        if (actor && actor->getNbShapes() > 0)
            actor->releaseShape(*actor->getShapes()[actor->getNbShapes() - 1]);
        // Makes this happen once; otherwise each frame in the open state would release another
        // shape.
        m_shapeReleased = true;
    }
    // Counted on to just past a second: frames whose steps add up to exactly one second must not leave it there,
    // below the test that lets persons through, for good.
    if (m_kind == 0 && m_state == Open && m_openTime <= 1.0f)
        m_openTime += dt;
    // With steps of 0.25 s the time stands at 1.0 after four frames, which fails the test, and at
    // 1.25 after five, which passes. Leaving Open lowers the flag in the same tick. A kind 1 door
    // keeps m_openTime at 0 and never gets the flag.
    if (actor)
        SetActorShapeFlag(actor, kShapeDisableCollision, m_openTime > 1.0f && m_state == Open, -1);
}

void AIObjDoor::Update(float dt)
{
    UpdateWaypointGroup(Motion());
    UpdatePortals(Motion());
    m_lockedTimer += dt;
    // Read once: the tests below and UpdateBody work with this value even after SetMotion has
    // changed the model's motion. Use reads it anew.
    const int32_t e = Motion();
    if (m_kind == 0) {
        // Needs everybody gone, the hero included, and also closes doors that do not open by
        // themselves. A locked door fails the test and stays as it stands.
        if (m_state == Open && (e == m_openA || e == m_openB) && !PersonNear(-1))
            CloseFrom(e);
        if (m_state != Locked && m_selfOpening) {
            int person = -1;
            const bool other
                = IsAnyPersonInNakModelZoneExcept(uint32_t(m_nakIndex), m_radius, person, MainHeroIndex) == 1;
            // The hero is left out of this search, so a kind 0 door opens by itself for other
            // persons but waits for the hero to use it. Use gets the person's position to choose
            // the swing.
            if (m_state == Closed && e == m_closedState && other)
                if (const Person* p = GetPerson(person)) {
                    m_state = Open;
                    Use(p->position);
                }
            if (m_state == Open && (e == m_openA || e == m_openB) && !PersonNear(-1))
                CloseFrom(e);
        }
    } else if (m_state != Locked) {
        // Kind 1 is closed at 0 and open at 3; motion 1 opens it and 2 closes it. The hero alone
        // does not open it here, but anybody in the zone, a ragdoll too, keeps it from closing.
        if (e == 0 && m_selfOpening && (PersonNear(MainHeroIndex) || RagdollNear())) {
            m_state = Open;
            SetMotion(1);
            PlaySound(m_openSound, false);
            SetSecondLeafMotion(1);
        } else if (e == 3 && !PersonNear(-1) && !RagdollNear()) {
            m_state = Closed;
            SetMotion(2);
            PlaySound(m_closeSound, false);
            SetSecondLeafMotion(2);
        }
    }
    UpdateBody(e, dt);
}

void AIObjDoor::Use(const vector3& point)
{
    if (m_state == Locked) {
        // m_lockedTimer grows in Update, so repeated tries sound more than 1.5 s apart.
        if (SoundOn && m_lockedTimer > 1.5f) {
            m_lockedTimer = 0.0f;
            PlaySound(m_lockedSound, true);
        }
        return;
    }
    const int32_t e = Motion();
    if (m_kind == 1) {
        if (e == 0) {
            m_state = Open;
            SetMotion(1);
            PlaySound(m_openSound, false);
            SetSecondLeafMotion(1);
        }
        return;
    }
    // Ignores a leaf in mid-swing, whose motion is none of the three resting states.
    if (e != m_openA && e != m_openB && e != m_closedState)
        return;
    const int32_t sector = SectorOf(e, point);
    m_openTime = 0.0f;
    // An open leaf closes only for a person on the matching side: sector 1 at A, another sector at
    // B. With the defaults, sector 1 at motion 5 sets motion 2, while sector 1 at 6 moves nothing.
    const bool closing = sector == 1 ? e == m_openA : e == m_openB;
    if (closing) {
        SetMotion(sector == 1 ? 2 : 4);
        m_state = Closed;
        PlaySound(m_closeSound, false);
    } else if (e == m_closedState) {
        SetMotion(sector == 1 ? 3 : 1);
        m_state = Open;
        PlaySound(m_openSound, false);
    }
}

// Repeats the tests of Use without moving anything, so that prompt and action agree; change both
// together. A locked door gives false although Use may still answer it with a sound.
bool AIObjDoor::CanUse(const vector3& point) const
{
    if (m_state == Locked)
        return false;
    const int32_t e = Motion();
    if (m_kind == 1)
        return e == 0;
    if (e != m_openA && e != m_openB && e != m_closedState)
        return false;
    if (e == m_closedState)
        return true;
    return SectorOf(e, point) == 1 ? e == m_openA : e == m_openB;
}
