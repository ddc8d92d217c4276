// The AI event queue: events posted during the tick are delivered once per game update.
#pragma once

#include <cstddef>
#include <vector>

class CEvent;

class EventQueue {
public:
    ~EventQueue();
    // Appends; the queue owns the event from now on (null is ignored).
    void Push(CEvent* event);
    // Delivers every queued event, those pushed by receivers included, then deletes them all. Targeted
    // events go to their target, others to every active entity but the sender. Without an entity manager
    // the events are deleted undelivered.
    void Dispatch();
    // Deletes every queued event.
    void Clear();
    size_t Size() const { return m_events.size(); }
    // The queued events, oldest first.
    const std::vector<CEvent*>& Events() const { return m_events; }

private:
    std::vector<CEvent*> m_events;
};

// The queue, created empty when absent. Game-tick thread only.
EventQueue* GetEventQueue();
// Clears and deletes the queue (with the entity manager).
void DestroyEventQueue();
