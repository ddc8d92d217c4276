// The level ambience loop with its variants, cross-faded with the loops of the ambient sound zones.
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <cmath>
#include <cstdio>

LevelAmbienceBlock LevelAmbience;
int32_t LevelAmbienceLoop = -1;
int32_t LevelAmbienceVariants[4] = { -1, -1, -1, -1 };
int32_t CurrentAmbienceVariant = -1;
float AmbiencePauseStart = 0.0f;
// A length of 0 means that no pause has been drawn yet; UpdateZoneAmbience clears it when a pause
// is over.
float AmbiencePause = 0.0f;

namespace {

constexpr float kLoopFadeSpeed = 0.05f;

// The sign is ignored: 3000 and -3000 both give 0.7, 0 gives full volume and 10000 silence.
float Level(int32_t level)
{
    return 1.0f - float(std::abs(level)) * 0.0001f;
}

void StartLoop(int index)
{
    MusicTrack* t = GetAmbienceTrack(index);
    if (!t)
        return;
    // A stopped loop gets factor 0 before it plays, so it comes in without a jump; one still
    // fading out turns round from its present level.
    if (!t->IsPlaying()) {
        t->SetFadeFactor(0.0f);
        t->Play();
    }
    t->FadeUp(kLoopFadeSpeed);
}

void FadeOutLoop(int index)
{
    MusicTrack* t = GetAmbienceTrack(index);
    if (t && t->IsPlaying())
        t->FadeDown(kLoopFadeSpeed);
}

int ZoneLoop(int zone)
{
    return zone >= 0 && size_t(zone) < EaxZones.size() ? EaxZones[size_t(zone)].loopTrack : -1;
}

} // namespace

void LoadLevelAmbience()
{
    LevelAmbienceLoop = AddAmbienceTrack(LevelAmbience.loopName, 1, Level(LevelAmbience.loopLevel));
    if (MusicTrack* loop = GetAmbienceTrack(LevelAmbienceLoop))
        loop->Play();
    // Cleared first, so that a level without variant names does not keep the numbers of the one
    // before.
    for (int32_t& v : LevelAmbienceVariants)
        v = -1;
    std::string names[4];
    if (MakeVariantNames(LevelAmbience.variantName, names)) {
        for (int j = 0; j < 4; ++j)
            LevelAmbienceVariants[j] = AddAmbienceTrack(names[j].c_str(), 0, Level(LevelAmbience.variantLevel));
        std::snprintf(LevelAmbience.variantName, sizeof(LevelAmbience.variantName), "%s", names[3].c_str());
    }
    CurrentAmbienceVariant = LevelAmbienceVariants[0];
    if (MusicTrack* variant = GetAmbienceTrack(CurrentAmbienceVariant))
        variant->Play();
}

// Cross-fades once per zone change, since PreviousAmbientZone is brought up to date in each
// branch. Afterwards it waits for the playing variant to end, draws a pause, and picks a random
// variant when the pause has passed.
void UpdateZoneAmbience()
{
    if (CurrentAmbientZone == -1 && PreviousAmbientZone != -1) {
        FadeOutLoop(ZoneLoop(PreviousAmbientZone));
        StartLoop(LevelAmbienceLoop);
        PreviousAmbientZone = -1;
    } else if (CurrentAmbientZone != -1 && PreviousAmbientZone == -1) {
        StartLoop(ZoneLoop(CurrentAmbientZone));
        FadeOutLoop(LevelAmbienceLoop);
        PreviousAmbientZone = CurrentAmbientZone;
    } else if (CurrentAmbientZone != -1 && CurrentAmbientZone != PreviousAmbientZone) {
        FadeOutLoop(ZoneLoop(PreviousAmbientZone));
        StartLoop(ZoneLoop(CurrentAmbientZone));
        PreviousAmbientZone = CurrentAmbientZone;
    }
    // A variant begun in the old zone plays to its end after a change.
    if (MusicTrack* current = GetAmbienceTrack(CurrentAmbienceVariant); current && current->IsPlaying())
        return;
    uint32_t base = LevelAmbience.basePause;
    uint32_t spread = LevelAmbience.pauseSpread;
    const int32_t* variants = LevelAmbienceVariants;
    if (CurrentAmbientZone >= 0 && size_t(CurrentAmbientZone) < EaxZones.size()) {
        const EaxZone& z = EaxZones[size_t(CurrentAmbientZone)];
        base = z.basePause;
        spread = z.pauseSpread;
        variants = z.variantTracks;
    }
    if (AmbiencePause == 0.0f) {
        AmbiencePauseStart = GameTime;
        // Separate statements fix the order of the two draws. With base 10 and spread 4, a
        // difference of 32767 gives a pause of 12, and -32767 gives 8.
        const int a = GameRand();
        const int b = GameRand();
        AmbiencePause = float(base) + float(a - b) / 65534.0f * float(spread);
        return;
    }
    if (GameTime - AmbiencePauseStart >= AmbiencePause) {
        // Cleared before the pick, so an empty slot (-1) leads to another pause.
        AmbiencePause = 0.0f;
        const int pick = variants[GameRand() % 4];
        if (pick == -1)
            return;
        CurrentAmbienceVariant = pick;
        if (MusicTrack* t = GetAmbienceTrack(pick)) {
            t->Rewind();
            t->Play();
        }
    }
}
