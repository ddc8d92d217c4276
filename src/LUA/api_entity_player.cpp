// Script functions that act on the player (riding moving bodies, first-person animation, the item belt),
// lights, emitters and sounds kept at an entity's bones, and the rain.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CEntityManager.h"
#include "LUA/api_entity.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "effects/console_vars.h"
#include "persons/anim_channels.h"
#include "persons/bone_attachments.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"
#include "render/mesh.h"
#include "weapons/ItemBelt.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace entity_api {

namespace {

using phys::Vec3;

// ---- the player

CMoverAb* PlayerMover(const char* function)
{
    // Null here has already been logged by PlayerEntity or AbilityOf under the given function
    // name, so callers can simply return false without a second warning.
    return PlayerAbility<CMoverAb>(kMoverSlot, function);
}

// The actor of a Nak model and a shape of it; null with a warning for a model or shape that is not there.
phys::Actor* NakShapeActor(uint32_t nak, uint32_t shape, const char* function)
{
    // A negative model count is raised to 0 before the unsigned conversion. Without that, -1 would
    // become 4294967295 and nearly every index would pass; with it, a count of 0 or less rejects
    // every model.
    if (nak >= uint32_t(std::max(NakModelCount, 0))) {
        LOG_WARNING("%s: Nak model %u does not exist", function, nak);
        return nullptr;
    }
    Physics* physics = game.m_pPhysics;
    // The row table has its own size, so an index that passed the model count is checked again
    // before it is used. No physics, no row and an empty row all end as a null actor and share the
    // warning below.
    phys::Actor* actor = physics && nak < physics->NakBodyRows.size() ? physics->NakBodyRows[nak].actor : nullptr;
    if (!actor) {
        LOG_WARNING("%s: Nak model %u has no actor", function, nak);
        return nullptr;
    }
    // Shapes count from 0: an actor with 2 shapes accepts 0 and 1 and refuses 2.
    if (shape >= actor->getNbShapes()) {
        LOG_WARNING("%s: the actor of Nak model %u has no shape %u", function, nak, shape);
        return nullptr;
    }
    return actor;
}

bool EntityPlayerAttachToActorShape(uint32_t nak, uint32_t shape)
{
    phys::Actor* actor = NakShapeActor(nak, shape, "EntityPlayerAttachToActorShape");
    // The mover is looked up only once the actor is known, so a bad model or shape logs one
    // warning and leaves the player untouched.
    CMoverAb* mover = actor ? PlayerMover("EntityPlayerAttachToActorShape") : nullptr;
    return mover && mover->AttachToActorShape(actor, int(shape), int(nak));
}
// Bound to the same script name as the function above, which is why its warnings carry that name
// and not the C++ one. The extra point argument tells the two overloads apart.
bool EntityPlayerAttachToActorShapeAt(uint32_t nak, uint32_t shape, const Vec3& point)
{
    phys::Actor* actor = NakShapeActor(nak, shape, "EntityPlayerAttachToActorShape");
    CMoverAb* mover = actor ? PlayerMover("EntityPlayerAttachToActorShape") : nullptr;
    return mover && mover->AttachToActorShapeAt(actor, int(shape), int(nak), point);
}
// True means that the player's mover was found and told to detach, not that the player was
// attached to anything before.
bool EntityPlayerDetachFromActor()
{
    CMoverAb* mover = PlayerMover("EntityPlayerDetachFromActor");
    if (!mover)
        return false;
    mover->DetachFromActor();
    return true;
}

void PlayPlayerAnim(int32_t clip)
{
    if (!MainHero_Controller.SetAnimation(clip, true))
        LOG_WARNING("PlayPlayerAnim: the hero has no clip %i", clip);
}

// True unless the clip is the hero's animation and has not yet come to hold on its end frame; a looping clip
// is never done.
bool IsPlayerAnimPlayed(int32_t clip)
{
    const PersonAnimChannel& channel = MainHero_Controller.channelA;
    // A clip that was replaced or never started counts as played. If clip 7 gives way to clip 9,
    // asking about 7 returns true, so a script waiting for 7 does not hang.
    if (clip != channel.anim)
        return true;
    const Person* hero = MainHeroIndex >= 0 && MainHeroIndex < kMaxPersons ? Models[MainHeroIndex] : nullptr;
    const AnimClip* entry = hero ? PersonClip(*hero, clip) : nullptr;
    // With no hero or no entry for the clip there is no end frame to compare with, so the answer
    // stays "not yet".
    if (!entry)
        return false;
    const int hold = int(entry->holdFrame);
    // Only a clip that holds on its own end frame can finish. With end frame 40, a hold frame of
    // 40 goes on to the comparison below, while -1 or 10 returns false however long the clip runs.
    if (hold == -1 || hold != int(entry->endFrame))
        return false;
    // The channel's frame is a float, so it is matched within a tolerance: for hold frame 40,
    // 39.995 counts as arrived and 39.5 does not.
    return std::fabs(channel.frame - float(hold)) < 0.01f;
}

ItemBelt* Belt(const char* function)
{
    ItemBelt* belt = GetItemBelt();
    if (!belt)
        LOG_WARNING("%s: there is no item belt", function);
    return belt;
}
void SetWeaponPlayer()
{
    if (ItemBelt* belt = Belt("SetWeaponPlayer"))
        belt->restoreWeapon();
}
void SetNoWeaponPlayer()
{
    if (ItemBelt* belt = Belt("SetNoWeaponPlayer"))
        belt->selectNoWeapon();
}

// Values compared with ItemBelt's selectedSet(), so they must stay in step with its numbering.
// They differ from the kinds scripts pass to RemovePlayerTool: kind 2 goes with set 1, kind 3 with
// set 2 and kind 4 with set 5.
constexpr int kWeaponSet = 1, kItemSet = 2, kCarriedSet = 5;

void RemovePlayerTool(int32_t kind)
{
    ItemBelt* belt = Belt("RemovePlayerTool");
    if (!belt)
        return;
    switch (kind) {
    case 2:
        // The belt is switched to no weapon only if this set is the selected one, and before the
        // weapon is forgotten. A weapon that is not selected is still forgotten, and the current
        // selection stays as it is.
        if (belt->selectedSet() == kWeaponSet)
            belt->selectNoWeapon();
        belt->forgetWeapon();
        break;
    case 3:
        if (belt->selectedSet() == kItemSet)
            belt->selectNoWeapon();
        belt->forgetItem();
        break;
    case 4:
        // Unlike kinds 2 and 3, nothing happens unless this set is selected. The drop also comes
        // first here, before the selection changes.
        if (belt->selectedSet() == kCarriedSet) {
            belt->dropCarried();
            belt->selectNoWeapon();
        }
        break;
    default:
        break;
    }
}

void SetToolDraw(EntityArg e, bool draw)
{
    CEntity* entity = LiveEntity(e, "SetToolDraw");
    const Person* person = entity ? entity->GetPerson() : nullptr;
    // The flag has the opposite sense of the argument: draw = true stores 0, draw = false stores
    // 1. A live entity without a person or a motion is skipped silently.
    if (person && person->personMotion)
        person->personMotion->m_hideAttachments = draw ? 0 : 1;
}

// ---- bone attachments

struct BoneOf {
    int person = -1;
    int bone = -1;
};

// The entity's person slot and the bone of its mesh with that name; false (with a warning) when either is
// missing.
bool FindBone(EntityArg e, const std::string& name, const char* function, BoneOf& out)
{
    // On failure the output is left unwritten, so callers may use it only after a true result.
    CEntity* entity = LiveEntity(e, function);
    const Person* person = entity ? entity->GetPerson() : nullptr;
    if (!person) {
        // A dead or nil entity was already reported by LiveEntity; this warning is only for a live
        // one without a person.
        if (entity)
            LOG_WARNING("%s: entity ( %i ) has no person", function, entity->GetPersonSlot());
        return false;
    }
    // An index outside the mesh table or an empty slot gives no mesh, which then ends in the same
    // warning as an unknown bone name.
    const Mesh* mesh = person->meshIndex >= 0 && person->meshIndex < kMeshSlots ? Meshes[person->meshIndex] : nullptr;
    const int bone = mesh ? FindMeshBone(name.c_str(), mesh) : -1;
    if (bone < 0) {
        LOG_WARNING("%s: the person's mesh has no bone \"%s\"", function, name.c_str());
        return false;
    }
    out = { entity->GetPersonSlot(), bone };
    return true;
}

// The colour's top byte is cleared before it is passed on: 0xFF804020 arrives as 0x00804020.
// Scripts give the offset before the colour, while AttachPersonLight takes the colour first, so
// the two orders must not be mixed up.
void EntityAttachLight(EntityArg e, const std::string& bone, int32_t type, float range, float cone,
    const Vec3& direction, const Vec3& offset, uint32_t colour, const Vec3& jitter, int32_t flicker)
{
    BoneOf at;
    if (FindBone(e, bone, "EntityAttachLight", at))
        AttachPersonLight(
            at.person, at.bone, type, range, cone, V(direction), colour & 0x00FFFFFFu, V(offset), V(jitter), flicker);
}

// The functions that switch the attachments of one bone.
template <void (*Switch)(int, int)> void OnBone(EntityArg e, const std::string& bone, const char* function)
{
    // The function to call is a template argument, so each wrapper below differs only in that and
    // in the name used for warnings. If the bone is not found, nothing is switched.
    BoneOf at;
    if (FindBone(e, bone, function, at))
        Switch(at.person, at.bone);
}
void EntityEnableLight(EntityArg e, const std::string& bone)
{
    OnBone<EnablePersonLight>(e, bone, "EntityEnableLight");
}
void EntityDisableLight(EntityArg e, const std::string& bone)
{
    OnBone<DisablePersonLight>(e, bone, "EntityDisableLight");
}
void EnableAttachedEmitter(EntityArg e, const std::string& bone)
{
    OnBone<EnablePersonEmitter>(e, bone, "EnableAttachedEmitter");
}
void DisableAttachedEmitter(EntityArg e, const std::string& bone)
{
    OnBone<DisablePersonEmitter>(e, bone, "DisableAttachedEmitter");
}
void PlayAttachedSound(EntityArg e, const std::string& bone)
{
    OnBone<PlayPersonAttachedSound>(e, bone, "PlayAttachedSound");
}
void StopAttachedSound(EntityArg e, const std::string& bone)
{
    OnBone<StopPersonAttachedSound>(e, bone, "StopAttachedSound");
}

// A nil offset attaches at the bone itself.
void AddAttachedEmitter(EntityArg e, const std::string& bone, const std::string& emitter, const Vec3& offset)
{
    BoneOf at;
    // The attach call runs only after the bone was found, and a nonzero result means failure. Each
    // failed call therefore gives one warning, either from the lookup or from here.
    if (FindBone(e, bone, "AddAttachedEmitter", at)
        && AttachPersonEmitter(at.person, at.bone, emitter.c_str(), V(offset)) != 0)
        LOG_WARNING("AddAttachedEmitter: the emitter \"%s\" did not load", emitter.c_str());
}
// NilArg accepts nothing but nil, so this overload takes the calls that the Vec3 version cannot
// match.
void AddAttachedEmitterAtBone(EntityArg e, const std::string& bone, const std::string& emitter, NilArg)
{
    AddAttachedEmitter(e, bone, emitter, Vec3());
}
void AddAttachedSound(EntityArg e, const std::string& bone, const std::string& file, uint8_t a, uint8_t b,
    const Vec3& offset, float nearDistance, float farDistance)
{
    BoneOf at;
    if (FindBone(e, bone, "AddAttachedSound", at)
        && AttachPersonSound(at.person, at.bone, file.c_str(), a, b, V(offset), nearDistance, farDistance) != 0)
        LOG_WARNING("AddAttachedSound: the sample \"%s\" did not load", file.c_str());
}
// Two distances follow the offset, so a script has to write the nil in its place to keep them in
// position.
void AddAttachedSoundAtBone(EntityArg e, const std::string& bone, const std::string& file, uint8_t a, uint8_t b, NilArg,
    float nearDistance, float farDistance)
{
    AddAttachedSound(e, bone, file, a, b, Vec3(), nearDistance, farDistance);
}

void SetRain(int32_t mode)
{
    RainMode = mode;
}

} // namespace

void RegisterEntityPlayerFunctions(luab::Module& m)
{
    // Repeating a name adds an overload, chosen by the arguments the script passes; the attach
    // function exists with and without a point.
    m.def("EntityPlayerAttachToActorShape", EntityPlayerAttachToActorShape)
        .def("EntityPlayerAttachToActorShape", EntityPlayerAttachToActorShapeAt)
        .def("EntityPlayerDetachFromActor", EntityPlayerDetachFromActor)
        .def("PlayPlayerAnim", PlayPlayerAnim)
        .def("IsPlayerAnimPlayed", IsPlayerAnimPlayed)
        .def("SetWeaponPlayer", SetWeaponPlayer)
        .def("SetNoWeaponPlayer", SetNoWeaponPlayer)
        .def("RemovePlayerTool", RemovePlayerTool)
        .def("SetToolDraw", SetToolDraw);

    // AddAttachedEmitter and AddAttachedSound are each bound twice, once for a Vec3 offset and
    // once for nil. Dropping the second binding would break scripts that pass nil.
    m.def("EntityAttachLight", EntityAttachLight)
        .def("EntityEnableLight", EntityEnableLight)
        .def("EntityDisableLight", EntityDisableLight)
        .def("AddAttachedEmitter", AddAttachedEmitter)
        .def("AddAttachedEmitter", AddAttachedEmitterAtBone)
        .def("EnableAttachedEmitter", EnableAttachedEmitter)
        .def("DisableAttachedEmitter", DisableAttachedEmitter)
        .def("AddAttachedSound", AddAttachedSound)
        .def("AddAttachedSound", AddAttachedSoundAtBone)
        .def("PlayAttachedSound", PlayAttachedSound)
        .def("StopAttachedSound", StopAttachedSound);

    m.def("SetRain", SetRain);
}

} // namespace entity_api
