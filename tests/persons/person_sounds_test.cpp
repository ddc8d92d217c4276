/*
 * Plays voices from a person's sound set through PlayPersonSound and reads back the set's
 * lastVariant and the person's lastVoice to see what was picked. SoundOn, PersonCount and the
 * person slot have to be set up before the calls, because sound off or a dead person leaves the
 * set unchanged. A fixed seed makes the random picks repeatable.
 */
#include "core/game_rand.h"
#include "person_fixture.h"
#include "persons/person_sounds.h"

using PersonSoundTest = PersonFixture;

TEST_F(PersonSoundTest, VariantsNeverRepeat)
{
    SoundOn = 1;
    Person* p = AllocPerson(0);
    PersonCount = 1;
    GameSrand(7);
    for (uint8_t count : { uint8_t(2), uint8_t(3), uint8_t(4) }) {
        SCOPED_TRACE(int(count));
        PersonSoundSet& set = p->voiceSets[kVoicePain];
        set = PersonSoundSet();
        set.count = count;
        // Read before the first play, so the first pick too must differ from what a reset set
        // holds.
        int last = set.lastVariant;
        std::vector<int> seen(count, 0);
        for (int i = 0; i < 40; ++i) {
            PlayPersonSound(&set, 0, false, false);
            EXPECT_NE(int(set.lastVariant), last);
            ASSERT_LT(set.lastVariant, count);
            last = set.lastVariant;
            ++seen[last];
        }
        if (count == 2) {
            // 40 plays without a repeat give 20 of each.
            EXPECT_EQ(seen[0], seen[1]); // two variants alternate strictly
        }
        for (int n : seen)
            EXPECT_GT(n, 0);
    }
}

TEST_F(PersonSoundTest, NothingPlaysForOneVariantDeadPersonsOrSoundOff)
{
    Person* p = AllocPerson(0);
    PersonCount = 1;
    PersonSoundSet& set = p->voiceSets[kVoiceDeath];
    SoundOn = 1;
    set.count = 1;
    PlayPersonSound(&set, 0, false, true);
    EXPECT_EQ(set.lastVariant, 0); // one variant: always variant 00
    set.count = 0;
    p->lastVoice = 5;
    PlayPersonSound(&set, 0, false, false);
    EXPECT_EQ(p->lastVoice, -1); // an empty set plays nothing
    // Dead persons and sound off: the set is left alone.
    set.count = 3;
    set.lastVariant = 2;
    p->isDead = 1;
    PlayPersonSound(&set, 0, false, false);
    EXPECT_EQ(set.lastVariant, 2);
    p->isDead = 0;
    SoundOn = 0;
    PlayPersonSound(&set, 0, false, false);
    EXPECT_EQ(set.lastVariant, 2);
    PlayPersonSound(&set, 5, false, false); // no such person
    PlayPersonSound(nullptr, 0, false, false);
}
