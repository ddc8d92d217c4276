// The brains in a saved game's entities file: the brain holder's record and the record of every brain class.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/PerceptionBrains.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/Brain/TurretBrains.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/slot_brain.h"
#include "Entity/Brain/suffer_brains.h"
#include "Entity/saved_records.h"

namespace boost::serialization {

// The mesh indices are not kept: the brain loads its meshes again when it is relinked.
template <class Archive> void serialize(Archive& ar, CSimpleTurretBrain::TTurretDesc& d, const unsigned)
{
    // Reading goes through the same lines as writing, so the order of the fields here is the
    // layout of the record. Moving one makes older saves unreadable.
    ar& d.local_pos& d.local_rot;
    for (float* f :
        { &d.min_hor, &d.max_hor, &d.min_vert, &d.max_vert, &d.rof, &d.damage, &d.distance, &d.dps, &d.deviation })
        SavedFloat(ar, *f);
    ar& d.mesh& d.fx_mesh& d.sound& d.origin_bone;
    SavedIndex(ar, d.origin_bone_index);
    ar& d.local;
    SavedFloat(ar, d.fx_shift);
    SavedFloat(ar, d.fx_scale);
}

} // namespace boost::serialization

namespace {

// Gives each brain class its number in the archive. The holder stores its brains as CBrain
// pointers, and Boost needs the number to know which class to create on loading.
template <class Archive> void RegisterBrains(Archive& ar)
{
    // Numbers are handed out in the order of these calls, so a new class belongs at the end.
    // Inserted in the middle, it would shift the numbers of those after it and old saves would
    // create the wrong brains.
    ar.template register_type<CBrain>();
    ar.template register_type<CAsphyxiateBrain>();
    ar.template register_type<CAttachedBrain>();
    ar.template register_type<CDamageBrain>();
    ar.template register_type<CDangerousSoundBrain>();
    ar.template register_type<CDieBrain>();
    ar.template register_type<CEnemySpottedBrain>();
    ar.template register_type<CFearBrain>();
    ar.template register_type<CFireOnSeenBrain>();
    ar.template register_type<CFoundCorpseBrain>();
    ar.template register_type<CHelicopterDieBrain>();
    ar.template register_type<CMarkerBrain>();
    ar.template register_type<CRobotBrain>();
    ar.template register_type<CSpeakerBrain>();
    ar.template register_type<CSufferBrain>();
    ar.template register_type<CUnDangerousSoundBrain>();
    ar.template register_type<CWanderBrain>();
    ar.template register_type<CSpineBrain>();
    ar.template register_type<CHelicopterDieBrain>(); // registered again: keeps its number
    ar.template register_type<CMissileLauncherBrain>();
    ar.template register_type<CSimpleTurretBrain>();
    ar.template register_type<CLightBrain>();
    ar.template register_type<CCoverAttackBrain>();
    ar.template register_type<CHeadBrain>();
    ar.template register_type<CTeethBrain>();
    ar.template register_type<Bet_UndamagedKill_Brain>();
    ar.template register_type<Bet_FatalityKiller_Brain>();
    ar.template register_type<Bet_HeadKiller_Brain>();
    ar.template register_type<Bet_TimeKiller_Brain>();
    ar.template register_type<CNpcFatalityBrain>();
    ar.template register_type<CSlotBrain>();
    ar.template register_type<CPlayerSoundBrain>();
}

// Writes or reads the CBrain part of a brain. Going through base_object also tells Boost how
// Derived relates to CBrain, which a plain cast would not.
template <class Archive, class Derived> void BrainBase(Archive& ar, Derived& brain)
{
    ar& boost::serialization::base_object<CBrain>(brain);
}

} // namespace

// The owner is left out because Relink sets it again after the load.
template <class Archive> void CBrain::serialize(Archive& ar, unsigned)
{
    ar& m_className& m_type;
}

// For brains whose record is the base part alone. Whatever else such a brain holds starts from its
// constructor's values after a load. The macro also instantiates the template, so a class named
// here must not appear in the list of instantiations further down.
#define BASE_ONLY_BRAIN(Class)                                                                                         \
    template <class Archive> void Class::serialize(Archive& ar, unsigned)                                              \
    {                                                                                                                  \
        BrainBase(ar, *this);                                                                                          \
    }                                                                                                                  \
    ENTITY_SAVE_INSTANTIATE(Class)

BASE_ONLY_BRAIN(CFireOnSeenBrain);
BASE_ONLY_BRAIN(CSpeakerBrain);
BASE_ONLY_BRAIN(CUnDangerousSoundBrain);
BASE_ONLY_BRAIN(CDangerousSoundBrain);
BASE_ONLY_BRAIN(CEnemySpottedBrain);
BASE_ONLY_BRAIN(CDieBrain);
BASE_ONLY_BRAIN(CHelicopterDieBrain);
BASE_ONLY_BRAIN(CFearBrain);
BASE_ONLY_BRAIN(CSufferBrain);
BASE_ONLY_BRAIN(CAsphyxiateBrain);
BASE_ONLY_BRAIN(CWanderBrain);
BASE_ONLY_BRAIN(CFoundCorpseBrain);
BASE_ONLY_BRAIN(CLightBrain);
BASE_ONLY_BRAIN(CCoverAttackBrain);
BASE_ONLY_BRAIN(CNpcFatalityBrain);

template <class Archive> void CSimpleTurretBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // The fire timer is part of the record, so the wait between shots goes on after a load.
    ar& m_initialised& m_fireTimer& m_desc& m_aim;
}

template <class Archive> void CMissileLauncherBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    ar& m_initialised& m_fireTimer& m_descriptionPath;
}

template <class Archive> void CDamageBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // Hits that were received but not yet handled by Update are kept, so saving between the two
    // does not lose them.
    ar& m_events;
}

template <class Archive> void CRobotBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // Keeping the angle lets the head go on from where it was; starting at 0 it would jump.
    SavedFloat(ar, m_headTurn);
}

template <class Archive> void CAttachedBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    SavedIndex(ar, m_nak);
    ar& m_bone;
    SavedIndex(ar, m_boneIndex);
    // With m_movementDisabled kept, a loaded brain does not go through DisableMovement a second
    // time.
    ar& m_rotation& m_offset& m_movementDisabled;
}

template <class Archive> void CMarkerBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // Name and index are both kept, the name before the index.
    ar& m_markerBone;
    SavedIndex(ar, m_boneIndex);
}

template <class Archive> void CSpineBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    ar& m_localMode& m_lookPoint& m_localLookPoint& m_defaultLocalPoint& m_personFrame;
}

// Keeps the angle and the two durations. The entity being looked at and the bone index are not
// written, as Relink clears both.
template <class Archive> void CHeadBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    SavedFloat(ar, m_headTurn);
    SavedFloat(ar, m_viewTime);
    SavedFloat(ar, m_ignoreTime);
}

template <class Archive> void CTeethBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // The removal flag is written here because the base record does not contain it.
    ar& m_remove& m_bone& m_parts& m_removed;
}

// Shared by the four bets, so that they agree on the layout. The help line numbers are not
// written: the constructor of each bet supplies them again.
template <class Archive> void CBetBrain::SaveBet(Archive& ar, float* remaining)
{
    BrainBase(ar, *this);
    ar& m_reward& m_target& m_count;
    // Without the float nothing is written in its place, so the record of the timed bet is one
    // field longer than the others and the two layouts part at this point.
    if (remaining)
        SavedFloat(ar, *remaining);
    ar& m_lost;
}

template <class Archive> void Bet_UndamagedKill_Brain::serialize(Archive& ar, unsigned)
{
    // No time limit, hence no float in the record.
    SaveBet(ar, nullptr);
}
template <class Archive> void Bet_FatalityKiller_Brain::serialize(Archive& ar, unsigned)
{
    SaveBet(ar, nullptr);
}
template <class Archive> void Bet_HeadKiller_Brain::serialize(Archive& ar, unsigned)
{
    SaveBet(ar, nullptr);
}

// The time limit's timer is not kept: its remaining time is.
template <class Archive> void Bet_TimeKiller_Brain::serialize(Archive& ar, unsigned)
{
    SaveBet(ar, &m_remaining);
}

template <class Archive> void CSlotBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    // The path is the one field of its own that this brain writes.
    ar& m_descriptionPath;
}

template <class Archive> void CPlayerSoundBrain::serialize(Archive& ar, unsigned)
{
    BrainBase(ar, *this);
    ar& m_descriptionPath;
}

// The templates are defined in this source file, so they have to be instantiated here for the
// archives to link against them. The classes listed are those with a written-out serialize; the
// macro above has already done the rest.
ENTITY_SAVE_INSTANTIATE(CBrain);
ENTITY_SAVE_INSTANTIATE(CSimpleTurretBrain);
ENTITY_SAVE_INSTANTIATE(CMissileLauncherBrain);
ENTITY_SAVE_INSTANTIATE(CDamageBrain);
ENTITY_SAVE_INSTANTIATE(CRobotBrain);
ENTITY_SAVE_INSTANTIATE(CAttachedBrain);
ENTITY_SAVE_INSTANTIATE(CMarkerBrain);
ENTITY_SAVE_INSTANTIATE(CSpineBrain);
ENTITY_SAVE_INSTANTIATE(CHeadBrain);
ENTITY_SAVE_INSTANTIATE(CTeethBrain);
ENTITY_SAVE_INSTANTIATE(Bet_UndamagedKill_Brain);
ENTITY_SAVE_INSTANTIATE(Bet_FatalityKiller_Brain);
ENTITY_SAVE_INSTANTIATE(Bet_HeadKiller_Brain);
ENTITY_SAVE_INSTANTIATE(Bet_TimeKiller_Brain);
ENTITY_SAVE_INSTANTIATE(CSlotBrain);
ENTITY_SAVE_INSTANTIATE(CPlayerSoundBrain);

// The brains are relinked by the holder's SetOwner once every entity is in place.
template <class Archive> void CBrainAb::serialize(Archive& ar, unsigned)
{
    // Has to come before m_brains: the pointers in it can be written or read only once their
    // classes have numbers.
    RegisterBrains(ar);
    ar& boost::serialization::base_object<CAbility>(*this);
    // Loading creates each brain by its class number and then reads its record. A null entry is
    // refused by throwing a stream error, which ends the load, because a null brain can only come
    // from a damaged file. When saving, that check is compiled out.
    ar& m_firstUpdateDone& m_brains;
    if constexpr (Archive::is_loading::value)
        for (CBrain* brain : m_brains)
            if (!brain)
                boost::serialization::throw_exception(
                    boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

ENTITY_SAVE_INSTANTIATE(CBrainAb);
