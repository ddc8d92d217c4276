// AI events: what entities tell each other (a noise, a hit, a request to die...). Most are posted to the
// event queue and delivered once per tick; some are handed to one entity at once.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <string>
#include <vector>

class CEntity;

// Event type ids. 11 is not used.
enum EventType : int {
    kSoundEvent = 0,
    kDangerousEvent = 1,
    kEnemySpotedEvent = 2,
    kSpeakerEvent = 3,
    kDeathRequestEvent = 4,
    kDamageEvent = 5,
    kSufferEvent = 6,
    kAsphyxiateEvent = 7,
    kInteractiveObjectEvent = 8,
    kWanderEvent = 9,
    kPingEvent = 10,
    kQuestionEvent = 12,
    kPositionIOEvent = 13,
};

class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent() = default;
    // The payload record; null for the base.
    virtual void* GetData() { return nullptr; }

    CEntity* sender = nullptr;
    CEntity* target = nullptr; // null for a broadcast
    int type = -1;

protected:
    explicit CEvent(int type_)
        : type(type_)
    { }
};

// An event class with a plain payload record.
template <int Type, class Payload> class CPayloadEvent : public CEvent {
public:
    using TDesc = Payload;
    CPayloadEvent()
        : CEvent(Type)
    { }
    void SetData(const Payload& payload) { data = payload; }
    void* GetData() override { return &data; }

    Payload data {};
};

struct TSoundDesc {
    vector3 position; // centimetres
    float radius = 0.0f; // centimetres
};
struct TEnemySpotedDesc {
    CEntity* enemy = nullptr;
    float radius = 0.0f;
};
struct TSpeakerDesc {
    std::string line; // lower case once set through SetData
    bool force = false; // spoken even while the speaker's guard time runs
};
struct TDamageDesc {
    float amount = 0.0f;
    float amount2 = 0.0f;
    int damageKind = 5;
    uint32_t hitPart = 0xFFFFFFFFu; // all bits: none
    vector3 hitPoint;
    vector3 direction;
    float force = 0.0f;
    std::string name;
    float extra[3] = {};
};
struct TDeathDamageDesc {
    TDeathDamageDesc() = default;
    explicit TDeathDamageDesc(const TDamageDesc& damage)
        : hitPart(damage.hitPart)
        , hitPoint(damage.hitPoint)
        , direction(damage.direction)
        , force(damage.force)
        , name(damage.name)
    { }
    uint32_t hitPart = 0xFFFFFFFFu;
    vector3 hitPoint;
    vector3 direction;
    float force = 0.0f;
    std::string name;
};
struct TDeathRequestDesc {
    std::vector<TDeathDamageDesc> damages; // the hits that led to the request, in order
};
struct TSufferDesc {
    float value = 0.0f;
    vector3 sourcePoint;
    int variant = 1;
    std::string name;
    int react = 0;
};
struct TAsphyxiateDesc {
    uint32_t word = 0;
};
struct TInteractiveObjectDesc {
    vector3 point;
    float value = 0.0f;
    vector3 pointA;
    vector3 pointB;
    bool flag = false;
    std::u16string wideText;
    std::string text;
    int index = -1;
    float value2 = 0.0f;
    int indexA = -1;
    int indexB = -1;
    std::string textA;
    std::string textB;
    std::string textC;
};
struct TWanderDesc {
    float radius = 0.0f; // centimetres: the listeners within it (plus their hearing) start searching
};
struct TPingDesc {
    bool flag = false;
};
struct TQuestionDesc {
    int answer = 0; // set by a receiver that agrees
    int question = 0;
    void* argument = nullptr;
};
struct TPositionDesc {
    vector3 point;
};

using CSoundEvent = CPayloadEvent<kSoundEvent, TSoundDesc>;
using CDangerousEvent = CPayloadEvent<kDangerousEvent, TSoundDesc>;
using CDamageEvent = CPayloadEvent<kDamageEvent, TDamageDesc>;
using CSufferEvent = CPayloadEvent<kSufferEvent, TSufferDesc>;
using CAsphyxiateEvent = CPayloadEvent<kAsphyxiateEvent, TAsphyxiateDesc>;
using CInteractiveObjectEvent = CPayloadEvent<kInteractiveObjectEvent, TInteractiveObjectDesc>;
using CWanderEvent = CPayloadEvent<kWanderEvent, TWanderDesc>;
using CPingEvent = CPayloadEvent<kPingEvent, TPingDesc>;
using CQuestionEvent = CPayloadEvent<kQuestionEvent, TQuestionDesc>;
using CPositionIOEvent = CPayloadEvent<kPositionIOEvent, TPositionDesc>;

class CEnemySpotedEvent : public CPayloadEvent<kEnemySpotedEvent, TEnemySpotedDesc> {
public:
    // The position of the spotted entity's person; (0, 0, 0) without one.
    vector3 GetEnemyPosition() const;
};

class CDeathRequestEvent : public CPayloadEvent<kDeathRequestEvent, TDeathRequestDesc> {
public:
    using TDamageDesc = TDeathDamageDesc;
};

class CSpeakerEvent : public CPayloadEvent<kSpeakerEvent, TSpeakerDesc> {
public:
    // Copies the payload and lower-cases the line (A to Z only).
    void SetData(const TSpeakerDesc& payload);
};

// True when the listener is within hearDistance x 100 + radius of the event point (hear distance in metres,
// points and radius in centimetres).
bool CanHearEvent(const vector3& eventPoint, float eventRadius, const vector3& listenerPoint, float hearDistance);
