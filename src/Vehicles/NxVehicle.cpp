/*
 * Simulates vehicles as one dynamic body on spring-loaded wheel capsules, turning the driver's
 * controls into steering, drive and braking. A vehicle is built from a description, entered in a
 * registry of plain pointers, and taken out again by its destructor. Contact reports fill each
 * wheel's contact; the controls and the step read it to find the ground and share out the torque,
 * and the wheel's tick then clears it. So contacts must come first, then the controls, then the
 * step: controls set right after a step find no ground.
 */
#include "Vehicles/NxVehicle.h"

#include "Vehicles/vehicles.h"
#include "core/LogMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr uint16_t kVehicleCollisionGroup = 15;

// Zero counts as positive, so the result is 1 or -1, never 0.
float Sign(float x)
{
    return x >= 0 ? 1.0f : -1.0f;
}

// Reaches only the shapes the actor has at the time of the call.
void SetCollisionGroup(phys::Actor& actor, uint16_t group)
{
    phys::Shape* const* shapes = actor.getShapes();
    for (uint32_t i = 0; i < actor.getNbShapes(); ++i)
        shapes[i]->setGroup(group);
}

// The registered vehicles and the wheel material they may share.
std::vector<NxVehicle*>& Registered()
{
    // Never destroyed: the game releases its vehicles when the process exits, which may come after the
    // destructors of statics made once the game ran.
    static auto* vehicles = new std::vector<NxVehicle*>;
    return *vehicles;
}
phys::Material* SharedWheelMaterial = nullptr;

} // namespace

// ---- Wheels ----

std::unique_ptr<NxWheel> NxWheel::createWheel(phys::Actor& actor, const NxWheelDesc& desc)
{
    // The spring stiffness below divides by the travel: a wheel without travel cannot be sprung.
    if (!(desc.wheelSuspension > 0) || !std::isfinite(desc.wheelSuspension)) {
        LogWritef(
            3, __FILE__, __LINE__, true, "vehicle wheel refused: suspension travel %f", double(desc.wheelSuspension));
        return nullptr;
    }
    std::unique_ptr<NxWheel1> wheel(new NxWheel1());
    wheel->scene = &actor.getScene();
    wheel->nakIndex = desc.nakIndex;

    // Spring stiffness grows as the travel shrinks against the wheel's size.
    const float m = (desc.wheelSuspension + desc.wheelRadius) / desc.wheelSuspension;
    phys::MaterialDesc md;
    // The plain values act across the wheel, the V values along the x axis given as the direction
    // of anisotropy. Static V friction is four times the dynamic one, a ratio tick keeps when it
    // rewrites both.
    md.dynamicFriction = desc.frictionToSide;
    md.staticFriction = 2.0f;
    md.restitution = 0.0f;
    md.dynamicFrictionV = desc.frictionToFront;
    md.staticFrictionV = desc.frictionToFront * 4.0f;
    md.dirOfAnisotropy = { 1, 0, 0 };
    md.flags = phys::kMaterialAnisotropic;
    md.frictionCombineMode = phys::CombineMode::Multiply;
    md.restitutionCombineMode = phys::CombineMode::Average;
    md.hasSpring = true;
    // With travel 0.2 and radius 0.4, m is 0.6 / 0.2 = 3; with travel 0.4 it is 2. Spring, damper
    // and target all scale by it.
    md.spring.spring = desc.springRestitution * m;
    md.spring.damper = desc.springDamping * m;
    md.spring.targetValue = desc.springBias * m;
    wheel->material = wheel->scene->createMaterial(md);
    if (!wheel->material)
        return nullptr;
    wheel->frictionToSide = desc.frictionToSide;
    wheel->frictionToFront = desc.frictionToFront;

    phys::CapsuleShapeDesc cd;
    cd.radius = desc.wheelRadius;
    cd.height = desc.wheelSuspension;
    cd.flags = phys::kSweptShape;
    cd.shapeFlags |= phys::kShapeVisualization;
    // A half turn about x: the capsule's y axis points down while x stays the rolling direction.
    // setAngle relies on this layout.
    cd.localPose.M.m[1][1] = -1.0f;
    cd.localPose.M.m[2][2] = -1.0f;
    // Travel 0.4 lowers the capsule by 0.2; from a travel of 1.0 on, it is lowered by the wheel
    // radius instead.
    const float drop = desc.wheelSuspension >= 1.0f ? desc.wheelRadius : desc.wheelSuspension * 0.5f;
    cd.localPose.t = desc.position - phys::Vec3(0, drop, 0);
    cd.materialIndex = wheel->material->getMaterialIndex();
    phys::Shape* shape = actor.createShape(cd);
    // isCapsule also serves as the cast. A shape of another kind goes back to the actor, since no
    // wheel would keep track of it.
    if (!shape || !shape->isCapsule()) {
        if (shape)
            actor.releaseShape(*shape);
        return nullptr; // the destructor releases the material
    }
    wheel->wheelCapsule = shape->isCapsule();
    // onWheelContacts finds the wheel through this link. It stays valid when the returned pointer
    // is moved, because the wheel object itself does not move.
    wheel->wheelCapsule->userData = wheel.get();

    wheel->userData = desc.userData;
    // Only the low four flag bits are taken over.
    wheel->wheelFlags = desc.wheelFlags & 15u;
    wheel->radius = desc.wheelRadius;
    wheel->maxSuspension = desc.wheelSuspension;
    wheel->maxPosition = desc.position;
    return wheel;
}

// Also runs for a wheel whose creation stopped halfway, hence the checks. The capsule stays on the
// actor, so its link is cleared here or it would point to a freed wheel. The actor must therefore
// still exist.
NxWheel1::~NxWheel1()
{
    if (wheelCapsule)
        wheelCapsule->userData = nullptr;
    if (material && scene)
        scene->releaseMaterial(*material);
}

// Works on the contact gathered since the last tick: pushes the body, sets the friction for the
// coming simulation, advances the spin, then forgets the contact.
void NxWheel1::tick(bool handBrakeOn, float motorTorque, float brakeTorque, float dt)
{
    const bool held = handBrakeOn && (wheelFlags & kWheelAffectedByHandbrake);
    phys::Actor& body = wheelCapsule->getActor();

    // Drive: push the body at the contact point along the rolling direction.
    if ((wheelFlags & kWheelAccelerated) && !held && contact.touchedActor) {
        const bool steered = (wheelFlags & (kWheelSteerableInput | kWheelSteerableAuto)) != 0;
        // A steerable wheel pushes along its own capsule's x axis, so its angle must be set before
        // the tick; a fixed wheel pushes along the body's.
        phys::Vec3 d = (steered ? wheelCapsule->getGlobalOrientation() : body.getGlobalOrientation()).getColumn(0);
        d.normalize();
        // Torque over radius gives the force: 100 at radius 0.5 pushes with 200.
        const phys::Vec3 force = d * (motorTorque / radius);
        body.addForceAtPos(force, contact.contactPosition);
        // Ground that can move gets the opposite push, so a car driving off a loose body shoves it
        // backwards.
        if (contact.touchedActor->isDynamic())
            contact.touchedActor->addForceAtPos(-force, contact.contactPosition);
    }

    // Grip: the handbrake locks the wheel; the brake value raises the friction along the rolling direction.
    if (held) {
        material->setDynamicFrictionV(1.0f);
        material->setStaticFrictionV(4.0f);
        material->setDynamicFriction(0.4f);
        material->setStaticFriction(1.0f);
    } else {
        // Blends from the rolling friction to 1.0. With frictionToFront 0.1, brake 0 gives 0.1,
        // brake 0.3 gives 0.07 + 0.3 = 0.37, and a full brake gives 1.0, the same rolling friction
        // as under the handbrake.
        const float v = frictionToFront * (1.0f - brakeTorque) + brakeTorque;
        material->setDynamicFrictionV(v);
        material->setDynamicFriction(frictionToSide);
        material->setStaticFrictionV(v * 4.0f);
        material->setStaticFriction(2.0f);
    }

    // In the air the wheel hangs at full travel: a mount at height 0.5 with travel 0.3 and radius
    // 0.4 puts the local contact point at -0.2.
    if (!contact.touchedActor)
        contact.contactPositionLocal = maxPosition - phys::Vec3(0, maxSuspension + radius, 0);

    // Spin.
    if (held) {
        turnVelocity = 0.0f;
    } else if (contact.touchedActor) {
        // Speed over circumference gives revolutions per second: 10 at radius 0.5 is about 3.18.
        turnVelocity = contact.relativeVelocity / (radius * kTwoPi);
        turnAngle += turnVelocity * dt * kTwoPi;
    } else {
        turnVelocity *= 0.99f;
        turnAngle += turnVelocity;
    }
    // An infinite angle would never leave the loops below, since subtracting a turn does not
    // change it; NaN would slip through them and stay. Both restart at zero.
    if (std::isfinite(turnAngle)) {
        while (turnAngle >= kTwoPi)
            turnAngle -= kTwoPi;
        while (turnAngle < 0.0f)
            turnAngle += kTwoPi;
    } else {
        turnAngle = 0.0f;
    }

    // A contact counts for one step only. Without this reset a wheel that has left the ground
    // would go on driving against the last actor it touched.
    contact.touchedActor = nullptr;
    contact.relativeVelocity = 0.0f;
}

phys::Vec3 NxWheel1::getWheelPos() const
{
    return wheelCapsule->getLocalPosition();
}

// Rewrites the x and z columns and keeps y, which points down since creation. The z column is the
// cross product of the other two, so the matrix stays a rotation; angle 0 gives back the pose the
// capsule was created with.
void NxWheel1::setAngle(float a)
{
    phys::Mat33 rot = wheelCapsule->getLocalOrientation();
    rot.setColumn(0, { std::cos(a), 0.0f, std::sin(a) });
    rot.setColumn(2, { std::sin(a), 0.0f, -std::cos(a) });
    wheelCapsule->setLocalOrientation(rot);
}

void NxWheel1::getWheelPose(phys::Mat34& out) const
{
    out.M = wheelCapsule->getLocalOrientation() * phys::Mat33::rotX(-turnAngle);
    out.t = contact.contactPosition + phys::Vec3(0, radius, 0);
}

// Unsigned: 2 or -2 revolutions per second both read 120.
float NxWheel1::getRpm() const
{
    return std::fabs(turnVelocity * 60.0f);
}

// ---- Vehicles ----

bool IsVehicleDescValid(const NxVehicleDesc& desc)
{
    // Empty wheel slots are allowed here, and build skips them as well.
    for (const auto& w : desc.carWheels) {
        if (!w)
            continue;
        if (w->wheelApproximation > 0 && w->wheelApproximation < 4) {
            std::fprintf(stderr, "wheelApproximation must be either 0 or bigger than 3\n");
            std::printf("Vehicle Desc not valid!!\n");
            return false;
        }
        // step tests the input flag first, so a wheel with both flags would never steer by itself.
        if ((w->wheelFlags & kWheelSteerableAuto) && (w->wheelFlags & kWheelSteerableInput)) {
            std::fprintf(stderr, "NX_WF_STEERABLE_AUTO and NX_WF_STEERABLE_INPUT not permitted at the same time\n");
            std::printf("Vehicle Desc not valid!!\n");
            return false;
        }
    }
    if (desc.mass < 0) {
        std::printf("Vehicle Desc not valid!!\n");
        return false;
    }
    return true;
}

// Registers only after a complete build. A failed one is destroyed on return, and its destructor
// releases whatever had been made up to that point.
NxVehicle* NxVehicle::create(phys::Scene& scene, const NxVehicleDesc* desc)
{
    if (!desc)
        return nullptr;
    std::unique_ptr<NxVehicle> vehicle(new NxVehicle());
    if (!vehicle->build(scene, *desc))
        return nullptr;
    NxAllVehicles::add(vehicle.get());
    return vehicle.release();
}

// Each early return leaves a partly filled vehicle for the destructor to take down, so every
// member must be stored as soon as its object exists.
bool NxVehicle::build(phys::Scene& sc, const NxVehicleDesc& d)
{
    if (!IsVehicleDescValid(d))
        return false;
    scene = &sc;

    phys::MaterialDesc md;
    md.staticFriction = 0.4f;
    md.dynamicFriction = 0.4f;
    md.restitution = 0.0f;
    md.frictionCombineMode = phys::CombineMode::Multiply;
    md.restitutionCombineMode = phys::CombineMode::Average;
    // Created before the shapes because they refer to it by index.
    material = sc.createMaterial(md);
    if (!material)
        return false;

    // Owns the copied shape descriptions. The actor description holds plain pointers to them, so
    // they must live until createActor returns.
    std::vector<std::unique_ptr<phys::ShapeDesc>> shapes;
    phys::ActorDesc ad;
    for (const auto& s : d.carShapes) {
        if (!s)
            continue;
        shapes.push_back(s->clone());
        // Index 0 is taken as no material chosen and replaced by the vehicle's own. Only the copy
        // changes, so the description can be used again.
        if (shapes.back()->materialIndex == 0)
            shapes.back()->materialIndex = material->getMaterialIndex();
        ad.shapes.push_back(shapes.back().get());
    }
    phys::BodyDesc body;
    body.mass = d.mass;
    ad.body = &body;
    ad.globalPose.t = d.position;
    actor = sc.createActor(ad);
    if (!actor)
        return false;
    actor->userData = this;
    std::printf("Mass: %2.3f\n", double(actor->getMass()));
    // Comes before the wheels are made, so the wheel capsules are not put into this group.
    SetCollisionGroup(*actor, kVehicleCollisionGroup);

    motorForce = d.motorForce;
    for (const auto& w : d.carWheels) {
        if (!w)
            continue;
        std::unique_ptr<NxWheel> wheel = NxWheel::createWheel(*actor, *w);
        if (!wheel)
            return false;
        wheels.push_back(std::move(wheel));
    }
    digitalSteeringDelta = d.digitalSteeringDelta;
    steeringSteerPoint = d.steeringSteerPoint;
    steeringTurnPoint = d.steeringTurnPoint;
    maxVelocity = d.maxVelocity;
    // The description gives degrees and step needs radians: 30 becomes about 0.524.
    steeringMaxAngle = d.steeringMaxAngle * 0.017453292f;
    actor->setCMassOffsetLocalPosition(d.centerOfMass);
    actor->wakeUp(1e10f);
    // Starts with centred steering, no pedal and the handbrake off. The vehicle still stands idle
    // until enabled is set, which the build does not do.
    setControls(0.0f, true, 0.0f, true, false);
    return true;
}

// The check avoids the message remove prints for an unlisted vehicle, as after a failed build or
// during releaseAllVehicles. An actor marked as given away is left in the scene.
NxVehicle::~NxVehicle()
{
    if (NxAllVehicles::contains(this))
        NxAllVehicles::remove(this);
    // Wheels first: their capsules lose their links and their materials go back to the scene.
    wheels.clear();
    if (scene && material)
        scene->releaseMaterial(*material);
    if (scene && actor && !actorGivenAway)
        scene->releaseActor(*actor);
}

// Analog input sets the wheel directly, digital input moves it by one delta per call. With delta
// 0.04, full lock takes 25 calls from the centre; after release the wheel moves back by 0.12 per
// call, from 1.0 to 0.88 to 0.76.
void NxVehicle::steerInput(float steering, bool analog)
{
    if (analog) {
        steeringWheelState = steering;
    } else if (std::fabs(steering) > 0.0001f) {
        steeringWheelState += digitalSteeringDelta * Sign(steering);
    } else if (std::fabs(steeringWheelState) > 0.0001f) {
        steeringWheelState -= 3.0f * digitalSteeringDelta * Sign(steeringWheelState);
    }
    steeringWheelState = std::clamp(steeringWheelState, -1.0f, 1.0f);
}

// The actor under the largest number of wheels. Airborne wheels vote too, as null: with two wheels
// in the air and the other two on different actors, the result is null.
phys::Actor* NxVehicle::findGroundActor() const
{
    std::map<phys::Actor*, int> counts;
    for (const auto& w : wheels)
        ++counts[w->getTouchedActor()];
    phys::Actor* best = nullptr;
    int bestCount = -1;
    for (const auto& [a, n] : counts) // address order: the first of a tie wins
        if (n > bestCount) {
            best = a;
            bestCount = n;
        }
    return best;
}

// Measures speed against the ground actor, so a car standing on a moving platform reads about
// zero. The transposed rotation is the inverse and brings the velocity into the body frame, where
// x is forward.
void NxVehicle::updateLocalVelocity()
{
    groundActor = findGroundActor();
    phys::Vec3 v = actor->getLinearVelocity();
    if (groundActor && groundActor->isDynamic())
        v -= groundActor->getLinearVelocity();
    localVelocity = actor->getGlobalOrientation().transposed() * v;
}

// While braking, the size of the pedal value becomes the brake and the drive is cut. Otherwise it
// drives, until the speed limit replaces the drive with a light brake of 0.3.
void NxVehicle::pedalInput(float acceleration, bool)
{
    // A released pedal lets the next setControls decide afresh whether the car brakes.
    if (std::fabs(acceleration) < 0.001f)
        releaseBraking = true;
    if (braking) {
        accelerationPedal = 0.0f;
        brakePedal = std::min(std::fabs(acceleration), 1.0f);
        return;
    }
    accelerationPedal = std::clamp(acceleration, -1.0f, 1.0f);
    if (std::fabs(localVelocity.x) >= maxVelocity) {
        brakePedal = 0.3f;
        accelerationPedal = 0.0f;
    } else {
        brakePedal = 0.0f;
    }
}

// The velocity must be refreshed before the brake decision and the speed limit, as both read it.
void NxVehicle::setControls(
    float steering, bool analogSteering, float acceleration, bool analogAcceleration, bool handBrakeOn)
{
    steerInput(steering, analogSteering);
    updateLocalVelocity();
    // Pedal against motion means braking: speed 5 with pedal -1 gives -5, below -0.1. The state
    // then holds until the pedal is released, so a driver who brakes to a stop must let go before
    // the car will reverse.
    if (!braking || releaseBraking) {
        braking = localVelocity.x * acceleration < -0.1f;
        releaseBraking = false;
    }
    handBrake = handBrakeOn;
    pedalInput(acceleration, analogAcceleration);
}

// With four wheels, two driven and both on the ground, force 100 at full pedal gives w = 25 and
// 12.5 for each. If one of the two is airborne, half of w is left and the touching wheel gets all
// of that 12.5.
float NxVehicle::driveTorquePerWheel() const
{
    int held = 0, touching = 0, airborne = 0;
    for (const auto& w : wheels) {
        if (!(w->wheelFlags & kWheelAccelerated))
            continue;
        if (handBrake && (w->wheelFlags & kWheelAffectedByHandbrake))
            ++held;
        else if (w->getTouchedActor())
            ++touching;
        else
            ++airborne;
    }
    // Every wheel of the vehicle counts in the share, driven or not, except those the handbrake holds.
    const int sharing = int(wheels.size()) - held;
    if (touching == 0 || !(std::fabs(accelerationPedal) > 0.01f) || sharing <= 0)
        return 0.0f;
    const float w = motorForce * accelerationPedal / float(sharing);
    if (airborne > 0)
        return (w - w * std::pow(0.5f, float(airborne))) / float(touching);
    return w / float(touching);
}

// Steers the wheels first, then drives them, because a steerable wheel pushes along its new
// direction.
void NxVehicle::step(float dt)
{
    if (!enabled)
        return;
    // Distance to the turning centre along z; 0 stands for straight ahead and avoids dividing by a
    // tangent near zero.
    float r = 0.0f;
    if (std::fabs(steeringWheelState) > 0.01f)
        r = (steeringSteerPoint.x - steeringTurnPoint.x) / std::tan(steeringWheelState * steeringMaxAngle);
    for (const auto& w : wheels) {
        const phys::Vec3 p = w->getWheelPos();
        if (w->wheelFlags & kWheelSteerableInput) {
            // Points each wheel around the same centre. With 2.6 between the two points and a 30
            // degree lock, r is about 4.5: a wheel at z 0 turns 30 degrees, one at z 0.8 about 35,
            // one at z -0.8 about 26.
            w->setAngle(r == 0.0f ? 0.0f : std::atan((p.x - steeringTurnPoint.x) / (r - p.z)));
        } else if (w->wheelFlags & kWheelSteerableAuto) {
            const phys::Mat34 pose = actor->getGlobalPose();
            // A self-steering wheel follows the motion of its own mounting point, seen in the body
            // frame.
            phys::Vec3 v = pose.M.transposed() * actor->getPointVelocity(pose.transform(p));
            v.y = 0.0f;
            float angle = 0.0f;
            // Below a speed of 0.1 the direction means little, so the wheel points straight.
            if (v.x * v.x + v.z * v.z >= 0.01f) {
                v.normalize();
                // Rolling backwards uses the same line of travel, so the direction is flipped to
                // keep the angle small.
                if (v.x < 0)
                    v = -v;
                angle = std::clamp(std::atan(v.z / v.x), -0.3f, 0.3f);
            }
            w->setAngle(angle);
        }
    }
    // Must be worked out before the first tick, since each tick clears the contact this count
    // depends on.
    const float torque = driveTorquePerWheel();
    for (const auto& w : wheels)
        w->tick(handBrake, torque, brakePedal, dt);
}

// Walks the whole contact stream. A wheel touched at several ground points keeps the last one, as
// each point overwrites the one before.
void NxVehicle::onWheelContacts(phys::ContactPair& pair, int carIndex)
{
    if (carIndex < 0 || carIndex > 1 || !pair.stream || !actor)
        return;
    phys::Actor* other = pair.actors[1 - carIndex];
    const phys::Mat34 pose = actor->getGlobalPose();
    const phys::Mat33 toBody = pose.M.transposed();
    phys::ContactStreamIterator it(pair.stream);
    while (it.goNextPair()) {
        phys::Shape* shape = it.getShape(carIndex);
        NxWheel1* wheel = nullptr;
        if (shape && shape->isCapsule() && shape->userData) {
            // createWheel stored the link as an NxWheel1 pointer, so the comparison uses that
            // type. A body capsule with other user data matches nothing.
            for (const auto& w : wheels) // only this vehicle's own wheels
                if (auto* w1 = dynamic_cast<NxWheel1*>(w.get()); w1 && w1 == shape->userData)
                    wheel = w1;
        }
        while (it.goNextPatch()) {
            const phys::Vec3 normal = it.getPatchNormal();
            // A wall the wheel runs into is no ground: it neither takes the drive nor places the wheel.
            const bool ground = std::fabs(normal.dot(pose.M.getColumn(1))) >= 0.85f * normal.magnitude();
            // Unwanted points are still stepped over one by one, so that the iterator reaches the
            // next patch. The 0.85 limit accepts normals within about 32 degrees of the car's up
            // axis, on either side.
            while (it.goNextPoint()) {
                if (!wheel || !ground)
                    continue;
                WheelContact& c = wheel->contact;
                c.touchedActor = other;
                c.contactPosition = it.getPoint();
                c.contactPositionLocal = toBody * (it.getPoint() - pose.t);
                c.contactNormal = normal;
                const phys::Vec3 v = actor->getPointVelocity(pose.transform(wheel->getWheelPos()));
                if (other && other->isDynamic()) {
                    c.relativeVelocity = (toBody * (v - other->getLinearVelocity())).x;
                } else {
                    const phys::Vec3 local = toBody * v;
                    c.relativeVelocity = local.x;
                    c.relativeVelocitySide = local.z;
                }
            }
        }
    }
}

// ---- Registry ----

void NxAllVehicles::add(NxVehicle* v)
{
    if (v && !contains(v))
        Registered().push_back(v);
}

bool NxAllVehicles::contains(const NxVehicle* v)
{
    const auto& list = Registered();
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Only drops the pointer; the vehicle itself is not deleted.
void NxAllVehicles::remove(NxVehicle* v)
{
    auto& list = Registered();
    auto it = std::find(list.begin(), list.end(), v);
    if (it == list.end()) {
        std::printf("Vehicle not in List\n");
        return;
    }
    list.erase(it);
}

void NxAllVehicles::updateAllVehicles(float step)
{
    // Walks a copy and asks the registry before each step, so a vehicle removed by an earlier step
    // is skipped rather than used after its release.
    const std::vector<NxVehicle*> list = Registered(); // a step may not change the set, but be safe
    for (NxVehicle* v : list)
        if (contains(v))
            v->step(step);
}

void NxAllVehicles::releaseAllVehicles(phys::Scene* scene)
{
    LogWrite(1, "releaseAllVehicles", __FILE__, __LINE__);
    std::vector<NxVehicle*> list;
    // Emptying the registry first keeps the destructors from searching and changing the list while
    // it is walked.
    list.swap(Registered());
    for (NxVehicle* v : list)
        delete v;
    if (SharedWheelMaterial && scene)
        scene->releaseMaterial(*SharedWheelMaterial);
    SharedWheelMaterial = nullptr;
    LogWrite(1, "releaseAllVehicles end", __FILE__, __LINE__);
}

size_t NxAllVehicles::count()
{
    return Registered().size();
}
