// The brains that turn what a character sees and hears into behaviour requests: attack a visible enemy, join
// a team-mate's fight, search where a dangerous noise came from, flee, report a dead team-mate, and leave a
// battle for a cover position against the player.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/SimClock.h"

class XmlNode;

constexpr int kFireOnSeenBrainType = 0;
constexpr int kDangerousSoundBrainType = 3;
constexpr int kEnemySpottedBrainType = 4;
constexpr int kFearBrainType = 7;
constexpr int kCoverAttackBrainType = 21;

class CFireOnSeenBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CFireOnSeenBrain();
    // A visible living enemy, picked at random, becomes the enemy of a new battle unless one runs.
    void Update() override;
};

class CDangerousSoundBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CDangerousSoundBrain();
    // A heard dangerous noise of another team brings a search of its point; an unheard one is swallowed.
    bool OnEvent(CEvent* event) override;
};

class CEnemySpottedBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CEnemySpottedBrain();
    // A team-mate's call about an enemy within hearing brings a battle against that enemy.
    bool OnEvent(CEvent* event) override;
};

class CFearBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CFearBrain();
    // The player in sight brings a flight from the player.
    void Update() override;
    // Any heard noise brings a flight from its maker.
    bool OnEvent(CEvent* event) override;
};

class CFoundCorpseBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CFoundCorpseBrain();
    // A visible dead team-mate not reported yet is reported and looked at.
    void Update() override;
};

class CCoverAttackBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CCoverAttackBrain();
    // While its cover holds, a character attacking from cover ignores noises, calls and wander reasons.
    bool OnEvent(CEvent* event) override;
    // Once at least 5 s have passed since the last cover attack, a battle walking to an attack point looks
    // for a free cover near the owner from which to attack the player.
    void Update() override;

    const CAlarmTimer& GetRetryTimer() const { return m_retry; }

private:
    bool IsReady();

    CAlarmTimer m_retry;
};
