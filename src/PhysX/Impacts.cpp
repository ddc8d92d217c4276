// Impacts of game bodies, bone-bound part shapes, break requests, and the break-up of Nak models.
#include "PhysX/Impacts.h"

#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/tool_tables.h"
#include "world/impact_sounds.h"
#include "world/nak_model_table.h"

#include <cmath>

namespace {

constexpr int kTypeNak = 1;
constexpr int kTypeDebris = 7;
constexpr uint32_t kTouchEvents = 10; // start touch or touch
// Compared with a squared force, so the contact force has to exceed 100.
constexpr float kImpactForceSq = 10000.0f;
// Cosine of about 80 degrees: all but nearly grazing motion counts as an impact.
constexpr float kImpactCosine = 0.17f;
constexpr float kDamagePerSpeed = 7.0f;
// With 7 points per unit of speed, an impact hurts from about 5.7 m/s: 6 m/s gives 42 and counts,
// 5 m/s gives 35 and does nothing.
constexpr float kDamageThreshold = 40.0f;
constexpr uint16_t kDebrisGroup = 2;
constexpr uint16_t kSettledDebrisGroup = 18;
constexpr float kDebrisLifeTime = 10.0f;
// A part moving slower than this pushes nothing.
constexpr float kMinPushSpeed = 0.001f;

bool ValidNak(int nak)
{
    return NakModels && nak >= 0 && nak < NakModelCount;
}

gfx::Matrix ToEngineMatrix(const phys::Mat34& pose)
{
    return PoseToEngineMatrix(pose);
}

phys::Mat34 ToPose(const gfx::Matrix& m)
{
    phys::Mat33 r;
    D3DMatrixToNxMat33(r, m);
    // The engine keeps the translation in the fourth row in centimetres, the physics scene works
    // in metres: 250 becomes 2.5.
    return phys::Mat34(r, phys::Vec3(m.m[3][0] * 0.01f, m.m[3][1] * 0.01f, m.m[3][2] * 0.01f));
}

// Crack sounds that were played for a break that was refused afterwards: one per Nak model.
std::vector<int> g_crackPlayed;

} // namespace

// ---- Contacts and impacts ----

void GameDynamicBody::onContactNotify(phys::Actor* other, phys::ContactPair& pair, uint32_t events)
{
    Physics* physics = Physics::current();
    if (physics && physics->m_traceContacts)
        LogWritef(3, __FILE__, __LINE__, true, "onContactNotify [%s] with [%s]",
            m_actor ? m_actor->getName().c_str() : "", other ? other->getName().c_str() : "");
    if (!m_actor || !m_actor->isDynamic() || !(events & kTouchEvents))
        return;
    if ((m_object.objType == kTypeNak || m_object.objType == kTypeDebris) && m_handleImpacts)
        handleImpact(other, pair, events);
}

void GameDynamicBody::handleImpact(phys::Actor* other, phys::ContactPair& pair, uint32_t events)
{
    // These tests go from cheap to costly, and the contact stream is walked last. The later code
    // relies on them: other is not null and m_actor, checked by onContactNotify, is dynamic.
    if (!other || other->getDominanceGroup() == 0 || !(events & kTouchEvents))
        return;
    if (pair.sumNormalForce.magnitudeSquared() <= kImpactForceSq)
        return;
    if (impactIgnored())
        return;
    if (!pair.stream)
        return;
    // The report comes after the step, so an impact shows as the body leaving the other one along the
    // normal. The stream's normal has one orientation for both actors of the pair; taken as it comes it
    // would find impacts only for the pair's first actor. It is turned to point from the
    // contact towards this body's centre of mass, so either side of the pair finds its impact.
    const phys::Vec3 centre = m_actor->getCMassGlobalPosition();
    phys::ContactStreamIterator it(pair.stream);
    // Holds the squared speed of the impact, negative while none is found. Both outer loops test
    // it before they advance the iterator, so the first matching point ends the whole search.
    float found = -1.0f;
    while (found < 0 && it.goNextPair()) {
        while (found < 0 && it.goNextPatch()) {
            phys::Vec3 normal = it.getPatchNormal();
            bool oriented = false;
            while (it.goNextPoint()) {
                // The points of a patch share one normal, so it is turned once, at the first
                // point, and then reused.
                if (!oriented) {
                    if (normal.dot(centre - it.getPoint()) < 0)
                        normal = -normal;
                    oriented = true;
                }
                // The velocity at the contact point includes the body's spin, so a body that turns
                // in place can also hit something.
                const phys::Vec3 v = m_actor->getPointVelocity(it.getPoint());
                const float s2 = v.magnitudeSquared();
                // A point at rest has no direction, and normalising its velocity would divide by
                // zero.
                if (s2 <= 0)
                    continue;
                const phys::Vec3 d = v / std::sqrt(s2);
                // The body must move away along the normal and faster than 1 m/s. Moving at 6 m/s,
                // 60 degrees off the normal, gives cosine 0.5 and s2 = 36, so found becomes 36.
                if (normal.dot(d) > kImpactCosine && s2 > 1.0f) {
                    found = s2;
                    break;
                }
            }
        }
    }
    if (found < 0)
        return;
    playImpactEffect();
    if (m_canDamage)
        applyImpactDamage(other, pair, events, found);
}

bool GameDynamicBody::impactIgnored() const
{
    if (m_object.objType == kTypeDebris)
        return false;
    if (!ValidNak(m_object.objIndex))
        return true;
    // playImpactEffect sets this byte, so after one impact the model takes no further ones until
    // the byte is 0 again. Debris has no such lock and reacts to each impact that passes the
    // tests.
    return NakModels[m_object.objIndex].get<uint8_t>(7796) != 0;
}

void GameDynamicBody::playImpactEffect()
{
    if (!m_actor)
        return;
    const phys::Vec3 p = m_actor->getGlobalPosition() * 100.0f;
    const float position[3] = { p.x, p.y, p.z };
    const int material = GetActorShapeMaterial(m_actor, 0);
    // Debris plays its sound at once. For a Nak model the position, the material and the pending
    // mark are stored in the model instead.
    if (m_object.objType == kTypeDebris) {
        const MeshBodyInfo* info = GetMeshBodyInfo(m_object.meshIndex);
        PlayImpactSound(position, material, 0, info ? info->impactClass : 0);
        return;
    }
    if (m_object.objType != kTypeNak || !ValidNak(m_object.objIndex))
        return;
    NakModel& nak = NakModels[m_object.objIndex];
    nak.setVec3(7800, gfx::Vector3(p.x, p.y, p.z));
    nak.set<uint8_t>(7812, uint8_t(material));
    nak.set<uint8_t>(7796, 1);
    // Only a model that is not kinematic alerts the AI. The noise is sent in the player's name and
    // carries 800 centimetres.
    if (!nak.kinematic() && game.m_pEM && GetEventQueue()) {
        auto* event = new CSoundEvent;
        event->sender = game.m_pEM->GetPlayer();
        event->data.position = vector3(gfx::Vector3(p.x, p.y, p.z));
        event->data.radius = 800.0f;
        GetEventQueue()->Push(event);
    }
}

void GameDynamicBody::applyImpactDamage(phys::Actor* other, phys::ContactPair&, uint32_t, float s2)
{
    // Impacts between two free bodies hurt nobody.
    if (other && other->isDynamic() && !other->readBodyFlag(phys::kBodyKinematic))
        return;
    const float damage = std::sqrt(s2) * kDamagePerSpeed;
    if (damage >= kDamageThreshold && ValidNak(m_object.objIndex))
        DamageNakModel(m_object.objIndex, damage, 0, 0);
}

// ---- Bone-bound parts ----

bool GameDynamicBody::attachPartRecords()
{
    if (m_object.objType != kTypeNak || !ValidNak(m_object.objIndex) || !m_actor)
        return false;
    NakModel& nak = NakModels[m_object.objIndex];
    const Mesh* mesh = GetMesh(nak.meshIndex());
    const MeshBodyInfo* info = GetMeshBodyInfo(nak.meshIndex());
    if (!nak.kinematic() || !mesh || !info)
        return false;
    // Shapes carry no collider number, so the pairing rests on order: the k-th used collider
    // belongs to the k-th shape. With slots 0, 2 and 5 in use, they match shapes 0, 1 and 2. An
    // actor built with its shapes in another order would get wrong records.
    const uint32_t shapeCount = m_actor->getNbShapes();
    uint32_t k = 0;
    bool paired = false;
    for (int i = 0; i < std::min(mesh->colliderCount, kMeshColliderCount); ++i) {
        if (!mesh->colliders[i].used)
            continue;
        if (k >= shapeCount)
            return true;
        // k advances before the bone test, because a collider without a bone still takes up a
        // shape.
        phys::Shape* shape = m_actor->getShapes()[k++];
        paired = true;
        const ColliderBinding& binding = info->colliders[i];
        if (!binding.boneBound || binding.bone < 0)
            continue;
        auto record = std::make_unique<BodyPartRecord>();
        record->collider = &mesh->colliders[i];
        record->colliderSlot = i;
        // The shape holds a bare pointer while m_partRecords owns the record. Growing the vector
        // moves the unique_ptr but not the record, so the pointer stays valid as long as the body
        // keeps the record.
        shape->userData = record.get();
        m_partRecords.push_back(std::move(record));
        if (binding.trigger)
            for (uint32_t bit : { phys::kTriggerOnEnter, phys::kTriggerOnLeave, phys::kTriggerOnStay })
                shape->setFlag(bit, true);
        // From here on requestBreak ignores this body.
        m_hasPartRecords = 1;
    }
    return paired;
}

void UpdateNakBoneShapes(int n)
{
    Physics* physics = Physics::current();
    if (!physics || !ValidNak(n) || size_t(n) >= physics->NakBodyRows.size())
        return;
    phys::Actor* actor = physics->NakBodyRows[size_t(n)].actor;
    GameDynamicBody* body = physics->findNakDynamicBody(unsigned(n));
    NakModel& nak = NakModels[n];
    const MeshBodyInfo* info = GetMeshBodyInfo(nak.meshIndex());
    if (!actor || !info || size_t(n) >= NakBuffers.size())
        return;
    const std::vector<gfx::Matrix>& bones = NakBuffers[size_t(n)].boneMatrices[0];
    const gfx::Matrix world = nak.worldMatrix();
    // Shapes without a record keep their pose; the others are placed from their collider, bone and
    // model matrices.
    for (uint32_t k = 0; k < actor->getNbShapes(); ++k) {
        phys::Shape* shape = actor->getShapes()[k];
        auto* record = static_cast<BodyPartRecord*>(shape->userData);
        if (!record || !record->collider)
            continue;
        const ColliderBinding& binding = info->colliders[record->colliderSlot];
        if (!binding.boneBound || binding.bone < 0 || size_t(binding.bone) >= bones.size())
            continue;
        const ColliderShape& c = *record->collider;
        gfx::Matrix r, t;
        gfx::MatrixRotationYawPitchRoll(&r, c.rotation.y, c.rotation.x, c.rotation.z);
        gfx::MatrixTranslation(&t, c.position.x, c.position.y, c.position.z);
        // Row-vector order, applied left to right: the collider's own rotation and offset, then
        // the bone, then the model's place in the world.
        const gfx::Matrix M = r * t * bones[size_t(binding.bone)] * world;
        // The old pose has to be saved before the new one is set, since DynamicBodyTriggerHandler
        // derives the part's motion from the difference. A second call with unchanged bones would
        // make the part look motionless.
        record->previousPose = shape->getGlobalPose();
        record->stepTime = getFrameTime();
        shape->setGlobalPose(ToPose(M));
        // BreakNakModel starts the pieces of a kinematic model from this pose.
        if (k == 0 && body)
            body->m_pose = shape->getGlobalPose();
    }
}

void DynamicBodyTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    auto* record = static_cast<BodyPartRecord*>(triggerShape.userData);
    if (!record || !record->collider)
        return;
    const phys::Vec3 r = otherShape.getGlobalPosition();
    // Finds where the part's material point now at the other shape's centre was before the last
    // move, so turning counts as well as sliding. A part that slid 0.1 m in 0.02 s gives d = 0.11
    // with the factor 1.1, v = 5.5 m/s and an impulse of 137.5.
    const phys::Vec3 local = triggerShape.getGlobalPose().inverseTransform(r);
    const phys::Vec3 old = record->previousPose.M * local + record->previousPose.t;
    const phys::Vec3 d = (r - old) * 1.1f;
    auto* object = static_cast<GameObject*>(otherShape.getActor().userData);
    Physics* physics = Physics::current();
    // Only actors of game bodies carry a game object here.
    if (!object || !object->body || !physics || !physics->findGameDynamicBody(&otherShape.getActor())
        || !ColliderIsPusher(*record->collider))
        return;
    // Before the part's first move it has neither a step time nor a previous pose: it pushes nothing.
    if (!(record->stepTime > 0))
        return;
    const float step = record->stepTime;
    const phys::Vec3 v = d / step;
    // Written as a negated comparison so that a NaN speed is rejected too.
    if (!(v.magnitude() > kMinPushSpeed))
        return;
    phys::Actor& other = otherShape.getActor();
    if (other.isDynamic() && !other.readBodyFlag(phys::kBodyKinematic))
        other.addForce(v * 25.0f, phys::ForceMode::Impulse, true);
    // The break is requested even for a static or kinematic body, which gets no impulse.
    object->body->requestBreak(phys::Vec3(0, 0, 0));
}

void GameDynamicBody::requestBreak(const phys::Vec3& vector)
{
    // Leaves before anything is written, so m_hitVector keeps its old value as well.
    if (m_hasPartRecords)
        return;
    if (m_object.objType == kTypeNak && ValidNak(m_object.objIndex)) {
        NakModel& nak = NakModels[m_object.objIndex];
        // This only marks the model; BreakNakModel makes the pieces and raises the mark to 10.
        nak.destroyed() = 1;
        nak.set<float>(nakoff::kHealth, -1.0f);
    }
    m_hitVector = vector;
}

// ---- Break-up ----

bool BreakNakModel(int n, int, const phys::Vec3&)
{
    Physics* physics = Physics::current();
    if (!physics || !ValidNak(n) || n < 0)
        return false;
    NakModel& nak = NakModels[n];
    const int meshIndex = nak.meshIndex();
    const Mesh* mesh = GetMesh(meshIndex);
    if (!mesh)
        return false;
    // Tools fall before the remaining checks, so they are dropped even if the break is refused
    // further down.
    DropNakTools(n);
    GameDynamicBody* body = physics->findNakDynamicBody(unsigned(n));
    if (!body)
        return false;
    const MeshBodyInfo* info = GetMeshBodyInfo(meshIndex);
    // A model without parts skips the whole block: it is marked as broken, and its actor is not
    // released here.
    const bool hasParts = info && !info->parts.empty();
    if (hasParts) {
        if (g_crackPlayed.size() < size_t(NakModelCount))
            g_crackPlayed.assign(size_t(NakModelCount), 0);
        // A refused break is tried again every frame; its crack sound plays only once.
        // With sound switched off there is no crack to play; the break goes on without it (refusing would
        // keep every breakable model whole for the rest of the game).
        if (!body->m_crackSound.empty() && !g_crackPlayed[size_t(n)] && SoundEnabled) {
            SoundSource* source = CreateSoundSource(body->m_crackSound, 1, 1, 0);
            // Without a sound source the break is refused and the flag stays clear, so the next
            // try asks for the sound again.
            if (!source)
                return false;
            const phys::Vec3 p = body->getActor() ? body->getActor()->getGlobalPosition() * 100.0f : phys::Vec3();
            const float position[3] = { p.x, p.y, p.z };
            source->SetPositionAndRange(position, 0.0f, 20000.0f, 1.0f);
            source->Play(0, 1, 0, 1);
            g_crackPlayed[size_t(n)] = 1;
        }
        const int main = info->mainPart;
        if (main >= 0 && size_t(main) < info->parts.size() && info->parts[size_t(main)].partMesh >= 0
            && nak.breakUpPiece())
            return false;
        phys::Actor* actor = physics->NakBodyRows[size_t(n)].actor;
        if (!actor)
            return false;
        // For a kinematic model the bones move the shapes and not the actor, so the stored shape
        // pose is used in place of the actor's.
        const gfx::Matrix P = nak.kinematic() ? ToEngineMatrix(body->m_pose) : ToEngineMatrix(actor->getGlobalPose());
        const gfx::Vector3 scale = nak.scale();
        const float s[3] = { scale.x, scale.y, scale.z };
        BreakPieceBatch batch;
        batch.budget = 5;
        // Velocities are copied now because the actor is released below, before any piece exists.
        const phys::Vec3 linear = actor->isDynamic() ? actor->getLinearVelocity() : phys::Vec3();
        const phys::Vec3 angular = actor->isDynamic() ? actor->getAngularVelocity() : phys::Vec3();
        for (size_t i = 0; i < info->parts.size(); ++i) {
            const MeshPart& part = info->parts[i];
            // The main part gets no piece here. With main at -1, each used part that has a mesh
            // gets one.
            if (int(i) == main || !part.used || part.partMesh < 0)
                continue;
            gfx::Matrix r, t;
            // Part angles are in degrees and the factor is pi / 180, so 90 becomes about 1.5708.
            gfx::MatrixRotationYawPitchRoll(
                &r, part.angles[1] * 0.017453292f, part.angles[0] * 0.017453292f, part.angles[2] * 0.017453292f);
            gfx::MatrixTranslation(&t, part.offset[0] * s[0], part.offset[1] * s[1], part.offset[2] * s[2]);
            BodySpawnDesc piece;
            // Neighbouring parts spin in opposite directions at four times the model's rate: at 1
            // rad/s part 1 gets -4 and part 2 gets 4. A model that does not turn gives pieces
            // without spin.
            piece.Set(part.partMesh, s, linear, angular * ((i & 1) ? -4.0f : 4.0f), r * t * P);
            piece.collideWithAll = body->m_cracksCollision;
            batch.pieces.push_back(piece);
        }
        // Pieces are queued and created later by BreakPieceBatch::spawn. Empty batches stay out of
        // the queue.
        if (!batch.pieces.empty())
            physics->m_breakPieceBatches.push_back(std::move(batch));
        // Neither actor nor body may be used after this call.
        physics->releaseDynamicBody(actor);
        // Cleared so that a later break under the same index plays its crack again.
        if (size_t(n) < g_crackPlayed.size())
            g_crackPlayed[size_t(n)] = 0;
    }
    nak.destroyed() = 10;
    if (game.m_pEM)
        game.m_pEM->ReportSceneChanged();
    return true;
}

int BreakPieceBatch::spawn(Physics& physics)
{
    // The budget is copied, so each call may take that many pieces. Twelve pieces with a budget of
    // 5 need three calls, returning 0, 0 and 2; exactly five are done in one call, which returns
    // 5. Zero therefore means that pieces remain, except for a batch that was already empty.
    int b = budget;
    int taken = 0;
    while (!pieces.empty()) {
        if (b <= 0)
            return 0;
        const BodySpawnDesc piece = pieces.back();
        pieces.pop_back();
        // Counted before creation, so a piece whose body is refused still uses up budget and is
        // not tried again.
        ++taken;
        --b;
        const uint16_t group = piece.collideWithAll ? kDebrisGroup : kSettledDebrisGroup;
        const phys::Vec3 position(piece.world.m[3][0], piece.world.m[3][1], piece.world.m[3][2]);
        auto* body = new GameDynamicBody();
        if (!body->createFromMesh(piece.mesh, piece.scale, position, piece.world, group, false)) {
            delete body;
            continue;
        }
        phys::Actor* actor = body->getActor();
        actor->setLinearVelocity(piece.linearVelocity);
        actor->setAngularVelocity(piece.angularVelocity);
        SetActorCollisionGroup(actor, group);
        // Both settings are needed: finished() stays false while the body is persistent, whatever
        // its life time.
        body->m_persistent = 0;
        body->m_lifeTime = body->m_lifeTimeTotal = kDebrisLifeTime;
        physics.m_levelDynBodies.push_back(body);
    }
    return taken;
}
