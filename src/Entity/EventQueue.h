// The AI event queue: events posted during the frame are delivered once per game update.
#pragma once

class EventQueue {
public:
    void Dispatch();
};

// The queue singleton; null while it does not exist.
EventQueue* GetEventQueue();
