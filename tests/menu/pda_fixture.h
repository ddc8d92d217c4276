// The hand-held computer on a data folder made by code: a hand model whose subset 1 is a screen texture, the
// HUD's texture, a few note files, a private user data folder and one GUI manager.
#pragma once

#include "../gui/gui_fixture.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "menu/user_data_dir.h"
#include "msh_writer.h"
#include "persons/console_vars.h"
#include "persons/mesh_table.h"
#include "render/mesh.h"
#include "weapons/ItemBelt.h"

#include <algorithm>
#include <set>

class PdaTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ResetUserDataDirForTests();
        WriteTexture("textures/interface/Hud_512.dds", 512, 512);
        WriteTexture("textures/interface/PDA_wallpaper.dds", 64, 64);
        FlashlightAvailable = 0;
        FlashlightOn = 0;
    }

    void TearDown() override
    {
        Hud::Release();
        ReleaseItemBelt();
        ForgetMeshes();
        FlashlightAvailable = 0;
        FlashlightOn = 0;
        ResetUserDataDirForTests();
        GuiTest::TearDown();
    }

    // Empties the mesh table (a slot may share its mesh with another).
    void ForgetMeshes()
    {
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
        MeshCount = 0;
    }

    // The hand model: subset 0 a plain texture, subset 1 the screen the game draws into.
    void WriteHandModel()
    {
        WriteTexture("textures/cpc_body.dds", 32, 32);
        WriteTexture("textures/cpc_screen.dds", 64, 64);
        meshgen::MeshFile file = meshgen::SampleBox();
        file.version = 258; // the first version with subsets
        meshgen::Material body, screen;
        body.diffuse = "textures/cpc_body.dds";
        screen.diffuse = "textures/cpc_screen.dds";
        screen.loadOption = 1;
        const size_t half = file.indices.size() / 6 * 3;
        file.subsets = { { { file.indices.begin(), file.indices.begin() + long(half) }, body },
            { { file.indices.begin() + long(half), file.indices.end() }, screen } };
        const std::vector<uint8_t> bytes = meshgen::Write(file);
        Write("Models/PREDMET/MHEROTOOL/cpc/cpc.msh", std::string(bytes.begin(), bytes.end()));
    }

    // A built PDA (the hand model is written first).
    std::unique_ptr<CPDA> MakePda()
    {
        WriteHandModel();
        auto pda = std::make_unique<CPDA>();
        EXPECT_TRUE(pda->IsBuilt()) << LogText();
        return pda;
    }

    // A note file: UTF-16LE with a byte-order mark.
    void WriteNote(const std::string& name, const std::u16string& text) { WriteTable(name, text); }

    SIInterfaceElement* Element(const std::string& name)
    {
        return gui->m_elements.count(name) ? gui->m_elements[name] : nullptr;
    }
    bool Visible(const std::string& name)
    {
        SIInterfaceElement* e = Element(name);
        return e && e->m_visible;
    }

    testing_support::ScopedUserDataDir m_user;
};
