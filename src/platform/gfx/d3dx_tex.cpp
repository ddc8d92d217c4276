/*
 * Moves pixels between image files, device textures and surfaces by way of Image objects in system
 * memory, and drives rendering into cube maps. A load decodes the file, settles size, mip levels
 * and format from the caller's arguments, creates the device texture, builds a matching Image in
 * BuildTarget and copies it in with WriteTextureImage. Saving, mip filtering and normal maps start
 * from ReadTextureImage instead, and the last two write their result back. Resources that refuse a
 * lock go through a system-memory staging surface. CubeMapRenderer is the one part that holds
 * state between calls: BeginCube saves the device's targets, Face binds a face, and End restores
 * them and refills the smaller levels.
 */
#include "platform/gfx/d3dx_tex.h"

#include "platform/gfx/image_file.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gfx {
namespace {

// Format and ImageFormat convert by numeric value alone, so the two enums have to give each shared
// format the same number. A value that exists in one of them alone passes through unchanged;
// LoadInto catches it afterwards with IsKnownFormat.
ImageFormat ToImage(Format f)
{
    return ImageFormat(uint32_t(f));
}
Format ToDevice(ImageFormat f)
{
    return Format(uint32_t(f));
}

// Doubles p until it reaches v: 300 gives 512, 256 stays 256, and 0 gives 1. The cap at 1 << 30
// ends the loop for huge values; without it p would be shifted out to 0 and stay below v for ever.
uint32_t NextPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < (1u << 30))
        p <<= 1;
    return p;
}

// A loader's size argument against the file's size.
uint32_t ResolveSize(uint32_t requested, uint32_t fileSize)
{
    // Zero and kTexDefault round the file's size up to a power of two, so a 300 pixel wide file
    // becomes a 512 wide texture and has to be scaled. The two constants tested next keep it at
    // 300, and any other number is taken literally.
    if (requested == 0 || requested == kTexDefault)
        return NextPow2(fileSize);
    if (requested == kTexDefaultNonPow2 || requested == kTexFromFile)
        return fileSize;
    return requested;
}

// Turns the mip argument into a real level count that is never above full, the length of the whole
// chain for the chosen size. With full = 9, a request for 12 gives 9, a request for 0 gives 9, and
// kTexFromFile with a 4-level file gives 4.
uint32_t ResolveLevels(uint32_t requested, uint32_t fileLevels, uint32_t full)
{
    if (requested == 0 || requested == kTexDefault)
        return full;
    if (requested == kTexFromFile)
        return std::min(fileLevels, full);
    return std::min(requested, full);
}

// Formats the loaders give when the caller leaves the choice to the file.
ImageFormat DefaultFormatFor(ImageFormat fileFormat)
{
    // 24-bit files are widened to 32 bits per pixel with an unused top byte; other formats stay as
    // the file has them. This applies to FMT_UNKNOWN, whereas FMT_FROM_FILE bypasses it in
    // ChooseFormat.
    return fileFormat == ImageFormat::R8G8B8 ? ImageFormat::X8R8G8B8 : fileFormat;
}

// Turns each pixel equal to the key into transparent black. The comparison covers all four
// channels, alpha included, so key 0xFF00FF00 matches opaque green but not a half-transparent one.
// Key 0 means no keying.
void ApplyColorKey(std::vector<Color4>& pixels, Color key)
{
    if (key == 0)
        return;
    // Clamping keeps a channel from spilling into its neighbour once shifted, and adding 0.5
    // rounds to nearest, so a channel decoded from byte 128 as 128/255 packs back to 128 and an
    // exact match with the key stays possible.
    auto byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (Color4& c : pixels) {
        const uint32_t argb = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
        if (argb == key)
            c = { 0, 0, 0, 0 };
    }
}

// Decodes one slice of a level into colours. Slices of a volume level lie SlicePitchOf(level)
// bytes apart; for 2D and cube images callers pass slice 0, which makes the offset vanish.
// WriteSlice addresses its data the same way, so the two have to change together.
bool ReadSlice(const Image& image, uint32_t face, uint32_t level, uint32_t slice, std::vector<Color4>& out)
{
    return ReadPixels(image.Format(), image.Data(face, level) + slice * image.SlicePitchOf(level),
        image.RowPitchOf(level), image.Width(level), image.Height(level), out);
}

bool WriteSlice(Image& image, uint32_t face, uint32_t level, uint32_t slice, const std::vector<Color4>& pixels)
{
    return WritePixels(image.Format(), pixels, image.Width(level), image.Height(level),
        image.Data(face, level) + slice * image.SlicePitchOf(level), image.RowPitchOf(level));
}

// Formats whose bytes are copied as they are. The unused byte of X8R8G8B8 keeps what the file held,
// so an alpha channel survives a load as X8R8G8B8 (the normal-map builder copies it back out).
bool SameLayout(ImageFormat a, ImageFormat b)
{
    // Both formats take 32 bits per pixel with the colour bytes in the same places and differ just
    // in whether the top byte counts as alpha, so a raw copy between them is valid.
    auto is8888 = [](ImageFormat f) { return f == ImageFormat::A8R8G8B8 || f == ImageFormat::X8R8G8B8; };
    return a == b || (is8888(a) && is8888(b));
}

// Builds the image a loader uploads: target kind, format, size and levels from the decoded file.
// File levels of the right size are used as they are (converted when the format differs); the rest is
// scaled from the file's top level and filtered down.
bool BuildTarget(const Image& file, ImageType type, ImageFormat format, uint32_t width, uint32_t height, uint32_t depth,
    uint32_t levels, uint32_t filter, uint32_t mipFilter, Color colorKey, Image& out)
{
    if (!out.Create(type, format, width, height, depth, levels))
        return false;
    // The first file level whose size is the target's: the file's own smaller levels then serve.
    uint32_t first = file.Levels();
    // For a 512x512 file with all its levels and a 256x256 target, this finds first = 1, and
    // target level n is then taken from file level n + 1. When nothing matches, first stays at
    // file.Levels(), which pushes each target level past the file's end and into the scaling
    // branches below.
    for (uint32_t l = 0; l < file.Levels(); ++l)
        if (file.Width(l) == width && file.Height(l) == height && file.Depth(l) == depth) {
            first = l;
            break;
        }
    std::vector<Color4> pixels, scaled;
    for (uint32_t face = 0; face < out.Faces(); ++face) {
        // A source with fewer faces than the target lends its last face to the remaining ones,
        // which keeps the index in range.
        const uint32_t fileFace = std::min(face, file.Faces() - 1);
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t fileLevel = first + level;
            if (fileLevel < file.Levels()) {
                // The raw copy is possible just when no pixel needs looking at: a colour key
                // forces the decode and encode path below even if the formats agree.
                if (SameLayout(file.Format(), format) && colorKey == 0) {
                    std::memcpy(out.Data(face, level), file.Data(fileFace, fileLevel), out.DataSize(face, level));
                    continue;
                }
                for (uint32_t slice = 0; slice < out.Depth(level); ++slice) {
                    if (!ReadSlice(file, fileFace, fileLevel, slice, pixels))
                        return false;
                    // Keying comes before any encoding or scaling. Once a filter has blended the
                    // key colour with its neighbours, the exact comparison would miss those pixels
                    // and leave a fringe of the key colour.
                    ApplyColorKey(pixels, colorKey);
                    if (!WriteSlice(out, face, level, slice, pixels))
                        return false;
                }
                continue;
            }
            // Level 0 gets here when no file level has the target's size, because otherwise first
            // + 0 would be a valid file level.
            if (level == 0) {
                // Top level scaled from the file's top level (volumes take the nearest slice).
                for (uint32_t slice = 0; slice < depth; ++slice) {
                    // Spreads the file's slices over the target's depth: with 4 file slices and 8
                    // target slices, slice 5 reads 5 * 4 / 8 = 2. The 64-bit product cannot
                    // overflow, and the result stays below file.Depth() because slice is below
                    // depth.
                    const uint32_t fileSlice = uint32_t(uint64_t(slice) * file.Depth() / depth);
                    if (!ReadSlice(file, fileFace, 0, fileSlice, pixels))
                        return false;
                    ApplyColorKey(pixels, colorKey);
                    ScalePixels(pixels, file.Width(), file.Height(), scaled, width, height,
                        filter == kTexDefault ? kFilterTriangle : filter);
                    if (!WriteSlice(out, face, 0, slice, scaled))
                        return false;
                }
                continue;
            }
            // Reached for smaller levels that the file does not supply. kTexDefault is tested
            // apart because it stands for the box filter chosen below, whatever its low 16 bits
            // hold.
            if ((mipFilter & 0xFFFF) == kFilterNone && mipFilter != kTexDefault)
                continue; // no filtering asked: the level stays as created
            for (uint32_t slice = 0; slice < out.Depth(level); ++slice) {
                // One slice of the larger level feeds each slice here, with no blending along the
                // depth: going from depth 4 to 2 reads slices 0 and 2. The clamp covers a depth
                // that is already 1.
                const uint32_t above = std::min(slice * 2, out.Depth(level - 1) - 1);
                // The source is the target's own previous level, already converted and keyed, so
                // levels have to be built from large to small and the key is not applied again.
                if (!ReadSlice(out, face, level - 1, above, pixels))
                    return false;
                ScalePixels(pixels, out.Width(level - 1), out.Height(level - 1), scaled, out.Width(level),
                    out.Height(level), mipFilter == kTexDefault ? kFilterBox : mipFilter);
                if (!WriteSlice(out, face, level, slice, scaled))
                    return false;
            }
        }
    }
    return true;
}

// Copies row by row because a locked surface's pitch may be wider than its pixels, and one block
// copy would then shear the image. rowBytes has to fit in both pitches; callers pass the Image's
// own row pitch for it.
void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, size_t rows)
{
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(dst + r * dstPitch, src + r * srcPitch, rowBytes);
}

// Number of rows in memory, which for block-compressed formats are rows of 4x4 blocks. A height of
// 5 needs (5 + 3) / 4 = 2 rows and a height of 1 still needs one. Using the pixel height there
// would run past the end of the data.
size_t BlockRows(ImageFormat format, uint32_t height)
{
    return IsBlockCompressed(format) ? (height + 3) / 4 : height;
}

// Reports the text and hands back the error code, so a failing check can do both in a single
// return statement.
Result Invalid(const std::string& text)
{
    ReportImageError(text);
    return GFXERR_INVALIDCALL;
}

// Render targets and depth buffers cannot be locked; they are read back or filled through copies.
bool IsLockable(const SurfaceDesc& desc)
{
    return !(desc.usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL));
}

// Reads a surface into a one-level image; render targets are read back through a system-memory copy.
bool ReadSurfaceImage(Surface* surface, Image& out)
{
    SurfaceDesc desc;
    // A null surface, a failed description and a format or size that Image cannot hold all end
    // here, before anything is locked.
    if (!surface || Failed(surface->GetDesc(&desc))
        || !out.Create(ImageType::Texture, ToImage(desc.format), desc.width, desc.height, 1, 1))
        return false;
    Ref<Surface> staging;
    Surface* readable = surface;
    LockedRect locked;
    // The staging path also serves surfaces whose usage looks lockable but whose lock fails.
    // readable records which surface ended up locked, so that the matching one is unlocked below.
    if (!IsLockable(desc) || Failed(surface->LockRect(&locked, nullptr, LOCK_READONLY))) {
        Ref<Device> device;
        // Each step needs the one before it. The staging surface repeats the source's size and
        // format because GetRenderTargetData copies without scaling or converting.
        if (Failed(surface->GetDevice(device.put()))
            || Failed(device->CreateOffscreenPlainSurface(
                desc.width, desc.height, desc.format, POOL_SYSTEMMEM, staging.put(), nullptr))
            || Failed(device->GetRenderTargetData(surface, staging.get()))
            || Failed(staging->LockRect(&locked, nullptr, LOCK_READONLY)))
            return false;
        readable = staging.get();
    }
    CopyRows(out.Data(0, 0), out.RowPitchOf(0), static_cast<const uint8_t*>(locked.bits), size_t(locked.pitch),
        out.RowPitchOf(0), BlockRows(out.Format(), desc.height));
    readable->UnlockRect();
    return true;
}

// Writes a one-level image of the surface's size and format; surfaces that cannot be locked
// (default pool) are filled through a system-memory copy.
bool WriteSurfaceImage(Surface* surface, const Image& image)
{
    SurfaceDesc desc;
    if (!surface || Failed(surface->GetDesc(&desc)))
        return false;
    LockedRect locked;
    // Direct route: the image has to match the surface's size and format already, since rows are
    // copied without conversion and the row count comes from the surface's height.
    if (IsLockable(desc) && Succeeded(surface->LockRect(&locked, nullptr, 0))) {
        CopyRows(static_cast<uint8_t*>(locked.bits), size_t(locked.pitch), image.Data(0, 0), image.RowPitchOf(0),
            image.RowPitchOf(0), BlockRows(image.Format(), desc.height));
        surface->UnlockRect();
        return true;
    }
    Ref<Device> device;
    Ref<Surface> staging;
    // Calls itself to fill the staging surface. That surface is a plain one in system memory,
    // without the render-target or depth usage bits, so the inner call takes the direct route
    // above.
    if (Failed(surface->GetDevice(device.put()))
        || Failed(device->CreateOffscreenPlainSurface(
            desc.width, desc.height, desc.format, POOL_SYSTEMMEM, staging.put(), nullptr))
        || !WriteSurfaceImage(staging.get(), image))
        return false;
    // UpdateSurface uploads from system memory to the default pool; null for the rectangle and the
    // point copies the whole surface.
    return Succeeded(device->UpdateSurface(staging.get(), nullptr, surface, nullptr));
}

// Level access of the three texture kinds through one shape.
struct TextureAccess {
    // At most one of these is set, according to the texture's runtime type. They are borrowed
    // pointers, so the texture has to outlive this object. Check Valid() before the other methods:
    // with all three null, Type() still answers Texture, and Describe, Lock and Unlock would go
    // through a null cube.
    Texture* tex = nullptr;
    CubeTexture* cube = nullptr;
    VolumeTexture* volume = nullptr;

    explicit TextureAccess(BaseTexture* base)
    {
        if (!base)
            return;
        switch (base->GetType()) {
        case RTYPE_TEXTURE:
            tex = static_cast<Texture*>(base);
            break;
        case RTYPE_CUBETEXTURE:
            cube = static_cast<CubeTexture*>(base);
            break;
        case RTYPE_VOLUMETEXTURE:
            volume = static_cast<VolumeTexture*>(base);
            break;
        default:
            break;
        }
    }
    bool Valid() const { return tex || cube || volume; }
    ImageType Type() const
    {
        return cube ? ImageType::CubeTexture : volume ? ImageType::VolumeTexture : ImageType::Texture;
    }
    // Reads level 0 alone; the sizes of smaller levels come from the Image created with these
    // values. Depth is reported as 1 for 2D and cube textures, so callers can loop over slices
    // without telling the kinds apart.
    bool Describe(ImageFormat& format, uint32_t& w, uint32_t& h, uint32_t& d, uint32_t& usage) const
    {
        if (volume) {
            VolumeDesc desc;
            if (Failed(volume->GetLevelDesc(0, &desc)))
                return false;
            format = ToImage(desc.format), w = desc.width, h = desc.height, d = desc.depth, usage = desc.usage;
            return true;
        }
        SurfaceDesc desc;
        if (Failed(tex ? tex->GetLevelDesc(0, &desc) : cube->GetLevelDesc(0, &desc)))
            return false;
        format = ToImage(desc.format), w = desc.width, h = desc.height, d = 1, usage = desc.usage;
        return true;
    }
    // face matters for cubes alone. The output values mean something only when the returned result
    // is a success, so callers test that first. A slice pitch of 0 for 2D and cube textures is
    // harmless because their one slice has index 0. Each successful call needs an Unlock with the
    // same face and level.
    Result Lock(uint32_t face, uint32_t level, void** bits, size_t* rowPitch, size_t* slicePitch, uint32_t flags)
    {
        if (volume) {
            LockedBox box;
            const Result r = volume->LockBox(level, &box, nullptr, flags);
            *bits = box.bits, *rowPitch = size_t(box.rowPitch), *slicePitch = size_t(box.slicePitch);
            return r;
        }
        LockedRect rect;
        const Result r = tex ? tex->LockRect(level, &rect, nullptr, flags)
                             : cube->LockRect(CubeFace(face), level, &rect, nullptr, flags);
        *bits = rect.bits, *rowPitch = size_t(rect.pitch), *slicePitch = 0;
        return r;
    }
    void Unlock(uint32_t face, uint32_t level)
    {
        if (volume)
            volume->UnlockBox(level);
        else if (tex)
            tex->UnlockRect(level);
        else
            cube->UnlockRect(CubeFace(face), level);
    }
    // Volume levels have no surface to hand out, so a volume texture that cannot be locked has no
    // fallback path and its read or write fails.
    Result GetSurface(uint32_t face, uint32_t level, Surface** surface)
    {
        if (tex)
            return tex->GetSurfaceLevel(level, surface);
        if (cube)
            return cube->GetCubeMapSurface(CubeFace(face), level, surface);
        return GFXERR_INVALIDCALL;
    }
};

// Reads the whole file in 64 KB pieces. An empty file succeeds with no bytes, and LoadInto then
// turns it down for its zero size.
bool ReadFileBytes(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* file = path ? os::OpenFile(path, "rb") : nullptr;
    if (!file)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
    // partly read file is not passed on as complete. It has to be asked before the file is closed.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

Result WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    // Through a temporary renamed over the file: a write that fails half-way keeps the previous image (a cache).
    if (!path || !os::ReplaceFileContents(path, bytes.data(), bytes.size())) {
        ReportImageError(std::string("cannot write image file ") + (path ? path : "(null)"));
        return GFX_E_FAIL;
    }
    return GFX_OK;
}

// Creates the texture of the loaders' arguments, retrying once in A8R8G8B8 when the file's own
// format was only a preference and the device refused it.
template <typename Create> Result CreateWithFallback(const TextureLoad& load, ImageFormat& format, Create create)
{
    // format is passed by reference and changed on the retry, so the caller converts the pixels to
    // the format the texture really has. An explicit format request is not replaced: its failure
    // goes straight back to the caller.
    Result r = create(ToDevice(format));
    if (Failed(r) && load.format == FMT_UNKNOWN && format != ImageFormat::A8R8G8B8) {
        format = ImageFormat::A8R8G8B8;
        r = create(FMT_A8R8G8B8);
    }
    return r;
}

// Three cases: the file's exact format, the file's format with 24-bit widened, or the one the
// caller named. Only the middle case lets CreateWithFallback try a second format.
ImageFormat ChooseFormat(const TextureLoad& load, const Image& file)
{
    if (load.format == FMT_FROM_FILE)
        return file.Format();
    if (load.format == FMT_UNKNOWN)
        return DefaultFormatFor(file.Format());
    return ToImage(load.format);
}

template <typename T>
Result LoadInto(Device* device, const void* data, size_t size, const TextureLoad& load, ImageInfo* sourceInfo,
    ImageType type, T** out)
{
    // The output is cleared before any other check, so each failure after this point leaves the
    // caller with null rather than an old pointer.
    if (!out)
        return GFXERR_INVALIDCALL;
    *out = nullptr;
    if (!device || !data || size == 0)
        return Invalid("texture load: no device or no data");
    Image file;
    ImageInfo info;
    if (!DecodeImageFile(data, size, file, &info))
        return GFXERR_INVALIDCALL;
    // Cube and volume loads insist on a file of their own kind, while a 2D load accepts any kind
    // and picks out its first face or slice further down.
    if (type != ImageType::Texture && file.Type() != type)
        return Invalid(type == ImageType::CubeTexture ? "texture load: the file is not a cube map"
                                                      : "texture load: the file is not a volume texture");
    // Filled in as soon as the file is accepted, so the caller has the file's details even if
    // creating or filling the texture fails later.
    if (sourceInfo)
        *sourceInfo = info;
    const uint32_t width = ResolveSize(load.width, file.Width());
    // Cube faces are square, so load.height is ignored for cubes and the edge comes from the width
    // argument.
    const uint32_t height = type == ImageType::CubeTexture ? width : ResolveSize(load.height, file.Height());
    const uint32_t depth = type == ImageType::VolumeTexture ? ResolveSize(load.depth, file.Depth()) : 1;
    // Tests the resolved sizes, not the arguments, because rounding a file's size up to a power of
    // two can itself pass the limit.
    if (width > kMaxImageDimension || height > kMaxImageDimension || depth > kMaxVolumeDepth)
        return Invalid("texture load: requested size too large");
    const uint32_t levels = ResolveLevels(load.mipLevels, file.Levels(), FullMipCount(width, height, depth));
    ImageFormat format = ChooseFormat(load, file);
    if (!IsKnownFormat(format))
        return Invalid(std::string("texture load: unsupported format ") + FormatName(format));

    Ref<T> texture;
    // Picks the device call at compile time from T. T and type describe the same choice twice, so
    // each caller has to pass a matching pair. The lambda may run twice, the second time with
    // A8R8G8B8.
    const Result created = CreateWithFallback(load, format, [&](Format f) -> Result {
        if constexpr (std::is_same_v<T, Texture>)
            return device->CreateTexture(width, height, levels, load.usage, f, load.pool, texture.put(), nullptr);
        else if constexpr (std::is_same_v<T, CubeTexture>)
            return device->CreateCubeTexture(width, levels, load.usage, f, load.pool, texture.put(), nullptr);
        else
            return device->CreateVolumeTexture(
                width, height, depth, levels, load.usage, f, load.pool, texture.put(), nullptr);
    });
    // If the fallback was tried, format now names A8R8G8B8, so the message gives the last format
    // refused rather than the first.
    if (Failed(created)) {
        char text[160];
        std::snprintf(text, sizeof text, "texture load: the device refused a %ux%u %s texture", width, height,
            FormatName(format));
        ReportImageError(text);
        return created;
    }
    // A 2D load of a cube or volume file takes its first face or slice.
    Image source;
    if (type == ImageType::Texture && file.Type() != ImageType::Texture) {
        // All the file's levels are carried over, not just the top one, so BuildTarget can still
        // use its smaller levels instead of filtering new ones.
        if (!source.Create(ImageType::Texture, file.Format(), file.Width(), file.Height(), 1, file.Levels()))
            return Invalid("texture load: cannot hold the image");
        for (uint32_t l = 0; l < file.Levels(); ++l)
            std::memcpy(source.Data(0, l), file.Data(0, l), source.DataSize(0, l));
    } else {
        // Moving avoids a second copy of the pixels. file must not be read after this; size,
        // levels and format were worked out from it earlier.
        source = std::move(file);
    }
    Image target;
    if (!BuildTarget(
            source, type, format, width, height, depth, levels, load.filter, load.mipFilter, load.colorKey, target))
        return Invalid("texture load: cannot convert the image");
    // Until detach() hands it over, the Ref owns the texture, so returning here releases it and
    // *out stays null.
    if (!WriteTextureImage(texture.get(), target))
        return Invalid("texture load: cannot fill the texture");
    *out = texture.detach();
    return GFX_OK;
}

template <typename T>
Result LoadFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, ImageType type, T** out)
{
    // Cleared here as well because a file that cannot be read returns before LoadInto gets to do
    // it.
    if (out)
        *out = nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        ReportImageError(std::string("texture file not found: ") + (path ? path : "(null)"));
        return GFXERR_NOTFOUND;
    }
    return LoadInto(device, bytes.data(), bytes.size(), load, sourceInfo, type, out);
}

// Copies the pixels of rect r out of a full surface's pixels.
std::vector<Color4> Crop(const std::vector<Color4>& all, uint32_t width, const Rect& r)
{
    // The rectangle has to have passed RectInside, since nothing is checked here. width is the
    // full surface's width and serves as the row stride: with width 64, left 8 and top 2, the
    // first pixel copied is 2 * 64 + 8 = 136.
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    std::vector<Color4> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(all.begin() + ptrdiff_t(size_t(r.top + y) * width + r.left), w, out.begin() + ptrdiff_t(y * w));
    return out;
}

// Right and bottom are exclusive, so they may equal the surface's size, and an empty or reversed
// rectangle is refused. The signed tests come first: once left >= 0 and left < right hold, right
// is positive and its cast to unsigned keeps its value.
bool RectInside(const Rect& r, uint32_t width, uint32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= width
        && uint32_t(r.bottom) <= height;
}

} // namespace

// Copies all faces and levels of a texture into an Image of the same kind, format and size. The
// work is done on a local image that is moved to out at the end, so a failure half-way leaves out
// as it was.
bool ReadTextureImage(BaseTexture* texture, Image& out)
{
    TextureAccess access(texture);
    ImageFormat format;
    uint32_t w, h, d, usage;
    if (!access.Valid() || !access.Describe(format, w, h, d, usage))
        return false;
    Image image;
    if (!image.Create(access.Type(), format, w, h, d, texture->GetLevelCount()))
        return false;
    for (uint32_t face = 0; face < image.Faces(); ++face) {
        for (uint32_t level = 0; level < image.Levels(); ++level) {
            void* bits = nullptr;
            size_t rowPitch = 0, slicePitch = 0;
            const bool lockable = !(usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL));
            if (lockable && Succeeded(access.Lock(face, level, &bits, &rowPitch, &slicePitch, LOCK_READONLY))) {
                // Counted per level, because small levels of block-compressed textures still fill
                // whole blocks: a level 2 pixels high has one block row.
                const size_t rows = BlockRows(format, image.Height(level));
                for (uint32_t slice = 0; slice < image.Depth(level); ++slice)
                    CopyRows(image.Data(face, level) + slice * image.SlicePitchOf(level), image.RowPitchOf(level),
                        static_cast<const uint8_t*>(bits) + slice * slicePitch, rowPitch, image.RowPitchOf(level),
                        rows);
                access.Unlock(face, level);
                continue;
            }
            // Render-target textures are read back level by level.
            Ref<Surface> surface;
            Image levelImage;
            if (Failed(access.GetSurface(face, level, surface.put())) || !ReadSurfaceImage(surface.get(), levelImage))
                return false;
            // Both images have the same format and level size, hence the same packed layout, so
            // one copy is enough without regard to pitches.
            std::memcpy(image.Data(face, level), levelImage.Data(0, 0), image.DataSize(face, level));
        }
    }
    out = std::move(image);
    return true;
}

// Fills a texture from an image of the same kind and top-level size. The format may differ and is
// converted first; size is not scaled, and a mismatch returns false before any level is written.
// Failure during the copy can leave earlier levels already replaced.
bool WriteTextureImage(BaseTexture* texture, const Image& image)
{
    TextureAccess access(texture);
    ImageFormat format;
    uint32_t w, h, d, usage;
    if (!access.Valid() || !access.Describe(format, w, h, d, usage) || image.Empty())
        return false;
    // Points at the caller's image, or at the converted one if a conversion was needed, so
    // matching formats cost no extra copy.
    const Image* source = &image;
    Image converted;
    if (image.Format() != format) {
        if (!ConvertImage(image, format, converted))
            return false;
        source = &converted;
    }
    if (source->Type() != access.Type() || source->Width() != w || source->Height() != h || source->Depth() != d)
        return false;
    // The shorter chain decides. A one-level image given to a texture with 9 levels writes level 0
    // and leaves the other 8 untouched.
    const uint32_t levels = std::min(texture->GetLevelCount(), source->Levels());
    for (uint32_t face = 0; face < source->Faces(); ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            void* bits = nullptr;
            size_t rowPitch = 0, slicePitch = 0;
            const bool lockable = !(usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL));
            if (lockable && Succeeded(access.Lock(face, level, &bits, &rowPitch, &slicePitch, 0))) {
                const size_t rows = BlockRows(format, source->Height(level));
                for (uint32_t slice = 0; slice < source->Depth(level); ++slice)
                    CopyRows(static_cast<uint8_t*>(bits) + slice * slicePitch, rowPitch,
                        source->Data(face, level) + slice * source->SlicePitchOf(level), source->RowPitchOf(level),
                        source->RowPitchOf(level), rows);
                access.Unlock(face, level);
                continue;
            }
            // Default-pool levels that cannot be locked are filled through their surfaces.
            Ref<Surface> surface;
            Image levelImage;
            if (Failed(access.GetSurface(face, level, surface.put()))
                || !levelImage.Create(ImageType::Texture, format, source->Width(level), source->Height(level), 1, 1))
                return false;
            // WriteSurfaceImage takes one-level images, so this level is repacked as level 0 of
            // its own image.
            std::memcpy(levelImage.Data(0, 0), source->Data(face, level), levelImage.DataSize(0, 0));
            if (!WriteSurfaceImage(surface.get(), levelImage))
                return false;
        }
    }
    return true;
}

// Parses into a local first, so *info changes only on success. A null info is allowed and turns
// the call into a plain check that the data can be recognised.
Result GetImageInfoFromMemory(const void* data, size_t size, ImageInfo* info)
{
    ImageInfo local;
    if (!GetImageInfoFromMemory(data, size, local))
        return GFXERR_INVALIDCALL;
    if (info)
        *info = local;
    return GFX_OK;
}

// The six loaders that follow differ in the texture class and ImageType they pass on. The pair has
// to agree, since T selects the device call and the ImageType selects how the pixels are laid out.
Result CreateTextureFromMemory(
    Device* device, const void* data, size_t size, const TextureLoad& load, ImageInfo* sourceInfo, Texture** texture)
{
    return LoadInto(device, data, size, load, sourceInfo, ImageType::Texture, texture);
}

Result CreateCubeTextureFromMemory(Device* device, const void* data, size_t size, const TextureLoad& load,
    ImageInfo* sourceInfo, CubeTexture** texture)
{
    return LoadInto(device, data, size, load, sourceInfo, ImageType::CubeTexture, texture);
}

Result CreateVolumeTextureFromMemory(Device* device, const void* data, size_t size, const TextureLoad& load,
    ImageInfo* sourceInfo, VolumeTexture** texture)
{
    return LoadInto(device, data, size, load, sourceInfo, ImageType::VolumeTexture, texture);
}

Result CreateTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, Texture** texture)
{
    return LoadFromFile(device, path, load, sourceInfo, ImageType::Texture, texture);
}

Result CreateCubeTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, CubeTexture** texture)
{
    return LoadFromFile(device, path, load, sourceInfo, ImageType::CubeTexture, texture);
}

Result CreateVolumeTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, VolumeTexture** texture)
{
    return LoadFromFile(device, path, load, sourceInfo, ImageType::VolumeTexture, texture);
}

// Encodes every level and face that ReadTextureImage returns in the texture's own format; what of
// that a given file format can hold is up to EncodeImageFile.
Result SaveTextureToMemory(std::vector<uint8_t>& out, ImageFileFormat fileFormat, BaseTexture* texture)
{
    Image image;
    if (!ReadTextureImage(texture, image))
        return Invalid("texture save: cannot read the texture");
    if (!EncodeImageFile(image, fileFormat, out))
        return Invalid("texture save: cannot encode the texture");
    return GFX_OK;
}

Result SaveTextureToFile(const char* path, ImageFileFormat fileFormat, BaseTexture* texture)
{
    // Encoding finishes in memory before the path is touched, so a texture that cannot be read or
    // encoded leaves an existing file alone.
    std::vector<uint8_t> bytes;
    const Result r = SaveTextureToMemory(bytes, fileFormat, texture);
    return Failed(r) ? r : WriteFileBytes(path, bytes);
}

Result SaveSurfaceToFile(const char* path, ImageFileFormat fileFormat, Surface* surface, const Rect* rect)
{
    Image image;
    if (!ReadSurfaceImage(surface, image))
        return Invalid("surface save: cannot read the surface");
    // Without a rectangle the surface's bytes go to the encoder as they were read. With one, the
    // pixels are decoded, cropped and encoded again in the same format, because a rectangle need
    // not start on a block boundary in compressed formats.
    if (rect) {
        if (!RectInside(*rect, image.Width(), image.Height()))
            return Invalid("surface save: rectangle outside the surface");
        std::vector<Color4> all;
        ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), image.Width(), image.Height(), all);
        const std::vector<Color4> part = Crop(all, image.Width(), *rect);
        Image cropped;
        const uint32_t w = uint32_t(rect->right - rect->left), h = uint32_t(rect->bottom - rect->top);
        if (!cropped.Create(ImageType::Texture, image.Format(), w, h, 1, 1)
            || !WritePixels(cropped.Format(), part, w, h, cropped.Data(0, 0), cropped.RowPitchOf(0)))
            return Invalid("surface save: cannot crop the surface");
        image = std::move(cropped);
    }
    std::vector<uint8_t> bytes;
    if (!EncodeImageFile(image, fileFormat, bytes))
        return Invalid("surface save: cannot encode the surface");
    return WriteFileBytes(path, bytes);
}

// Copies between surfaces with optional rectangles, scaling, format conversion and colour key.
// Null rectangles mean the whole surface. The result is composed in a system-memory image of the
// full destination, which is then written back in one go.
Result LoadSurfaceFromSurface(
    Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t filter, Color colorKey)
{
    Image src;
    if (!ReadSurfaceImage(source, src))
        return Invalid("surface copy: cannot read the source");
    SurfaceDesc destDesc;
    if (!dest || Failed(dest->GetDesc(&destDesc)))
        return Invalid("surface copy: no destination");
    const Rect sr = sourceRect ? *sourceRect : Rect { 0, 0, int32_t(src.Width()), int32_t(src.Height()) };
    const Rect dr = destRect ? *destRect : Rect { 0, 0, int32_t(destDesc.width), int32_t(destDesc.height) };
    if (!RectInside(sr, src.Width(), src.Height()) || !RectInside(dr, destDesc.width, destDesc.height))
        return Invalid("surface copy: rectangle outside the surface");
    // Same size, same format, no rectangles and no key: the bytes can be passed on without
    // decoding, which also spares compressed data a lossy second encoding.
    const bool whole = !sourceRect && !destRect && src.Width() == destDesc.width && src.Height() == destDesc.height;
    if (whole && src.Format() == ToImage(destDesc.format) && colorKey == 0)
        return WriteSurfaceImage(dest, src) ? GFX_OK : Invalid("surface copy: cannot write the destination");

    Image dst;
    // The destination's current pixels are needed when a rectangle leaves part of it uncovered, or
    // when no filtering is asked. Otherwise the whole area is replaced and the read-back, costly
    // for render targets, is skipped.
    const bool partial = destRect || (filter & 0xFFFF) == kFilterNone;
    if (!partial || !ReadSurfaceImage(dest, dst)) {
        if (!dst.Create(ImageType::Texture, ToImage(destDesc.format), destDesc.width, destDesc.height, 1, 1))
            return Invalid("surface copy: unsupported destination format");
    }
    std::vector<Color4> srcAll, dstAll, scaled;
    ReadPixels(src.Format(), src.Data(0, 0), src.RowPitchOf(0), src.Width(), src.Height(), srcAll);
    ReadPixels(dst.Format(), dst.Data(0, 0), dst.RowPitchOf(0), dst.Width(), dst.Height(), dstAll);
    // Keyed after cropping and before scaling, so only pixels in use are tested and the key colour
    // is compared before a filter can blend it.
    std::vector<Color4> part = Crop(srcAll, src.Width(), sr);
    ApplyColorKey(part, colorKey);
    const uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
    // scaled starts out as the destination rectangle's present contents, so that a destination
    // pixel ScalePixels leaves alone keeps its value.
    scaled = Crop(dstAll, dst.Width(), dr);
    ScalePixels(part, uint32_t(sr.right - sr.left), uint32_t(sr.bottom - sr.top), scaled, dw, dh,
        filter == kTexDefault ? kFilterTriangle : filter);
    // Puts the scaled rectangle back row by row at its place in the full image, the reverse of
    // what Crop does, with dst.Width() as the stride.
    for (uint32_t y = 0; y < dh; ++y)
        std::copy_n(scaled.begin() + ptrdiff_t(size_t(y) * dw), dw,
            dstAll.begin() + ptrdiff_t(size_t(dr.top + y) * dst.Width() + dr.left));
    if (!WritePixels(dst.Format(), dstAll, dst.Width(), dst.Height(), dst.Data(0, 0), dst.RowPitchOf(0))
        || !WriteSurfaceImage(dest, dst))
        return Invalid("surface copy: cannot write the destination");
    return GFX_OK;
}

// Rebuilds the levels below sourceLevel, each from the one just above it, and writes the texture
// back. Level sourceLevel and those larger are sent back unchanged. If sourceLevel is the last
// level, the loops do nothing.
Result FilterTexture(BaseTexture* texture, uint32_t sourceLevel, uint32_t filter)
{
    Image image;
    if (!ReadTextureImage(texture, image))
        return Invalid("mip filter: cannot read the texture");
    // Has to come before the range test, which would otherwise treat the constant as a level
    // number.
    if (sourceLevel == kTexDefault)
        sourceLevel = 0;
    if (sourceLevel >= image.Levels())
        return Invalid("mip filter: no such level");
    std::vector<Color4> above, scaled;
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = sourceLevel + 1; level < image.Levels(); ++level)
            for (uint32_t slice = 0; slice < image.Depth(level); ++slice) {
                // Picks the slice the same way as BuildTarget: every second slice of the larger
                // level, clamped for a depth of 1. Reading from image rather than the texture
                // means level - 1 is already the refreshed one.
                if (!ReadSlice(image, face, level - 1, std::min(slice * 2, image.Depth(level - 1) - 1), above))
                    return Invalid("mip filter: unsupported format");
                ScalePixels(above, image.Width(level - 1), image.Height(level - 1), scaled, image.Width(level),
                    image.Height(level), filter == kTexDefault ? kFilterBox : filter);
                WriteSlice(image, face, level, slice, scaled);
            }
    return WriteTextureImage(texture, image) ? GFX_OK : Invalid("mip filter: cannot write the texture");
}

// Builds the normal map for the top level alone. dest is read in full first so that its smaller
// levels can be written back as they were; a caller wanting them to match the new top level has to
// filter them afterwards.
Result ComputeNormalMap(Texture* dest, Texture* source, uint32_t /*flags*/, uint32_t channel, float amplitude)
{
    Image src, dst;
    if (!ReadTextureImage(source, src) || !ReadTextureImage(dest, dst))
        return Invalid("normal map: cannot read the textures");
    Image srcTop, dstTop;
    if (!srcTop.Create(ImageType::Texture, src.Format(), src.Width(), src.Height(), 1, 1)
        || !dstTop.Create(ImageType::Texture, dst.Format(), dst.Width(), dst.Height(), 1, 1))
        return Invalid("normal map: unsupported format");
    std::memcpy(srcTop.Data(0, 0), src.Data(0, 0), srcTop.DataSize(0, 0));
    // The gfx:: prefix names the same function name's overload for images, which does the real
    // work on the two one-level copies.
    if (!gfx::ComputeNormalMap(srcTop, channel, amplitude, dstTop))
        return Invalid("normal map: the two textures differ in size");
    std::memcpy(dst.Data(0, 0), dstTop.Data(0, 0), dstTop.DataSize(0, 0));
    return WriteTextureImage(dest, dst) ? GFX_OK : Invalid("normal map: cannot write the texture");
}

} // namespace gfx

namespace gfx {

// A cube still in progress is finished here, so the device gets its earlier render target and
// depth buffer back even if the caller skipped End.
CubeMapRenderer::~CubeMapRenderer()
{
    if (m_cube)
        End();
}

// Returns a new object that the caller has to delete, or null after reporting the reason. The mip
// count and format arguments are unused: both come from the cube texture given to BeginCube, and
// End looks at that cube's level count.
CubeMapRenderer* CubeMapRenderer::Create(Device* device, uint32_t edge, uint32_t /*mipLevels*/, Format /*format*/,
    bool depthStencil, Format depthStencilFormat)
{
    if (!device || edge == 0) {
        ReportImageError("cube renderer: no device or no size");
        return nullptr;
    }
    auto* renderer = new CubeMapRenderer();
    // This reference is the renderer's own, so the device stays alive as long as the renderer
    // does.
    device->AddRef();
    renderer->m_device = Ref<Device>(device);
    renderer->m_edge = edge;
    if (depthStencil
        && Failed(device->CreateDepthStencilSurface(
            edge, edge, depthStencilFormat, MULTISAMPLE_NONE, 0, false, renderer->m_depth.put(), nullptr))) {
        ReportImageError("cube renderer: cannot create its depth buffer");
        delete renderer;
        return nullptr;
    }
    return renderer;
}

// Starts a cube; m_cube doubles as the marker for one in progress, so a second call before End is
// refused. The texture has to be a render target whose edge equals m_edge, the size the depth
// buffer was made with. All checks come before any device state changes.
Result CubeMapRenderer::BeginCube(CubeTexture* cube)
{
    if (!cube || m_cube)
        return GFXERR_INVALIDCALL;
    SurfaceDesc desc;
    if (Failed(cube->GetLevelDesc(0, &desc)) || desc.width != m_edge || !(desc.usage & USAGE_RENDERTARGET))
        return GFXERR_INVALIDCALL;
    m_device->GetRenderTarget(0, m_savedTarget.put());
    // Having no depth buffer bound is a normal state. The empty m_savedDepth makes End bind null
    // again, which restores exactly that.
    if (Failed(m_device->GetDepthStencilSurface(m_savedDepth.put())))
        m_savedDepth.reset();
    cube->AddRef();
    m_cube = Ref<CubeTexture>(cube);
    // Without a depth buffer of its own the renderer binds null, so the cube is drawn without
    // depth testing rather than with the caller's buffer of another size.
    m_device->SetDepthStencilSurface(m_depth.get());
    // If a scene is already open, BeginScene fails; the cube still goes ahead inside it, and
    // m_inScene stays false so that End does not close a scene it did not open.
    m_inScene = Succeeded(m_device->BeginScene());
    return GFX_OK;
}

// Binds level 0 of one face as render target. It works between BeginCube and End, in any order and
// as often as wanted; the smaller levels are left to End. The unsigned cast also catches negative
// face values.
Result CubeMapRenderer::Face(CubeFace face)
{
    if (!m_cube || uint32_t(face) > 5)
        return GFXERR_INVALIDCALL;
    Ref<Surface> surface;
    const Result r = m_cube->GetCubeMapSurface(face, 0, surface.put());
    return Failed(r) ? r : m_device->SetRenderTarget(0, surface.get());
}

// Closes the scene, restores the saved targets, then refills the cube's smaller levels. The saved
// targets go back first so that the cube's face is no longer the bound target when FilterTexture
// reads and writes it.
Result CubeMapRenderer::End()
{
    if (!m_cube)
        return GFXERR_INVALIDCALL;
    if (m_inScene)
        m_device->EndScene();
    m_inScene = false;
    if (m_savedTarget)
        m_device->SetRenderTarget(0, m_savedTarget.get());
    m_device->SetDepthStencilSurface(m_savedDepth.get());
    m_savedTarget.reset();
    m_savedDepth.reset();
    Result r = GFX_OK;
    // Cubes with a single level have nothing to filter. A filtering error is returned, but by then
    // the device state is already restored and the cube is still released below, so the renderer
    // can begin another.
    if (m_cube->GetLevelCount() > 1)
        r = FilterTexture(m_cube.get(), 0, kTexDefault);
    m_cube.reset();
    return r;
}

} // namespace gfx
