/*
 * Checks the brain's type tag first, because the static_cast itself verifies nothing at run time.
 */
#include "Entity/Misc/speaker_sources.h"

#include "Entity/Brain/SoundBrains.h"

void AddSpeakerPlayingSource(CBrain* speaker, SoundSource* source)
{
    if (speaker && speaker->GetType() == kSpeakerBrainType)
        static_cast<CSpeakerBrain*>(speaker)->AddPlaying(source);
}
