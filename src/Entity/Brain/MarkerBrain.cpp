// The melee hit detector of a non-player character: while a "damage" marker of its playing entry is active,
// the weapon segment along the marker's bone is swept through the frames played since the last update and
// ray-cast; each game object it meets is hit once per marker window.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/RayCast.h"
#include "effects/weapon_trails.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/shot_effects.h"
#include "weapons/shot_entities.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_tables.h"
#include "weapons/tool_values.h"
#include "world/material_table.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kMarkerRayGroups = 0x0481A397u;
constexpr uint32_t kMarkerShapes = 3u;
// Sampling step of the sweep, in animation frames: five poses for each frame played. Advancing
// from frame 10.0 to 10.9 samples about 10.0, 10.2, 10.4, 10.6 and 10.8, so a fast swing leaves
// narrower gaps between the rays. A smaller step costs more pose evaluations and ray casts.
constexpr float kMarkerFrameStep = 0.2f;
// Parameter numbers in the owner's CRpgAb that hold where the weapon trail begins and ends, as
// distances along the blade from the bone's pivot.
constexpr int kTrailStart = 112, kTrailEnd = 113;
constexpr int kBlockedSuffer = 3;

gfx::Vector3 MarkerUnit(const gfx::Vector3& v)
{
    gfx::Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

// The direction handed to the emitter is the fixed vector (0, 1, 0); neither the swing nor the
// surface that was struck changes it.
void MarkerEmit(int emitter, const gfx::Vector3& point)
{
    const float at[3] = { point.x, point.y, point.z }, up[3] = { 0.0f, 1.0f, 0.0f };
    StartEmitterAt(emitter, at, up);
}

// The shot emitters of the game material at the point (both when `both`).
void MaterialSparks(int material, const gfx::Vector3& point, bool both)
{
    // A material with no record gives no sparks, so callers may pass a number that matches
    // nothing.
    if (const GameMaterialRecord* m = FindGameMaterial(material)) {
        MarkerEmit(m->shotEmitterSlot1, point);
        if (both)
            MarkerEmit(m->shotEmitterSlot2, point);
    }
}

// The player blocks: the hero's control is locked, or its block action shows a frame marker now.
bool PlayerBlocks()
{
    return MainHeroControlDisabled != 0 || MainHero_Controller.GetFrameMarker() != 0;
}

} // namespace

CMarkerBrain::CMarkerBrain()
    : CBrain(kMarkerBrainType, "CMarkerBrain")
{ }

// Gives -1 when there is no person or it carries no tool. ProcessHits hands that value on to the
// tool functions as it is and checks only the tool's description for null.
int CMarkerBrain::CurrentToolId() const
{
    const Person* p = m_owner ? m_owner->GetPerson() : nullptr;
    return p && p->toolState.toolCount > 0 ? p->toolState.toolId : -1;
}

// Finds the active "damage" marker, then runs Sweep, TestHits and ProcessHits in that order. Each
// step reads what the one before left in the members: m_marker and m_boneIndex, then m_segments,
// then m_hits.
void CMarkerBrain::Update()
{
    if (TraceDebug)
        for (const SweepSegment& s : m_debugSegments)
            drawVector2Point(vector3(s.start), vector3(s.end), 0xFFFFFFFFu);
    const Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    const auto* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    const auto* animation = m_owner ? m_owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    // An owner without parameters counts as alive, so it can still strike.
    const bool alive = !rpg || !rpg->IsDead();
    const CAnimationMappingEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
    const AnimMarker* marker = nullptr;
    if (person && person->ragdollActive != 2 && alive && entry && entry->markers)
        marker = entry->markers->FindActive("damage", person->channels[kChannelA].frame);
    // With no active marker the window is over. Forgetting the pairs here is what lets the next
    // swing hit the same objects again, even when it uses the same marker.
    if (!marker) {
        m_hitPairs.clear();
        m_debugSegments.clear();
        return;
    }
    // These members must be set before the calls below: Sweep needs the bone index, and HasHit and
    // the stored pairs use the marker as half of their key.
    m_markerBone = marker->bone;
    m_marker = marker;
    m_boneIndex = FindMeshBone(m_markerBone.c_str(), GetMesh(person->meshIndex));
    Sweep(marker->toolStart, marker->toolEnd);
    if (TestHits())
        ProcessHits();
}

// Builds one blade segment per sampled pose. `from` and `to` are positions on the blade's local x
// axis, taken from the marker.
void CMarkerBrain::Sweep(float from, float to)
{
    // Cleared before the early return, so that a missing motion, mesh or bone leaves nothing from
    // the last update for TestHits to cast.
    m_segments.clear();
    const Person* person = m_owner->GetPerson();
    PersonMotion* motion = person->personMotion;
    const Mesh* mesh = GetMesh(person->meshIndex);
    if (!motion || !mesh || m_boneIndex < 0 || m_boneIndex >= motion->BufferBones())
        return;
    // The blade matrix has to come from the animation set the person is using, either its own
    // animation file or the set embedded in the mesh.
    const bool fromFile = person->usesAnimFile != 0;
    const AnimationSet* set = fromFile ? GetAnimationFileSet(person->animFileIndex) : &mesh->embeddedSet;
    const gfx::Matrix tool = BladeLocalMatrix(*mesh, set, fromFile, m_boneIndex);
    const auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    const float trailStart = rpg ? rpg->GetParamFloat(kTrailStart) : 0.0f;
    const float trailEnd = rpg ? rpg->GetParamFloat(kTrailEnd) : 0.0f;

    std::vector<gfx::Matrix> pose(size_t(motion->BufferBones()), gfx::Matrix::Identity());
    // The frames channel B passed in this step; a clip that started in this step begins at its first frame.
    const PersonAnimChannel& channel = person->channels[kChannelB];
    float f = channel.lastFrame;
    if (const AnimClip* clip = PersonClip(*person, channel.anim); clip && f < clip->startFrame)
        f = clip->startFrame;
    // The end frame itself is not sampled. If the channel has not advanced, the loop does not run,
    // and the update makes no segments and finds no hits.
    for (; f < channel.frame; f += kMarkerFrameStep) {
        motion->EvaluatePose(pose.data(), f);
        // The blade's local matrix is applied first and the bone's pose second. The pose is
        // relative to the person, so its world position is then added to the translation row.
        gfx::Matrix w = tool * pose[size_t(m_boneIndex)];
        w._41 += person->position.x;
        w._42 += person->position.y;
        w._43 += person->position.z;
        SweepSegment s;
        const gfx::Vector3 base(from, 0.0f, 0.0f), tip(to, 0.0f, 0.0f), origin(0.0f, 0.0f, 0.0f);
        gfx::Vec3TransformCoord(&s.start, &base, &w);
        gfx::Vec3TransformCoord(&s.end, &tip, &w);
        gfx::Vec3TransformCoord(&s.pivot, &origin, &w);
        const gfx::Vector3 along = s.end - s.start;
        s.direction = MarkerUnit(along);
        s.length = gfx::Vec3Length(&along);
        m_segments.push_back(s);
        if (TraceDebug)
            m_debugSegments.push_back(s);
        // Trail points are measured from the pivot, not from the start of the damaging part. With
        // parameters 10 and 60 they lie 10 and 60 units from the bone along the blade, whatever
        // range the marker gives. Without a CRpgAb both fall on the pivot.
        const gfx::Vector3 nearPoint = s.pivot + s.direction * trailStart;
        const gfx::Vector3 farPoint = s.pivot + s.direction * trailEnd;
        AddWeaponTrail(m_owner->GetPersonSlot(), &nearPoint, &farPoint);
    }
    // Leave the person in its current pose.
    motion->EvaluatePose(pose.data(), channel.frame);
}

// Casts each segment, oldest pose first, and collects what it meets in m_hits. True when at least
// one hit was kept, including hits on the owner's own body, which ProcessHits sorts out later.
bool CMarkerBrain::TestHits()
{
    m_hits.clear();
    const int self = m_owner->GetPersonSlot();
    bool added = false;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        // A copy is needed, not a reference: the push_back further down can move the vector's
        // storage. For the same reason the loop uses an index and reads the size anew each time.
        const SweepSegment s = m_segments[i]; // the list may grow below
        phys::RaycastHit ray;
        phys::Shape* shape = RayCastClosest(s.start, s.direction, s.length, ray, kMarkerRayGroups, kMarkerShapes);
        if (!shape)
            continue;
        phys::Actor* actor = &shape->getActor();
        Hit hit;
        // The impact point comes back in metres while the game works in hundredths, so 1.5 becomes
        // 150.
        hit.point = vector3(ray.worldImpact.x * 100.0f, ray.worldImpact.y * 100.0f, ray.worldImpact.z * 100.0f);
        hit.kind = actor->getGroup();
        hit.material = ray.materialIndex;
        hit.object = actor->userData;
        // A ragdoll actor stands for one body part. The hit object is replaced by the entity of
        // the whole person, so an arm and a leg of one victim count as the same object. The part's
        // own material replaces the ray's, and its part value becomes the damage multiplier.
        if (hit.kind == kActorGroupRagdoll) {
            if (const auto* part = static_cast<const GameObject*>(actor->userData)) {
                hit.person = part->objIndex;
                hit.bone = part->extra[0];
                hit.material = part->material;
                hit.object = ShotPersonEntity(hit.person);
                for (const RagdollPart& rp : Ragdolls[std::clamp(hit.person, 0, kRagdollSlots - 1)].parts)
                    if (rp.actor == actor)
                        hit.multiplier = rp.partValue;
            }
            hit.own = hit.person == self;
        } else if (hit.kind == kActorGroupController) {
            hit.own = actor->userData == m_owner;
        } else if (hit.kind == kActorGroupDynamic) {
            if (const auto* object = static_cast<const GameObject*>(actor->userData); object && object->objType == 1)
                hit.nak = object->objIndex;
        }
        // The blade goes on past the owner's own body.
        if (hit.own && s.length > 11.0f) {
            // The rest starts 10 units behind the impact and keeps the old end: an 80 unit blade
            // that meets its owner at 30 goes on from 40 with 40 units left. Because only segments
            // longer than 11 units are continued, each rest is shorter than the segment it came
            // from, so the loop ends.
            SweepSegment rest = s;
            rest.start = gfx::Vector3(hit.point.x, hit.point.y, hit.point.z) + s.direction * 10.0f;
            const gfx::Vector3 along = rest.end - rest.start;
            rest.length = gfx::Vec3Length(&along);
            m_segments.push_back(rest);
        }
        // The first hit on an object wins and fixes its point, bone and multiplier: if the blade
        // crosses the arm and in a later pose the head, the arm counts. Hits without an object are
        // all kept, as there is nothing to compare.
        if (!hit.object
            || std::none_of(m_hits.begin(), m_hits.end(), [&](const Hit& h) { return h.object == hit.object; })) {
            m_hits.push_back(hit);
            added = true;
        }
    }
    return added;
}

// The key is marker and object together, so a second marker that follows without a gap can hit the
// same object again.
bool CMarkerBrain::HasHit(const void* object) const
{
    return std::find(m_hitPairs.begin(), m_hitPairs.end(), std::make_pair(m_marker, object)) != m_hitPairs.end();
}

// Turns the hits into damage according to the kind of actor. Objects are damaged at once, while
// characters and the player get a CDamageEvent through the queue. A pair is stored only for a hit
// that was acted on.
void CMarkerBrain::ProcessHits()
{
    const int tool = CurrentToolId();
    const Person* self = m_owner->GetPerson();
    for (const Hit& hit : m_hits) {
        const gfx::Vector3 point(hit.point.x, hit.point.y, hit.point.z);
        if (hit.kind == kActorGroupDynamic) {
            // An index below zero means the body is not an object that DamageNakModel can take.
            if (hit.nak < 0 || HasHit(hit.object))
                continue;
            DamageNakModel(hit.nak, ToolDamage(tool), 0, int(ToolStaminaDamage(tool)));
            PlayMaterialHitSound(1, hit.material, hit.point);
            MaterialSparks(hit.material, point, false);
            m_hitPairs.emplace_back(m_marker, hit.object);
        } else if (hit.kind == kActorGroupRagdoll) {
            auto* victim = static_cast<CEntity*>(const_cast<void*>(hit.object));
            // Ragdoll hits on the owner itself or on members of its group are passed over, so a
            // swing does not hurt allies.
            if (!victim || hit.own || victim == m_owner || HasHit(victim) || victim->GetGroup() == m_owner->GetGroup())
                continue;
            if (hit.material == kFleshMaterial) {
                for (int32_t emitter : BloodEmitters)
                    MarkerEmit(emitter, point);
            } else {
                MaterialSparks(hit.material, point, false);
            }
            auto* event = new CDamageEvent();
            event->sender = m_owner;
            event->target = victim;
            // Both amounts scale with the part that was struck: a tool damage of 20 on a part
            // valued 1.5 gives 30.
            event->data.amount = ToolDamage(tool) * hit.multiplier;
            event->data.amount2 = ToolStaminaDamage(tool) * hit.multiplier;
            event->data.damageKind = 3;
            event->data.hitPart = uint32_t(hit.bone);
            event->data.force = ToolHitForce(tool);
            event->data.hitPoint = hit.point;
            // Copies the attacker's x, y and z into the event by indexing from x, which relies on
            // the three floats lying next to each other in that order.
            for (int k = 0; k < 3; ++k)
                event->data.extra[k] = (&self->position.x)[k];
            GetEventQueue()->Push(event);
            PlayMaterialHitSound(1, hit.material, hit.point);
            m_hitPairs.emplace_back(m_marker, victim);
        } else if (hit.kind == kActorGroupController) {
            auto* player = static_cast<CEntity*>(const_cast<void*>(hit.object));
            // Controllers other than the player's are ignored here; other characters are hit
            // through their ragdoll parts above.
            if (!player || !player->IsPlayer() || HasHit(player))
                continue;
            // A blocked blow does no damage. The attacker gets the suffer event itself, delivered
            // directly, which is why it can live on the stack, unlike the queued damage events.
            // Sparks and sound come from the weapon's material, or -1 when the tool has no model.
            if (PlayerBlocks()) {
                CSufferEvent blocked;
                blocked.data.react = kBlockedSuffer;
                blocked.sender = m_owner;
                blocked.target = player;
                m_owner->OnEvent(&blocked);
                const ToolDesc* desc = GetToolDesc(tool);
                const Mesh* weapon = desc && desc->modelSlot >= 0 ? GetMesh(desc->modelSlot) : nullptr;
                const int material = weapon ? weapon->gameMaterial : -1;
                MaterialSparks(material, point, true);
                PlayMaterialHitSound(1, material, hit.point);
            } else {
                MainHero_Controller.StartDamageSplat();
                auto* event = new CDamageEvent();
                event->sender = m_owner;
                event->target = player;
                // A controller has no body parts, so the amounts go out unscaled and no hit part
                // is set.
                event->data.amount = ToolDamage(tool);
                event->data.amount2 = ToolStaminaDamage(tool);
                event->data.damageKind = 3;
                GetEventQueue()->Push(event);
                PlayMaterialHitSound(1, kFleshMaterial, hit.point);
            }
            // Stored for blocked blows too: a player who drops the block later in the same window
            // is not hit by that swing.
            m_hitPairs.emplace_back(m_marker, player);
        }
    }
}

CBrain* CreateMarkerBrain(XmlNode*)
{
    return new CMarkerBrain();
}
