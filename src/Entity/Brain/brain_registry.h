// Every brain kind that description files create by key. The registry file registers them all at start-up;
// each maker lives in the file of its brain class.
#pragma once

class CBrain;
class XmlNode;

// Keeps the registry (and through it every brain class) in the program; the behaviour set calls it.
void LinkBrainClasses();

// Makers by key: each returns a new brain, or null while its class does not exist.
CBrain* CreateFireOnSeenBrain(XmlNode* description);
CBrain* CreateSpeakerBrain(XmlNode* description);
CBrain* CreateUnDangerousSoundBrain(XmlNode* description);
CBrain* CreateDangerousSoundBrain(XmlNode* description);
CBrain* CreateEnemySpottedBrain(XmlNode* description);
CBrain* CreateDieBrain(XmlNode* description);
CBrain* CreateHelicopterDieBrain(XmlNode* description);
CBrain* CreateFearBrain(XmlNode* description);
CBrain* CreateSufferBrain(XmlNode* description);
CBrain* CreateSimpleTurretBrain(XmlNode* description);
CBrain* CreateMissileLauncherBrain(XmlNode* description);
CBrain* CreateDamageBrain(XmlNode* description);
CBrain* CreateAsphyxiateBrain(XmlNode* description);
CBrain* CreateRobotBrain(XmlNode* description);
CBrain* CreateWanderBrain(XmlNode* description);
CBrain* CreateAttachedBrainFromDescription(XmlNode* description);
CBrain* CreateFoundCorpseBrain(XmlNode* description);
CBrain* CreateMarkerBrain(XmlNode* description);
CBrain* CreateSpineBrain(XmlNode* description);
CBrain* CreateLightBrain(XmlNode* description);
CBrain* CreateCoverAttackBrain(XmlNode* description);
CBrain* CreateHeadBrain(XmlNode* description);
CBrain* CreateTeethBrain(XmlNode* description);
CBrain* CreateUndamagedKillBrain(XmlNode* description);
CBrain* CreateTimeKillerBrain(XmlNode* description);
CBrain* CreateHeadKillerBrain(XmlNode* description);
CBrain* CreateSlotBrain(XmlNode* description);
CBrain* CreatePlayerSoundBrain(XmlNode* description);
CBrain* CreateNpcFatalityBrain(XmlNode* description);
