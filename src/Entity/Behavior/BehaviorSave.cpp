// The behaviours in a saved game's entities file: the behaviour block of a holder and the record of every
// behaviour class.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/ally_behaviors.h"
#include "Entity/Behavior/animation_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/flyer_behaviors.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/saved_records.h"

#include <memory>

namespace {

// Writes behaviours to a saved game and reads them back, with one template body per class serving
// both directions, so the order of statements in a body is the record's layout. A holder first
// registers the behaviour classes, then passes its default, current and next behaviours through
// the archive, each behind a presence flag. Each behaviour's record starts with the CBehavior
// fields, followed by its own state and any sub-behaviours it owns, which recurse through the
// pointer helpers. Relinking to the owner is a separate later step. Contradictory records end in
// the stream error thrown here, which never returns to its caller.
[[noreturn]] void RefuseBehaviorRecord()
{
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

// A sub-behaviour or path written always (null as the library's null tag), read as a `T`.
template <class T, class Archive, class Held> void SubPointer(Archive& ar, std::unique_ptr<Held>& member)
{
    if constexpr (Archive::is_saving::value) {
        // The archive works on a plain pointer, so a local copy is lent to it. Ownership stays
        // with the member during a save.
        Held* held = member.get();
        ar& held;
    } else {
        T* read = nullptr;
        ar& read;
        // Ownership of the object just read passes to the member, and whatever it held before is
        // deleted. A null read leaves the member empty.
        member.reset(read);
    }
}

// A sub-behaviour written only when present: a flag, then the pointer.
template <class T, class Archive, class Held> void OptionalPointer(Archive& ar, std::unique_ptr<Held>& member)
{
    // When loading, this starting value is overwritten by the flag from the file. A false flag
    // leaves the member as it stands instead of clearing it, so loading expects a freshly
    // constructed behaviour. For a null member the save holds just the false flag and no pointer
    // record.
    bool present = member != nullptr;
    ar& present;
    if (present)
        SubPointer<T>(ar, member);
}

// A member written a second time as an optional pointer. A tracked class reads back as a reference to the object
// read first; a never-tracked one as a second copy, which takes the place of the first. A move is never tracked
// but its path is: the second copy refers to the first copy's path, which it takes over.
template <class T, class Archive, class Held> void RepeatedPointer(Archive& ar, std::unique_ptr<Held>& member)
{
    bool present = member != nullptr;
    ar& present;
    if (!present)
        return;
    if constexpr (Archive::is_saving::value) {
        Held* held = member.get();
        ar& held;
    } else {
        // The permissions have to be given before the read below, since that read may meet a
        // reference to the object already held.
        ar.AllowReference(member.get());
        // Null for an empty member and for a behaviour that is not a move. The path handling is
        // then skipped.
        auto* first = dynamic_cast<CMoveBehavior*>(member.get());
        if (first)
            ar.AllowNestedReference(first->GetPath());
        T* read = nullptr;
        ar& read;
        // The permission for the path covers this one read only, so it is withdrawn before
        // anything else is loaded.
        ar.ClearNestedReferences();
        // Equal pointers mean that the file referred back to the first object, and the member is
        // already right. Calling reset with the pointer it already holds would delete that object
        // and leave the member dangling.
        if (read != member.get()) {
            // This has to come before the reset below. Destroying the first move while it still
            // owned the shared path would free the path that the copy points to.
            if (auto* copy = dynamic_cast<CMoveBehavior*>(read); first && copy)
                first->HandPathTo(*copy);
            // The archive drops the old object while its address is still valid, because reset
            // destroys it on the next line.
            ar.Forget(member.get());
            member.reset(read);
        }
    }
}

// An int kept with a different width or meaning than the record's: written as it stands, read into the member.
template <class Archive> void SavedEnum(Archive& ar, int& value)
{
    int32_t word = value;
    ar& word;
    if constexpr (Archive::is_loading::value)
        value = word;
}

// Keeps a place in the record for a flag with no member behind it. The parameter is a copy: a save
// writes the given value, and a load reads into the copy and drops it, which leaves the stream at
// the next field.
template <class Archive> void Unkept(Archive& ar, bool value)
{
    ar& value;
}
// The same placeholder for a 32-bit field.
template <class Archive> void UnkeptEnum(Archive& ar, int32_t value)
{
    ar& value;
}

// Saving and loading both run this list before any behaviour pointer, so the numbers agree on both
// sides. Inserting a class in front of CMineBehavior, for example, would move CMineBehavior and
// CPoisonBehavior up by one, and the numbers in existing saves would then select the wrong
// classes. New classes belong at the end.
template <class Archive> void RegisterBehaviors(Archive& ar)
{
    ar.template register_type<CBehavior>();
    ar.template register_type<CPlayerBehavior>();
    ar.template register_type<CDummyBehavior>();
    ar.template register_type<CStayBehavior>();
    ar.template register_type<CMoveBehavior>();
    ar.template register_type<CLookAtBehavior>();
    ar.template register_type<CPatrolBehavior>();
    ar.template register_type<CPatrolAtPointBehavior>();
    ar.template register_type<CBattleBehavior>();
    ar.template register_type<CSearchBehavior>();
    ar.template register_type<CToStayBehavior>();
    ar.template register_type<CAnimationBehavior>();
    ar.template register_type<CAnimationSufferBehavior>();
    ar.template register_type<CWanderBehavior>();
    ar.template register_type<CCheckBehavior>();
    ar.template register_type<CCoverBehavior>();
    ar.template register_type<CCoverAttackBehavior>();
    ar.template register_type<CDieBehavior>();
    ar.template register_type<CFearBehavior>();
    ar.template register_type<CAsphyxiateBehavior>();
    ar.template register_type<CCriticalDamageBehavior>();
    ar.template register_type<CFoundCorpseBehavior>();
    ar.template register_type<CHelicopterBehavior>();
    ar.template register_type<CHelicopterDieBehavior>();
    ar.template register_type<CTeamMateBehavior>();
    ar.template register_type<CInteractiveObjectBehavior>();
    ar.template register_type<CKQ_PlayerBehavior>();
    ar.template register_type<CKQ_FatalityBehavior>();
    ar.template register_type<CHoverBotBehavior>();
    ar.template register_type<CMineBehavior>();
    // Registered last: a class's number in the file is its place in this list, and saves made before it was
    // known keep theirs.
    ar.template register_type<CPoisonBehavior>();
}

// Going through base_object, and not calling CBehavior::serialize directly, also tells the library
// that Derived inherits from CBehavior. It needs that relation to save and load derived objects
// through a CBehavior pointer.
template <class Archive, class Derived> void BehaviorBase(Archive& ar, Derived& behavior)
{
    ar& boost::serialization::base_object<CBehavior>(behavior);
}

} // namespace

template <class Archive> void CBehavior::serialize(Archive& ar, unsigned)
{
    // The operator returns the archive, so a chain runs from left to right and its order is the
    // order in the file. These fields lead each behaviour's record, and a change here shifts all
    // of them.
    ar& m_className& m_interruptible;
    SavedEnum(ar, m_value);
    SavedEnum(ar, m_type);
}

template <class Archive> void CDummyBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    UnkeptEnum(ar, 0); // the dummy keeps no state
}

template <class Archive> void CStayBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
}

template <class Archive> void CPoisonBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
}

template <class Archive> void CMineBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
}

template <class Archive> void CHelicopterDieBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
}

// CBattleBehavior and CCheckBehavior write their move twice, so this body can run twice for one
// member during a load and build two objects. RepeatedPointer then keeps the second.
template <class Archive> void CMoveBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_gait& m_fearGait& m_target;
    SavedFloat(ar, m_tolerance);
    SavedFloat(ar, m_remaining);
    ar& m_nextPoint;
    SavedFloat(ar, m_strafeAngle);
    ar& m_replayAnimation& m_turningInPlace;
    // The path has no presence flag of its own, unlike m_lookAt below. It is the object that two
    // copies of one move can end up sharing.
    SubPointer<CPathTraking>(ar, m_path);
    ar& m_stuckTimer& m_stuckReference;
    SavedEnum(ar, m_state);
    OptionalPointer<CLookAtBehavior>(ar, m_lookAt);
}

// Gives up ownership only when both moves hold the same non-null path. If the paths differ, each
// move keeps its own; if this one has none, nothing happens. After a hand-over m_path is null, so
// destroying this move leaves the path alive.
void CMoveBehavior::HandPathTo(const CMoveBehavior& copy)
{
    if (m_path && m_path.get() == copy.m_path.get())
        (void)m_path.release(); // owned by the copy from now on
}

template <class Archive> void CLookAtBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedIndex(ar, m_targetPerson);
    ar& m_targetIsPlayer& m_targetPoint;
    SavedFloat(ar, m_heading);
    SavedEnum(ar, m_mode);
    SavedEnum(ar, m_turnState);
}

template <class Archive> void CPatrolBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_speechTimer;
    SavedIndex(ar, m_currentId);
    SavedEnum(ar, m_state);
    ar& m_pathName& m_direction;
    // The two flags are independent, so the record can carry either sub-behaviour, both or
    // neither.
    OptionalPointer<CMoveBehavior>(ar, m_sub);
    OptionalPointer<CStayBehavior>(ar, m_stay);
}

template <class Archive> void CPatrolAtPointBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    ar& m_centre;
    SavedFloat(ar, m_rangeValue);
    OptionalPointer<CMoveBehavior>(ar, m_sub);
}

template <class Archive> void CBattleBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    ar& m_lastKnown;
    SavedIndex(ar, m_enemyPerson);
    ar& m_enemyIsPlayer& m_spotTimer& m_attackTimer& m_lostCount;
    // The five sub-behaviours are all written once here and then all repeated below in the same
    // order. The first pass has to be complete for a member before its repeat, as the repeat looks
    // at the object already loaded.
    SubPointer<CToStayBehavior>(ar, m_toStay);
    SubPointer<CMoveBehavior>(ar, m_move);
    SubPointer<CCoverBehavior>(ar, m_cover);
    SubPointer<CWanderBehavior>(ar, m_wander);
    SubPointer<CAnimationSufferBehavior>(ar, m_suffer);
    RepeatedPointer<CToStayBehavior>(ar, m_toStay);
    // When loading, this is where the second copy of the move replaces the first and takes over
    // its path. The path is therefore freed once, by the surviving move.
    RepeatedPointer<CMoveBehavior>(ar, m_move);
    RepeatedPointer<CCoverBehavior>(ar, m_cover);
    RepeatedPointer<CWanderBehavior>(ar, m_wander);
    RepeatedPointer<CAnimationSufferBehavior>(ar, m_suffer);
    // Written once only, behind a flag, and not part of the repeated group.
    OptionalPointer<CCriticalDamageBehavior>(ar, m_critical);
}

template <class Archive> void CSearchBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    ar& m_point;
    OptionalPointer<CMoveBehavior>(ar, m_move);
    OptionalPointer<CWanderBehavior>(ar, m_wander);
    OptionalPointer<CToStayBehavior>(ar, m_toStay);
}

template <class Archive> void CToStayBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_groupName;
    SavedEnum(ar, m_state);
}

template <class Archive> void CAnimationBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedIndex(ar, m_animation);
    ar& m_applyMotion& m_instant;
    SavedEnum(ar, m_state);
    ar& m_group;
}

template <class Archive> void CAnimationSufferBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedIndex(ar, m_attackerPerson);
    // The hit is stored in the file wrapped in a CSufferEvent. A save fills the temporary from
    // m_hit; a load overwrites the temporary and copies its data back. Any other field of the
    // event is written as constructed and dropped on load.
    CSufferEvent event;
    event.data = m_hit;
    ar& event;
    if constexpr (Archive::is_loading::value)
        m_hit = event.data;
    SavedEnum(ar, m_state);
}

template <class Archive> void CWanderBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedFloat(ar, m_centre.x);
    SavedFloat(ar, m_centre.y);
    SavedFloat(ar, m_centre.z);
    ar& m_timer;
    SavedEnum(ar, m_state);
    // The order of sub-behaviours is particular to each class: here m_toStay precedes m_move,
    // while CSearchBehavior puts m_move first. Aligning them would break existing records.
    OptionalPointer<CToStayBehavior>(ar, m_toStay);
    OptionalPointer<CMoveBehavior>(ar, m_move);
}

template <class Archive> void CCheckBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    ar& m_point;
    // The same two-pass layout as in CBattleBehavior, with both members written first and then
    // both repeated.
    SubPointer<CMoveBehavior>(ar, m_move);
    SubPointer<CToStayBehavior>(ar, m_toStay);
    RepeatedPointer<CMoveBehavior>(ar, m_move);
    RepeatedPointer<CToStayBehavior>(ar, m_toStay);
}

template <class Archive> void CCoverBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedIndex(ar, m_enemyPerson);
    ar& m_enemyIsPlayer& m_inCover& m_coverPosition;
    SavedFloat(ar, m_coverHeading);
    ar& m_coverKind;
    SavedIndex(ar, m_coverPointId);
    SavedEnum(ar, m_state);
    OptionalPointer<CMoveBehavior>(ar, m_move);
}

template <class Archive> void CCoverAttackBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_coverPosition& m_inPosition& m_exit;
    SavedIndex(ar, m_targetPerson);
    ar& m_targetIsPlayer;
    SavedIndex(ar, m_coverId);
    SavedEnum(ar, m_state);
    OptionalPointer<CToStayBehavior>(ar, m_toStay);
    OptionalPointer<CMoveBehavior>(ar, m_move);
}

template <class Archive> void CDieBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    // SubPointer accepts a null, so the check after it is what enforces the rule when loading. A
    // save does not test for it.
    SubPointer<CDeathRequestEvent>(ar, m_request);
    if constexpr (Archive::is_loading::value)
        if (!m_request)
            RefuseBehaviorRecord(); // the behaviour always holds its request
    SavedEnum(ar, m_state);
    ar& m_started& m_ragdollFreed[0] & m_ragdollFreed[1];
    CAlarmTimer unkept; // the die behaviour runs on one timer; the second stands as constructed
    // A save writes a freshly constructed timer in the second place, and a load discards what it
    // reads there. Removing it would shift m_bodyIndex and m_timeDead.
    ar& m_removal& unkept;
    SavedIndex(ar, m_bodyIndex);
    SavedFloat(ar, m_timeDead);
}

template <class Archive> void CFearBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    ar& m_fearTimer;
    SavedIndex(ar, m_fearedPerson);
    ar& m_fearedIsPlayer;
    OptionalPointer<CMoveBehavior>(ar, m_move);
}

template <class Archive> void CPlayerBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    // Goes to the archive in its own type, without the 32-bit step of SavedEnum. Changing the
    // member's type would therefore change the record.
    ar& m_state;
    SavedIndex(ar, m_reservedA);
    SavedIndex(ar, m_reservedB);
}

template <class Archive> void CKQ_PlayerBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_state;
    OptionalPointer<CInteractiveObjectBehavior>(ar, m_interactive);
    OptionalPointer<CKQ_FatalityBehavior>(ar, m_fatality);
}

template <class Archive> void CKQ_FatalityBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedFloat(ar, m_distance);
    SavedFloat(ar, m_angleIncrement);
    SavedFloat(ar, m_playerDirIncrement);
    SavedIndex(ar, m_playerAnimation);
    ar& m_victimAnimation;
    SavedIndex(ar, m_victimPerson);
    ar& m_victimIsPlayer& m_startPosition& m_state;
}

template <class Archive> void CHelicopterBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SubPointer<CPathTraking>(ar, m_path);
    ar& m_aimPoint& m_nextPoint& m_hoverTimer;
    SavedEnum(ar, m_state);
}

// Adds nothing to the common fields, but still needs its own body so that the base part is written
// and the inheritance is registered.
template <class Archive> void CHoverBotBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
}

template <class Archive> void CTeamMateBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedIndex(ar, m_leaderPerson);
    ar& m_leaderIsPlayer;
    SavedIndex(ar, m_enemyPerson);
    ar& m_enemyIsPlayer& m_aim;
    SavedEnum(ar, m_state);
    // Five independent flags follow one another, so a team mate with no sub-behaviours stores five
    // false flags and no pointer records.
    OptionalPointer<CLookAtBehavior>(ar, m_lookAt);
    OptionalPointer<CToStayBehavior>(ar, m_toStay);
    OptionalPointer<CMoveBehavior>(ar, m_move);
    OptionalPointer<CStayBehavior>(ar, m_stay);
    OptionalPointer<CAnimationSufferBehavior>(ar, m_suffer);
}

template <class Archive> void CAsphyxiateBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedEnum(ar, m_state);
    Unkept(ar, false); // the flag this behaviour never sets
}

template <class Archive> void CCriticalDamageBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_lieKind;
    SavedEnum(ar, m_state);
    ar& m_lieTimer& m_damage;
}

template <class Archive> void CFoundCorpseBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    SavedFloat(ar, m_corpse.x);
    SavedFloat(ar, m_corpse.y);
    SavedFloat(ar, m_corpse.z);
    SavedEnum(ar, m_state);
    OptionalPointer<CMoveBehavior>(ar, m_move);
    OptionalPointer<CLookAtBehavior>(ar, m_lookAt);
    OptionalPointer<CToStayBehavior>(ar, m_toStay);
}

template <class Archive> void CInteractiveObjectBehavior::serialize(Archive& ar, unsigned)
{
    BehaviorBase(ar, *this);
    ar& m_event& m_state& m_cameraAligned& m_arrived& m_endedAtLastFrame;
    SavedFloat(ar, m_waitTime);
    ar& m_previousSet;
}

// The serialize bodies are defined in this source file only, so the instantiations have to stand
// here, after the definitions. A new behaviour class needs an entry here as well as in
// RegisterBehaviors.
ENTITY_SAVE_INSTANTIATE(CBehavior);
ENTITY_SAVE_INSTANTIATE(CDummyBehavior);
ENTITY_SAVE_INSTANTIATE(CStayBehavior);
ENTITY_SAVE_INSTANTIATE(CMineBehavior);
ENTITY_SAVE_INSTANTIATE(CPoisonBehavior);
ENTITY_SAVE_INSTANTIATE(CHelicopterDieBehavior);
ENTITY_SAVE_INSTANTIATE(CMoveBehavior);
ENTITY_SAVE_INSTANTIATE(CLookAtBehavior);
ENTITY_SAVE_INSTANTIATE(CPatrolBehavior);
ENTITY_SAVE_INSTANTIATE(CPatrolAtPointBehavior);
ENTITY_SAVE_INSTANTIATE(CBattleBehavior);
ENTITY_SAVE_INSTANTIATE(CSearchBehavior);
ENTITY_SAVE_INSTANTIATE(CToStayBehavior);
ENTITY_SAVE_INSTANTIATE(CAnimationBehavior);
ENTITY_SAVE_INSTANTIATE(CAnimationSufferBehavior);
ENTITY_SAVE_INSTANTIATE(CWanderBehavior);
ENTITY_SAVE_INSTANTIATE(CCheckBehavior);
ENTITY_SAVE_INSTANTIATE(CCoverBehavior);
ENTITY_SAVE_INSTANTIATE(CCoverAttackBehavior);
ENTITY_SAVE_INSTANTIATE(CDieBehavior);
ENTITY_SAVE_INSTANTIATE(CFearBehavior);
ENTITY_SAVE_INSTANTIATE(CPlayerBehavior);
ENTITY_SAVE_INSTANTIATE(CKQ_PlayerBehavior);
ENTITY_SAVE_INSTANTIATE(CKQ_FatalityBehavior);
ENTITY_SAVE_INSTANTIATE(CHelicopterBehavior);
ENTITY_SAVE_INSTANTIATE(CHoverBotBehavior);
ENTITY_SAVE_INSTANTIATE(CTeamMateBehavior);
ENTITY_SAVE_INSTANTIATE(CAsphyxiateBehavior);
ENTITY_SAVE_INSTANTIATE(CCriticalDamageBehavior);
ENTITY_SAVE_INSTANTIATE(CFoundCorpseBehavior);
ENTITY_SAVE_INSTANTIATE(CInteractiveObjectBehavior);

// The pointers are of type CBehavior, and the library records the actual class of each object by
// its registered number. The order default, current, next has to match LoadBehaviors, as nothing
// else in the block tells the three apart.
void CBehaviorAb::SaveBehaviors(EntityOutArchive& ar)
{
    RegisterBehaviors(ar);
    for (CBehavior* behavior : { m_default, m_current, m_next }) {
        bool present = behavior != nullptr;
        ar& present;
        if (present)
            ar& behavior;
    }
}

// Reads into the holder's empty members; the behaviours are relinked once every entity is in place
// (RelinkBehaviors). A behaviour held twice by one holder would be freed twice: such a file is refused.
void CBehaviorAb::LoadBehaviors(EntityInArchive& ar)
{
    RegisterBehaviors(ar);
    // Walks over the addresses of the members, because the loop has to assign to them. The saving
    // loop needs only copies of the pointers.
    for (CBehavior** member : { &m_default, &m_current, &m_next }) {
        bool present = false;
        ar& present;
        if (!present)
            continue;
        CBehavior* read = nullptr;
        ar& read;
        // A save sets the flag only for a non-null pointer, so a true flag followed by null
        // contradicts itself and is refused.
        if (!read)
            RefuseBehaviorRecord();
        // Does nothing for an empty member, as deleting null has no effect. Otherwise the old
        // behaviour is freed before its pointer is overwritten.
        delete *member;
        *member = read;
    }
}

// Hands m_owner to each behaviour the holder has and skips the empty places. Loading does not call
// this itself, so whoever loads the entities has to do so afterwards.
void CBehaviorAb::RelinkBehaviors()
{
    for (CBehavior* behavior : { m_default, m_current, m_next })
        if (behavior)
            behavior->Relink(m_owner);
}

// Covers only the ability part and the two flags. The three behaviour pointers are not touched
// here; they travel through SaveBehaviors and LoadBehaviors.
template <class Archive> void CBehaviorAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    ar& m_locked& m_damagePassesWhileLocked;
}

ENTITY_SAVE_INSTANTIATE(CBehaviorAb);
