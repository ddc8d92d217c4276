/*
 * Carries AI events from whoever posts them to the entities that react. Event classes are
 * registered by name with the event factory during static initialization, while one lazily created
 * queue owns the posted events. Dispatch hands them out in posting order and then deletes them
 * together, so an event stays readable through the queue until the whole round is over. The
 * hearing test and the event payload helpers stand apart from the queue.
 */
#include "Entity/EventQueue.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/console_vars.h"
#include "core/GameMgr.h"
#include "persons/person.h"

#include <memory>

namespace {

std::unique_ptr<EventQueue> g_queue;

template <class T> CFactoryRegistration<CEvent> Registration(const char* name)
{
    return CFactoryRegistration<CEvent>(GetEventFactory(), name, &CreateDefault<CEvent, T>);
}

const CFactoryRegistration<CEvent> g_eventNames[] = {
    Registration<CAsphyxiateEvent>("Asphyxiate"),
    Registration<CDamageEvent>("Damage"),
    Registration<CDeathRequestEvent>("DeathRequest"),
    Registration<CEnemySpotedEvent>("EnemySpoted"),
    Registration<CInteractiveObjectEvent>("InteractiveObject"),
    Registration<CPingEvent>("Ping"),
    Registration<CPositionIOEvent>("PositionIO"),
    Registration<CQuestionEvent>("Question"),
    Registration<CSoundEvent>("Sound"),
    Registration<CDangerousEvent>("Dangerous"),
    Registration<CSpeakerEvent>("Speaker"),
    Registration<CSufferEvent>("Suffer"),
    Registration<CWanderEvent>("Wander"),
};

} // namespace

vector3 CEnemySpotedEvent::GetEnemyPosition() const
{
    // An event without an enemy, or whose enemy has no person, yields a default-built vector.
    if (data.enemy && data.enemy->GetPerson())
        return data.enemy->GetPerson()->position;
    return vector3();
}

void CSpeakerEvent::SetData(const TSpeakerDesc& payload)
{
    data = payload;
    // Only the letters A to Z are changed, independent of locale: "Guard_01" becomes "guard_01".
    for (char& c : data.line)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

bool CanHearEvent(const vector3& eventPoint, float eventRadius, const vector3& listenerPoint, float hearDistance)
{
    // The hearing distance is scaled by 100 before the event radius is added: a distance of 5 and
    // a radius of 50 reach 550 units, the limit included.
    return eventPoint.distance(listenerPoint) <= hearDistance * 100.0f + eventRadius;
}

EventQueue::~EventQueue()
{
    Clear();
}

void EventQueue::Push(CEvent* event)
{
    if (event)
        m_events.push_back(event);
}

void EventQueue::Dispatch()
{
    CEntityManager* em = game.m_pEM;
    if (!em) {
        Clear();
        return;
    }
    // Receivers may push further events: the length is read again on every pass, and nothing is held
    // across a delivery but the index.
    for (size_t i = 0; i < m_events.size(); ++i) {
        CEvent* event = m_events[i];
        if (event->target) {
            event->target->OnEvent(event);
            // A targeted event skips the broadcast below, and with it the sender and silent player
            // tests.
            continue;
        }
        // With PlayerUnvisible set, the player's sound and danger events reach nobody by
        // broadcast; the player's other events still go out.
        const bool silentPlayer = PlayerUnvisible && event->sender && event->sender == em->GetPlayer()
            && (event->type == kSoundEvent || event->type == kDangerousEvent);
        for (int n = 0; n < em->GetActiveCount(); ++n) {
            CEntity* entity = em->GetActiveEntity(n);
            if (!entity || entity == event->sender || silentPlayer)
                continue;
            entity->OnEvent(event);
        }
    }
    Clear();
}

void EventQueue::Clear()
{
    // Swap first: a destructor must not find the vector half emptied.
    std::vector<CEvent*> events;
    events.swap(m_events);
    for (CEvent* event : events)
        delete event;
}

EventQueue* GetEventQueue()
{
    // A call after DestroyEventQueue therefore starts a fresh, empty queue.
    if (!g_queue)
        g_queue = std::make_unique<EventQueue>();
    return g_queue.get();
}

void DestroyEventQueue()
{
    g_queue.reset();
}
