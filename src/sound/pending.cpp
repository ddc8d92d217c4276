// Sound Parts not built yet.
#include "sound/AlarmMusic.h"

AlarmMusic* AlarmMusic::Get() { return nullptr; }
void AlarmMusic::Destroy() {}
void AlarmMusic::Update(float) {}
