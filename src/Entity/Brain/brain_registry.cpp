/*
 * Registers a table of brain makers with the brain factory, each under the element name that
 * description files use. The work is done by the constructors of the static table entries during
 * static initialisation, so no function here has to be called to fill the factory. A brain kind
 * becomes available to descriptions through a maker declared in the header and a row in this
 * table; the key text must match the element name in the files.
 */
#include "Entity/Brain/brain_registry.h"

#include "Entity/CFactory.h"

namespace {

using Registration = CFactoryRegistration<CBrain>;

// The keys of the description files. The fatality-killer challenge has none: only scripts start it.
const Registration g_brains[] = {
    { GetBrainFactory(), "FireOnSeen", &CreateFireOnSeenBrain },
    { GetBrainFactory(), "Speaker", &CreateSpeakerBrain },
    { GetBrainFactory(), "UnDangerousSound", &CreateUnDangerousSoundBrain },
    { GetBrainFactory(), "DangerousSound", &CreateDangerousSoundBrain },
    { GetBrainFactory(), "EnemySpotted", &CreateEnemySpottedBrain },
    { GetBrainFactory(), "Die", &CreateDieBrain },
    { GetBrainFactory(), "HelicopterDie", &CreateHelicopterDieBrain },
    { GetBrainFactory(), "Fear", &CreateFearBrain },
    { GetBrainFactory(), "Suffer", &CreateSufferBrain },
    { GetBrainFactory(), "SimpleTurret", &CreateSimpleTurretBrain },
    { GetBrainFactory(), "MissileLauncher", &CreateMissileLauncherBrain },
    { GetBrainFactory(), "Damage", &CreateDamageBrain },
    { GetBrainFactory(), "Asphyxiate", &CreateAsphyxiateBrain },
    { GetBrainFactory(), "Robot", &CreateRobotBrain },
    { GetBrainFactory(), "Wander", &CreateWanderBrain },
    { GetBrainFactory(), "Attached", &CreateAttachedBrainFromDescription },
    { GetBrainFactory(), "FoundCorpse", &CreateFoundCorpseBrain },
    { GetBrainFactory(), "Marker", &CreateMarkerBrain },
    { GetBrainFactory(), "Spine", &CreateSpineBrain },
    { GetBrainFactory(), "Light", &CreateLightBrain },
    { GetBrainFactory(), "CoverAttack", &CreateCoverAttackBrain },
    { GetBrainFactory(), "Head", &CreateHeadBrain },
    { GetBrainFactory(), "Teeth", &CreateTeethBrain },
    { GetBrainFactory(), "UndamagedKill", &CreateUndamagedKillBrain },
    { GetBrainFactory(), "TimeKiller", &CreateTimeKillerBrain },
    { GetBrainFactory(), "HeadKiller", &CreateHeadKillerBrain },
    { GetBrainFactory(), "Slot", &CreateSlotBrain },
    { GetBrainFactory(), "PlayerSound", &CreatePlayerSoundBrain },
    { GetBrainFactory(), "NPCFatality", &CreateNpcFatalityBrain },
};

} // namespace

// The body is empty because the call itself is what counts. It gives other code a reference to
// this object file; without one, a linker may drop the file from a static library, and the table's
// constructors would then never run.
void LinkBrainClasses() { }
