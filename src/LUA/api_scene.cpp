// Scene script functions: damage, knocks and kills, persons and Nak models in triggers and property volumes,
// in boxes around points, persons and models, dynamic bodies of a mass in a box, the person searches of a
// script zone, and the zone searches of the AI doors. A bad index answers the function's failure value with one
// warning and changes nothing; persons are visited in index order and the first match wins.
#include "LUA/api_scene.h"

#include "LUA/api_nak.h"
#include "LUA/bind/bind.h"
#include "LUA/script_tables.h"
#include "LUA/script_values.h"
#include "LUA/script_zones.h"
#include "PhysX/ContactReport.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/console_vars.h"
#include "effects/water_surfaces.h"
#include "persons/hero_globals.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"

#include <algorithm>

namespace {

// ---- lookups

vector3 AsVector3(const gfx::Vector3& v)
{
    return vector3(v.x, v.y, v.z);
}

// May be null: MainHeroIn and isMainHeroInNakModelZone test the result and answer 0 without a
// hero. The slot is looked up on every call, so a changed MainHeroIndex takes effect at once.
const Person* MainHero()
{
    return PersonSlot(MainHeroIndex);
}

bool PointInTriggerAt(const vector3& p, uint32_t trigger)
{
    // The world tests take three consecutive floats, so the components are copied into an array
    // and nothing depends on how vector3 is laid out.
    const float point[3] = { p.x, p.y, p.z };
    return PointInTrigger(point, trigger);
}
bool PointInVolumeAt(const vector3& p, uint32_t volume)
{
    const float point[3] = { p.x, p.y, p.z };
    return IsPointInPVolume(point, volume);
}

// The triggers and the property volumes: the size of the table and whether a point lies in one of them.
struct PlaceTable {
    // Goes into the warning of ValidPlace, as in "no trigger 12".
    const char* name;
    // A function rather than a stored number, so the size is read at each check and follows the
    // table as it grows or shrinks.
    size_t (*count)();
    // Does no range check of its own; the helpers below call it only after ValidPlace has accepted
    // `place`.
    bool (*contains)(const vector3& point, uint32_t place);
};
const PlaceTable kTriggerPlaces { "trigger", [] { return Triggers.size(); }, PointInTriggerAt };
const PlaceTable kVolumePlaces { "property volume", [] { return PVolumes.size(); }, PointInVolumeAt };

// One comparison also catches negative script numbers: -1 arrives as 4294967295, which is not
// below the count. The warning casts it back, so the log shows -1 again.
bool ValidPlace(const char* function, const PlaceTable& table, uint32_t place)
{
    if (place < table.count())
        return true;
    LOG_WARNING("%s: no %s %d", function, table.name, int32_t(place));
    return false;
}
// The result points into PVolumes itself, so writes through it change the live volume.
PVolume* ScriptVolume(const char* function, uint32_t index)
{
    return ValidPlace(function, kVolumePlaces, index) ? &PVolumes[index] : nullptr;
}

// The tests of the main hero, a person and a model (at its placement position) against a place; -1 for a bad
// place, person or model, else 1 or 0.
int32_t MainHeroIn(const char* function, const PlaceTable& table, uint32_t place)
{
    // The place is checked before anyone is looked up, so a call with two bad arguments logs only
    // the first.
    if (!ValidPlace(function, table, place))
        return -1;
    const Person* hero = MainHero();
    // A missing hero is an ordinary 0 with no warning; -1 stays reserved for a bad place.
    return hero && table.contains(hero->position, place) ? 1 : 0;
}
int32_t PersonIn(const char* function, const PlaceTable& table, uint32_t place, uint32_t person)
{
    if (!ValidPlace(function, table, place))
        return -1;
    const Person* p = FindScriptPerson(function, person);
    if (!p)
        return -1;
    return table.contains(p->position, place) ? 1 : 0;
}
// Takes the model before the place, the reverse of PersonIn, matching the argument order of the
// script functions that call it. Both are plain uint32_t, so the compiler won't notice a swap.
int32_t NakModelIn(const char* function, const PlaceTable& table, uint32_t nak, uint32_t place)
{
    const NakModel* r = ScriptNakModel(function, nak);
    if (!r || !ValidPlace(function, table, place))
        return -1;
    // Uses position(), while the box-zone functions use NakCurrentPosition. The two families can
    // answer differently about one model whenever those positions differ.
    return table.contains(AsVector3(r->position()), place) ? 1 : 0;
}

// ---- damage, knocks and kills

int32_t doDamagePerson(int32_t person, float amount)
{
    // Called only to validate the index and log the warning; the damage functions take the index,
    // not the pointer.
    if (!FindScriptPerson("doDamagePerson", uint32_t(person)))
        return -1;
    // The hero has a damage path of its own, just as killAnyPersonInNakModelZone writes HeroHealth
    // for the hero and Person::health for the others.
    if (person == MainHeroIndex)
        DamageMainHero(amount, 0);
    else
        DamagePerson(person, amount, 0, 0);
    return 1;
}
int32_t doDamageNakModel(int32_t nak, float amount)
{
    if (!ScriptNakModel("doDamageNakModel", uint32_t(nak)))
        return -1;
    DamageNakModel(nak, amount, 0, 0);
    return 1;
}
int32_t applyMainHeroKnock(const vector3& direction, float force)
{
    // Added to the impulse already pending, so several knocks accumulate. The direction is not
    // normalised here and its length counts: (0, 0, 2) with force 3 adds (0, 0, 6).
    HeroImpulse += direction * force;
    return 1;
}
int32_t applyNakModelKnock(uint32_t nak, const vector3& direction, const vector3& point, float force)
{
    NakModel* r = ScriptNakModel("applyNakModelKnock", nak);
    if (!r)
        return -1;
    // Stores the knock in the model's record: flag, origin, direction and power. Unlike the hero's
    // impulse, a second knock replaces the stored values instead of adding to them.
    r->set<uint8_t>(nakoff::kKnocked, 1);
    r->setVec3(nakoff::kKnockOrigin, point);
    r->setKnockDirection(direction);
    r->set<float>(nakoff::kKnockPower, force);
    return 1;
}
int32_t killAnyPersonInNakModelZone(int32_t nak, float r)
{
    const NakModel* m = ScriptNakModel("killAnyPersonInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    const vector3 centre = NakCurrentPosition(*m);
    ForEachPerson([&](int i, Person& p) {
        // Returning from the lambda skips just this person; the walk goes on, since everyone in
        // the box is to be hit. The party rule used by the searches below is not applied.
        if (!IsActivePerson(p) || !InBoxZone(p.position, centre, r))
            return;
        // The hero's branch must stay separate from the god mode test: joined into one condition,
        // a hero in god mode would fall through to the else and have the person record's health
        // overwritten.
        if (i == MainHeroIndex) {
            if (GodMode == 0)
                HeroHealth = -1.0f;
        } else {
            // Health is set below zero directly, without going through DamagePerson, so no damage
            // amount is involved.
            p.health = -1.0f;
        }
    });
    return 1;
}

// ---- triggers and property volumes

int32_t isMainHeroInTrigger(int32_t trigger)
{
    return MainHeroIn("isMainHeroInTrigger", kTriggerPlaces, uint32_t(trigger));
}
int32_t isPersonInTrigger(int32_t trigger, int32_t person)
{
    return PersonIn("isPersonInTrigger", kTriggerPlaces, uint32_t(trigger), uint32_t(person));
}
int32_t isAnyPersonInTrigger(int32_t trigger, int32_t& person)
{
    // On a bad trigger `person` is left as it came in, because the search that assigns it never
    // runs.
    if (!ValidPlace("isAnyPersonInTrigger", kTriggerPlaces, uint32_t(trigger)))
        return -1;
    // Persons who are not drawn are skipped, whereas isPersonInTrigger tests a given person
    // whether drawn or not.
    person = FirstPerson(
        [&](int, const Person& p) { return p.draw != 0 && PointInTriggerAt(p.position, uint32_t(trigger)); });
    // FirstPerson answers a negative index when nobody matches, and that value stays in `person`
    // beside the 0.
    return person >= 0 ? 1 : 0;
}
int32_t isNakModelInTrigger(uint32_t nak, uint32_t trigger)
{
    return NakModelIn("isNakModelInTrigger", kTriggerPlaces, nak, trigger);
}

int32_t isMainHeroInZoneProp(int32_t volume)
{
    return MainHeroIn("isMainHeroInZoneProp", kVolumePlaces, uint32_t(volume));
}
int32_t isPersonInZoneProp(int32_t volume, int32_t person)
{
    return PersonIn("isPersonInZoneProp", kVolumePlaces, uint32_t(volume), uint32_t(person));
}
// A bad volume answers 0 here, not -1.
int32_t isAnyPersonInZoneProp(int32_t volume, int32_t& person)
{
    if (!ValidPlace("isAnyPersonInZoneProp", kVolumePlaces, uint32_t(volume)))
        return 0;
    // Tests the ragdoll's root, not Person::position as isPersonInZoneProp does, so a person
    // without a ragdoll root never matches here. The order of the && matters: `root` is filled by
    // GetRagdollRootPos before it is read.
    person = FirstPerson([&](int i, const Person& p) {
        gfx::Vector3 root;
        return p.draw != 0 && GetRagdollRootPos(i, root) && PointInVolumeAt(AsVector3(root), uint32_t(volume));
    });
    return person >= 0 ? 1 : 0;
}
int32_t isNakModelInZoneProp(uint32_t nak, uint32_t volume)
{
    return NakModelIn("isNakModelInZoneProp", kVolumePlaces, nak, volume);
}

// The physics actor made for volume `volume` (actor groups of volume types 19, 4 and 21), null when none.
phys::Actor* VolumeActor(uint32_t volume)
{
    Physics* physics = Physics::current();
    if (!physics)
        return nullptr;
    for (phys::Actor* a : physics->m_volumeActors) {
        // A null entry counts as group 0, and the group test is what skips it before `a->userData`
        // is read. None of the three group constants may therefore be 0.
        const uint16_t group = a ? a->getGroup() : 0;
        if (group != kActorGroupVolume19 && group != kActorGroupVolume4 && group != kActorGroupVolume21)
            continue;
        // Matched by address: userData holds a pointer to the volume's element in PVolumes. Moving
        // those elements after the actors are made would break the match. `volume` must already be
        // a valid index, which ScriptVolume ensures for the caller.
        if (a->userData == &PVolumes[volume])
            return a;
    }
    return nullptr;
}
int32_t SwitchPropertyZone(const char* function, uint32_t volume, bool on)
{
    PVolume* v = ScriptVolume(function, volume);
    if (!v)
        return -1;
    v->enabled = on ? 1 : 0;
    // The raw record carries a copy of the enable state in byte 1; both are written together so
    // that readers of either agree.
    v->record[1] = v->enabled;
    // A volume without an actor is no failure: its enable state has changed and the call still
    // answers 1.
    if (phys::Actor* a = VolumeActor(volume)) {
        if (on)
            a->clearActorFlag(phys::kActorDisableCollision);
        else
            a->raiseActorFlag(phys::kActorDisableCollision);
        // The flag means "disabled", hence the inverted `on`. Collision and raycasting are
        // switched together, so a disabled volume neither collides nor stops rays.
        SetActorShapeFlag(a, phys::kShapeDisableRaycasting, !on, -1);
    }
    return 1;
}
vector3 propertyZoneGetPosition(uint32_t volume)
{
    const PVolume* v = ScriptVolume("propertyZoneGetPosition", volume);
    // There is no -1 to return here, so a bad index yields a default-constructed vector and only
    // the warning tells it from a real position.
    return v ? vector3(v->centre[0], v->centre[1], v->centre[2]) : vector3();
}
int32_t propertyZoneSetPosition(uint32_t volume, const vector3& position)
{
    PVolume* v = ScriptVolume("propertyZoneSetPosition", volume);
    if (!v)
        return -1;
    v->centre[0] = position.x;
    v->centre[1] = position.y;
    v->centre[2] = position.z;
    // Both water calls receive only the index, so the new centre has to be stored in the volume
    // before they run.
    RefreshWaterVolume(volume);
    RebuildWaterSurfaceOfVolume(volume);
    return 1;
}

// ---- box zones around models and persons

int32_t isMainHeroInNakModelZone(int32_t nak, float r)
{
    const NakModel* m = ScriptNakModel("isMainHeroInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    const Person* hero = MainHero();
    return hero && InBoxZone(hero->position, NakCurrentPosition(*m), r) ? 1 : 0;
}
int32_t isPersonInNakModelZone(int32_t nak, int32_t person, float r)
{
    const NakModel* m = ScriptNakModel("isPersonInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    const Person* p = FindScriptPerson("isPersonInNakModelZone", uint32_t(person));
    if (!p)
        return -1;
    return InBoxZone(p->position, NakCurrentPosition(*m), r) ? 1 : 0;
}
int32_t isAnyPersonInNakModelZone(int32_t nak, float r, int32_t& person)
{
    const NakModel* m = ScriptNakModel("isAnyPersonInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    const vector3 centre = NakCurrentPosition(*m);
    // The centre is the model's current position, read once before the search, so all persons are
    // compared with the same box.
    person = FirstPerson(
        [&](int i, const Person& p) { return IsActiveNonPartyPerson(i, p) && InBoxZone(p.position, centre, r); });
    return person >= 0 ? 1 : 0;
}
int32_t isAnyPersonInPersonZone(int32_t around, float r, int32_t& person)
{
    const Person* a = FindScriptPerson("isAnyPersonInPersonZone", uint32_t(around));
    if (!a)
        return -1;
    const vector3 centre = a->position;
    person = FirstPerson([&](int i, const Person& p) {
        // The person in the middle is left out, as they stand at the centre of their own box and
        // would otherwise be a constant match.
        return i != around && IsActiveNonPartyPerson(i, p) && InBoxZone(p.position, centre, r);
    });
    return person >= 0 ? 1 : 0;
}
// The present and enabled flags are not tested here, only the drawn flag and the party rule.
int32_t isAnyPersonInZone(const vector3& centre, float r, int32_t& person)
{
    person = FirstPerson([&](int i, const Person& p) {
        return p.draw != 0 && PassesPartyRule(i, p) && InBoxZone(p.position, centre, r);
    });
    return person >= 0 ? 1 : 0;
}
int32_t isAnyNakModelInNakModelZone(int32_t nak, float r)
{
    const NakModel* m = ScriptNakModel("isAnyNakModelInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    const vector3 centre = NakCurrentPosition(*m);
    // The model itself is excluded because it lies at its own centre. Only the other models must
    // be shown; the state of `nak` is not tested.
    for (int i = 0; i < NakModelCount; ++i)
        if (i != nak && NakIsShown(NakModels[i]) && InBoxZone(NakCurrentPosition(NakModels[i]), centre, r))
            return 1;
    return 0;
}
int32_t isNakModelInNakModelZone(int32_t a, int32_t b, float r)
{
    const NakModel* ma = ScriptNakModel("isNakModelInNakModelZone", uint32_t(a));
    // `b` is looked up only when `a` was good, so two bad indices still give a single warning.
    const NakModel* mb = ma ? ScriptNakModel("isNakModelInNakModelZone", uint32_t(b)) : nullptr;
    // A hidden model also answers -1, so here -1 does not always mean a bad index.
    if (!mb || !NakIsShown(*ma) || !NakIsShown(*mb))
        return -1;
    return InBoxZone(NakCurrentPosition(*mb), NakCurrentPosition(*ma), r) ? 1 : 0;
}

// True when a Nak model's actor is dynamic, awake, of at least `mass` and stands in the box (its position in
// centimetres); the first such actor answers, masses are not summed.
bool AnyDynamicMassInBox(const vector3& centre, float r, float mass)
{
    const Physics* physics = Physics::current();
    if (!physics)
        return false;
    // The null test must come first, as the rest call into the actor. The mass limit is inclusive:
    // with `mass` 50, an actor of exactly 50 passes.
    for (const NakBodyRow& row : physics->NakBodyRows) {
        const phys::Actor* a = row.actor;
        if (!a || !a->isDynamic() || a->isSleeping() || a->getMass() < mass)
            continue;
        const phys::Vec3 p = a->getGlobalPosition();
        // The physics scene works in metres and the script zones in centimetres: an actor at x =
        // 1.5 is compared as 150.
        if (InBoxZone(vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f), centre, r))
            return true;
    }
    return false;
}
int32_t isAnyDynObjectMassInZone(const vector3& centre, float r, float mass)
{
    // A free point has no index to validate, so this variant never answers -1.
    return AnyDynamicMassInBox(centre, r, mass) ? 1 : 0;
}
int32_t isAnyDynObjectMassInPersonZone(int32_t person, float r, float mass)
{
    const Person* p = FindScriptPerson("isAnyDynObjectMassInPersonZone", uint32_t(person));
    if (!p)
        return -1;
    return AnyDynamicMassInBox(p->position, r, mass) ? 1 : 0;
}
int32_t isAnyDynObjectMassInNakModelZone(int32_t nak, float r, float mass)
{
    const NakModel* m = ScriptNakModel("isAnyDynObjectMassInNakModelZone", uint32_t(nak));
    if (!m)
        return -1;
    return AnyDynamicMassInBox(NakCurrentPosition(*m), r, mass) ? 1 : 0;
}

} // namespace

// ---- the zone searches of sphereZone and of the AI doors

int ZonePartyPersonIndex(const sphereZone& zone)
{
    // Only party membership and the box are asked for; the drawn and active tests of the script
    // searches are not added, so an undrawn member can match.
    return FirstPerson(
        [&](int, const Person& p) { return p.partyMember != 0 && InBoxZone(p.position, zone.centre, zone.radius); });
}
int ZoneAnyPersonIndex(const sphereZone& zone)
{
    return FirstPerson([&](int, const Person& p) { return InBoxZone(p.position, zone.centre, zone.radius); });
}

int IsAnyPersonInNakModelZoneExcept(uint32_t nak, float r, int& person, int skip)
{
    const NakModel* m = ScriptNakModel("IsAnyPersonInNakModelZoneExcept", nak);
    if (!m)
        return -1;
    const vector3 centre = NakCurrentPosition(*m);
    person = FirstPerson([&](int i, const Person& p) {
        // A negative `skip` equals no person's index and so excludes nobody.
        return i != skip && IsActiveNonPartyPerson(i, p) && InBoxZone(p.position, centre, r);
    });
    return person >= 0 ? 1 : 0;
}
int IsAnyRagdollInNakModelZone(uint32_t nak, float r, int& person)
{
    const NakModel* m = ScriptNakModel("IsAnyRagdollInNakModelZone", nak);
    if (!m)
        return -1;
    const vector3 centre = NakCurrentPosition(*m);
    person = FirstPerson([&](int i, const Person& p) {
        gfx::Vector3 root;
        // The party rule is not applied, so party members can be found too. GetRagdollRootPos has
        // to precede the box test, which reads the `root` it fills.
        return IsActivePerson(p) && GetRagdollRootPos(i, root) && InBoxZone(AsVector3(root), centre, r);
    });
    return person >= 0 ? 1 : 0;
}

// Stands outside the unnamed namespace with its counterpart below, so other source files can link
// to the pair; the shared work is in SwitchPropertyZone.
int32_t propertyZoneEnable(uint32_t volume)
{
    return SwitchPropertyZone("propertyZoneEnable", volume, true);
}
int32_t propertyZoneDisable(uint32_t volume)
{
    return SwitchPropertyZone("propertyZoneDisable", volume, false);
}

void RegisterSceneZoneFunctions(luab::Module& m)
{
    // The number in out_values is the position, counted from 1, of the by-reference `person`
    // parameter: 2 in isAnyPersonInTrigger(trigger, person), 3 in isAnyPersonInZone(centre, r,
    // person). Change it whenever a signature gains or loses a parameter before `person`. The
    // quoted names are what scripts call, so renaming a C++ function must leave them alone.
    m.def("doDamagePerson", doDamagePerson)
        .def("doDamageNakModel", doDamageNakModel)
        .def("applyMainHeroKnock", applyMainHeroKnock)
        .def("applyNakModelKnock", applyNakModelKnock)
        .def("killAnyPersonInNakModelZone", killAnyPersonInNakModelZone)
        .def("isMainHeroInTrigger", isMainHeroInTrigger)
        .def("isPersonInTrigger", isPersonInTrigger)
        .def("isAnyPersonInTrigger", isAnyPersonInTrigger, luab::out_values<2> {})
        .def("isNakModelInTrigger", isNakModelInTrigger)
        .def("isMainHeroInZoneProp", isMainHeroInZoneProp)
        .def("isPersonInZoneProp", isPersonInZoneProp)
        .def("isAnyPersonInZoneProp", isAnyPersonInZoneProp, luab::out_values<2> {})
        .def("isNakModelInZoneProp", isNakModelInZoneProp)
        .def("propertyZoneEnable", propertyZoneEnable)
        .def("propertyZoneDisable", propertyZoneDisable)
        .def("propertyZoneGetPosition", propertyZoneGetPosition)
        .def("propertyZoneSetPosition", propertyZoneSetPosition)
        .def("isMainHeroInNakModelZone", isMainHeroInNakModelZone)
        .def("isPersonInNakModelZone", isPersonInNakModelZone)
        .def("isAnyPersonInNakModelZone", isAnyPersonInNakModelZone, luab::out_values<3> {})
        .def("isAnyPersonInPersonZone", isAnyPersonInPersonZone, luab::out_values<3> {})
        .def("isAnyPersonInZone", isAnyPersonInZone, luab::out_values<3> {})
        .def("isAnyNakModelInNakModelZone", isAnyNakModelInNakModelZone)
        .def("isNakModelInNakModelZone", isNakModelInNakModelZone)
        .def("isAnyDynObjectMassInZone", isAnyDynObjectMassInZone)
        .def("isAnyDynObjectMassInPersonZone", isAnyDynObjectMassInPersonZone)
        .def("isAnyDynObjectMassInNakModelZone", isAnyDynObjectMassInNakModelZone);
}
