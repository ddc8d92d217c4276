// The script value classes and enumerations as scripts see them.
#include "LUA/script_api.h"
#include "LUA/script_values.h"
#include "lua_test_state.h"
#include "persons/person.h"
#include "persons/persons.h"

#include <cmath>

namespace {

class ScriptValues : public LuaStateTest {
protected:
    // The base class is built before this body runs, so m can already take the registrations.
    ScriptValues() { RegisterScriptValueClasses(m); }

    struct NumberCase {
        const char* expr;
        double expected;
    };
    // Takes the array by reference so that its length is deduced. The comparison is exact, so
    // expected values must be ones a script number can hit without rounding.
    template <std::size_t N> void expectNumbers(const NumberCase (&cases)[N])
    {
        for (const NumberCase& c : cases)
            EXPECT_EQ(num(c.expr), c.expected) << c.expr;
    }
    // An expression giving an object with x, y and z.
    struct VectorCase {
        const char* expr;
        double x, y, z;
    };
    template <std::size_t N> void expectComponents(const VectorCase (&cases)[N])
    {
        for (const VectorCase& c : cases) {
            // The expression is evaluated once into a local, so all three components come from the
            // same object. A failed run ends this helper, as the stack would hold no components to
            // read, but the calling test goes on.
            ASSERT_TRUE(run(std::string("local v = ") + c.expr + " return v.x, v.y, v.z")) << c.expr << ": " << error;
            EXPECT_EQ(lua_tonumber(L, 1), c.x) << c.expr;
            EXPECT_EQ(lua_tonumber(L, 2), c.y) << c.expr;
            EXPECT_EQ(lua_tonumber(L, 3), c.z) << c.expr;
        }
    }
};

TEST_F(ScriptValues, Vector3ArithmeticAndComparison)
{
    // Components are floats, so 0.6f and 0.8f are needed: the doubles 0.6 and 0.8 would not
    // compare equal. Dividing by 0 gives infinities with each component's sign, whereas norm
    // leaves a zero vector at zero.
    const VectorCase cases[] = {
        { "vector3()", 0, 0, 0 },
        { "vector3(1, 2, 3) + vector3(10, 20, 30)", 11, 22, 33 },
        { "vector3(1, 2, 3) - vector3(10, 20, 30)", -9, -18, -27 },
        { "vector3(1, 2, 3) * vector3(2, 3, 4)", 2, 6, 12 }, // component-wise, not the scalar product
        { "vector3(1, 2, 3) * 2", 2, 4, 6 },
        { "2 * vector3(1, 2, 3)", 2, 4, 6 },
        { "vector3(2, 4, 8) / 2", 1, 2, 4 },
        { "vector3(1, 2, 3) / 0", HUGE_VAL, HUGE_VAL, HUGE_VAL },
        { "vector3(-1, 2, 3) / 0", -HUGE_VAL, HUGE_VAL, HUGE_VAL },
        { "(function() local v = vector3(0, 0, 0) v:norm() return v end)()", 0, 0, 0 },
        { "(function() local v = vector3(0, 3, 4) v:norm() return v end)()", 0, 0.6f, 0.8f },
        { "(function() local v = vector3() v.x = 5 v.z = -1 return v end)()", 5, 0, -1 },
    };
    expectComponents(cases);
    EXPECT_TRUE(truth("vector3(1, 2, 3) == vector3(1, 2, 3)"));
    // Equality has no tolerance: a difference of 0.0001 in one component is enough.
    EXPECT_FALSE(truth("vector3(1, 2, 3) == vector3(1, 2, 3.0001)"));
    EXPECT_FALSE(truth("vector3(1, 2, 3) == vector3(1, 2.5, 3)"));
    EXPECT_FALSE(truth("vector3(1, 2, 3) == vector3(0, 2, 3)"));
    EXPECT_TRUE(truth("2 * vector3(1, 2, 3) == vector3(1, 2, 3) * 2"));
}

TEST_F(ScriptValues, Vector3Methods)
{
    // Worked by hand: the points differ by (0, 3, 4), so the squared distance is 9 + 16 = 25; the
    // length squared is 9 + 16 + 144 = 169; the dot product is 4 - 10 + 18 = 12.
    const NumberCase cases[] = {
        { "vector3(1, 2, 3):distSq(vector3(1, 5, 7))", 25 },
        { "vector3(1, 2, 3):dist(vector3(1, 5, 7))", 5 },
        { "vector3(3, 4, 12):lenSq()", 169 },
        { "vector3(3, 4, 12):len()", 13 },
        { "vector3(1, 2, 3):dot(vector3(4, -5, 6))", 12 },
        { "vector3():len()", 0 },
    };
    expectNumbers(cases);
    // norm changes the vector in place and returns nothing.
    ASSERT_TRUE(run("return vector3(3, 0, 4):norm()"));
    EXPECT_EQ(lua_gettop(L), 0);
    // A Vec3 is not converted silently to a vector3. The error must name the types given and those
    // expected, so that a script's author can find the mistake.
    EXPECT_FALSE(run("return vector3(1, 2, 3):dot(Vec3(1, 2, 3))"));
    EXPECT_NE(
        error.find("vector3.dot: no overload takes (vector3, Vec3); expected (vector3, vector3)"), std::string::npos)
        << error;
}

TEST_F(ScriptValues, Vec3PropertiesAndConstructors)
{
    // The third row is the explicit way from a vector3 to a Vec3.
    const VectorCase cases[] = {
        { "Vec3()", 0, 0, 0 },
        { "Vec3(1, 2, 3)", 1, 2, 3 },
        { "Vec3(vector3(4, 5, 6))", 4, 5, 6 },
        { "(function() local v = Vec3() v.y = 7 return v end)()", 0, 7, 0 },
    };
    expectComponents(cases);
    // Vec3 has no operators.
    EXPECT_FALSE(run("return Vec3(1, 2, 3) + Vec3(1, 2, 3)"));
}

TEST_F(ScriptValues, SphereZoneIsACubeWithInclusiveBounds)
{
    // Kept as a Lua global so that the separate expressions below all test the same zone.
    ASSERT_TRUE(run("zone = sphereZone(vector3(10, 20, 30), 5)"));
    struct Case {
        const char* point;
        double in, up, down;
    };
    // With centre (10, 20, 30) and r 5 the cube spans 5 to 15 in x, 15 to 25 in y and 25 to 35 in
    // z. The up half also needs y of at least 20 and the down half y of at most 20. The corner
    // (15, 25, 35) lies about 8.7 from the centre and still counts.
    const Case cases[] = {
        { "vector3(10, 20, 30)", 1, 1, 1 }, // at the centre's height: both halves
        { "vector3(15, 20, 30)", 1, 1, 1 }, // exactly r along one axis
        { "vector3(15, 25, 35)", 1, 1, 0 }, // the cube's corner, farther than r
        { "vector3(5, 15, 25)", 1, 0, 1 },
        { "vector3(15.01, 20, 30)", 0, 0, 0 },
        { "vector3(10, 25.01, 30)", 0, 0, 0 },
        { "vector3(10, 20, 24.99)", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const std::string p = c.point;
        EXPECT_EQ(num("zone:isInZone(" + p + ")"), c.in) << p;
        EXPECT_EQ(num("zone:isInZoneUp(" + p + ")"), c.up) << p;
        EXPECT_EQ(num("zone:isInZoneDown(" + p + ")"), c.down) << p;
    }
    // Defaults, radius, and the centre as a reference that moves the zone.
    EXPECT_EQ(num("sphereZone():getRadius()"), 1);
    // The default zone sits at the origin with radius 1, so this point is a corner of its cube.
    EXPECT_EQ(num("sphereZone():isInZone(vector3(1, -1, 1))"), 1);
    EXPECT_EQ(num("(function() local z = sphereZone() z:setRadius(3) return z:getRadius() end)()"), 3);
    EXPECT_EQ(num("(function() local z = sphereZone() z:getPosition().x = 100 return z:isInZone(vector3(100, 0, 0)) "
                  "end)()"),
        1);
    // Setting the position copies the vector: changing c afterwards leaves the zone at 50, unlike
    // a change made through getPosition.
    EXPECT_EQ(num("(function() local z = sphereZone() local c = vector3(50, 0, 0) z:setPosition(c) c.x = 0 "
                  "return z:getPosition().x end)()"),
        50);
    // Fields are reached only through the methods.
    EXPECT_TRUE(truth("sphereZone().radius == nil"));
    // Reading an unknown field gives nil, but assigning to one raises an error.
    EXPECT_FALSE(run("sphereZone().radius = 2"));
    // The person searches answer "nobody" until persons can be searched.
    EXPECT_EQ(num("sphereZone():isAnyPersonInZone()"), -1);
    EXPECT_EQ(num("sphereZone():isPartyPersonInZone()"), -1);
}

TEST_F(ScriptValues, MainHeroZoneReadsThePersonTable)
{
    // Starts from an empty person table, so that the only person in it is the one allocated below.
    ReleasePersons();
    ASSERT_TRUE(run("zone = sphereZone(vector3(100, 0, 0), 10)"));
    MainHeroIndex = -1;
    // An index of -1 means there is no hero, and the zone answers 0 without one.
    EXPECT_EQ(num("zone:isMainHeroInZone()"), 0);
    Person* hero = AllocPerson(2);
    ASSERT_NE(hero, nullptr);
    MainHeroIndex = 2;
    // A corner of the cube around (100, 0, 0) with r 10, so all three bounds are met exactly.
    hero->position = vector3(110, 10, -10);
    EXPECT_EQ(num("zone:isMainHeroInZone()"), 1);
    hero->position = vector3(110.5f, 0, 0);
    EXPECT_EQ(num("zone:isMainHeroInZone()"), 0);
    // The index is reset along with the release; otherwise it would go on naming a person that is
    // gone.
    ReleasePersons();
    MainHeroIndex = -1;
}

TEST_F(ScriptValues, DefaultsOfTheRecordClasses)
{
    // Each row folds several fields into one number. 1004 is 1 * 1000 + 4, which puts alpha first
    // and blue last in the constructor. The light's type keeps only its low byte: 257 becomes 1,
    // and with the 1.5 of fov that makes 2.5.
    const NumberCase cases[] = {
        { "ARGBColor().a + ARGBColor().r + ARGBColor().g + ARGBColor().b", 4 * 255 },
        { "ARGBColor(1, 2, 3, 4).a * 1000 + ARGBColor(1, 2, 3, 4).b", 1004 },
        { "(function() local d = LightDesc() return d.type + d.a + d.r + d.g + d.b + d.atten_start + d.atten_end + "
          "d.fov + d.shadows + d.shade_quality + d.specular + d.dinamic end)()",
            0 },
        { "(function() local d = LightDesc() d.type = 257 d.fov = 1.5 return d.type + d.fov end)()", 2.5 },
        { "contact().depth + contact().pos:len() + contact().normal:len() + contact().colID + contact().material + "
          "contact().objectID + contact().averageColor",
            0 },
        { "TargetSector().FrontBack + TargetSector().LeftRight + TargetSector().angle", 0 },
        { "MouseEvent().posX + MouseEvent().posY", 0 },
    };
    expectNumbers(cases);
    EXPECT_FALSE(truth("MouseEvent().b1Down or MouseEvent().b2Up or MouseEvent().b3Click"));
}

TEST_F(ScriptValues, ReadOnlyFieldsRefuseAssignment)
{
    struct Case {
        const char* code;
        bool ok;
    };
    // Only success or failure is compared here. Besides read-only fields, a text that is no number
    // and a field the class lacks are refused.
    const Case cases[] = {
        { "contact().depth = 1", false },
        { "contact().pos = vector3()", false },
        { "contact().pos.x = 1", true }, // a copy: the contact stays unchanged
        { "TargetSector().angle = 1", false },
        { "TargetSector().FrontBack = 1", false },
        { "MouseEvent().posX = 1", false },
        { "MouseEvent().b1Click = true", false },
        { "vector3().x = 1", true },
        { "ARGBColor().g = 1", true },
        { "vector3().x = 'one'", false },
        { "vector3().w = 1", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.ok) << c.code << ": " << error;
    // Each read of pos hands out a new copy, so the 1 written to the first copy is not seen by the
    // second read.
    EXPECT_EQ(num("(function() local c = contact() c.pos.x = 1 return c.pos.x end)()"), 0);
    // Run again because error now belongs to whichever code ran last, and the message check needs
    // this one.
    EXPECT_FALSE(run("TargetSector().angle = 1"));
    EXPECT_NE(error.find("TargetSector.angle is read-only"), std::string::npos) << error;
}

TEST_F(ScriptValues, Enumerations)
{
    // The collision values listed singly are powers of two, so they can be added without
    // overlapping. UndefID and ErrorResult are both -1, so a script cannot tell them apart by
    // value.
    const NumberCase cases[] = {
        { "SizeMode.FreeProportion", 0 },
        { "SizeMode.KeepOriginalSpriteSize", 2 },
        { "MetricsMode.ClipByParent", 3 },
        { "CollisionID.STATIC + CollisionID.DYNAMIC", 6 },
        { "CollisionID.TERRAIN", 1 },
        { "CollisionID.DOOR", 16 },
        { "CollisionID.MOVER", 128 },
        { "CollisionID.PERSON", 256 },
        { "CollisionID.VEHICLE", 32768 },
        { "scriptExecResult.ResOK", 0 },
        { "scriptExecResult.ResWait", 4 },
        { "scriptOwnerType.PersonType", 3 },
        { "personSpecialActionState.Cure", 1 },
        { "personUpDownStates.Lie", 2 },
        { "errorCode.UndefID", -1 },
        { "errorCode.ErrorResult", -1 },
    };
    expectNumbers(cases);
}

} // namespace
