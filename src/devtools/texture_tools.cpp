/*
 * Removes or converts texture files in bulk, working from a directory listing. The cleaning pass
 * loads each listed map into slot 0, derives file names from its textured materials and deletes
 * those that exist; the converter loads each BMP, saves it as a DDS file and then deletes the
 * source. Both fill the shared FoundFiles list through ListFilesRecursive and walk a copy, so
 * later changes to the list cannot disturb the loop. Both check paths with IsInsideFolder before
 * deleting and end with RefreshPathIndex, because files on disk have changed.
 */
#include "devtools/texture_tools.h"

#include "core/LogMgr.h"
#include "devtools/file_listing.h"
#include "devtools/map_build.h"
#include "devtools/tool_paths.h"
#include "persons/persons.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "world/level_map.h"

#include <cstdio>
#include <strings.h>

namespace devtools {

namespace {

// The path with the three characters after its first dot replaced by the extension; empty without a dot.
std::string WithExtensionAtFirstDot(const std::string& path, const char* extension)
{
    // With "ddc", "maps/wall.bmp" gives "maps/wall.ddc" and "wall.bmp.old" gives "wall.ddc.old".
    // An extension shorter than three characters is replaced whole: "a.x" gives "a.ddc".
    const size_t dot = path.find('.');
    if (dot == std::string::npos)
        return {};
    return path.substr(0, dot + 1) + extension + (path.size() > dot + 4 ? path.substr(dot + 4) : std::string());
}

bool DeleteInside(const std::string& path, const std::string& root)
{
    const std::string disk = os::ResolvePath(path);
    // A missing file is the ordinary case, since three extensions are tried for each material, so
    // it gets no log line.
    if (!os::FileExists(disk))
        return false;
    // The resolved path is checked, not the one passed in, because it is what RemoveFile gets.
    if (!IsInsideFolder(disk, root)) {
        LOG_ERROR("Map cleaning: %s lies outside %s; it is not deleted", path.c_str(), root.c_str());
        return false;
    }
    if (!os::RemoveFile(disk)) {
        LOG_ERROR("Map cleaning: %s cannot be deleted", disk.c_str());
        return false;
    }
    LOG_INFO("Map cleaning: deleted %s", disk.c_str());
    return true;
}

} // namespace

int CleanMapTextures()
{
    const std::string root = os::CurrentDir();
    FoundFileCount = 0;
    ListFilesRecursive("maps/*.*", 1);
    const std::vector<FoundFile> maps = FoundFiles;
    int deleted = 0;
    for (const FoundFile& f : maps) {
        // Any name holding ".map" counts (backup copies such as "level.map.old" too).
        if (f.path.find(".map") == std::string::npos)
            continue;
        // What the previous map brought in is released before the next load, so it does not pile
        // up over the run.
        ReleaseAllTextures();
        ReleasePersons();
        ReleaseAllSamples();
        SetToolStatus("Map: %s", f.path.c_str());
        CurrentMapSlot = 0;
        LevelMap* slot = &LevelMaps[0];
        if (!LoadMap(slot, f.path.c_str(), kMapLoadTools)) {
            LOG_WARNING("Map cleaning: %s is not a map the game reads; passed over", f.path.c_str());
            continue;
        }
        for (const ::MapMaterial& m : slot->materials) {
            if (!m.Byte(mapmat::kTextured))
                continue;
            std::string derived = m.Text(0, 256);
            if (derived.empty())
                continue;
            // A material naming "t_wall.bmp" leads to "d_wall.dds", "d_wall.ddc" and "d_wall.bmp".
            // When two materials share a texture, the second finds the files gone and adds nothing
            // to the count.
            derived[0] = 'd';
            for (const char* ext : { "dds", "ddc", "bmp" }) {
                const std::string candidate = WithExtensionAtFirstDot(derived, ext);
                if (!candidate.empty() && DeleteInside(candidate, root))
                    ++deleted;
            }
        }
        ClearMap(slot);
    }
    // What the last map loaded goes before the tool's device does.
    ReleaseAllTextures();
    ReleasePersons();
    ReleaseAllSamples();
    os::RefreshPathIndex();
    return deleted;
}

int ConvertTextures(int32_t format, const std::string& chosen, gfx::Device* device)
{
    std::string folder = chosen, fileName;
    // For the file "tex/a.bmp" the folder becomes "tex" and fileName "a.bmp"; the name goes to the
    // log line alone, and the whole folder is converted.
    if (!os::DirExists(chosen)) {
        const size_t sep = chosen.find_last_of('/');
        folder = sep == std::string::npos ? std::string() : chosen.substr(0, sep);
        fileName = sep == std::string::npos ? chosen : chosen.substr(sep + 1);
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    FILE* log = std::fopen("files.txt", "wt");
    if (!log) {
        LOG_ERROR("Texture converter: files.txt cannot be created in %s", os::CurrentDir().c_str());
        return -1;
    }
    const std::string pattern = folder + "*.*";
    std::fprintf(log, "DIR: %s CurName: %s FileName: %s \n", pattern.c_str(), chosen.c_str(), fileName.c_str());
    FoundFileCount = 0;
    ListFilesRecursive(pattern, 1);
    const std::vector<FoundFile> files = FoundFiles;
    // An empty folder means the current one, which is spelled "." for IsInsideFolder.
    const std::string root = folder.empty() ? std::string(".") : folder;
    int written = 0;
    for (const FoundFile& f : files) {
        const size_t dot = f.path.find('.');
        if (dot == std::string::npos || strncasecmp(f.path.c_str() + dot + 1, "bmp", 3) != 0)
            continue;
        const std::string target = WithExtensionAtFirstDot(f.path, "ddc");
        if (!IsInsideFolder(f.path, root) || !IsInsideFolder(target, root)) {
            LOG_ERROR("Texture converter: %s lies outside %s; passed over", f.path.c_str(), root.c_str());
            continue;
        }
        // The BMP is the only copy of the picture: it goes only once its texture is safely written.
        if (os::FileExists(target)) {
            LOG_WARNING("Texture converter: %s exists already; %s is kept and nothing is written", target.c_str(),
                f.path.c_str());
            continue;
        }
        gfx::TextureLoad load;
        load.width = load.height = gfx::kTexDefault;
        load.mipLevels = gfx::kTexDefault;
        load.usage = 0;
        load.format = gfx::Format(format);
        load.pool = gfx::POOL_MANAGED;
        gfx::Texture* texture = nullptr;
        // Without a device each BMP that gets this far is logged and kept.
        if (!device || gfx::Failed(gfx::CreateTextureFromFile(device, f.path.c_str(), load, nullptr, &texture))
            || !texture) {
            LOG_ERROR("Texture converter: %s cannot be loaded; it is kept", f.path.c_str());
            continue;
        }
        const bool saved = gfx::SaveTextureToFile(target.c_str(), gfx::ImageFileFormat::Dds, texture) == gfx::GFX_OK;
        // Released before the result is looked at, so that a failed save does not leak the
        // texture.
        texture->Release();
        if (!saved) {
            LOG_ERROR("Texture converter: %s cannot be written; %s is kept", target.c_str(), f.path.c_str());
            // A partly written target must go, or the next run would take it for a finished
            // texture and pass the BMP over.
            os::RemoveFile(target);
            continue;
        }
        ++written;
        // A BMP that cannot be deleted still counts as written; a later run finds its target and
        // leaves both files.
        if (!os::RemoveFile(f.path))
            LOG_WARNING("Texture converter: %s cannot be deleted", f.path.c_str());
    }
    std::fclose(log);
    os::RefreshPathIndex();
    return written;
}

} // namespace devtools
