// A data folder with a tools mapping, a weapon list and upgrade texts written by the test, and no belt around it.
#pragma once

#include "person_fixture.h"
#include "weapons/ItemBelt.h"
#include "weapons/level_start.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_names.h"

#include <string>
#include <vector>

class BeltFixture : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        ReleaseItemBelt();
    }
    void TearDown() override
    {
        ReleaseItemBelt();
        ToolNameMap.clear();
        PersonFixture::TearDown();
    }

    void WriteText(const std::string& name, const std::string& text)
    {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A UTF-16LE table with its byte-order mark; the lines are plain ASCII.
    void WriteUniTable(const std::string& name, const std::string& text)
    {
        std::vector<uint8_t> bytes { 0xFF, 0xFE };
        for (char c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(0);
        }
        Write(name, bytes);
    }
    // knife (group 0 slot 5) holds the empty hands; ids of 100 and above have no hero weapon slot.
    void WriteSampleFiles()
    {
        WriteText("tools/tools_mapping.txt",
            "[weapons]\nknife = 5\npistol = 12\nrifle = 25\ncpc = 7\nhealth = 61\nmine = 62\nmoney = 63\n"
            "key = 64\nbig = 250\n");
        LoadToolsMapping();
        WriteText("scripts/objects/weaponSettings.xml",
            "<Settings noWeapon=\"Knife\" Body=\"KNIFE\" other=\"x\">\n"
            "  <Weapons knife=\"1\" Pistol=\"yes\" rifle=\"\"/>\n"
            "  <SpecSubjects health=\"1\" mine=\"1\"/>\n"
            "  <Subjects Money=\"1\" key=\"1\"/>\n"
            "  <Weapons big=\"1\"/>\n"
            "</Settings>\n");
    }
};
