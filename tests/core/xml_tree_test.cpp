/*
 * Checks the XML loader, the node tree it builds, and the reading of attribute text as numbers
 * through CVar. Loader tests run in a fixture that makes a fresh temporary folder the current
 * directory, so the relative names given to LoadXmlFile refer to files the test has just written,
 * loose or in a pack. Most lookups are checked against one shared description, kDescription. The
 * tests of XmlNode, XmlAttribute and CVar build their objects in memory and need no fixture.
 */
#include "Entity/CVar.h"
#include "core/file_system.h"
#include "core/xml_tree.h"
#include "menu/user_data_dir.h"
#include "pack_writer.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>

using testing_support::WriteFile;

namespace {

class XmlTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetUserDataDirForTests(); }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the file system is gone
        // before the temporary folder it was reading from.
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }

    testing_support::ScopedUserDataDir user;
    testing_support::TempDir work;
    // Declared after work because it is built from work.path(); members are constructed in this
    // order and destroyed in reverse.
    testing_support::ScopedCurrentDir cwd { work.path() };
};

// The root has four child elements: name, a, a and label. The two a elements differ in id and in
// children, which lets the path test tell a first match from a later one.
const char* const kDescription = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<!-- weapon settings -->\n"
                                 "<weapon name=\"Rifle\" damage=\"1 2.5  abc\">\n"
                                 "  <!-- first child is a comment -->\n"
                                 "  <name>Rifle text</name>\n"
                                 "  <a id=\"1\"><b id=\"first\"/><b id=\"second\"/></a>\n"
                                 "  <!-- between -->\n"
                                 "  <a id=\"2\"><c/></a>\n"
                                 "  <label text=\"caf\xE9\" empty=\"\"/>\n"
                                 "</weapon>\n";

} // namespace

TEST_F(XmlTreeTest, LoadsElementsAndAttributesOnly)
{
    WriteFile(work / "Objects/Weapon.xml", kDescription);
    // Differs from the written name in case and in the slash, so the lookup must ignore both.
    std::unique_ptr<XmlNode> root = LoadXmlFile("objects\\WEAPON.xml");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "weapon");
    EXPECT_EQ(root->parent, nullptr);
    ASSERT_EQ(root->GetChildCount(), 4); // comments and text are not part of the tree
    EXPECT_EQ(root->GetChild(0)->name, "name");
    EXPECT_EQ(root->GetChild(0)->GetChildCount(), 0);
    EXPECT_EQ(root->GetAttributeCount(), 2);
    EXPECT_EQ(root->GetAttribute(0)->name, "name");
    EXPECT_EQ(root->FindAttribute("damage")->value, "1 2.5  abc");
    EXPECT_EQ(root->FindAttribute("Damage"), nullptr); // names are case-sensitive
    EXPECT_EQ(root->FindAttribute(nullptr), nullptr);

    // Bytes are taken as they are, without decoding.
    const XmlNode* label = root->FindChild("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->FindAttribute("text")->value, "caf\xE9");
    EXPECT_EQ(label->FindAttribute("empty")->value, "");

    // Valid indices are 0 to 3, so these are the nearest ones outside on either side.
    for (int index : { -1, 4 })
        EXPECT_EQ(root->GetChild(index), nullptr) << index;
    EXPECT_EQ(root->GetAttribute(2), nullptr);
    EXPECT_EQ(label->GetChild(0), nullptr);
}

TEST_F(XmlTreeTest, PathsFindTheFirstMatchingChildren)
{
    WriteFile(work / "weapon.xml", kDescription);
    std::unique_ptr<XmlNode> root = LoadXmlFile("weapon.xml");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* path;
        const char* id; // null: not found
    };
    // A path starts at the root's children, so "weapon" finds nothing. Each step takes the first
    // child of that name and does not go back: "a/c" fails because the first a has no c, though
    // the second one does. An empty step, as in "a//b" or "/a", matches nothing.
    const Case cases[] = {
        { "a/b", "first" },
        { "a", "1" },
        { "a/c", nullptr },
        { "/a", nullptr },
        { "a/", nullptr },
        { "a//b", nullptr },
        { "", nullptr },
        { "weapon", nullptr },
        { "x/b", nullptr },
    };
    for (const Case& c : cases) {
        const XmlNode* found = root->FindByPath(c.path);
        if (!c.id) {
            EXPECT_EQ(found, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->FindAttribute("id")->value, c.id) << c.path;
    }
    EXPECT_EQ(root->FindByPath(nullptr), nullptr);

    // The old content shows that GetPath replaces the string instead of appending. The root's own
    // name is left out, so "a/b" can be given back to FindByPath.
    std::string path = "stale";
    root->FindByPath("a/b")->GetPath(path);
    EXPECT_EQ(path, "a/b");
    root->GetPath(path);
    EXPECT_EQ(path, "");
}

TEST_F(XmlTreeTest, BadFilesGiveNull)
{
    WriteFile(work / "empty.xml", "");
    WriteFile(work / "broken.xml", "<a><b></a>");
    WriteFile(work / "comment_only.xml", "<?xml version=\"1.0\"?><!-- nothing -->");
    // The first 120 bytes end just inside the comment after the weapon start tag, leaving both the
    // comment and the element open.
    WriteFile(work / "truncated.xml", std::string(kDescription).substr(0, 120));
    for (const char* name : { "empty.xml", "broken.xml", "comment_only.xml", "truncated.xml", "missing.xml" })
        EXPECT_EQ(LoadXmlFile(name), nullptr) << name;
}

TEST_F(XmlTreeTest, LoadsFromPacks)
{
    std::string error;
    // No loose file is written here, so the text can only come from the pack.
    ASSERT_TRUE(pack_writer::WritePacks(work / "Resourses",
        { { "gui/Menu.xml", std::vector<uint8_t>(kDescription, kDescription + std::strlen(kDescription)), -1 } }, {},
        &error))
        << error;
    std::unique_ptr<XmlNode> root = LoadXmlFile("GUI/menu.xml");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetChildCount(), 4);
}

TEST(XmlNode, CloneCopiesTheWholeTree)
{
    XmlNode root("root");
    XmlNode* a = root.AddChild("a");
    a->AddAttribute("k", "v");
    a->AddChild("b")->AddAttribute("x", "1");
    std::unique_ptr<XmlNode> copy = CloneXmlNode(&root);
    ASSERT_NE(copy, nullptr);
    // Parent links must lead into the copy; a link to the source tree would dangle once the source
    // is destroyed.
    EXPECT_EQ(copy->GetChild(0)->parent, copy.get());
    EXPECT_EQ(copy->FindByPath("a/b")->parent, copy->GetChild(0));
    EXPECT_EQ(copy->FindByPath("a/b")->FindAttribute("x")->value, "1");
    EXPECT_NE(copy->GetChild(0), a);
    EXPECT_EQ(CloneXmlNode(nullptr), nullptr);

    auto adopted = std::make_unique<XmlNode>("c");
    // Taken before the move, which leaves adopted empty. Finding the same address later shows that
    // the node itself was taken over, not copied.
    XmlNode* raw = adopted.get();
    root.AdoptChild(std::move(adopted));
    EXPECT_EQ(raw->parent, &root);
    EXPECT_EQ(root.FindChild("c"), raw);
}

TEST(XmlAttribute, SplitValueReadsEachTokenAsANumber)
{
    XmlAttribute attribute("damage", "1 2.5  abc\t-1.5 12abc ");
    std::vector<CVar> tokens(3);
    ASSERT_EQ(attribute.SplitValue(tokens), 4);
    struct Expected {
        const char* text;
        float f;
        int i;
        bool b;
    };
    // Only spaces separate tokens: the tab stays inside "abc\t-1.5", which therefore has no
    // leading number and reads as 0. Double and trailing spaces add no empty tokens.
    const Expected expected[] = { { "1", 1.0f, 1, true }, { "2.5", 2.5f, 2, true }, { "abc\t-1.5", 0.0f, 0, false },
        { "12abc", 12.0f, 12, true } };
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(tokens[k].name, "");
        EXPECT_EQ(tokens[k].text, expected[k].text);
        EXPECT_FLOAT_EQ(tokens[k].floatValue, expected[k].f);
        EXPECT_EQ(tokens[k].intValue, expected[k].i);
        EXPECT_EQ(tokens[k].boolValue, expected[k].b);
    }
    XmlAttribute blank("x", "   ");
    EXPECT_EQ(blank.SplitValue(tokens), 0);
    EXPECT_TRUE(tokens.empty());
}

TEST(CVar, ReadingsFollowTheText)
{
    const CVar none(nullptr);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.text, "0");
    EXPECT_EQ(none.intValue, 0);
    EXPECT_FALSE(none.boolValue);

    const XmlAttribute attribute("speed", "0.9");
    const CVar speed(&attribute);
    EXPECT_EQ(speed.name, "speed");
    EXPECT_FLOAT_EQ(speed.floatValue, 0.9f);
    EXPECT_EQ(speed.intValue, 0);
    // The flag agrees with the truncated integer 0, not with the float 0.9.
    EXPECT_FALSE(speed.boolValue);

    CVar v;
    v.SetValue("-1.5");
    // Truncation is toward zero: -1.5 gives -1, not -2.
    EXPECT_EQ(v.intValue, -1);
    EXPECT_TRUE(v.boolValue);
    v.SetValue("1e30");
    EXPECT_EQ(v.intValue, INT32_MAX); // saturates instead of overflowing
}
