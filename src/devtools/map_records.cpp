// The byte layouts of the records that the map and placement files carry, the build log and the
// tool's status texts.
#include "core/LogMgr.h"
#include "devtools/map_build.h"
#include "platform/os/paths.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace devtools {

namespace {

// Copies through memcpy, so an offset need not be aligned for T. The type of the argument decides
// how many bytes land in the record: changing a field's type in the struct also changes the layout
// written here. Nothing checks the range, so the caller keeps offset plus size inside the record.
template <class T> void Put(uint8_t* out, size_t offset, const T& value)
{
    std::memcpy(out + offset, &value, sizeof(T));
}

void PutVec(uint8_t* out, size_t offset, const Vector3& v)
{
    Put(out, offset, v.x);
    Put(out, offset + 4, v.y);
    Put(out, offset + 8, v.z);
}

std::mutex g_statusMutex;
std::string g_status;
std::string g_title;

} // namespace

void MapMaterial::Write(uint8_t out[kMapMaterialSize]) const
{
    // The record is cleared first so that gaps between fields hold zeros and no leftover bytes of
    // the caller's buffer reach the file.
    std::memset(out, 0, kMapMaterialSize);
    std::memcpy(out, texturePath, sizeof(texturePath));
    // Set after the path copy so that a path filling the whole field still ends in a zero.
    out[255] = 0;
    out[256] = culling;
    out[257] = blendKind;
    out[258] = used;
    Put(out, 260, scrollU);
    Put(out, 264, scrollV);
    Put(out, 272, flags);
    Put(out, 276, selfIllum);
    // 280: the build's texture handle, meaningless in a file.
    out[312] = specularKind;
    out[313] = specularLevel;
}

void MapLight::Write(uint8_t out[kMapLightSize]) const
{
    std::memset(out, 0, kMapLightSize);
    out[0] = enabled;
    out[1] = castsShadows;
    out[2] = type;
    // The game reads the position at 4; the colour goes to the bytes after the two cone cosines.
    PutVec(out, 4, position);
    Put(out, 16, intensity);
    out[20] = hasAttenuation;
    Put(out, 24, attenStart);
    Put(out, 28, attenEnd);
    Put(out, 32, hotspotCos);
    Put(out, 36, falloffCos);
    Put(out, 40, color[0]);
    Put(out, 44, color[1]);
    Put(out, 48, color[2]);
    PutVec(out, 52, direction);
    Put(out, 64, targetDistance);
    Put(out, 68, dynamicKind);
    Put(out, 72, phase);
    Put(out, 76, speed);
    Put(out, 80, afterSpeed);
    // Four floats at 236, 240, 244 and 248.
    for (int i = 0; i < 4; ++i)
        Put(out, 236 + 4 * i, plane[i]);
    out[276] = 0;
    out[277] = noSpecular;
    Put(out, 280, attenEnd); // the far plane of the light's shadow view (a spot light's cone length)
    std::memcpy(out + 332, name, sizeof(name));
    out[452] = 1;
}

void VolumetricSource::Write(uint8_t out[kVolumetricRecordSize]) const
{
    std::memset(out, 0, kVolumetricRecordSize);
    out[1] = kind;
    PutVec(out, 4, position);
    Put(out, 16, radius);
    Put(out, 20, radiusSq);
    Put(out, 24, color);
    Put(out, 28, density);
    out[32] = flicker;
    Put(out, 36, phase);
    Put(out, 40, speed);
}

void OcclusionPortal::Write(uint8_t out[kPortalRecordSize]) const
{
    // The four corners take 12 bytes apiece, 0 to 47; what lies between them and the two flags at
    // 88 and 89 stays zero.
    std::memset(out, 0, kPortalRecordSize);
    for (int i = 0; i < 4; ++i)
        PutVec(out, 12 * i, corners[i]);
    out[88] = disabled;
    out[89] = lightPortal;
}

void StaticMeshInstance::Write(uint8_t out[kStaticMeshRecordSize]) const
{
    std::memset(out, 0, kStaticMeshRecordSize);
    std::memcpy(out, meshPath, sizeof(meshPath));
    out[206] = 0;
    std::memcpy(out + 512, world.data(), 64);
    out[612] = loadFailed;
    out[613] = 1;
    out[615] = 1;
    Put(out, 616, meshIndex);
    // Thirteen floats fill 624 to 675, so they end right before the byte at 676. A longer bounds
    // array would run into it.
    for (int i = 0; i < 13; ++i)
        Put(out, 624 + 4 * i, bounds[i]);
    out[676] = loaded;
    // 680, 684, 692, 728..759: the build's arrays, meaningless in a file.
    Put(out, 688, vertexCount);
    // The eight ids end at 727, just below the range left out above.
    for (int i = 0; i < 8; ++i)
        Put(out, 696 + 4 * i, layerIds[i]);
}

void NakPlacement::Write(uint8_t out[kNakPlacementSize]) const
{
    std::memset(out, 0, kNakPlacementSize);
    std::memcpy(out, meshPath, sizeof(meshPath));
    out[206] = 0;
    std::memcpy(out + 292, world.data(), 64);
}

void FireSlot::Write(uint8_t out[kFireRecordSize]) const
{
    std::memset(out, 0, kFireRecordSize);
    PutVec(out, 0, position);
    out[12] = active;
    // The 32 points share the slot's own position. They stand 16 bytes apart but fill 12, leaving
    // a zero gap after each; the last starts at 512 and ends before the size at 528.
    if (hasSubPoints) {
        for (int i = 0; i < 32; ++i)
            PutVec(out, 16 + 16 * i, position);
    }
    Put(out, 528, size);
    Put(out, 548, color);
    Put(out, 556, voice);
    out[560] = flag560;
    Put(out, 564, size);
}

bool BuildLog::Open(const std::string& path)
{
    // The path is kept even when the file cannot be created, so later writes still try to append
    // to it. Opening with "wb" empties a log left by an earlier build.
    m_path = path;
    FILE* f = os::OpenFile(path, "wb");
    if (!f) {
        LOG_ERROR("Map build: the build log %s cannot be created", path.c_str());
        return false;
    }
    std::fclose(f);
    return true;
}

// Opens, appends and closes on each call, so lines already written survive if the build stops
// midway. Before Open has stored a path, or when the file cannot be opened, the text is dropped
// silently.
void BuildLog::Write(const char* fmt, ...)
{
    if (m_path.empty())
        return;
    FILE* f = os::OpenFile(m_path, "ab");
    if (!f)
        return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fclose(f);
}

void SetToolStatus(const char* fmt, ...)
{
    // Formatting happens in a local buffer before the lock is taken, so the mutex is held just for
    // the string copy. Text beyond 255 characters is cut.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_status = text;
}

// Returns a copy made under the lock; a reference could be read while another thread replaces the
// text.
std::string GetToolStatus()
{
    std::lock_guard<std::mutex> lock(g_statusMutex);
    return g_status;
}

void SetToolTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_title = title.substr(0, 255);
}

std::string GetToolTitle()
{
    std::lock_guard<std::mutex> lock(g_statusMutex);
    return g_title;
}

void BuildMessage(const std::string& caption, const std::string& text, bool error)
{
    // The command-line build has no one to click a box away: its messages go to the log, which the tool modes
    // echo on standard error.
    if (error)
        LOG_ERROR("Map build: %s: %s", caption.c_str(), text.c_str());
    else
        LOG_WARNING("Map build: %s: %s", caption.c_str(), text.c_str());
}

} // namespace devtools
