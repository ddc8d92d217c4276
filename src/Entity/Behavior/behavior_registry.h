// The behaviour kinds that description files name by key, besides the dummy, move, look-at and patrol ones
// that the behaviour set makes itself. Each maker lives in the file of its class.
#pragma once

class CBehavior;
class XmlNode;

CBehavior* CreateStayFromDescription(XmlNode* description); // "Stay"
CBehavior* CreateBattleFromDescription(XmlNode* description); // "Battle"
CBehavior* CreateSearchFromDescription(XmlNode* description); // "Search"
CBehavior* CreateToStayFromDescription(XmlNode* description); // "ToStay"
CBehavior* CreateAnimationFromDescription(XmlNode* description); // "Animation"
CBehavior* CreateAnimationSufferFromDescription(XmlNode* description); // "AnimationSuffer"
CBehavior* CreateWanderFromDescription(XmlNode* description); // "Wander"
CBehavior* CreateCheckFromDescription(XmlNode* description); // "Check"
CBehavior* CreateCoverAttackFromDescription(XmlNode* description); // "CoverAttack"
CBehavior* CreateDieFromDescription(XmlNode* description); // "Die"
CBehavior* CreateFearFromDescription(XmlNode* description); // "Fear"
CBehavior* CreatePlayerFromDescription(XmlNode* description); // "Player"
CBehavior* CreateKQPlayerFromDescription(XmlNode* description); // "KQ_Player"
CBehavior* CreateKQFatalityFromDescription(XmlNode* description); // "KQ_Fatality"
CBehavior* CreatePoisonFromDescription(XmlNode* description); // "Poison"
CBehavior* CreateHelicopterFromDescription(XmlNode* description); // "Helicopter"
CBehavior* CreateHelicopterDieFromDescription(XmlNode* description); // "HelicopterDie"
CBehavior* CreateHoverBotFromDescription(XmlNode* description); // "HoverBot"
CBehavior* CreateTeamMateFromDescription(XmlNode* description); // "TeamMate"
CBehavior* CreateAsphyxiateFromDescription(XmlNode* description); // "Asphyxiate"
CBehavior* CreateCriticalDamageFromDescription(XmlNode* description); // "CriticalDamage"
CBehavior* CreateFoundCorpseFromDescription(XmlNode* description); // "FoundCorpse"
CBehavior* CreateInteractiveObjectFromDescription(XmlNode* description); // "InteractiveObject"
CBehavior* CreateMineFromDescription(XmlNode* description); // "Mine"
