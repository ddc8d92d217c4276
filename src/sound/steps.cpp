// Step and cry sound sets of persons and the hero's footsteps.
#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "platform/audio/audio.h"
#include "sound/anim_frame_sounds.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Loads the step and cry voices of persons and starts them as animation frames or the hero's
// movement call for them. LoadHeroSounds fills PersonSoundTable with voice indices, with
// StepMaterials choosing folder and row, so the materials must be set up beforehand.
// PlayHeroStepSound handles the hero's own steps from HeroSteps, while PlayFrameSounds walks the
// frame events of a person, skips the hero's step events and can replace the result with speech.
// Both remember the last variant so that the next step differs.
PersonSounds PersonSoundTable[kSoundPersonCount];
StepMaterial StepMaterials[kStepMaterialCount];
HeroStepInfo HeroSteps;

PersonSounds::PersonSounds()
{
    // 0 is a valid voice index, so empty entries need -1, which GetSoundSample turns into null.
    for (auto& row : steps)
        std::fill(row, row + 8, -1);
}

namespace {

float g_lastStepTime = 0.0f;

int LoadPersonVoice(const std::string& path)
{
    const float origin[3] = { 0, 0, 0 };
    // Duplicates are turned off, so persons that name the same file share one voice. The position
    // is a placeholder until the voice is played.
    return LoadSample(path.c_str(), 1000.0f, 2500.0f, 0, 1, origin, 0, 1, 1, 0, 0);
}

// Variant 0..n-1 other than the last one (n > 1).
int OtherVariant(int n, int last)
{
    int v = GameRand() % n;
    // A last value outside the range excludes nothing: after a jump it is 7, and all four steps
    // are possible. With n = 1 and last = 0 the loop would not end, hence the count test before
    // the call for speech.
    while (v == last)
        v = GameRand() % n;
    return v;
}

} // namespace

void LoadHeroSounds(int person, int, const char* basePath, uint8_t loadSteps)
{
    if (!SoundEnabled || person < 0 || person >= kSoundPersonCount)
        return;
    PersonSounds& p = PersonSoundTable[person];
    p.stepFlag = loadSteps;
    // A path of nine characters or fewer is taken as not given.
    std::string path = basePath && std::strlen(basePath) > 9 ? basePath : "sounds/persons/hero/steps/global";
    std::replace(path.begin(), path.end(), '\\', '/');
    if (loadSteps) {
        for (const StepMaterial& m : StepMaterials) {
            const int c = std::clamp(m.stepClass, 0, 63);
            if (!m.hasSteps) {
                // Materials may share a step class; the one handled last decides what the row
                // holds.
                std::fill(p.steps[c], p.steps[c] + 8, -1);
                continue;
            }
            std::string folder = path;
            if (!ReplaceStepFolder(folder, m.folder[0] ? m.folder : "global"))
                continue;
            char file[32];
            std::snprintf(file, sizeof(file), "step_%2.2d.wav", 1);
            // Tries the first step to see whether the folder has sounds, else falls back to the
            // global one. A successful try is not wasted, since the loop below gets the same voice
            // back from LoadSample.
            if (LoadPersonVoice(folder + file) == -1)
                ReplaceStepFolder(folder, "global");
            for (int n = 0; n < 4; ++n) {
                std::snprintf(file, sizeof(file), "step_%2.2d.wav", n + 1);
                p.steps[c][n] = LoadPersonVoice(folder + file);
            }
            // Slot 7 is the jump, which PlayHeroStepSound picks for kind 2; the steps take slots 0
            // to 3.
            p.steps[c][7] = LoadPersonVoice(folder + "jump.wav");
        }
    }
    const struct {
        const char* pattern;
        PersonSoundSet* set;
    } kinds[] = { { "hscream%1.1d.wav", &p.jump }, { "fall%1.1d.wav", &p.fall }, { "scream%1.1d.wav", &p.pain },
        { "rand2_%1.1d.wav", &p.rand2 }, { "rand3_%1.1d.wav", &p.rand3 }, { "death%1.1d.wav", &p.death } };
    for (const auto& kind : kinds) {
        kind.set->count = 0;
        // Numbering starts at 1 and must have no gap: with files 1, 2 and 4 the set ends up with
        // two voices.
        for (int n = 1; n <= 4; ++n) {
            char file[32];
            std::snprintf(file, sizeof(file), kind.pattern, n);
            std::string name = path;
            if (!ReplaceFromSteps(name, file))
                break;
            const int voice = LoadPersonVoice(name);
            if (voice == -1)
                break;
            kind.set->voices[kind.set->count++] = voice;
        }
    }
}

// Sets up the hero's step voice and requests its play through playRequested instead of starting
// the buffer here.
void PlayHeroStepSound(uint8_t kind)
{
    const int person = HeroSteps.person;
    if (person < 0 || person >= kSoundPersonCount || HeroSteps.moveMode == 0 || !SoundEnabled)
        return;
    PersonSounds& p = PersonSoundTable[person];
    // If the game time has gone back, the old step time would hold off steps until the clock
    // caught up.
    if (g_lastStepTime > GameTime)
        g_lastStepTime = GameTime;
    float interval = HeroSteps.moveMode == 2 ? 0.3f : HeroSteps.moveMode == 3 ? 0.6f : 0.55f;
    if (HeroSteps.crouching)
        interval = 0.6f;
    int variant = 7;
    if (kind != 2) {
        // The spacing applies to steps, not to the jump. In move mode 2 after a step at 10.0, a
        // call at 10.2 is dropped and one at 10.4 plays.
        if (!(GameTime - g_lastStepTime > interval))
            return;
        g_lastStepTime = GameTime;
        variant = OtherVariant(4, p.lastStepVariant);
    }
    // Water comes before the kind, and the kind before the material underfoot.
    const int material = HeroSteps.waterStep ? 7 : kind == 1 ? 5 : HeroSteps.materialBelow;
    if (material < 0 || material >= kStepMaterialCount)
        return;
    const int stepClass = std::clamp(StepMaterials[material].stepClass, 0, 63);
    p.lastStepClass = uint8_t(stepClass);
    p.lastStepVariant = uint8_t(variant);
    const int voice = GetVoiceIfSoundOn(p.steps[stepClass][variant]);
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return;
    s->holdWhenStopped = 1;
    s->held = 0;
    std::copy(HeroSteps.position, HeroSteps.position + 3, s->position);
    s->playRequested = 1;
    s->started = 0;
    s->restart = 1;
    std::fill(s->velocity, s->velocity + 3, 0.0f);
    s->buffer->SetVolume(int(HeroSteps.stepVolume));
    // Makes PlayVoice use the volume just set in the buffer instead of computing one from the
    // distance.
    s->keepVolume = 1;
}

void PlayFrameSounds(int person, const FrameSoundPerson& who, int from, int to, int speak, int altSpeech)
{
    if (!SoundEnabled || person < 0 || person >= kSoundPersonCount || PersonSoundTable[person].silent)
        return;
    PersonSounds& p = PersonSoundTable[person];
    int speakKind = who.baseIdle ? 0 : speak;
    const float* position = who.position;
    int voice = -1;
    // 1. The frames passed over; the last sound chosen counts.
    const int last = who.frameCount - 1;
    for (int i = std::min(from, last); i < std::min(to, last); ++i) {
        if (i < 0 || !who.events)
            continue;
        int event = who.events[i];
        if (speakKind == 2 && event == 0)
            event = 12;
        // These kinds last for one visited frame. An empty first frame of kind 2 becomes event 12,
        // and no speech line follows.
        if (speakKind == 2 || speakKind == 3 || speakKind >= 10)
            speakKind = 0;
        if (event == 1) {
            // The hero's steps come from PlayHeroStepSound and would otherwise sound twice.
            if (who.isHero || !p.stepFlag)
                continue;
            const int variant = OtherVariant(4, p.lastStepVariant);
            const int material = who.materialBelow ? who.materialBelow() : 64;
            if (material < 0 || material >= kStepMaterialCount)
                return;
            const int stepClass = std::clamp(StepMaterials[material].stepClass, 0, 63);
            p.lastStepClass = uint8_t(stepClass);
            p.lastStepVariant = uint8_t(variant);
            voice = p.steps[stepClass][variant];
        } else if (event == 3) {
            // Ends the whole call, dropping a sound chosen in an earlier frame as well as speech.
            return;
        } else if (event >= 6 && event <= 24) {
            // Events 6 to 24 map to weapon slots 0 to 18.
            voice = who.weaponSlots ? who.weaponSlots[event - 6] : -1;
        } else if (event >= 25 && event <= 28) {
            voice = who.stopIdle ? who.stopIdle->voices[event - 25] : -1;
        }
    }
    // 2. A speech line replaces the frame sound.
    if (speakKind != 0) {
        position = who.speechPosition;
        PersonSoundSet& set = p.speech[altSpeech && who.weapon == 9999 ? 1 : 0];
        // With one voice or none there is no other variant to draw, so the last one is kept.
        const int variant
            = set.count > 1 ? OtherVariant(std::min<int>(set.count, 4), set.lastVariant) : set.lastVariant;
        if (SoundSample* old = GetSoundSample(set.voices[set.lastVariant & 3]))
            old->held = 1;
        set.lastVariant = uint8_t(variant);
        voice = set.voices[set.lastVariant & 3];
    }
    voice = GetVoiceIfSoundOn(voice);
    if (speakKind == 10)
        voice = -1;
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return;
    s->holdWhenStopped = 1;
    s->held = 0;
    std::copy(position, position + 3, s->position);
    s->playRequested = 1;
    // Needed when the play position is kept: PlayVoice would treat a started voice as already
    // running and return without playing it.
    s->started = 0;
    s->restart = 1;
    std::fill(s->velocity, s->velocity + 3, 0.0f);
    // The new voice takes over the occlusion of the voice the person played before.
    if (const SoundSample* current = GetSoundSample(p.currentVoice); current && current != s) {
        const int preset = current->occluderClass;
        if (preset >= 0 && preset <= 8) {
            // Slot 8 is shared and may have been overwritten since, so its level is put back from
            // the current voice first.
            if (preset == 8)
                EaxMaterialPresets[8].level = current->occlusionTarget;
            if (current->occluderKind != 0)
                SetSampleObstructionPreset(voice, preset);
            else
                SetSampleOcclusionPreset(voice, preset);
        }
        s->occluderClass = current->occluderClass;
        s->occluderKind = current->occluderKind;
        s->occlusionTarget = current->occlusionTarget;
    }
    // Replaced after the handover above, which still needs the previous voice.
    p.currentVoice = voice;
    PlayVoice(voice, s->loop, who.keepPlayPosition ? 0 : 1, SquaredDistanceToCamera(s->position));
}
