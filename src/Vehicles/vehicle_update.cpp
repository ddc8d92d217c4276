// The per-frame follow-up of a vehicle: its model, wheels, loader and horns follow the body, the driver sits
// in his seat and the headlight shines; and the contacts and triggers of the vehicle bodies.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/ai_services.h"
#include "Entity/SimClock.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicle_private.h"
#include "core/LogMgr.h"
#include "core/draw_queues.h"
#include "effects/emitter_slots.h"
#include "persons/persons.h"
#include "weapons/tool_tables.h"
#include "world/nak_model_table.h"

#include <cmath>

using namespace vehicle_detail;

namespace {

// Moves the drawn models of one vehicle after its physics body and answers the contacts and
// triggers the vehicle bodies cause. The update reads the pose its previous call stored in the
// record, places body model, seat, light and loader by it, and stores the body's current pose
// again as its last step. Physics works in metres and the models in centimetres, so positions are
// scaled by 100 on the way out. The handlers run apart from the update and tell from an actor's
// group what its userData points to.
constexpr float kHalfPi = 1.5707964f;

// Fills a box as minimum x, y, z and then maximum x, y, z, in centimetres; only the centre is in
// metres. A centre x of 2 m with half 250 gives -50 to 450.
void Bounds(const phys::Vec3& centreMetres, float half, float out[6])
{
    const phys::Vec3 c = centreMetres * 100.0f;
    out[0] = c.x - half;
    out[1] = c.y - half;
    out[2] = c.z - half;
    out[3] = c.x + half;
    out[4] = c.y + half;
    out[5] = c.z + half;
}

// The vehicle record an actor of the vehicle group belongs to; null for any other actor.
Vehicle* VehicleOf(const phys::Actor& actor)
{
    // The group is tested before the cast because userData holds other types in other groups, such
    // as GameObject or CEntity.
    return actor.getGroup() == kActorGroupVehicle ? static_cast<Vehicle*>(actor.userData) : nullptr;
}

} // namespace

void UpdateVehicle(Vehicle& v, int player)
{
    if (!v.created || !v.nxVehicle || !v.nxVehicle->actor || !NakModels || v.nakIndex < 0
        || v.nakIndex >= NakModelCount)
        return;
    NxVehicle& nx = *v.nxVehicle;
    phys::Actor& body = *nx.actor;
    NakModel& nak = NakModels[v.nakIndex];

    // 1, 2. A hidden vehicle hides its wheels and stands still.
    for (const auto& w : nx.wheels)
        if (w->nakIndex >= 0 && w->nakIndex < NakModelCount)
            NakModels[w->nakIndex].drawFlag() = nak.drawFlag();
    // The kinematic flag keeps forces from moving a hidden body; clearing it hands the body back
    // to the simulation.
    if (nak.drawFlag()) {
        nx.enabled = true;
        body.clearBodyFlag(phys::kBodyKinematic);
    } else {
        nx.enabled = false;
        body.raiseBodyFlag(phys::kBodyKinematic);
    }

    // 3. From the second update on, the models follow the pose the previous update ended with.
    phys::Mat34 pose = body.getGlobalPose();
    if (v.lastPoseValid)
        pose = v.lastPose;
    else
        v.lastPoseValid = true;
    const phys::Mat33& R = pose.M;

    // 4, 5.
    float box[6];
    // The box is centred on the body's present position, while the model itself is placed by the
    // stored pose.
    Bounds(body.getGlobalPosition(), 250.0f, box);
    SyncNakFromActor(v.nakIndex, pose, box);
    SyncNakBoundsFromPose(v.nakIndex, pose);
    nak.active() = 1;
    for (const auto& w : nx.wheels) {
        if (w->nakIndex < 0 || w->nakIndex >= NakModelCount)
            continue;
        phys::Mat34 wheelPose;
        w->getWheelPose(wheelPose);
        // The product applies from right to left: the wheel's own rotation, the body's, then a
        // quarter turn back about the vertical axis. The wheel's translation is used as it comes,
        // without the body's pose.
        const phys::Mat34 shown(phys::Mat33::rotY(-kHalfPi) * R * wheelPose.M, wheelPose.t);
        Bounds(wheelPose.t, 100.0f, box);
        SyncNakFromActor(w->nakIndex, shown, box);
        NakModels[w->nakIndex].active() = 1;
    }

    // 6. The driver's seat and the headlight.
    if (player) {
        const phys::Vec3 seat = pose.transform(v.cameraLocalPosition) * 100.0f;
        if (CMoverAb* mover = PlayerMoverAbility()) {
            mover->SetInVehicle(true);
            mover->SetPosition(vector3(seat.x, seat.y, seat.z));
        }
        const HeadLight& light = v.headlights[0];
        // A radius of 0 means the vehicle has no headlight to add.
        if (light.rad > 0) {
            const phys::Vec3 at = pose.transform(light.offset) * 100.0f;
            // A direction is only rotated; adding the pose's translation would bend it by the
            // car's place in the world.
            const phys::Vec3 dir = R * light.direction;
            const float position[3] = { at.x, at.y, at.z };
            const float direction[3] = { dir.x, dir.y, dir.z };
            AddDynamicLight(position, light.rad, uint32_t(light.color), light.NoAmb, light.type, light.spot_ang,
                light.spot_ang1, direction, MainHeroIndex, light.attenstart);
        }
    }

    // 7. The loader rides on the body at its lift.
    if (v.loaderActor) {
        // The offset turns with the body, but the lift is added after the rotation and so acts
        // along the world's vertical. On an unrotated body at height 1.0, offset 0.5 and lift 0.3
        // put the loader at 1.8.
        const phys::Mat34 loaderPose(R, R * v.loader.offset + pose.t + phys::Vec3(0.0f, v.loader.lift, 0.0f));
        DrawableObject d;
        gfx::Matrix world;
        NxMat34ToD3DMatrix(world, loaderPose);
        d.set(v.loader.mesh, world);
        drawableObjects.push_back(d);
        if (!loaderPose.isFinite())
            LogWrite(4, "LoaderActor->moveGlobalPose !loaderPose.isFinite()", __FILE__, __LINE__);
        v.loaderActor->moveGlobalPose(loaderPose);

        // 8. The horns: the body's copies of the loader's boxes take the boxes' places a few updates in.
        if (v.firstHornShape != -1) {
            // One counter serves all vehicles with horn shapes. It is tested before it is raised,
            // so the values 11, 12, 13 and 14 let the boxes be placed.
            if (VehicleHornCounter >= 11 && VehicleHornCounter <= 14) {
                phys::Shape* const* loaderShapes = v.loaderActor->getShapes();
                phys::Shape* const* bodyShapes = body.getShapes();
                for (uint32_t j = 0; j < v.loaderActor->getNbShapes(); ++j) {
                    // Loader shape j pairs with the body shape j places after the first horn: with
                    // a first horn of 6, shape 2 goes to body shape 8. This relies on both lists
                    // keeping the same order.
                    const uint32_t s = uint32_t(v.firstHornShape) + j;
                    if (s >= body.getNbShapes())
                        break;
                    const phys::Mat34 hornPose = loaderShapes[j]->getGlobalPose();
                    if (!hornPose.isFinite())
                        LogWrite(4, "hornsActor !nxMat.isFinite()", __FILE__, __LINE__);
                    bodyShapes[s]->setGlobalPose(hornPose);
                    // From here on the horn takes part in collisions.
                    bodyShapes[s]->setFlag(phys::kShapeDisableCollision, false);
                }
            }
            ++VehicleHornCounter;
        }
    }

    // 9.
    v.lastPose = body.getGlobalPose();
}

void Vehicle::onContactNotify(phys::Actor* other, phys::ContactPair&, uint32_t)
{
    if (!other || !other->isDynamic() || other->readBodyFlag(phys::kBodyKinematic)
        || other->getGroup() != kActorGroupDynamic || !other->userData)
        return;
    const auto* object = static_cast<const GameObject*>(other->userData);
    // The object's index is only used for the model table when its type is 1, and is checked
    // against the table's size first.
    if (object->objType != 1 || object->objIndex < 0 || object->objIndex >= NakModelCount)
        return;
    const phys::Actor* body = nxVehicle ? nxVehicle->actor : nullptr;
    if (!body)
        return;
    // The damage comes from the car's own energy, not from the relative speed. A 1000 kg car at 2
    // m/s without spin has 2000 J and deals 20; at 1 m/s it reaches about 5, which is not above
    // the threshold.
    const float damage = body->computeKineticEnergy() * 0.01f;
    if (damage > 5.0f)
        DamageNakModel(object->objIndex, damage, 0, 0);
}

void VehicleTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    if (!VehicleOf(triggerShape.getActor()))
        return;
    const phys::Actor& other = otherShape.getActor();
    if (other.getGroup() != kActorGroupDynamic || !other.userData)
        return;
    const auto* object = static_cast<const GameObject*>(other.userData);
    if (object->body)
        object->body->requestBreak(phys::Vec3(0, 0, 0));
}

// Acts on character controllers, whose userData is a CEntity. Touching the trigger is enough for a
// death request, whatever the car's speed; the player is exempt.
void VehiclePersonTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    if (!VehicleOf(triggerShape.getActor()))
        return;
    const phys::Actor& other = otherShape.getActor();
    if (other.getGroup() != kActorGroupController || !other.userData)
        return;
    auto* entity = static_cast<CEntity*>(other.userData);
    if (!entity->IsPlayer())
        PostDeathRequest(entity, nullptr, TDamageDesc {});
}
