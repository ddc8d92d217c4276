/*
 * Lets sounds steer characters and gives them their voices. Speaker events become audio under a
 * short guard time, ordinary noises and search calls become requests for a next behaviour, and the
 * hero's animation frames become speaker events. The listeners share the helpers below, which
 * refuse to distract a fighting entity and compare a noise with the owner's hearing. The result of
 * OnEvent matters: true marks the event as dealt with, false leaves it to the other brains.
 */
#include "Entity/Brain/SoundBrains.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/speaker_speech.h"
#include "Entity/CEntity.h"
#include "Entity/CVar.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "core/string_utils.h"
#include "core/xml_tree.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "platform/audio/audio.h"
#include "weapons/ItemBelt.h"

namespace {

constexpr float kSpeakerGuardTime = 2.0f; // seconds between two lines that are not forced
constexpr float kDamageCallRadius = 800.0f; // a damaged entity calls the others within 8 m

// The behaviour that runs: the current one, or the default one when none is current.
const CBehavior* RunningBehaviorOf(const CEntity* entity)
{
    const auto* behaviors = entity ? entity->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!behaviors)
        return nullptr;
    return behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
}

// The default behaviour counts as running when no other is current, so an idle entity is judged by
// its default.
bool IsRunning(const CEntity* entity, int behaviorType)
{
    const CBehavior* running = RunningBehaviorOf(entity);
    return running && running->GetType() == behaviorType;
}

// The owner's hearing (metres) for its current weapon group; false when it lacks perception or role values.
bool HearDistanceOf(const CEntity* entity, float& hear)
{
    const auto* perception = entity->GetAbility<CPerceptionAb>(kPerceptionSlot);
    const auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    if (!perception || !rpg)
        return false;
    hear = perception->GetParams(rpg->GetWeaponGroup()).hear;
    return true;
}

// An owner that can be sent searching: it has behaviours, perception and role values and does not fight.
bool CanBeDistracted(const CEntity* entity, float& hear)
{
    return entity->GetAbility<CBehaviorAb>(kBehaviorSlot) && HearDistanceOf(entity, hear)
        && !IsRunning(entity, kBattleBehaviorType);
}

// Takes ownership of the behaviour: without an ability to receive it, it is deleted here, so
// callers must not use the pointer afterwards.
void RequestNext(CEntity* entity, CBehavior* behavior)
{
    if (auto* behaviors = entity->GetAbility<CBehaviorAb>(kBehaviorSlot))
        behaviors->SetNextBehavior(behavior);
    else
        delete behavior;
}

// A missing entity belongs to no group, so a noise without a sender is treated as foreign.
bool SameGroup(const CEntity* a, const CEntity* b)
{
    return a && b && a->GetGroup() == b->GetGroup();
}

// Falls back to a default vector3 when there is no entity or person, so callers need no null
// check.
vector3 PersonPosition(const CEntity* entity)
{
    const Person* person = entity ? entity->GetPerson() : nullptr;
    return person ? person->position : vector3();
}

} // namespace

// ---- The speaker ----

CSpeakerBrain::CSpeakerBrain()
    : CBrain(kSpeakerBrainType, "CSpeakerBrain")
    , m_guard(0.0f) // the first line may play at once
    , m_generation(SoundSourceGeneration)
{ }

// The strangling test comes before the force test, so a forced line is dropped there too and
// "death" alone gets through. Dropped lines still return true.
bool CSpeakerBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kSpeakerEvent)
        return false;
    const TSpeakerDesc& speech = static_cast<CSpeakerEvent*>(event)->data;
    const bool death = speech.line == "death";
    const bool forced = speech.force || death;
    if (!death && IsRunning(m_owner, kAsphyxiateBehaviorType))
        return true; // a strangled entity only gives its death cry
    if (!forced && !m_guard.IsExpired())
        return true;
    // Forced lines restart the guard as well: an ordinary line at 0 s and a forced one at 1.5 s
    // keep further ordinary lines silent until 3.5 s.
    m_guard.SetTime(kSpeakerGuardTime);
    if (m_owner)
        AddPlaying(GetAudioHelper().PlayRandom(m_owner, speech.line));
    return true;
}

void CSpeakerBrain::Update()
{
    // Has to come before the list is walked, since pointers from an emptied sound table are dead
    // and the test below reads through them.
    DropStaleSources();
    std::erase_if(m_playing, [](const SoundSource* s) {
        // The loader thread fills a source until it is ready: nothing else is read before.
        return s->Ready() && s->buffer && !s->stopRequested && (s->buffer->GetStatus() & audio::kStatusPlaying) == 0;
    });
}

void CSpeakerBrain::StopSpeech()
{
    DropStaleSources();
    for (SoundSource* source : m_playing)
        source->Stop();
}

// ---- The listener for ordinary noises ----

CUnDangerousSoundBrain::CUnDangerousSoundBrain()
    : CBrain(kUnDangerousSoundBrainType, "CUnDangerousSoundBrain")
{ }

// Sends the owner to look at a foreign noise. Returns false when the event does not concern it or
// it cannot be distracted, so another brain may still use the event.
bool CUnDangerousSoundBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kSoundEvent || !m_owner || SameGroup(event->sender, m_owner))
        return false;
    float hear = 0.0f;
    if (!CanBeDistracted(m_owner, hear))
        return false;
    const TSoundDesc& noise = static_cast<CSoundEvent*>(event)->data;
    if (!CanHearEvent(noise.position, noise.radius, PersonPosition(m_owner), hear))
        return true;
    PostSpeakerLine(m_owner, "UNDANGEROUS");
    // An owner already searching gets a new search at the noise, so the search is not lowered to a
    // mere check.
    if (IsRunning(m_owner, kSearchBehaviorType))
        RequestNext(m_owner, CreateSearchBehavior(noise.position));
    else
        RequestNext(m_owner, CreateCheckBehavior(noise.position));
    return true;
}

// ---- The listener for calls to search ----

CWanderBrain::CWanderBrain()
    : CBrain(kWanderBrainType, "CWanderBrain")
{ }

// Handles damage and search calls, but lets both pass untouched while a locked behaviour lets
// damage through.
bool CWanderBrain::OnEvent(CEvent* event)
{
    if (!event || !m_owner)
        return false;
    const auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
    if (behaviors && behaviors->IsLocked() && behaviors->DamagePassesWhileLocked())
        return false;
    if (event->type == kDamageEvent)
        return OnDamage();
    if (event->type == kWanderEvent)
        return OnWander(event);
    return false;
}

// Needs behaviours but, unlike OnWander, neither perception nor role values: being hurt is noticed
// without hearing. A fighting owner does not react.
bool CWanderBrain::OnDamage()
{
    if (!m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) || IsRunning(m_owner, kBattleBehaviorType))
        return false;
    RequestNext(m_owner, CreateSearchBehavior(PersonPosition(m_owner)));
    auto* call = new CWanderEvent();
    call->SetData(TWanderDesc { kDamageCallRadius });
    // The sender gives the call its place and its group. Should the call come back to this entity,
    // the group test in OnWander keeps it from starting another search.
    call->sender = m_owner;
    GetEventQueue()->Push(call);
    return false; // the damage goes on to the other brains
}

// An owner that cannot be distracted or is out of hearing uses the call up; a call from its own
// group is passed on.
bool CWanderBrain::OnWander(CEvent* event)
{
    float hear = 0.0f;
    if (!CanBeDistracted(m_owner, hear))
        return true;
    if (SameGroup(event->sender, m_owner))
        return false;
    const float radius = static_cast<CWanderEvent*>(event)->data.radius;
    if (!CanHearEvent(PersonPosition(event->sender), radius, PersonPosition(m_owner), hear))
        return true;
    // The search starts around the listener itself; the caller's position serves only for the
    // hearing test.
    RequestNext(m_owner, CreateSearchBehavior(PersonPosition(m_owner)));
    return true;
}

// ---- The player's voice lines ----

CPlayerSoundBrain::CPlayerSoundBrain()
    : CBrain(kPlayerSoundBrainType, "CPlayerSoundBrain")
{ }

CPlayerSoundBrain::CPlayerSoundBrain(XmlNode* description)
    : CPlayerSoundBrain()
{
    if (!description)
        return;
    Load(description);
    description->GetPath(m_descriptionPath);
}

// Adds to the table without clearing it. Children whose names differ only in case share one list.
void CPlayerSoundBrain::Load(const XmlNode* description)
{
    if (!description)
        return;
    std::vector<CVar> tokens;
    for (const auto& child : description->children) {
        std::string key = child->name;
        ToLowerInPlace(key);
        std::vector<Entry>& entries = m_table[key];
        // Attribute names are ignored. A value "12.5 jump" becomes frame 12.5 with line "jump"; a
        // value without exactly two tokens is skipped.
        for (const auto& attribute : child->attributes)
            if (attribute->SplitValue(tokens) == 2)
                entries.push_back(Entry { tokens[0].floatValue, tokens[1].text });
    }
}

void CPlayerSoundBrain::Relink(CEntity* owner)
{
    // Set before the description is looked for, so the brain has its owner even when there is
    // none; the old table then stays.
    m_owner = owner;
    const XmlNode* tree = owner ? owner->GetDescription() : nullptr;
    if (!tree)
        return;
    // Read afresh: a second relink must not double the lines.
    m_table.clear();
    // With no stored path Load gets null and the table remains empty.
    Load(m_descriptionPath.empty() ? nullptr : tree->FindByPath(m_descriptionPath.c_str()));
}

void CPlayerSoundBrain::Update()
{
    if (!m_owner)
        return;
    // Keys were lowered when read; the belt's name is taken as it is.
    const auto found = m_table.find(GetItemBelt()->getSelectedName());
    if (found == m_table.end())
        return;
    const float now = MainHero_Controller.channelA.frame;
    const float previous = MainHero_Controller.channelA.lastFrame;
    // A previous frame above the present one means the animation started again or changed, so the
    // span between them says nothing about frames passed. Both ends must also lie in the hero's
    // range.
    if (previous > now || !MainHero_Controller.IsMainHeroAnimFrameInRange(now)
        || !MainHero_Controller.IsMainHeroAnimFrameInRange(previous))
        return;
    // With a previous frame of 10 and a present one of 12.5, an entry at 11 is spoken. Several
    // entries inside the span are sent in table order.
    for (const Entry& entry : found->second) {
        if (!(previous < entry.frame && entry.frame < now))
            continue;
        CSpeakerEvent speech;
        TSpeakerDesc line;
        line.line = entry.line;
        // Forced, so that a line tied to the animation is not lost to the guard time of an earlier
        // one.
        line.force = true;
        speech.SetData(line);
        speech.sender = m_owner;
        speech.target = m_owner;
        // Handed straight to the owner and not queued, because the event lives on the stack and
        // ends with this pass of the loop.
        m_owner->OnEvent(&speech);
    }
}

// ---- Makers ----

CBrain* CreateSpeakerBrain(XmlNode*)
{
    return new CSpeakerBrain();
}
CBrain* CreateUnDangerousSoundBrain(XmlNode*)
{
    return new CUnDangerousSoundBrain();
}
CBrain* CreateWanderBrain(XmlNode*)
{
    return new CWanderBrain();
}
CBrain* CreatePlayerSoundBrain(XmlNode* description)
{
    return new CPlayerSoundBrain(description);
}

// Lets code that holds a plain CBrain silence an entity; a null or a brain of another type is
// ignored, which keeps the cast valid.
void StopSpeakerSpeech(CBrain* speakerBrain)
{
    if (speakerBrain && speakerBrain->GetType() == kSpeakerBrainType)
        static_cast<CSpeakerBrain*>(speakerBrain)->StopSpeech();
}
