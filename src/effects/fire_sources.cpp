// The fire-source table, its map section and the fades of burning Nak models.
#include "effects/fire_sources.h"

#include "effects/frame_effects.h"
#include "effects/scene_effects.h"
#include "sound/sound.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cstring>

// A kind of 0 marks a record free, and the rest of the code hangs on that: AddFireSource takes the
// lowest free slot, the map loader frees the table and fills it from record 0, and the other
// functions reach a record by its index. MarkFireSourcesForUpdate stops at the first free record,
// so records behind a gap get no update flag.
FireSource FireSources[kFireSourceCount];

namespace {

constexpr const char* kTorchSound = "SOUNDS/AMBIENT/FLAMES/fackel_l_01.wav";

void StartTorchSound(FireSource& f)
{
    // Hands over the address of the record's own position, which stays valid because the table is
    // static.
    f.soundVoice = LoadSample(kTorchSound, 80.0f, 850.0f, 0, 1, &f.position.x, 1, 0, 0, 0, 0);
    if (SoundSample* sample = GetSoundSample(f.soundVoice))
        sample->playRequested = 1;
}

} // namespace

FireSource* GetFireSource(int index)
{
    if (index < 0 || index >= kFireSourceCount)
        return nullptr;
    return &FireSources[index];
}

int AddFireSource(const float* position, float size, uint32_t color, uint8_t kind)
{
    for (int i = 0; i < kFireSourceCount; ++i) {
        FireSource& f = FireSources[i];
        if (f.kind != 0)
            continue;
        f.kind = kind;
        f.position = gfx::Vector3(position[0], position[1], position[2]);
        // Kind 150 gets its sub-points but no sound; kind 200 gets both.
        if (kind > 100)
            for (FireSource::SubPoint& p : f.subPoints)
                p.position = f.position; // the scales stay as they were
        f.size = f.baseSize = size;
        f.color = color;
        f.active = 1;
        if (kind >= 200)
            StartTorchSound(f);
        return i;
    }
    return -1;
}

bool LoadMapFireSources(const uint8_t* records, uint32_t count, uint32_t recordSize, bool withSound)
{
    // Checked before the first write, so a refused section leaves the table untouched.
    if (count > uint32_t(kFireSourceCount) || recordSize > kFireSourceRecordSize)
        return false;
    for (FireSource& f : FireSources)
        f.kind = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A shorter stored record leaves the rest of the entry as it was.
        FireSource& f = FireSources[i];
        std::memcpy(&f, records + size_t(i) * recordSize, recordSize);
        // Set after the copy, because a full record also carries stored values for both fields.
        f.active = 1;
        f.soundVoice = -1;
        if (withSound)
            StartTorchSound(f);
    }
    return true;
}

void ClearFireSources()
{
    for (FireSource& f : FireSources) {
        f = FireSource {};
        // Value-initialising leaves 0 here, which would read as a voice number.
        f.soundVoice = -1;
    }
}

void MarkFireSourcesForUpdate()
{
    for (FireSource& f : FireSources) {
        if (f.kind == 0)
            break;
        f.updateThisFrame = 1;
    }
}

void SetFireSourceFade(int index, float fraction)
{
    // Scales baseSize, so repeated calls do not compound: base 40 at 0.5 gives 20 each time.
    if (FireSource* f = GetFireSource(index))
        f->size = f->baseSize * fraction;
}

void SwitchOffFireSource(int index)
{
    // The kind stays, so the slot remains taken.
    if (FireSource* f = GetFireSource(index))
        f->active = 0;
}
