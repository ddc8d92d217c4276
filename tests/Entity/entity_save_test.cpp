// The entities file of a saved game: records written, read back and written again unchanged; a file written by
// hand read back; damaged files refused with the running entities left as they were.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/ally_behaviors.h"
#include "Entity/Behavior/animation_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/flyer_behaviors.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/PerceptionBrains.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/Brain/TurretBrains.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/slot_brain.h"
#include "Entity/Brain/suffer_brains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/saved_records.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "sample_level_fixture.h"

#include <boost/archive/basic_archive.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// One object written through a pointer to its own class; the sub-objects' classes are registered first.
template <class Archive> void RegisterSubClasses(Archive& ar)
{
    // The archive numbers classes in the order they are registered, so the writer and the reader
    // must both run this same list before the first object. A changed order would give the numbers
    // in a file another meaning.
    ar.template register_type<CToStayBehavior>();
    ar.template register_type<CStayBehavior>();
    ar.template register_type<CMoveBehavior>();
    ar.template register_type<CCoverBehavior>();
    ar.template register_type<CWanderBehavior>();
    ar.template register_type<CAnimationSufferBehavior>();
}

template <class T> std::string Write(T* object)
{
    std::ostringstream out;
    {
        // The inner block destroys the archive before the string is taken, so output left to its
        // destructor is included.
        EntityOutArchive ar(out);
        RegisterSubClasses(ar);
        ar << object;
    }
    return out.str();
}

// The caller owns the result. A refused text leaves by exception before a unique_ptr holds
// anything, so this relies on the archive to free what it had built.
template <class T> std::unique_ptr<T> Read(const std::string& text)
{
    std::istringstream in(text);
    EntityInArchive ar(in, text.size());
    RegisterSubClasses(ar);
    T* object = nullptr;
    ar >> object;
    return std::unique_ptr<T>(object);
}

// Written, read back and written again: the same text, and an object of the same class.
template <class T>::testing::AssertionResult RoundTrips(T* object)
{
    // Comparing texts covers whatever the class writes without access to its members. A member
    // left out of the record does not show here and needs a test of its own.
    const std::string first = Write(object);
    std::unique_ptr<T> read;
    // An exception becomes a failed result that carries the text, so the cases after this one
    // still run.
    try {
        read = Read<T>(first);
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "read failed: " << e.what() << "\n" << first;
    }
    if (!read || typeid(*read) != typeid(*object))
        return ::testing::AssertionFailure() << "another class came back";
    const std::string second = Write(read.get());
    if (second != first)
        return ::testing::AssertionFailure() << "first:\n" << first << "\nsecond:\n" << second;
    return ::testing::AssertionSuccess();
}

struct RecordCase {
    const char* name;
    std::function<::testing::AssertionResult()> check;
};

template <class T, class... Args> RecordCase Case(const char* name, Args... args)
{
    // The arguments are captured by value and the object is built only when the check runs. A
    // pointer argument is copied as a pointer, so what it points to must outlive the case.
    return { name, [=] {
                auto object = std::make_unique<T>(args...);
                return RoundTrips(object.get());
            } };
}

TEST(EntitySaveRecords, EveryRecordKindWritesTheSameTextAfterReadingItBack)
{
    // The die case takes this request by address, so it has to live through the loop. Its entries
    // differ: the third has the point (2, 5, -1) and the name "hit 2", so a lost or swapped entry
    // would show in the second text.
    CDeathRequestEvent request;
    for (int i = 0; i < 3; ++i) {
        TDamageDesc damage;
        damage.hitPoint = vector3(float(i), 2.5f * float(i), -1.0f);
        damage.name = "hit " + std::to_string(i);
        request.data.damages.emplace_back(damage);
    }
    // Apart from move, look at and die, the objects are default-constructed, so these rows prove
    // the starting state of each class; some values gained in play are tested further down. A
    // class that joins the saved file needs a row here.
    const RecordCase cases[] = {
        Case<CRpgAb>("rpg"),
        Case<CAnimationAb>("animation"),
        Case<CPerceptionAb>("perception"),
        Case<CMoverAb>("mover"),
        Case<CMoverPostUpdateAb>("mover post update"),
        Case<CPlayerCarryAb>("carry"),
        Case<CRagdollAb>("ragdoll, none started"),
        Case<CBehaviorAb>("behaviour holder"),
        Case<CBrainAb>("brain holder, empty"),
        Case<CPlayerBehavior>("player"),
        Case<CDummyBehavior>("dummy"),
        Case<CStayBehavior>("stay"),
        Case<CMoveBehavior>("move", vector3(100.0f, 0.0f, -250.5f)),
        Case<CLookAtBehavior>("look at", vector3(1.0f, 2.0f, 3.0f)),
        Case<CPatrolBehavior>("patrol"),
        Case<CPatrolAtPointBehavior>("patrol at point"),
        Case<CBattleBehavior>("battle"),
        Case<CSearchBehavior>("search"),
        Case<CToStayBehavior>("to stay"),
        Case<CAnimationBehavior>("animation behaviour"),
        Case<CAnimationSufferBehavior>("suffer"),
        Case<CWanderBehavior>("wander"),
        Case<CCheckBehavior>("check"),
        Case<CCoverBehavior>("cover"),
        Case<CCoverAttackBehavior>("cover attack"),
        Case<CDieBehavior>("die", &request),
        Case<CFearBehavior>("fear"),
        Case<CAsphyxiateBehavior>("asphyxiate"),
        Case<CCriticalDamageBehavior>("critical damage"),
        Case<CFoundCorpseBehavior>("found corpse"),
        Case<CHelicopterBehavior>("helicopter"),
        Case<CHelicopterDieBehavior>("helicopter die"),
        Case<CTeamMateBehavior>("team mate"),
        Case<CInteractiveObjectBehavior>("interactive object"),
        Case<CKQ_PlayerBehavior>("finisher player"),
        Case<CKQ_FatalityBehavior>("finisher"),
        Case<CHoverBotBehavior>("hover bot"),
        Case<CMineBehavior>("mine"),
        Case<CPoisonBehavior>("poison"),
        Case<CFireOnSeenBrain>("fire on seen"),
        Case<CDamageBrain>("damage brain"),
        Case<CSimpleTurretBrain>("turret"),
        Case<CMissileLauncherBrain>("missile launcher"),
        Case<CRobotBrain>("robot"),
        Case<CAttachedBrain>("attached"),
        Case<CMarkerBrain>("marker"),
        Case<CSpineBrain>("spine"),
        Case<CHeadBrain>("head"),
        Case<CTeethBrain>("teeth"),
        Case<Bet_UndamagedKill_Brain>("undamaged kill bet"),
        Case<Bet_TimeKiller_Brain>("time kill bet"),
        Case<CSlotBrain>("slot"),
        Case<CPlayerSoundBrain>("player sound"),
    };
    for (const RecordCase& c : cases)
        EXPECT_TRUE(c.check()) << c.name;
}

TEST(EntitySaveRecords, DeathRequestKeepsEveryEntryAndPointWithoutSenderOrTarget)
{
    CEntity attacker;
    CDeathRequestEvent request;
    // A sender is set so that the null found after reading proves it was left out of the record.
    request.sender = &attacker;
    for (int i = 0; i < 3; ++i) {
        TDamageDesc damage;
        // Only the middle entry has every bit set; written as a signed number it would appear as
        // -1 and the search at the end would fail.
        damage.hitPart = uint32_t(i == 1 ? 0xFFFFFFFFu : 4u);
        damage.hitPoint = vector3(1.0f + float(i), -2.0f, 3.25f);
        damage.direction = vector3(0.0f, 1.0f, 0.0f);
        damage.force = 7.5f;
        damage.name = "bullet";
        request.data.damages.emplace_back(damage);
    }
    const std::string text = Write(&request);
    auto read = Read<CDeathRequestEvent>(text);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->sender, nullptr);
    EXPECT_EQ(read->type, kDeathRequestEvent);
    ASSERT_EQ(read->data.damages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TDeathDamageDesc& d = read->data.damages[size_t(i)];
        EXPECT_EQ(d.hitPart, i == 1 ? 0xFFFFFFFFu : 4u);
        // Exact comparison works because these values have short binary fractions, which the text
        // form can give back without rounding.
        EXPECT_EQ(d.hitPoint.x, 1.0f + float(i));
        EXPECT_EQ(d.hitPoint.y, -2.0f);
        EXPECT_EQ(d.hitPoint.z, 3.25f);
        EXPECT_EQ(d.force, 7.5f);
        EXPECT_EQ(d.name, "bullet");
    }
    // The unsigned "none" is written as the unsigned value.
    EXPECT_NE(text.find(" 4294967295 "), std::string::npos) << text;
}

TEST(EntitySaveRecords, ValuesAndTimersComeBackAsWritten)
{
    GetSimClock().time = 10.0f;
    CVar var;
    var.name = "HP";
    var.text = "12abc";
    var.intValue = 99; // not what the text would give: the reader keeps it
    var.floatValue = 0.5f;
    var.boolValue = true;
    CAlarmTimer timer(4.0f);
    timer.elapsed = 1.5f;
    timer.start = 3.0f;
    timer.running = false;
    timer.repeat = true;
    std::ostringstream out;
    {
        EntityOutArchive ar(out);
        ar << var << timer;
    }
    std::istringstream in(out.str());
    EntityInArchive ar(in, out.str().size());
    CVar readVar;
    CAlarmTimer readTimer;
    ar >> readVar >> readTimer;
    EXPECT_EQ(readVar.name, "HP");
    EXPECT_EQ(readVar.text, "12abc");
    EXPECT_EQ(readVar.intValue, 99);
    EXPECT_EQ(readVar.floatValue, 0.5f);
    EXPECT_TRUE(readVar.boolValue);
    EXPECT_EQ(readTimer.elapsed, 1.5f);
    // The new start is the clock less the elapsed time: 10 - 1.5 = 8.5. The written 3.0 is not
    // used.
    EXPECT_EQ(readTimer.start, 8.5f); // on the loaded clock
    EXPECT_EQ(readTimer.duration, 4.0f);
    EXPECT_TRUE(readTimer.repeat);
    EXPECT_FALSE(readTimer.running);
    GetSimClock().time = 0.0f;
}

TEST(EntitySaveRecords, RpgParameterCountAboveTheTableIsRefused)
{
    // A fresh ability writes 116 parameters, so 117 is the first count past the table. The rest of
    // the text stays untouched, so the count itself must cause the refusal.
    CRpgAb rpg;
    std::string text = Write(&rpg);
    // The count follows the weapon groups: the empty current group ("0") after the reserved flag.
    const std::string count = " 116 ";
    const size_t at = text.find(count);
    // Without a match the replacement below would throw std::out_of_range, which would hide that
    // the layout has changed.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, count.size(), " 117 ");
    EXPECT_THROW(Read<CRpgAb>(text), boost::archive::archive_exception);
}

// One object reached twice: a tracked class is written once and then as a reference, which the reader takes
// only where it was told to (a member written twice); any other second owner, and an object of a class the pointer
// cannot hold, is refused without leaking what was read.
TEST(EntitySaveRecords, ReferencesAreTakenOnlyWhereAllowedAndWrongClassesAreRefused)
{
    auto shared = std::make_unique<CToStayBehavior>();
    auto never = std::make_unique<CMoveBehavior>(vector3(1.0f, 2.0f, 3.0f));
    std::ostringstream out;
    {
        EntityOutArchive ar(out);
        RegisterSubClasses(ar);
        CToStayBehavior* a = shared.get();
        CMoveBehavior* m = never.get();
        // The to-stay object is tracked, so its second write is only a reference to the first. The
        // move behaviour is not, so it is written twice in full.
        ar << a << a << m << m;
    }
    const std::string text = out.str();
    struct Case {
        const char* name;
        bool allow;
    };
    for (const Case c : { Case { "allowed", true }, Case { "not allowed", false } }) {
        std::istringstream in(text);
        EntityInArchive ar(in, text.size());
        RegisterSubClasses(ar);
        CToStayBehavior* first = nullptr;
        CToStayBehavior* second = nullptr;
        ar >> first;
        // Owned at once, so the object is freed on the refused path as well. The second pointer
        // gets no owner, because on success it names the same object.
        std::unique_ptr<CToStayBehavior> owned(first);
        // The permission is given for one address, so it can only come after the first read and
        // must come before the second.
        if (c.allow)
            ar.AllowReference(first);
        if (!c.allow) {
            EXPECT_THROW(ar >> second, boost::archive::archive_exception) << c.name;
            // The refused pointer stays null, so a caller that frees what it has read cannot free
            // the first object twice.
            EXPECT_EQ(second, nullptr) << c.name;
            continue;
        }
        ar >> second;
        EXPECT_EQ(second, first) << c.name;
        // A never-tracked class comes back as two objects.
        CMoveBehavior* move1 = nullptr;
        CMoveBehavior* move2 = nullptr;
        ar >> move1 >> move2;
        std::unique_ptr<CMoveBehavior> own1(move1), own2(move2);
        ASSERT_NE(move1, nullptr);
        EXPECT_NE(move1, move2);
        EXPECT_EQ(move2->GetTarget().z, 3.0f);
    }

    // A stay behaviour where the file's reader expects a to-stay behaviour.
    std::ostringstream wrong;
    {
        EntityOutArchive ar(wrong);
        RegisterSubClasses(ar);
        CBehavior* stay = new CStayBehavior();
        std::unique_ptr<CBehavior> own(stay);
        ar << stay;
    }
    std::istringstream in(wrong.str());
    EntityInArchive ar(in, wrong.str().size());
    RegisterSubClasses(ar);
    // Both classes are registered here, so the refusal comes from the pointer's type and not from
    // an unknown class number. Null afterwards means no stay object hides behind a to-stay
    // pointer.
    CToStayBehavior* read = nullptr;
    EXPECT_THROW(ar >> read, boost::archive::archive_exception);
    EXPECT_EQ(read, nullptr);
}

TEST(EntitySaveRecords, BetCounterAndFlagSurvive)
{
    Bet_HeadKiller_Brain bet;
    // Two counts and then a loss: the counter has to stay at 2 when the bet is lost, and both
    // parts must be in the record.
    bet.Count();
    bet.Count();
    bet.Fail();
    auto read = Read<Bet_HeadKiller_Brain>(Write(&bet));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetCount(), 2);
    EXPECT_TRUE(read->IsLost());
    EXPECT_EQ(read->GetReward(), bet.GetReward());
    EXPECT_EQ(read->GetTarget(), bet.GetTarget());
}

TEST(EntitySaveRecords, BrainHolderWritesItsBrainsWithTheirEvents)
{
    CBrainAb holder;
    // Brains are handed over as raw pointers and not deleted here. The holder keeps them in the
    // order they were added, and the checks by index below rely on that.
    holder.AddBrain(new CFearBrain());
    auto* damage = new CDamageBrain();
    holder.AddBrain(damage);
    CEntity attacker;
    for (int i = 0; i < 2; ++i) {
        // The event ends with each pass of the loop, so the brain has to keep a copy. The amounts
        // 10 and 20 tell the two copies apart.
        CDamageEvent event;
        event.sender = &attacker;
        event.data.amount = 10.0f * float(i + 1);
        damage->OnEvent(&event);
    }
    ASSERT_TRUE(RoundTrips(&holder));
    auto read = Read<CBrainAb>(Write(&holder));
    ASSERT_EQ(read->GetBrains().size(), 2u);
    EXPECT_EQ(read->GetBrains()[0]->GetType(), kFearBrainType);
    auto* readDamage = dynamic_cast<CDamageBrain*>(read->GetBrains()[1]);
    ASSERT_NE(readDamage, nullptr);
    ASSERT_EQ(readDamage->GetEvents().size(), 2u);
    EXPECT_EQ(readDamage->GetEvents()[1].data.amount, 20.0f);
    EXPECT_EQ(readDamage->GetEvents()[0].sender, nullptr);
}

} // namespace

namespace {

class EntitySaveLevelTest : public SampleLevelFixture {
protected:
    static std::string SaveEntities()
    {
        std::ostringstream out;
        // EXPECT is needed because ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(game.m_pEM->Save(out));
        return out.str();
    }
};

TEST_F(EntitySaveLevelTest, SampleLevelEntitiesReadBackAndWriteTheSameFile)
{
    CEntityManager& em = *game.m_pEM;
    ASSERT_GE(em.GetActiveCount(), 2);
    CEntity* player = em.GetPlayer();
    ASSERT_NE(player, nullptr);
    // The player starts without an inventory and has one after loading, so the equal file at the
    // end proves that his inventory is not written.
    EXPECT_EQ(player->GetAbility(kInventorySlot), nullptr);
    const int activeCount = em.GetActiveCount();
    const std::string first = SaveEntities();

    std::istringstream in(first);
    // Loading replaces the entities inside the same manager: em stays valid, but pointers such as
    // player have to be fetched again from here on.
    ASSERT_TRUE(em.Load(in));
    EXPECT_EQ(em.GetActiveCount(), activeCount);
    ASSERT_NE(em.GetPlayer(), nullptr);
    EXPECT_TRUE(em.GetPlayer()->IsPlayer());
    EXPECT_EQ(em.GetPlayer()->GetManager(), &em);
    EXPECT_EQ(em.GetPlayer(), em.GetEntity(MainHeroIndex));
    // Every entity has a fresh inventory afterwards, the player's too; every ability knows its owner again.
    for (int n = 0; n < em.GetActiveCount(); ++n) {
        CEntity* entity = em.GetActiveEntity(n);
        ASSERT_NE(entity, nullptr);
        EXPECT_NE(entity->GetPerson(), nullptr);
        EXPECT_NE(entity->GetAbility<CInventoryAb>(kInventorySlot), nullptr);
        for (int slot = 0; slot < kAbilitySlotCount; ++slot)
            if (CAbility* ability = entity->GetAbility(slot)) {
                EXPECT_EQ(ability->GetOwner(), entity) << slot;
            }
    }
    EXPECT_EQ(SaveEntities(), first);
    // The game runs on with the entities read.
    for (int i = 0; i < 30; ++i)
        TickGame(1.0f / 60.0f);
    auto* mover = em.GetPlayer()->GetAbility<CMoverAb>(kMoverSlot);
    ASSERT_NE(mover, nullptr);
    EXPECT_TRUE(mover->HasController());
}

// The file of one entity written by hand: the player, with only its post-update mover, and no object behaviours.
TEST_F(EntitySaveLevelTest, HandWrittenFileIsReadAndWrittenAgainToTheLetter)
{
    CEntityManager& em = *game.m_pEM;
    const std::string hero = std::to_string(MainHeroIndex);
    // A string is written as its length and then its characters, so a changed name needs a new
    // number: 17 counts persons/mhero.xml and 18 counts CMoverPostUpdateAb. The player's index and
    // the slot count come from the running level and the archive version from the library, so
    // these may change without breaking the text.
    const std::string text = "22 serialization::archive " // the library's signature
        + std::to_string(unsigned(boost::archive::BOOST_ARCHIVE_VERSION())) + " " // and its version
        + "1 " + hero + " " // active list: one slot
        + hero + " " + std::to_string(em.GetSlotCount()) + " " // player slot, slot count
        + "0 0 0 " // a CEntity (class 0) with its class information
        + hero + " -1 6 player 17 persons/mhero.xml 0 1 1 " // slot, group, name, description, visible, player, enabled
        + "0 0 0 0 " // abilities 0 to 3 absent
        + "1 6 1 0\n0 0 0 18 CMoverPostUpdateAb 1 1 1 " // ability 4: class 6 (tracked), object 0, base part, started
        + "0 0 0 0 " // abilities 5, 6, 8 and 9 absent
        + "0 0 0 0\n"; // object behaviours: an empty list (class information, count, item version)
    std::istringstream in(text);
    ASSERT_TRUE(em.Load(in)) << text;
    // The sample level starts with more entities active, so a count of 1 shows that the file
    // replaces the set instead of adding to it.
    EXPECT_EQ(em.GetActiveCount(), 1);
    CEntity* player = em.GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetPersonSlot(), MainHeroIndex);
    EXPECT_EQ(player->GetGroup(), -1);
    EXPECT_EQ(player->GetDescriptionPath(), "persons/mhero.xml");
    EXPECT_TRUE(player->IsEnabled());
    auto* post = player->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->GetOwner(), player);
    // Abilities marked absent stay null; loading does not fill them in from the description.
    EXPECT_EQ(player->GetAbility(kRpgSlot), nullptr);
    EXPECT_EQ(player->GetAbility(kBehaviorSlot), nullptr);
    EXPECT_NE(player->GetAbility(kInventorySlot), nullptr); // made afresh, not read
    EXPECT_TRUE(em.GetObjectBehaviors()->Entries().empty());
    EXPECT_EQ(SaveEntities(), text);
}

// The n-th blank-separated token of the file replaced (counted from the start, where no text value has come yet).
std::string ReplaceToken(const std::string& text, int n, const std::string& token)
{
    // Each round jumps to the next blank and then to the token behind it: in "22 ab 18 0" token 2
    // is reached by the positions 0, 3, 6. The token has to be followed by a blank or line break,
    // because substr throws when end is npos.
    size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find_first_not_of(" \n", text.find_first_of(" \n", at));
    const size_t end = text.find_first_of(" \n", at);
    return text.substr(0, at) + token + text.substr(end);
}

std::string ReplaceText(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first match only. Without a match it returns an empty string and not the
    // unchanged text, which would load and replace the entities the test compares.
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

TEST_F(EntitySaveLevelTest, DamagedCutOrForeignFilesAreRefusedAndChangeNothing)
{
    CEntityManager& em = *game.m_pEM;
    const std::string good = SaveEntities();
    // Addresses are kept, not contents: an entity rebuilt with equal values would still count as a
    // change.
    std::vector<CEntity*> slots;
    for (int i = 0; i < em.GetSlotCount(); ++i)
        slots.push_back(em.GetEntity(i));
    CEntity* player = em.GetPlayer();
    const std::vector<CObjectBehavior*> objects = em.GetObjectBehaviors()->Entries();
    const int count = em.GetActiveCount();
    ASSERT_GE(count, 2);
    // Tokens: 0-2 the header, 3 the active count, then the list, the player slot, the slot count and the first
    // entity's class number.
    const int slotCountToken = 3 + 1 + count + 1;
    // A well-formed archive of another record gets past the signature and has to be refused by its
    // content.
    CRpgAb rpg;
    struct Damage {
        const char* name;
        std::string text;
    };
    // The header cut starts its search at 26, the first character of the version, and so ends
    // right after it. The foreign path carries its right length, 19, so that the path and not the
    // string length is refused. The slot count of 4000000000 does not fit a signed 32-bit number.
    // The false signature keeps its 22 characters.
    const Damage damages[] = {
        { "empty", "" },
        { "header only", good.substr(0, good.find(' ', 26)) },
        { "cut in the entity records", good.substr(0, good.size() / 20) },
        { "cut in the abilities", good.substr(0, good.size() / 3) },
        { "cut in the last behaviours", good.substr(0, good.size() - 12) },
        { "cut before the last number", good.substr(0, good.find_last_not_of(" \n") - 1) },
        { "active list outside the slots", ReplaceToken(good, slotCountToken, "2") },
        { "active list out of order", ReplaceToken(ReplaceToken(good, 4, "9"), 5, "1") },
        { "unknown class number", ReplaceToken(good, slotCountToken + 1, "57") },
        { "too many slots", ReplaceToken(good, slotCountToken, "4000000000") },
        { "description outside the data tree", ReplaceText(good, "17 persons/mhero.xml", "19 ../../../etc/passwd") },
        { "another record", ::Write(&rpg) },
        { "another signature", "22 serialization::archivX 18 0 0 0" },
        { "not an archive", "<xml>entities</xml>\n" },
    };
    // The loads run one after another on the same manager, so anything a refused file left behind
    // would also show in the next pass.
    for (const Damage& d : damages) {
        std::istringstream in(d.text);
        EXPECT_FALSE(em.Load(in)) << d.name;
        EXPECT_EQ(em.GetPlayer(), player) << d.name;
        EXPECT_EQ(em.GetActiveCount(), count) << d.name;
        ASSERT_EQ(em.GetSlotCount(), int(slots.size())) << d.name;
        for (int i = 0; i < em.GetSlotCount(); ++i)
            EXPECT_EQ(em.GetEntity(i), slots[size_t(i)]) << d.name;
        EXPECT_EQ(em.GetObjectBehaviors()->Entries(), objects) << d.name;
        EXPECT_EQ(SaveEntities(), good) << d.name;
    }
}

TEST_F(EntitySaveLevelTest, PlayerSlotAtTheSlotCountLoadsWithoutPlayer)
{
    CEntityManager& em = *game.m_pEM;
    const std::string good = SaveEntities();
    const int count = em.GetActiveCount();
    // The player slot stands right behind the list, at token 3 + 1 + count, which is 6 for two
    // entities. The slot count is one past the last valid slot and so names no entity.
    const std::string text = ReplaceToken(good, 3 + 1 + count, std::to_string(em.GetSlotCount()));
    std::istringstream in(text);
    ASSERT_TRUE(em.Load(in));
    EXPECT_EQ(em.GetPlayer(), nullptr);
    EXPECT_EQ(em.GetActiveCount(), count);
}

// A soldier whose ragdoll runs freely: the file holds its parts' poses and motion. A load that fails after the
// ragdoll was started for reading releases it again.
TEST_F(EntitySaveLevelTest, StartedRagdollComesBackFreeWithItsMotion)
{
    constexpr int kSoldier = 1;
    CEntityManager& em = *game.m_pEM;
    auto* ragdoll = em.GetEntity(kSoldier)->GetAbility<CRagdollAb>(kRagdollSlot);
    ASSERT_NE(ragdoll, nullptr);
    Models[kSoldier]->collisionFromMesh = 0; // the ragdoll starts without waiting for the collision box
    ragdoll->CreateRagdoll();
    ASSERT_TRUE(ragdoll->IsActive());
    ASSERT_FALSE(Ragdolls[kSoldier].parts.empty());
    ASSERT_NE(Ragdolls[kSoldier].parts[0].actor, nullptr);
    // Puts the ragdoll in the free state by hand: the person's flag and the bodies' kinematic flag
    // are set separately, and both have to come back from the file.
    Models[kSoldier]->ragdollActive = 2;
    SetRagdollKinematic(kSoldier, false);
    Ragdolls[kSoldier].parts[0].actor->setLinearVelocity(phys::Vec3(1.0f, 2.0f, 3.0f));
    const std::string text = SaveEntities();
    // The level of a saved game is loaded afresh: no ragdoll runs.
    ReleaseRagdoll(kSoldier);
    // The flag is cleared along with the parts, so the values found after loading can only come
    // from the file.
    Models[kSoldier]->ragdollActive = 0;

    // The cut lies at the very end of the file, behind the soldier's record, so his ragdoll is
    // already started when the load fails.
    std::istringstream cut(text.substr(0, text.size() - 12));
    EXPECT_FALSE(em.Load(cut));
    EXPECT_TRUE(Ragdolls[kSoldier].parts.empty());
    EXPECT_EQ(Models[kSoldier]->ragdollActive, 0);

    std::istringstream in(text);
    ASSERT_TRUE(em.Load(in));
    auto* loaded = em.GetEntity(kSoldier)->GetAbility<CRagdollAb>(kRagdollSlot);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsActive());
    EXPECT_EQ(loaded->GetPersonSlot(), kSoldier);
    EXPECT_EQ(Models[kSoldier]->ragdollActive, 2);
    ASSERT_FALSE(Ragdolls[kSoldier].parts.empty());
    for (const RagdollPart& part : Ragdolls[kSoldier].parts)
        if (part.actor) {
            EXPECT_FALSE(part.actor->readBodyFlag(phys::kBodyKinematic));
        }
    // No step runs between the load and this reading, so gravity has not changed the velocity. The
    // tolerance covers the way through text and the physics body.
    const phys::Vec3 v = Ragdolls[kSoldier].parts[0].actor->getLinearVelocity();
    EXPECT_NEAR(v.x, 1.0f, 1e-3f);
    EXPECT_NEAR(v.y, 2.0f, 1e-3f);
    EXPECT_NEAR(v.z, 3.0f, 1e-3f);
}

// The check of a file reads a running ragdoll's record over what its load would build, without building it: the
// parts after it are checked too (a cut end is refused), and the running ragdoll is left as it was.
TEST_F(EntitySaveLevelTest, TheCheckReadsPastARagdollRecordAndLeavesTheRunningRagdoll)
{
    constexpr int kSoldier = 1;
    CEntityManager& em = *game.m_pEM;
    auto* ragdoll = em.GetEntity(kSoldier)->GetAbility<CRagdollAb>(kRagdollSlot);
    ASSERT_NE(ragdoll, nullptr);
    Models[kSoldier]->collisionFromMesh = 0;
    ragdoll->CreateRagdoll();
    Models[kSoldier]->ragdollActive = 2;
    SetRagdollKinematic(kSoldier, false);
    // This time the ragdoll is not released, so the check meets its record while the same person's
    // ragdoll is running.
    const std::string text = SaveEntities();
    // Body addresses are kept in part order, so a replaced body is noticed even when its pose is
    // the same.
    std::vector<phys::Actor*> actors;
    for (const RagdollPart& part : Ragdolls[kSoldier].parts)
        actors.push_back(part.actor);
    ASSERT_FALSE(actors.empty());

    // The whole file has to pass, or the refusal of the cut one would say nothing about reading
    // beyond the ragdoll record.
    const struct Case {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = { { "whole", text, true }, { "cut at its end", text.substr(0, text.size() - 4), false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        EXPECT_EQ(CEntityManager::CheckSaved(in), c.reads);
        std::vector<phys::Actor*> after;
        for (const RagdollPart& part : Ragdolls[kSoldier].parts)
            after.push_back(part.actor);
        EXPECT_EQ(after, actors);
        EXPECT_EQ(Models[kSoldier]->ragdollActive, 2);
    }
}

} // namespace
