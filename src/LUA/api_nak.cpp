// Script functions of the level's Nak models: health and destruction, drawing, texture, motions, autorotation,
// friendly group, shield, position, bones, the level portals, the video texture and the PVolumes. A bad index
// answers the function's failure value with one warning and changes nothing.
#include "LUA/api_nak.h"

#include "Entity/CEntityManager.h"
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "LUA/script_values.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "render/mesh.h"
#include "render/start_up.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "weapons/tool_tables.h"
#include "world/level_portals.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <string>

namespace {

// Record fields the script functions read and write.
constexpr size_t kExtendedId = 1932, kKeepDynamic1 = 1196, kKeepDynamic2 = 1198, kNoBody = 1936;
// Byte offsets into the model record, so the type given to get<T> or set<T> has to fit the field's
// width. The shield colour takes four bytes at 8992 and ends at 8996, where the float time begins.
constexpr size_t kStaticBody = 1744, kShieldOn = 8989, kShieldColour = 8992, kShieldTime = 8996;
// Two vectors of three floats lying back to back: 7696 plus 12 bytes is 7708.
constexpr size_t kKnockPoint = 7696, kKnockVector = 7708;
// One amount shared by setNakHealth and nakKill, so both take a model down through DamageNakModel
// in the same way.
constexpr float kKillDamage = 1000000.0f;

int32_t getNakExtendedID(uint32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakExtendedID", nak);
    return r ? r->get<int32_t>(kExtendedId) : -1;
}

// The signed index is cast before the check, so one unsigned comparison also refuses negatives: -1
// becomes 4294967295, which lies above the model count.
float getNakHealth(int32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakHealth", uint32_t(nak));
    return r ? r->get<float>(nakoff::kHealth) : 0.0f;
}
// The new health is stored before any damage call, so DamageNakModel meets the record with the
// script's value already in it. Zero and negative values take that path; a positive value is only
// stored and is not compared with the maximum.
int32_t setNakHealth(int32_t nak, float health)
{
    NakModel* r = ScriptNakModel("setNakHealth", uint32_t(nak));
    if (!r)
        return -1;
    r->set<float>(nakoff::kHealth, health);
    if (health <= 0.0f)
        DamageNakModel(nak, kKillDamage, 0, 0);
    return 1;
}
// A model without maximum health has no share of it: 0 rather than a division by zero.
float getNakHealthRelMax(int32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakHealthRelMax", uint32_t(nak));
    if (!r)
        return 0.0f;
    const float maximum = r->get<float>(nakoff::kMaxHealth);
    // Health 30 of a maximum of 120 gives 30 / 120 * 100 = 25.
    return maximum != 0.0f ? r->get<float>(nakoff::kHealth) / maximum * 100.0f : 0.0f;
}
// The inverse of getNakHealthRelMax: 25 percent of a maximum of 120 stores 30. Only the field is
// written; unlike setNakHealth, a result of 0 makes no damage call here.
int32_t setNakHealthRelMax(int32_t nak, float percent)
{
    NakModel* r = ScriptNakModel("setNakHealthRelMax", uint32_t(nak));
    if (!r)
        return -1;
    r->set<float>(nakoff::kHealth, percent * 0.01f * r->get<float>(nakoff::kMaxHealth));
    return 1;
}
// Three answers: 1 at or below zero health, 0 above it, -1 for a bad index. The limit is the same
// one at which setNakHealth sends its damage.
int32_t isNakDead(int32_t nak)
{
    const NakModel* r = ScriptNakModel("isNakDead", uint32_t(nak));
    return r ? (r->get<float>(nakoff::kHealth) <= 0.0f ? 1 : 0) : -1;
}
// Leaves the health field to DamageNakModel. The 1 says that the index was good, not what the
// damage did.
int32_t nakKill(int32_t nak)
{
    if (!ScriptNakModel("nakKill", uint32_t(nak)))
        return -1;
    DamageNakModel(nak, kKillDamage, 0, 0);
    return 1;
}
// A bad index gives the same false as a model that is not knocked; only the warning tells them
// apart.
bool isNakKnocked(int32_t nak)
{
    const NakModel* r = ScriptNakModel("isNakKnocked", uint32_t(nak));
    return r && r->get<uint8_t>(nakoff::kKnocked) != 0;
}
// The two output vectors are written only when the answer is true. For a bad index or a model that
// is not knocked they keep what the script had in them.
bool getNakKnockParam(int32_t nak, vector3& point, vector3& direction)
{
    const NakModel* r = ScriptNakModel("getNakKnockParam", uint32_t(nak));
    if (!r || r->get<uint8_t>(nakoff::kKnocked) == 0)
        return false;
    point = r->vec3(kKnockPoint);
    direction = r->vec3(kKnockVector);
    return true;
}

int32_t isNakDraw(int32_t nak)
{
    NakModel* r = ScriptNakModel("isNakDraw", uint32_t(nak));
    return r ? (r->drawFlag() != 0 ? 1 : 0) : -1;
}

// Collision, contact response and ray casts of every shape switched together, as hiding a model needs.
void ShowActor(phys::Actor* actor, bool show)
{
    // setNakDraw passes on whatever its row lookup found, so a model without an actor arrives here
    // as null.
    if (!actor)
        return;
    if (show) {
        actor->clearActorFlag(phys::kActorDisableCollision | phys::kActorDisableResponse);
    } else {
        actor->raiseActorFlag(phys::kActorDisableCollision | phys::kActorDisableResponse);
    }
    // The shape flag switches ray casts off, hence the negation: showing clears it, hiding sets
    // it.
    SetActorShapeFlag(actor, phys::kShapeDisableRaycasting, !show, -1);
}

// Mesh kinds that get their body back when a hidden model is shown again.
bool RebuildsBody(int kind)
{
    // Kinds 0 and 1 come back static in every case; the others are static only when the record's
    // kStaticBody byte is set. Kind 25 is left out between 24 and 26.
    return kind == 0 || kind == 1 || kind == 2 || kind == 24 || (kind >= 26 && kind <= 29);
}

// The body the level start would give the model, made again; the actor stays kinematic unless a keep-dynamic
// flag is set.
void RebuildNakBody(Physics& physics, int nak)
{
    NakModel& r = NakModels[nak];
    // The index was checked by setNakDraw, which also sets active() before the call; with the flag
    // still 0 this test would end the rebuild at once.
    if (!r.loaded() || r.get<uint8_t>(kNoBody) != 0 || r.meshIndex() == -1 || !r.active())
        return;
    const Mesh* mesh = GetMesh(r.meshIndex());
    if (!mesh || !RebuildsBody(mesh->objectType))
        return;
    const bool isStatic = r.get<uint8_t>(kStaticBody) != 0 || mesh->objectType == 0 || mesh->objectType == 1;
    phys::ActorDesc desc;
    auto* body = new GameDynamicBody();
    // A body that could not be created is deleted here. After a success this function keeps no
    // pointer to it and reads the new actor back from the model's row.
    if (!body->createFromNak(nak, 0, isStatic, desc, r.kinematic() != 0, true)) {
        delete body;
        return;
    }
    // Both flags must be 0 for the body to be held kinematic. dynBodyEnable sets the first one, so
    // a model released by a script stays dynamic through hiding and showing.
    if (r.get<uint8_t>(kKeepDynamic1) == 0 && r.get<uint8_t>(kKeepDynamic2) == 0) {
        phys::Actor* a = physics.NakBodyRows[size_t(nak)].actor;
        if (a && a->isDynamic())
            a->raiseBodyFlag(phys::kBodyKinematic);
    }
}

// Showing restores the existing actor or builds a new body; hiding switches the actor off and
// tries to release it. Which way a later show takes depends on whether the model's row still holds
// an actor.
int32_t setNakDraw(int32_t nak, bool on)
{
    NakModel* r = ScriptNakModel("setNakDraw", uint32_t(nak));
    if (!r)
        return -1;
    Physics* physics = Physics::current();
    // The rows are a table of their own, so the index is compared with their size as well as with
    // the model count. No physics, no row and no actor all end as null.
    phys::Actor* actor
        = physics && size_t(nak) < physics->NakBodyRows.size() ? physics->NakBodyRows[size_t(nak)].actor : nullptr;
    if (on) {
        // Subsets that play a video start it over each time the model is shown, even if it was
        // visible already.
        if (const Mesh* mesh = GetMesh(r->meshIndex()))
            for (uint32_t s = 0; s < mesh->subsetCount && mesh->subsets; ++s)
                if (mesh->subsets[s].aviSelector != 0)
                    RestartAviTexture(mesh->subsets[s].texture);
        // Both flags have to be set before RebuildNakBody runs, because it gives up on a model
        // that is not active.
        r->drawFlag() = 1;
        r->active() = 1;
        if (actor) {
            ShowActor(actor, true);
        } else {
            r->set<int32_t>(nakoff::kReservedSlot, -1);
            if (physics)
                RebuildNakBody(*physics, nak);
        }
    } else {
        // Collision goes off before the release is tried. If releaseDynamicBody refuses, the actor
        // stays in its row with collision disabled, and the next show only has to switch it on
        // again.
        ShowActor(actor, false);
        r->drawFlag() = 0;
        // The row is cleared only after a successful release. A pointer left behind would make the
        // next show use a released actor instead of building a body. A non-null actor implies that
        // physics is non-null too.
        if (actor && physics->releaseDynamicBody(actor))
            physics->NakBodyRows[size_t(nak)].actor = nullptr;
    }
    if (game.m_pEM)
        game.m_pEM->ReportSceneChanged();
    return 1;
}

// The texture is loaded first and the record changed last, so an empty name or a failed load
// leaves the model with the texture it had.
int32_t setNakTexture(int32_t nak, const std::string& file)
{
    NakModel* r = ScriptNakModel("setNakTexture", uint32_t(nak));
    if (!r || file.empty())
        return -1;
    const int32_t texture = CreateMdlTexture(file.c_str(), 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, false);
    if (texture == -1) {
        LOG_WARNING("setNakTexture: texture [%s] cannot be loaded", file.c_str());
        return -1;
    }
    r->set<int32_t>(nakoff::kTexture, texture);
    return 1;
}

// Refuses only 0xFFFFFFFF, the unsigned form of the -1 that moveNakModelInBonePos stores to end a
// motion. The frame is left as it stands.
int32_t startNakMotion(uint32_t nak, uint32_t motion)
{
    NakModel* r = ScriptNakModel("startNakMotion", nak);
    if (!r || motion == 0xFFFFFFFFu)
        return -1;
    r->set<int32_t>(nakoff::kMotion, int32_t(motion));
    return 1;
}
} // namespace

// Stands outside the unnamed namespace because the header declares it for other files; inside, it
// would be a separate function that they could not link to.
int32_t getNakModelMotion(uint32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakModelMotion", nak);
    return r ? r->get<int32_t>(nakoff::kMotion) : -1;
}

namespace {

// Failure is -1 and not 0, since 0 is a real frame, the one moveNakModelInBonePos sets.
float getNakModelFrame(uint32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakModelFrame", nak);
    return r ? r->get<float>(nakoff::kMotionFrame) : -1.0f;
}
// The vector is filled only when the answer is 1; after -1 it still holds the script's old values.
int32_t getNakAutorot(uint32_t nak, vector3& v)
{
    const NakModel* r = ScriptNakModel("getNakAutorot", nak);
    if (!r)
        return -1;
    v = r->vec3(nakoff::kAutoRotation);
    return 1;
}
int32_t setNakAutorot(uint32_t nak, const vector3& v)
{
    NakModel* r = ScriptNakModel("setNakAutorot", nak);
    if (!r)
        return -1;
    r->setVec3(nakoff::kAutoRotation, v);
    return 1;
}
int32_t setNakModelFriendlyGroup(uint32_t nak, uint32_t group)
{
    NakModel* r = ScriptNakModel("setNakModelFriendlyGroup", nak);
    if (!r)
        return -1;
    r->set<int32_t>(nakoff::kFriendlyGroup, int32_t(group));
    return 1;
}
// All three fields are written even when `on` is 0, so switching the shield off also replaces its
// colour and time. The colour is packed into one 32-bit value first.
int32_t setNakModelDrawShield(uint32_t nak, uint8_t on, const ARGBColor& colour, float time)
{
    NakModel* r = ScriptNakModel("setNakModelDrawShield", nak);
    if (!r)
        return -1;
    r->set<uint8_t>(kShieldOn, on);
    r->set<uint32_t>(kShieldColour, PackARGBColor(colour));
    r->set<float>(kShieldTime, time);
    return 1;
}

// The actor's place wins over the record's. It is in metres and is scaled by 100, so 1.5 becomes
// 150; without physics, row or actor the record's own position is returned. A bad index gives (0,
// 0, 0), which a model at the origin gives as well.
vector3 getNakPosition(int32_t nak)
{
    const NakModel* r = ScriptNakModel("getNakPosition", uint32_t(nak));
    if (!r)
        return {};
    Physics* physics = Physics::current();
    if (physics && size_t(nak) < physics->NakBodyRows.size())
        if (const phys::Actor* a = physics->NakBodyRows[size_t(nak)].actor) {
            const phys::Vec3 p = a->getGlobalPosition() * 100.0f;
            return { p.x, p.y, p.z };
        }
    return r->position();
}

// A position that is not finite is reported and not applied: it would poison the actor's simulation.
int32_t setNakPosition(int32_t nak, const vector3& pos)
{
    if (!ScriptNakModel("setNakPosition", uint32_t(nak)))
        return -1;
    Physics* physics = Physics::current();
    phys::Actor* a
        = physics && size_t(nak) < physics->NakBodyRows.size() ? physics->NakBodyRows[size_t(nak)].actor : nullptr;
    // 0 means a good index without an actor, as opposed to -1 for a bad one. The record's position
    // is not changed in this case.
    if (!a)
        return 0;
    // Centimetres to metres: 250 becomes 2.5.
    const phys::Vec3 target(pos.x * 0.01f, pos.y * 0.01f, pos.z * 0.01f);
    // A kinematic actor is given a target to move to, which in PhysX carries it there during the
    // next step so that it pushes what it meets. Other actors are placed at the target directly.
    if (a->isDynamic() && a->readBodyFlag(phys::kBodyKinematic)) {
        if (!a->getGlobalPosition().isFinite())
            LogWrite(kLogCritical, "setNakPosition !testPos.isFinite()", "LUA\\ObjectControllers", 234, true);
        if (!target.isFinite())
            return 1;
        a->moveGlobalPosition(target);
        return 1;
    }
    if (!target.isFinite()) {
        LogWrite(kLogCritical, "setNakPosition !nxPos.isFinite()", "LUA\\ObjectControllers", 242, true);
        return 1;
    }
    // Woken as well as placed, so that an actor that was asleep is simulated at its new position
    // instead of resting there.
    a->wakeUp(0.4f);
    a->setGlobalPosition(target);
    return 1;
}

// The named bone's matrix of the model's current pose; false when the model has no mesh or no such bone.
bool NakBoneMatrix(int nak, const std::string& bone, gfx::Matrix& out)
{
    // The caller must have passed the index through ScriptNakModel already; NakModels is read here
    // without a check.
    const Mesh* mesh = GetMesh(NakModels[nak].meshIndex());
    if (!mesh || bone.empty())
        return false;
    const int32_t b = FindMeshBone(bone.c_str(), mesh);
    if (b < 0 || size_t(nak) >= NakBuffers.size())
        return false;
    const std::vector<gfx::Matrix>& pose = NakBuffers[size_t(nak)].boneMatrices[0];
    // The pose can hold fewer matrices than the mesh has bones; an empty one refuses every bone.
    if (size_t(b) >= pose.size())
        return false;
    out = pose[size_t(b)];
    return true;
}

// Returns (0, 0, 0) for a bad index as well as for a missing mesh, bone or pose. The index check
// comes first in the condition, so NakBoneMatrix never sees a refused index.
vector3 getNakModelBonePos(uint32_t nak, const std::string& bone)
{
    gfx::Matrix m;
    if (!ScriptNakModel("getNakModelBonePos", nak) || !NakBoneMatrix(int(nak), bone, m))
        return {};
    // Vectors are rows here: the bone's transform applies first, then the model's, and the
    // translation stands in the fourth row, _41 to _43.
    const gfx::Matrix world = m * NakModels[nak].worldMatrix();
    return { world._41, world._42, world._43 };
}

// Makes the bone's place the model's own and keeps the three copies of it in step: the world
// matrix, the position and the actor's pose. The bone is read before anything changes, so a
// failure leaves the model untouched.
int32_t moveNakModelInBonePos(uint32_t nak, const std::string& bone)
{
    NakModel* r = ScriptNakModel("moveNakModelInBonePos", nak);
    gfx::Matrix m;
    if (!r || !NakBoneMatrix(int(nak), bone, m))
        return -1;
    // The bone matrix is combined with the mesh's base transform, not with the model's present
    // world matrix. GetMesh cannot be null here, because NakBoneMatrix has just succeeded with the
    // same mesh.
    const gfx::Matrix world = m * GetMesh(r->meshIndex())->baseTransform;
    r->setWorldMatrix(world);
    r->setPosition(gfx::Vector3(world._41, world._42, world._43));
    Physics* physics = Physics::current();
    if (physics && size_t(nak) < physics->NakBodyRows.size())
        if (phys::Actor* a = physics->NakBodyRows[nak].actor) {
            // The rotation is taken over as it is; only the translation is scaled from centimetres
            // to metres.
            phys::Mat34 pose;
            D3DMatrixToNxMat33(pose.M, world);
            pose.t = phys::Vec3(world._41 * 0.01f, world._42 * 0.01f, world._43 * 0.01f);
            a->wakeUp(0.4f);
            a->setGlobalPose(pose);
        }
    // The motion ends at frame 0, and getNakModelMotion answers -1 from now on.
    r->set<int32_t>(nakoff::kMotion, -1);
    r->set<float>(nakoff::kMotionFrame, 0.0f);
    return 1;
}

// Shared by enablePortal and disablePortal. The stored flag means "off", so enabling writes 0 and
// disabling writes 1; `function` only names the caller in the warning.
int32_t SetPortalClosed(const char* function, uint32_t portal, uint8_t closed)
{
    if (portal >= LevelPortals.size()) {
        LOG_WARNING("%s: no level portal %u", function, portal);
        return -1;
    }
    LevelPortals[portal].off = closed;
    return 1;
}
int32_t enablePortal(uint32_t portal)
{
    return SetPortalClosed("enablePortal", portal, 0);
}
int32_t disablePortal(uint32_t portal)
{
    return SetPortalClosed("disablePortal", portal, 1);
}

int32_t startAviVideo(const std::string& file)
{
    return StartPlayVideo(file.c_str());
}

void setPropertyVolumePositionAndOrientation(uint32_t volume, const vector3& centre, const vector3& angles)
{
    if (volume >= PVolumes.size()) {
        LOG_WARNING("setPropertyVolumePositionAndOrientation: no PVolume %u", volume);
        return;
    }
    // The angles arrive in one vector: x is pitch, y is yaw, z is roll.
    PVolume& v = PVolumes[volume];
    v.centre[0] = centre.x;
    v.centre[1] = centre.y;
    v.centre[2] = centre.z;
    v.pitch = angles.x;
    v.yaw = angles.y;
    v.roll = angles.z;
    // Has to come last: the rebuild is given only the index, so the new centre and angles must
    // already stand in the table.
    RebuildPVolume(volume);
}

} // namespace

NakModel* ScriptNakModel(const char* function, uint32_t index)
{
    // A negative count is raised to 0 before the cast. Without that, -1 would become 4294967295
    // and let nearly every index through.
    if (!NakModels || index >= uint32_t(std::max(NakModelCount, 0))) {
        LOG_WARNING("%s: no Nak model %u", function, index);
        return nullptr;
    }
    return &NakModels[index];
}

// A bad index is logged by ScriptNakModel and a missing body here, so each failure gives one
// warning. Callers need no message of their own.
phys::Actor* ScriptNakActor(const char* function, uint32_t index)
{
    if (!ScriptNakModel(function, index))
        return nullptr;
    Physics* physics = Physics::current();
    phys::Actor* a = physics && index < physics->NakBodyRows.size() ? physics->NakBodyRows[index].actor : nullptr;
    if (!a)
        LOG_WARNING("%s: Nak model %u has no physics body", function, index);
    return a;
}

// Everything that can be refused is tested before the first write, the mesh model first and the
// target after it, so -1 means that nothing was attached.
int MeshAttachToActorShape(uint32_t targetNak, uint32_t meshNak, uint32_t shape, const phys::Vec3& offset,
    const phys::Vec3& rotation, const phys::Vec3& scale)
{
    const NakModel* mesh = ScriptNakModel("MeshAttachToActorShape", meshNak);
    if (!mesh)
        return -1;
    if (mesh->meshIndex() == -1) {
        LOG_WARNING("MeshAttachToActorShape: Nak model %u has no mesh", meshNak);
        return -1;
    }
    phys::Actor* a = ScriptNakActor("MeshAttachToActorShape", targetNak);
    if (!a)
        return -1;
    if (shape >= a->getNbShapes()) {
        LOG_WARNING("MeshAttachToActorShape: Nak model %u has no shape %u", targetNak, shape);
        return -1;
    }
    // A shape without a part record still answers 1, but nothing is stored and nothing is added to
    // the list.
    auto* part = static_cast<BodyPartRecord*>(a->getShapes()[shape]->userData);
    if (!part)
        return 1;
    // The mesh index is copied, not the model's, so the part keeps this mesh even if meshNak is
    // given another one later.
    part->attachedMesh = mesh->meshIndex();
    for (int i = 0; i < 3; ++i) {
        part->attachedOffset[i] = offset[i];
        part->attachedAngles[i] = rotation[i];
        part->attachedScale[i] = scale[i];
    }
    // The list entry holds the model indices and the shape number, the same values this function
    // takes, so the attachment can be made again from it. Physics::current() is not null here,
    // since the actor was found through it.
    Physics::current()->addAttachedMesh({ int32_t(targetNak), int32_t(meshNak), shape, offset, rotation, scale });
    return 1;
}

// Registers the whole group: emitters, the functions of this file, then the physics side. The
// strings are the names scripts call, so changing one breaks the scripts that use it.
void RegisterNakModelFunctions(luab::Module& m)
{
    RegisterNakEmitterFunctions(m);
    m.def("getNakExtendedID", getNakExtendedID)
        .def("getNakHealth", getNakHealth)
        .def("setNakHealth", setNakHealth)
        .def("getNakHealthRelMax", getNakHealthRelMax)
        .def("setNakHealthRelMax", setNakHealthRelMax)
        .def("isNakDead", isNakDead)
        .def("nakKill", nakKill)
        .def("isNakKnocked", isNakKnocked)
        .def("getNakKnockParam", getNakKnockParam)
        .def("isNakDraw", isNakDraw)
        .def("setNakDraw", setNakDraw)
        .def("setNakTexture", setNakTexture)
        .def("startNakMotion", startNakMotion)
        .def("getNakModelMotion", getNakModelMotion)
        .def("getNakModelFrame", getNakModelFrame)
        .def("getNakAutorot", getNakAutorot)
        .def("setNakAutorot", setNakAutorot)
        .def("setNakModelFriendlyGroup", setNakModelFriendlyGroup)
        .def("setNakModelDrawShield", setNakModelDrawShield)
        .def("getNakPosition", getNakPosition)
        .def("setNakPosition", setNakPosition)
        .def("getNakModelBonePos", getNakModelBonePos)
        .def("moveNakModelInBonePos", moveNakModelInBonePos)
        .def("MeshAttachToActorShape", MeshAttachToActorShape)
        .def("enablePortal", enablePortal)
        .def("disablePortal", disablePortal)
        .def("startAviVideo", startAviVideo)
        .def("setPropertyVolumePositionAndOrientation", setPropertyVolumePositionAndOrientation);
    RegisterNakPhysicsFunctions(m);
}
