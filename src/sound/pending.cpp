// Sound Parts not built yet.
#include "sound/AlarmMusic.h"

AlarmMusic* AlarmMusic::Get() { return nullptr; }
void AlarmMusic::Destroy() {}
void AlarmMusic::Update(float) {}

#include "sound/music.h"

void UpdateMusicFade() {}
void startPlayMusic(const char*, int) {}
void UpdateAmbientStream(const char*, int) {}
void UpdateLevelMusic() {}
const char* CurrentMusicName() { return ""; }
void UpdateSound() {}
void StoreSoundStates() {}
