// The step sounds of the game materials, handed to the sound code's step table.
#include "sound/sound.h"
#include "world/material_table.h"

#include <cstdio>

void ShareStepMaterials()
{
    for (int m = 0; m < kGameMaterialCount && m < kStepMaterialCount; ++m) {
        const GameMaterialRecord& r = GameMaterial[m];
        StepMaterial& s = StepMaterials[m];
        // A defined material steps with the sounds of its step material, from the folder of that one's name;
        // an undefined one keeps a silent class of its own (a shared class would silence the others' steps).
        const int stepClass = !r.defined ? m : r.stepSoundMaterial < kGameMaterialCount ? r.stepSoundMaterial : 63;
        s.hasSteps = r.defined;
        s.stepClass = stepClass;
        std::snprintf(s.folder, sizeof s.folder, "%s", GameMaterialNames[stepClass].name);
    }
}
