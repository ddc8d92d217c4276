// Building the vehicles of a level: the body from the Nak model's collision data, a wheel for every jointed
// wheel model, the loader, the sounds, and the hinges of the vehicle's other parts.
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AIObjects.h"
#include "Entity/SimClock.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "core/LogMgr.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/shot_ray.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns a Nak model into a simulated vehicle and answers questions about it. CreateVehicle finds
// the description by the mesh's file name, fills a descriptor with hull shapes, loader boxes and
// wheels, and creates the simulation from it near its end. CreateVehicleJoints has to come later,
// because it hinges the bodies of other models to the finished vehicle body. Body and loader
// actors carry the Vehicle record's address in userData, which leads VehicleContactHandler back to
// it, while the script functions go by Nak index through Physics::Vehicles.
constexpr float kDegToRad = 0.017453292f;
constexpr int kVehicleLinks = 16;
constexpr size_t kNoVehicleByte = 1744;
constexpr int kLastColliderNotUsed = 63;
constexpr size_t kScriptFileName = 1856; // char[64]

// Gives -1 both for no mesh index and when GetMesh returns null, so callers can compare kinds
// without a null check.
int MeshKind(int mesh)
{
    const Mesh* m = mesh == -1 ? nullptr : GetMesh(mesh);
    return m ? m->objectType : -1;
}

// An empty name gives -1 without trying to load. The origin is only a start position: Play passes
// the vehicle's own position each time.
int LoadVoice(const std::string& name)
{
    if (name.empty())
        return -1;
    const float origin[3] = { 0, 0, 0 };
    return LoadSample(name.c_str(), 10.0f, 10000.0f, 0, 1, origin, 0, 0, 0, 0, 0);
}

} // namespace

// Fills v in place and stores its address in the actors' userData and in the sounds, so the record
// must not move in memory while they live. On false, v may already hold fields of the description.
bool CreateVehicle(int n, Vehicle& v)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene || !NakModels || n < 0 || n >= NakModelCount)
        return false;
    NakModel& nak = NakModels[n];
    const int meshIndex = nak.meshIndex();
    const int kind = MeshKind(meshIndex);
    // Kind 11, which marks the wheels further down, is not accepted, so a wheel model does not
    // become a vehicle itself.
    if (!nak.loaded() || nak.get<uint8_t>(kNoVehicleByte) != 0 || meshIndex == -1
        || (kind != 10 && kind != 12 && kind != 13))
        return false;
    const Mesh* mesh = GetMesh(meshIndex);

    // The description of the model.
    VehicleInfo info;
    if (!VehicleInfoList::loaded() || !VehicleInfoList::find(VehicleNameFromMeshFile(mesh->fileName), info)) {
        v.cameraLocalPosition = {};
        return false;
    }
    NxVehicleDesc desc = info.vehicle;
    const NxWheelDesc wheelTemplate = info.wheel;
    v.cameraLocalPosition = info.cameraLocalPosition;
    v.boomRigidEmitters = info.boomRigidEmitters;
    v.boomParticleEmitters = info.boomParticleEmitters;
    v.camHLim = info.camHLim;
    v.camVLim = info.camVLim;
    v.camHRot = info.camHRot;
    v.camVRot = info.camVRot;
    v.cabin = info.cabin;
    v.doorLeft = info.doorLeft;
    v.doorRight = info.doorRight;
    v.cargo = info.cargo;
    v.loader = info.loader;
    v.carLocked = info.carLocked;
    v.headlights = info.headlights;

    phys::Scene& scene = *physics->m_scene;

    // The loader, a kinematic actor of its own.
    if (LoaderPart::isPresent(v.loader)) {
        phys::ActorDesc loaderDesc;
        phys::BodyDesc loaderBody;
        if (MakeActorDescFromMesh(v.loader.mesh, phys::Vec3(1, 1, 1), loaderDesc)) {
            loaderDesc.body = &loaderBody;
            loaderDesc.density = 0.0001f;
            if (loaderDesc.isValid())
                v.loaderActor = scene.createActor(loaderDesc);
        }
        if (v.loaderActor) {
            v.loaderActor->updateMassFromShapes(0.0f, 100.0f);
            SetActorCollisionGroup(v.loaderActor, kGroupVehicle);
            v.loaderActor->setGroup(kActorGroupVehicle);
            v.loaderActor->userData = &v;
            v.loaderActor->raiseBodyFlag(phys::kBodyKinematic);
        }
    }

    // The body's shapes.
    phys::ActorDesc bodyDesc;
    const bool made = MakeActorDescFromMesh(meshIndex, phys::Vec3(1, 1, 1), bodyDesc);
    if (v.savedWheelCount != 0)
        bodyDesc.globalPose = v.savedPose;
    if (!made || !bodyDesc.isValid()) {
        LogWritef(3, __FILE__, __LINE__, true, "Cant create vehicle because loaded actor descriptor is not valid");
        return false;
    }
    // Counts the used colliders, leaving out index 63, and refuses the vehicle when fewer shapes
    // than that came out. With five used, one of them at 63, present is 4: four shapes pass, three
    // do not.
    int present = 0;
    for (int i = 0; i < std::min(mesh->colliderCount, kMeshColliderCount); ++i)
        if (mesh->colliders[i].used && i != kLastColliderNotUsed)
            ++present;
    if (present > int(bodyDesc.shapes.size()))
        return false;
    desc.carShapes.clear();
    for (const phys::ShapeDesc* s : bodyDesc.shapes)
        if (s)
            desc.carShapes.push_back(s->clone());
    const gfx::Matrix world = nak.worldMatrix();
    // The world matrix is in game units, 100 to the metre: a translation of 250 becomes 2.5 m.
    desc.position = phys::Vec3(world._41, world._42, world._43) * 0.01f;
    v.nakIndex = n;

    // Disabled copies of the loader's boxes ride on the body until the loader places them.
    if (v.loaderActor) {
        // Taken before the loader's boxes are appended, so it is the index of the first of them:
        // with four hull shapes it is 4.
        v.firstHornShape = int(desc.carShapes.size());
        phys::Shape* const* shapes = v.loaderActor->getShapes();
        for (uint32_t i = 0; i < v.loaderActor->getNbShapes(); ++i) {
            phys::BoxShape* box = shapes[i]->isBox();
            if (!box)
                continue;
            auto copy = std::make_unique<phys::BoxShapeDesc>();
            box->saveToDesc(*copy);
            box->setFlag(phys::kShapeDisableCollision, true);
            copy->shapeFlags |= phys::kShapeDisableCollision;
            copy->group = kGroupVehicle;
            desc.carShapes.push_back(std::move(copy));
        }
    }

    // A wheel for every jointed wheel model.
    phys::Mat34 nakPose;
    D3DMatrixToNxMat34(nakPose, world);
    // The transpose of a rotation is its inverse, so this turns world offsets into the vehicle
    // body's frame.
    const phys::Mat33 toNak = nakPose.M.transposed();
    desc.carWheels.clear();
    if (Joint_Nak_Setup) {
        const JointNakSetup& setup = Joint_Nak_Setup[n];
        int made = 0;
        for (int m = 0; m < kVehicleLinks; ++m) {
            const int t = setup.partner(m);
            if (!setup.inUse(m) || t < 0 || t >= NakModelCount)
                continue;
            if (MeshKind(NakModels[t].meshIndex()) != 11)
                continue;
            auto wheel = std::make_unique<NxWheelDesc>(wheelTemplate);
            // The size comes from the wheel's mesh, not from the template: a radius of 35 game
            // units gives 0.35 m. The two frictions set next likewise replace the template's
            // values.
            wheel->wheelRadius = GetMesh(NakModels[t].meshIndex())->visibilityRadius * 0.01f;
            wheel->frictionToSide = 0.99f;
            wheel->frictionToFront = 0.2f;
            // Saved positions are matched by the number of wheels made so far, so the links must
            // come in the order they had when saved. They are in game units and already in the
            // body's frame.
            if (v.savedWheelCount != 0) {
                wheel->position = made < int(v.savedWheelPositions.size()) && made < int(v.savedWheelCount)
                    ? v.savedWheelPositions[size_t(made)] * 0.01f
                    : phys::Vec3();
            } else {
                const gfx::Matrix tw = NakModels[t].worldMatrix();
                const phys::Vec3 offset(tw._41 - world._41, tw._42 - world._42, tw._43 - world._43);
                wheel->position = (toNak * offset) * 0.01f;
            }
            const uint8_t jointKind = setup.kind(m);
            // 12 is kWheelAffectedByHandbrake plus kWheelAccelerated (4 + 8), and 13 adds
            // kWheelSteerableInput, on top of the template's flags. Each kind sets its steering
            // point from the wheel's x; with several wheels of a kind the last one decides.
            if (jointKind == 17) {
                wheel->wheelFlags |= 12;
                desc.steeringTurnPoint = { wheel->position.x, 0, 0 };
            } else if (jointKind == 18) {
                wheel->wheelFlags |= 13;
                desc.steeringSteerPoint = { wheel->position.x, 0, 0 };
            }
            wheel->nakIndex = t;
            wheel->wheelApproximation = 0;
            desc.carWheels.push_back(std::move(wheel));
            NakModels[t].active() = 1;
            ++made;
        }
    }

    // Sounds.
    v.sounds.vehicle = &v;
    v.sounds.start = LoadVoice(info.sounds.start);
    v.sounds.stop = LoadVoice(info.sounds.stop);
    v.sounds.idle = LoadVoice(info.sounds.idle);
    v.sounds.g1 = LoadVoice(info.sounds.g1);
    v.sounds.g1cruise = LoadVoice(info.sounds.g1cruise);
    v.sounds.cant_leave = LoadVoice(info.sounds.cant_leave);

    // The interactive object that offers the seat.
    const char* script = reinterpret_cast<const char*>(nak.bytes + kScriptFileName);
    // The field is 64 characters and may have no terminator, hence the bounded length. The object
    // is kept only if a manager exists and it binds to the model; otherwise it is deleted here.
    if (std::string(script, strnlen(script, 64)).find(".xml") != std::string::npos) {
        auto* object = new AIObjInteractive();
        AIObjectManager* objects = GetAIObjectManager();
        if (objects && object->BindToNak(n)) {
            objects->Register(object);
            object->SetFollowBody(true);
        } else {
            delete object;
        }
    }

    if (!IsVehicleDescValid(desc))
        return false;
    NxVehicle* nx = NxVehicle::create(scene, &desc);
    if (!nx)
        return false;
    phys::Actor* body = nx->actor;
    // The descriptor carries a position but no orientation, so the rotation is set on the actor,
    // from the same matrix the wheel offsets were measured in.
    body->setGlobalOrientation(nakPose.M);
    body->setSleepLinearVelocity(5.1f);
    body->setSleepAngularVelocity(5.1f);
    body->clearBodyFlag(phys::kBodyEnergySleepTest);
    SetActorCollisionGroup(body, kGroupVehicle);
    body->setGroup(kActorGroupVehicle);
    body->userData = &v;
    if (size_t(n) < physics->NakBodyRows.size())
        physics->NakBodyRows[size_t(n)].actor = body;
    if (phys::Actor* hero = GetHeroControllerActor())
        scene.setActorPairFlags(*body, *hero, phys::kIgnorePair);
    body->setDominanceGroup(5);
    v.nxVehicle = nx;
    // Set last: the lookups here and DrivableVehicle test created, so a build that stopped early
    // is not taken for a vehicle.
    v.created = 1;
    return true;
}

// Needs the vehicle created and the other models' dynamic bodies made; a link whose partner has no
// body at this moment gets no hinge.
void CreateVehicleJoints(int n)
{
    Physics* physics = Physics::current();
    if (!physics || !NakModels || !Joint_Nak_Setup || n < 0 || n >= NakModelCount
        || size_t(n) >= physics->Vehicles.size())
        return;
    const Vehicle& v = physics->Vehicles[size_t(n)];
    if (!v.created || !v.nxVehicle || !v.nxVehicle->actor)
        return;
    const JointNakSetup& setup = Joint_Nak_Setup[n];
    for (int m = 0; m < kVehicleLinks; ++m) {
        const int t = setup.partner(m);
        if (!setup.inUse(m) || t < 0 || t >= NakModelCount || setup.tiesToWorld(m) || setup.kind(m) != 2)
            continue;
        GameDynamicBody* part = physics->findNakDynamicBody(unsigned(t));
        if (!part || !part->getActor())
            continue;
        NakModel& other = NakModels[t];
        const gfx::Vector3 rot = other.vec3(nakoff::kRotation);
        gfx::Matrix orientation;
        gfx::MatrixRotationYawPitchRoll(&orientation, rot.y, rot.x, rot.z);
        gfx::Vector3 anchor, axis;
        JointLinkFrame(setup, m, orientation, other.position(), anchor, axis);

        phys::RevoluteJointDesc desc;
        // The actors go in before the global anchor and axis, which are turned into each actor's
        // frame from its present pose. The anchor is scaled to metres; the axis is a direction and
        // is not.
        desc.actor[0] = part->getActor();
        desc.actor[1] = v.nxVehicle->actor;
        desc.setGlobalAnchor(phys::Vec3(anchor.x * 0.01f, anchor.y * 0.01f, anchor.z * 0.01f));
        desc.setGlobalAxis(phys::Vec3(axis.x, axis.y, axis.z));
        desc.flags |= phys::kRevoluteLimitEnabled | phys::kRevoluteSpringEnabled;
        // One float per link, in degrees: link 3 reads its low limit at 6912 + 12 = 6924, and 90
        // becomes 1.5708.
        desc.limit.low.value = setup.f32(6912 + 4 * size_t(m)) * kDegToRad;
        desc.limit.high.value = setup.f32(7424 + 4 * size_t(m)) * kDegToRad;
        desc.limit.low.restitution = desc.limit.high.restitution = 0.0f;
        desc.limit.low.hardness = desc.limit.high.hardness = 0.5f;
        desc.spring = phys::SpringDesc { 0.0f, 1.0f, 0.0f };
        desc.projectionMode = phys::JointProjectionMode::PointMinDist;
        desc.projectionDistance = 0.15f;
        desc.projectionAngle = 0.0872f;
        phys::Joint* joint = GameDynamicBody::createJoint(1, &desc);
        if (joint && setup.bytes[8576 + m] != 0)
            joint->setBreakable(setup.f32(8704 + 12 * size_t(m)) * 0.01f, setup.f32(10240 + 12 * size_t(m)) * 0.01f);
        if (size_t(t) < physics->NakBodyRows.size() && physics->NakBodyRows[size_t(t)].actor)
            physics->NakBodyRows[size_t(t)].jointed = 1;
    }
}

phys::Actor* VehicleBodyActor(const Vehicle& vehicle)
{
    return vehicle.created && vehicle.nxVehicle ? vehicle.nxVehicle->actor : nullptr;
}

// CreateVehicle writes nakIndex before it can be sure of success, so created decides whether it
// counts.
int VehicleNakIndex(const Vehicle& vehicle)
{
    return vehicle.created ? vehicle.nakIndex : -1;
}

void VehicleContactHandler(phys::ContactPair& pair, uint32_t)
{
    for (int i = 0; i < 2; ++i) {
        phys::Actor* a = pair.actors[i];
        // DestroyVehicle leaves the loader in this group but clears its userData, so the null test
        // passes it over.
        if (!a || a->getGroup() != kActorGroupVehicle || !a->userData)
            continue;
        auto* vehicle = static_cast<Vehicle*>(a->userData);
        // The loader shares the group and the record; only the body carries the wheels.
        if (vehicle->nxVehicle && vehicle->nxVehicle->actor == a)
            vehicle->nxVehicle->onWheelContacts(pair, i);
        return;
    }
}

namespace {

// The simulated vehicle on Nak model n, null for a bad index or a model without one.
NxVehicle* ScriptVehicle(uint32_t n)
{
    Physics* physics = Physics::current();
    // The count is held at zero or more before the cast; a negative one would turn into a huge
    // unsigned limit.
    if (!physics || n >= uint32_t(std::max(NakModelCount, 0)) || n >= physics->Vehicles.size())
        return nullptr;
    const Vehicle& v = physics->Vehicles[n];
    return v.created ? v.nxVehicle : nullptr;
}

} // namespace

// Speed along the body's x axis without its sign, so reversing reads the same; -1 means no
// vehicle, 0 a standing one.
float getVehicleVelocity(uint32_t nak)
{
    const NxVehicle* v = ScriptVehicle(nak);
    return v ? std::fabs(v->localVelocity.x) : -1.0f;
}

float getVehicleMotorRpm(uint32_t nak)
{
    return ScriptVehicle(nak) ? 0.0f : -1.0f; // no motor model
}

int getVehicleGear(uint32_t nak)
{
    return ScriptVehicle(nak) ? 0 : -1; // no gearbox
}

// Writes to the record by index, because ScriptVehicle returns the simulation and not the record;
// an index without a vehicle changes nothing.
void SetVehicleLock(uint32_t nak, bool locked)
{
    if (ScriptVehicle(nak))
        Physics::current()->Vehicles[nak].carLocked = locked;
}
