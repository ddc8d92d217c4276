// The OpenGL back end: raster states, samplers, the program cache (generated fixed-function programs and
// the shader pairs) and the uniforms of the fixed stages and the shader constants.

#include "platform/gfx/gl_device.h"
#include "platform/os/log_sink.h"

namespace gfx {
namespace gl {
namespace {

// The colour write mask of each render target.
constexpr RenderStateType kColourMasks[kMaxRenderTargets]
    = { RS_COLORWRITEENABLE, RS_COLORWRITEENABLE1, RS_COLORWRITEENABLE2, RS_COLORWRITEENABLE3 };

} // namespace

// Skips the GL call when the remembered value already matches. While m_cache.valid is false the
// remembered values mean nothing and the call is made regardless. Each capability needs its own
// flag in the cache.
void GlDevice::Enable(GLenum cap, bool on, bool& cached)
{
    if (m_cache.valid && cached == on)
        return;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
    cached = on;
}

// Translates the device's render states into GL state, comparing most of it with m_cache to avoid
// repeated calls. Some groups are passed on only while their feature is enabled, since GL does not
// consult them otherwise.
void GlDevice::ApplyRasterStates()
{
    const uint32_t* rs = m_state.renderStates;
    // Blending
    Enable(GL_BLEND, rs[RS_ALPHABLENDENABLE] != 0, m_cache.blend);
    if (rs[RS_ALPHABLENDENABLE]) {
        uint32_t src = rs[RS_SRCBLEND], dst = rs[RS_DESTBLEND];
        // The two BOTH values set source and destination together, so whatever RS_DESTBLEND holds
        // is overridden. This is resolved before the key is built, so the equivalent explicit pair
        // gives the same key.
        if (src == BLEND_BOTHSRCALPHA) {
            src = BLEND_SRCALPHA;
            dst = BLEND_INVSRCALPHA;
        } else if (src == BLEND_BOTHINVSRCALPHA) {
            src = BLEND_INVSRCALPHA;
            dst = BLEND_SRCALPHA;
        }
        // Without separate alpha blending, the alpha channel follows the colour factors and
        // equation, after the replacement above.
        const bool separate = rs[RS_SEPARATEALPHABLENDENABLE] != 0;
        const uint32_t srcA = separate ? rs[RS_SRCBLENDALPHA] : src, dstA = separate ? rs[RS_DESTBLENDALPHA] : dst;
        const uint32_t opA = separate ? rs[RS_BLENDOPALPHA] : rs[RS_BLENDOP];
        // The two equations share the last word, the alpha one shifted by eight bits: operations 1
        // and 2 give 1 | 512 = 513. One comparison of five words then covers both GL calls.
        const uint32_t key[5] = { src, dst, srcA, dstA, rs[RS_BLENDOP] | (opA << 8) };
        if (!m_cache.valid || std::memcmp(key, m_cache.blendKey, sizeof key) != 0) {
            glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA, true), BlendFactor(dstA, true));
            glBlendEquationSeparate(BlendEquation(rs[RS_BLENDOP]), BlendEquation(opA));
            std::memcpy(m_cache.blendKey, key, sizeof key);
        }
        // The constant colour is not part of the key, so it is sent whenever the source or
        // destination factor refers to it; a change of RS_BLENDFACTOR alone still gets through.
        if (src == BLEND_BLENDFACTOR || dst == BLEND_BLENDFACTOR || src == BLEND_INVBLENDFACTOR
            || dst == BLEND_INVBLENDFACTOR) {
            float c[4];
            ColorToVec(rs[RS_BLENDFACTOR], c);
            glBlendColor(c[0], c[1], c[2], c[3]);
        }
    }
    // Depth
    const bool depthOn = rs[RS_ZENABLE] != ZB_FALSE && m_state.depthStencil != nullptr;
    // Without a depth surface the test is off even if the render state asks for it.
    Enable(GL_DEPTH_TEST, depthOn, m_cache.depth);
    if (depthOn) {
        // Function and write mask are looked at only while the test is on: with it disabled GL
        // neither compares nor writes depth. RS_ZWRITEENABLE is reduced to a bool, so different
        // non-zero values do not cause a call.
        if (!m_cache.valid || m_cache.zfunc != rs[RS_ZFUNC]) {
            glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
            m_cache.zfunc = rs[RS_ZFUNC];
        }
        if (!m_cache.valid || m_cache.zwrite != (rs[RS_ZWRITEENABLE] != 0)) {
            glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
            m_cache.zwrite = rs[RS_ZWRITEENABLE] != 0;
        }
    }
    // Stencil
    const bool stencilOn = rs[RS_STENCILENABLE] != 0 && m_state.depthStencil != nullptr;
    Enable(GL_STENCIL_TEST, stencilOn, m_cache.stencil);
    if (stencilOn) {
        // Front faces in the device's sense are clockwise on screen: GL's back faces here.
        const bool twoSided = rs[RS_TWOSIDEDSTENCILMODE] != 0;
        // Stencil settings are sent on each pass without a cache. GL keeps them per face, so in
        // one-sided mode both faces are given the same values; otherwise the settings of an
        // earlier two-sided draw would stay on one of them. Reference and masks are shared by the
        // faces in both modes.
        glStencilFuncSeparate(GL_BACK, CompareFunc(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOpSeparate(GL_BACK, StencilOpOf(rs[RS_STENCILFAIL]), StencilOpOf(rs[RS_STENCILZFAIL]),
            StencilOpOf(rs[RS_STENCILPASS]));
        glStencilFuncSeparate(GL_FRONT, CompareFunc(twoSided ? rs[RS_CCW_STENCILFUNC] : rs[RS_STENCILFUNC]),
            GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOpSeparate(GL_FRONT, StencilOpOf(twoSided ? rs[RS_CCW_STENCILFAIL] : rs[RS_STENCILFAIL]),
            StencilOpOf(twoSided ? rs[RS_CCW_STENCILZFAIL] : rs[RS_STENCILZFAIL]),
            StencilOpOf(twoSided ? rs[RS_CCW_STENCILPASS] : rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    }
    // Culling: the picture is mirrored vertically on its way to GL, so the device's clockwise
    // triangles arrive counter-clockwise.
    const uint32_t cull = rs[RS_CULLMODE];
    Enable(GL_CULL_FACE, cull == CULL_CW || cull == CULL_CCW, m_cache.cull);
    // The face is sent only while culling is on. Turning culling off leaves cullMode equal to what
    // GL still holds, so returning to the same mode needs no further glCullFace.
    if ((cull == CULL_CW || cull == CULL_CCW) && (!m_cache.valid || m_cache.cullMode != cull)) {
        glCullFace(cull == CULL_CCW ? GL_BACK : GL_FRONT);
        m_cache.cullMode = cull;
    }
    if (!m_cache.valid || m_cache.fill != rs[RS_FILLMODE]) {
        glPolygonMode(GL_FRONT_AND_BACK,
            rs[RS_FILLMODE] == FILL_WIREFRAME   ? GL_LINE
                : rs[RS_FILLMODE] == FILL_POINT ? GL_POINT
                                                : GL_FILL);
        m_cache.fill = rs[RS_FILLMODE];
    }
    // Colour writes per target
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
        // The mask is cached in the device's own bits and split into channels only when it
        // changes. The index i names the GL draw buffer, so target i must be attached as draw
        // buffer i.
        const uint32_t m = rs[kColourMasks[i]];
        if (!m_cache.valid || m_cache.colorMask[i] != m) {
            glColorMaski(i, (m & COLORWRITE_RED) != 0, (m & COLORWRITE_GREEN) != 0, (m & COLORWRITE_BLUE) != 0,
                (m & COLORWRITE_ALPHA) != 0);
            m_cache.colorMask[i] = m;
        }
    }
    // Scissor
    Enable(GL_SCISSOR_TEST, rs[RS_SCISSORTESTENABLE] != 0, m_cache.scissor);
    if (rs[RS_SCISSORTESTENABLE]) {
        // The rectangle's top goes in unflipped because rows are stored top first. GL rejects
        // negative sizes, so an inverted rectangle, say left 10 and right 4, becomes width 0 and
        // lets nothing through.
        const Rect& r = m_state.scissor;
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
    // Depth bias
    const float bias = BitsFloat(rs[RS_DEPTHBIAS]), slope = BitsFloat(rs[RS_SLOPESCALEDEPTHBIAS]);
    // Both values are floats stored as bits in the integer state array, hence BitsFloat. Either
    // one being non-zero is enough to turn the offset on.
    const bool offset = bias != 0.0f || slope != 0.0f;
    Enable(GL_POLYGON_OFFSET_FILL, offset, m_cache.offset);
    // The device's bias is a plain depth value, while GL counts in smallest depth steps. The
    // factor is 2^24 - 1, the step count of a 24-bit buffer, so a bias of 0.0001 becomes about
    // 1678 units.
    if (offset)
        glPolygonOffset(slope, bias * 16777215.0f);
    // User clip planes
    const uint32_t clip = rs[RS_CLIPPLANEENABLE] & 0x3F;
    // The cache holds the whole mask, so a change of one bit sets each plane again. An enabled
    // plane relies on the vertex stage writing its gl_ClipDistance entry: the fixed stage does so
    // from clipMask, the wrapped user stage for all six.
    if (!m_cache.valid || m_cache.clip != clip) {
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
            if (clip & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
        m_cache.clip = clip;
    }
    // This has to stay last: setting it earlier would let the comparisons above trust values that
    // were never sent to GL.
    m_cache.valid = true;
}

// Binds the texture to the unit of the same number, then brings that slot's sampler object in line
// with the sampler states. A null texture, one that is not a TextureCore and one for which
// EnsureTexture yields nothing all end up as name 0 on the 2D target.
void GlDevice::BindSamplers(uint32_t slot, BaseTexture* texture)
{
    const GLuint unit = slot;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    bool depth = false;
    uint32_t levels = 1;
    if (auto* t = dynamic_cast<TextureCore*>(texture)) {
        if (GlTexture* g = EnsureTexture(t)) {
            name = g->name;
            target = g->target;
            // The fixed stages and the shader objects sample depth textures as a comparison (shadow maps); an
            // effect's program declares plain samplers and reads the stored depth, comparing it itself.
            depth = IsDepthFormat(t->format()) && !m_state.program;
            levels = t->levelCount();
        }
    }
    // Name and target are compared together, because a unit has a separate binding for each
    // target. The active unit changes only when something is bound, so code elsewhere must not
    // count on which unit is active afterwards.
    if (m_boundTextures[unit] != name || m_boundTargets[unit] != target) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(target, name);
        m_boundTextures[unit] = name;
        m_boundTargets[unit] = target;
    }
    if (!name)
        return;
    const uint32_t* s = m_state.samplerStates[slot];
    // The key gathers what the sampler object depends on, from texture and states alike. For a
    // texture with a single level the mip filter is replaced by 0, so that no mipmapped filter is
    // chosen. The last word keeps the comparison flag in bit 0 and the level above it: level 3
    // with comparison gives 1 | 6 = 7.
    const uint32_t key[9] = { s[SAMP_ADDRESSU], s[SAMP_ADDRESSV], s[SAMP_ADDRESSW], s[SAMP_MAGFILTER],
        s[SAMP_MINFILTER], levels > 1 ? s[SAMP_MIPFILTER] : 0, s[SAMP_MAXANISOTROPY], s[SAMP_BORDERCOLOR],
        uint32_t(depth) | (s[SAMP_MAXMIPLEVEL] << 1) };
    // The sampler object belongs to the slot, not to the texture, so swapping textures with equal
    // settings stops here. m_samplerBound forces the first use of a slot through, as its sampler
    // has not been attached to the unit by then.
    if (std::memcmp(key, m_samplerKeys[slot], sizeof key) == 0 && m_samplerBound[slot])
        return;
    std::memcpy(m_samplerKeys[slot], key, sizeof key);
    const GLuint sm = m_samplers[slot];
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(AddressMode(key[0])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(AddressMode(key[1])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLint(AddressMode(key[2])));
    // Anything other than point or none counts as linear, anisotropic filtering included.
    const bool magLinear = key[3] != TEXF_POINT && key[3] != TEXF_NONE;
    const bool minLinear = key[4] != TEXF_POINT && key[4] != TEXF_NONE;
    // GL joins the device's separate min and mip filters in one value. Linear min with point mip
    // gives GL_LINEAR_MIPMAP_NEAREST; without a mip filter the plain value stays and only the base
    // level is sampled.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (key[5] == TEXF_POINT)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (key[5] >= TEXF_LINEAR)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    // The degree applies only if the min filter is anisotropic, and is held to 1..16. Otherwise
    // 1.0 is written, which undoes what an earlier setting left in this sampler.
    glSamplerParameterf(
        sm, GL_TEXTURE_MAX_ANISOTROPY_EXT, key[4] == TEXF_ANISOTROPIC ? float(std::clamp(key[6], 1u, 16u)) : 1.0f);
    // The device's "max mip level" is the most detailed level allowed, counted from 0 as the
    // largest, which is a lower bound on GL's LOD. A value of 2 makes a 256-texel texture start at
    // its 64-texel level.
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
    float border[4];
    ColorToVec(key[7], border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    // Depth textures sample as a comparison (shadow maps).
    glSamplerParameteri(sm, GL_TEXTURE_COMPARE_MODE, depth ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    // A sample gives 1 where the reference depth is less than or equal to the stored one. The
    // function has no effect while the compare mode above is GL_NONE.
    glSamplerParameteri(sm, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindSampler(unit, sm);
    m_samplerBound[slot] = true;
}

// Finds or builds the program for a draw in which either stage may be a user shader or a generated
// one. The key is a vertex part, "V" and a serial or "F" and the raw key, followed by a pixel
// part, "P" and a serial or "Q" and the raw key. Returns null if the build failed, now or earlier.
// A cache hit does not make the program current.
GlProgram* GlDevice::FixedFunctionProgram(const VertexLayout& layout, bool userVertex, bool userPixel)
{
    const uint32_t* rs = m_state.renderStates;
    std::string key;
    // The sources are only made when the key is not in the cache yet.
    VertexKey vk;
    // Fields left untouched below keep their defaults and still take part in the cache key, so the
    // defaults must mean "feature absent" to the generators.
    PixelKey pk;
    if (userVertex) {
        key = "V" + std::to_string(m_state.vertexShader->serial);
    } else {
        vk.pretransformed = layout.pretransformed;
        // Notes which inputs the layout offers; other elements are ignored. For texture
        // coordinates the float types count up from one component, so type + 1 is the component
        // count, up to 4, and other types are taken as two components. A second position matters
        // only if tweening is selected.
        for (const VertexElement& e : layout.elements) {
            if (e.usage == DECLUSAGE_NORMAL && e.usageIndex == 0)
                vk.hasNormal = true;
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 0)
                vk.hasColor0 = true;
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 1)
                vk.hasColor1 = true;
            else if (e.usage == DECLUSAGE_TEXCOORD && e.usageIndex < 8)
                vk.texCoordSize[e.usageIndex] = uint8_t(e.type <= DECLTYPE_FLOAT4 ? e.type + 1 : 2);
            else if (e.usage == DECLUSAGE_POSITION && e.usageIndex == 1)
                vk.tweening = rs[RS_VERTEXBLEND] == VBF_TWEENING;
        }
        // Pretransformed vertices skip lighting, as their positions are already on the screen. The
        // texture transforms and clip planes are cleared for them below for the same reason.
        vk.lighting = rs[RS_LIGHTING] != 0 && !layout.pretransformed;
        for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
            // One state holds both the set number in its low bits and the generation mode in its
            // upper half: 0x20001 means set 1 with mode 2, the view-space position.
            const uint32_t tci = m_state.stageStates[s][TSS_TEXCOORDINDEX];
            vk.stageTexCoord[s] = uint8_t(tci & 7);
            vk.stageTexGen[s] = uint8_t((tci >> 16) & 0xF);
            // Packs the component count into the low three bits and the projected flag into 0x80,
            // the form FixedVertexSource tests with 0x7F.
            const uint32_t ttff = m_state.stageStates[s][TSS_TEXTURETRANSFORMFLAGS];
            vk.stageTransform[s]
                = layout.pretransformed ? 0 : uint8_t((ttff & 7) | ((ttff & TTFF_PROJECTED) ? 0x80 : 0));
        }
        // Light types enter the key only when lighting is on, so unlit draws keep sharing a
        // program however the lights change. A disabled light is recorded as 0, which the
        // generator skips.
        if (vk.lighting)
            for (uint32_t i = 0; i < kMaxLights; ++i)
                vk.lightTypes[i] = m_state.lightEnabled[i] ? uint8_t(m_state.lights[i].type) : 0;
        vk.diffuseSource = uint8_t(rs[RS_DIFFUSEMATERIALSOURCE]);
        vk.ambientSource = uint8_t(rs[RS_AMBIENTMATERIALSOURCE]);
        vk.specularSource = uint8_t(rs[RS_SPECULARMATERIALSOURCE]);
        vk.emissiveSource = uint8_t(rs[RS_EMISSIVEMATERIALSOURCE]);
        vk.colorVertex = rs[RS_COLORVERTEX] != 0;
        vk.specularEnable = rs[RS_SPECULARENABLE] != 0;
        vk.clipMask = layout.pretransformed ? 0 : uint8_t(rs[RS_CLIPPLANEENABLE] & 0x3F);
        key = "F" + vk.Text();
    }
    if (userPixel) {
        key += "P" + std::to_string(m_state.pixelShader->serial);
    } else {
        // A draw whose colour reaches no target and decides nothing (no alpha test) counts only for the depth, the
        // stencil and the occlusion queries: its texture stages are left out, which a software rasteriser would
        // otherwise sample for every pixel all the same.
        bool colourUsed = rs[RS_ALPHATESTENABLE] != 0;
        // A target counts only if it is bound and at least one of its four channels may be
        // written.
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            colourUsed |= m_state.renderTargets[i] && (rs[kColourMasks[i]] & 0xF) != 0;
        // The first stage with a disabled colour operation ends the chain, whatever the later ones
        // hold. stageCount ends up as the last active stage plus one, and stays at its default
        // when colour is not used.
        for (uint32_t s = 0; s < kMaxTextureStages && colourUsed; ++s) {
            const uint32_t* ts = m_state.stageStates[s];
            if (ts[TSS_COLOROP] == TOP_DISABLE)
                break;
            PixelKey::Stage& st = pk.stages[s];
            st.colorOp = uint8_t(ts[TSS_COLOROP]);
            st.colorArg1 = uint8_t(ts[TSS_COLORARG1]);
            st.colorArg2 = uint8_t(ts[TSS_COLORARG2]);
            st.colorArg0 = uint8_t(ts[TSS_COLORARG0]);
            st.alphaOp = uint8_t(ts[TSS_ALPHAOP]);
            st.alphaArg1 = uint8_t(ts[TSS_ALPHAARG1]);
            st.alphaArg2 = uint8_t(ts[TSS_ALPHAARG2]);
            st.alphaArg0 = uint8_t(ts[TSS_ALPHAARG0]);
            // Anything but TA_TEMP is stored as TA_CURRENT, so values the generator treats alike
            // do not produce separate programs.
            st.resultArg = uint8_t(ts[TSS_RESULTARG] == TA_TEMP ? TA_TEMP : TA_CURRENT);
            // The numbers are indices into the sampler table of FixedPixelSource. Depth formats
            // are checked first because they need a comparison sampler. A missing texture or
            // FMT_NULL gives no sampler, and the stage reads white.
            if (auto* t = dynamic_cast<TextureCore*>(m_state.textures[s])) {
                st.samplerKind = IsDepthFormat(t->format()) ? 4
                    : t->type() == RTYPE_CUBETEXTURE        ? 2
                    : t->type() == RTYPE_VOLUMETEXTURE      ? 3
                                                            : 1;
                if (t->format() == FMT_NULL)
                    st.samplerKind = 0;
            }
            st.projected = (ts[TSS_TEXTURETRANSFORMFLAGS] & TTFF_PROJECTED) ? 1 : 0;
            pk.stageCount = uint8_t(s + 1);
        }
        // With the test off the function is stored as CMP_ALWAYS, so a leftover RS_ALPHAFUNC
        // neither emits a test nor splits the cache.
        pk.alphaFunc = rs[RS_ALPHATESTENABLE] ? uint8_t(rs[RS_ALPHAFUNC]) : uint8_t(CMP_ALWAYS);
        if (colourUsed && rs[RS_FOGENABLE] && !layout.pretransformed) {
            // Table fog takes precedence over vertex fog. If fog is enabled but neither mode is
            // set, 4 tells the pixel stage to take the factor from the alpha of the second vertex
            // colour.
            const uint32_t mode = rs[RS_FOGTABLEMODE] != FOG_NONE ? rs[RS_FOGTABLEMODE] : rs[RS_FOGVERTEXMODE];
            pk.fogMode = uint8_t(mode != FOG_NONE ? mode : 4);
        }
        pk.specularAdd = colourUsed && rs[RS_SPECULARENABLE] != 0;
        key += "Q" + pk.Text();
    }
    // Failed builds stay in the cache, so a broken shader is compiled and logged once and later
    // draws get null straight away.
    auto it = m_programCache.find(key);
    if (it != m_programCache.end())
        return it->second.failed ? nullptr : &it->second;
    const std::string vertexText
        = userVertex ? WrapUserVertexSource(m_state.vertexShader->source) : FixedVertexSource(vk);
    const std::string pixelText = userPixel ? WrapUserPixelSource(m_state.pixelShader->source) : FixedPixelSource(pk);
    GlProgram& p = m_programCache[key];
    p.name = BuildProgram(userVertex || userPixel ? "shader pair" : "fixed function", vertexText, pixelText);
    p.failed = p.name == 0;
    p.linked = !p.failed;
    if (p.linked) {
        // glUniform1i writes to the current program, so this must come before the sampler
        // assignments. m_currentProgram is updated with it, or later checks would skip a switch
        // that is needed.
        glUseProgram(p.name);
        m_currentProgram = p.name;
        // Sampler uniforms start out as unit 0, so each is pointed at its own unit once; the
        // program keeps the value. Pixel samplers take units 0 and up, matching the slots of
        // BindSamplers, and vertex samplers follow after kMaxSamplers.
        for (uint32_t s = 0; s < kMaxSamplers; ++s) {
            const GLint loc = p.Uniform(("s" + std::to_string(s)).c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(s));
        }
        for (uint32_t s = 0; s < kMaxVertexSamplers; ++s) {
            const GLint loc = p.Uniform(("vs" + std::to_string(s)).c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(kMaxSamplers + s));
        }
    }
    return p.failed ? nullptr : &p;
}

// Builds the GL side of an effect's program on first use, makes it current and uploads the values
// changed since the last call. The GlProgram stays attached to cp even when the build fails, so
// there is no second attempt and later calls return null. The static_cast relies on the backend
// being a GlProgram whenever it is set.
GlProgram* GlDevice::ProgramFor(CoreProgram* cp)
{
    auto* g = static_cast<GlProgram*>(cp->backend.get());
    if (!g) {
        cp->backend = std::make_unique<GlProgram>();
        g = static_cast<GlProgram*>(cp->backend.get());
        g->name = BuildProgram(
            cp->source.name, WrapUserVertexSource(cp->source.vertex), WrapUserPixelSource(cp->source.fragment));
        g->failed = g->name == 0;
        cp->valid = !g->failed;
        if (!g->failed) {
            GLint count = 0;
            // Records the declared type of each active uniform, which decides below between calls
            // such as glUniform4fv and glUniformMatrix4fv.
            glGetProgramiv(g->name, GL_ACTIVE_UNIFORMS, &count);
            for (GLint i = 0; i < count; ++i) {
                char n[256];
                GLsizei len = 0;
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(g->name, GLuint(i), sizeof n, &len, &size, &type, n);
                std::string un(n, size_t(len));
                // GL reports arrays under the name of their first element. The suffix is removed
                // so that an entry such as "bones[0]" is found as "bones", the form looked up from
                // cp->values.
                if (un.size() > 3 && un.compare(un.size() - 3, 3, "[0]") == 0)
                    un.resize(un.size() - 3);
                g->types[un] = type;
            }
            glUseProgram(g->name);
            m_currentProgram = g->name;
            for (uint32_t s = 0; s < kMaxSamplers; ++s) {
                const GLint loc = g->Uniform(("s" + std::to_string(s)).c_str());
                if (loc >= 0)
                    glUniform1i(loc, GLint(s));
            }
        }
    }
    if (g->failed)
        return nullptr;
    if (m_currentProgram != g->name) {
        glUseProgram(g->name);
        m_currentProgram = g->name;
    }
    // Held until the function returns, so values, samplers and the serial are read as one
    // consistent state even if another thread is setting them.
    std::lock_guard<std::mutex> lock(cp->mutex);
    // Serials tell what is new: with 5 applied and cp->serial at 8, values stamped 6 to 8 are
    // uploaded and older ones skipped. GL keeps uniforms per program, so skipped ones still hold
    // their last value.
    if (cp->serial != g->appliedSerial) {
        for (const auto& [name, v] : cp->values) {
            if (v.serial <= g->appliedSerial)
                continue;
            GLint loc = g->Uniform(name.c_str());
            if (loc < 0)
                continue;
            // The uniform's declared type decides how the floats are uploaded.
            const auto t = g->types.find(name);
            // A name not found among the recorded types gets 0 and so lands in the default case,
            // which sends plain floats.
            const GLenum type = t != g->types.end() ? t->second : 0;
            if (v.isInt) {
                glUniform1iv(loc, GLsizei(v.ints.size()), v.ints.data());
                continue;
            }
            // The vector and matrix cases divide this float count by the size of one element: 12
            // floats for a vec4 uniform are three array entries. Floats that do not fill a whole
            // element are dropped by the integer division.
            const GLsizei n = GLsizei(v.floats.size());
            switch (type) {
            case GL_FLOAT_VEC2:
                glUniform2fv(loc, n / 2, v.floats.data());
                break;
            case GL_FLOAT_VEC3:
                glUniform3fv(loc, n / 3, v.floats.data());
                break;
            case GL_FLOAT_VEC4:
                glUniform4fv(loc, n / 4, v.floats.data());
                break;
            case GL_FLOAT_MAT4:
                glUniformMatrix4fv(loc, n / 16, GL_FALSE, v.floats.data());
                break;
            case GL_FLOAT_MAT3:
                glUniformMatrix3fv(loc, n / 9, GL_FALSE, v.floats.data());
                break;
            default:
                glUniform1fv(loc, n, v.floats.data());
                break;
            }
        }
        // The effect's own sampler assignments replace the default of s0 on unit 0 and so on. They
        // carry no serials, so the full list is sent again whenever anything in the program has
        // changed.
        for (const auto& [name, stage] : cp->samplers) {
            const GLint loc = g->Uniform(name.c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(stage));
        }
        // Set only after the uploads, because the loop above compares each value with the previous
        // serial.
        g->appliedSerial = cp->serial;
    }
    return g;
}

// Uploads the constants that user shaders read; p must be the current program, since glUniform*
// writes there. Each array is optional and is skipped if the program does not use it.
void GlDevice::ApplyShaderConstants(GlProgram* p)
{
    // Bump-environment matrices of the stages, for pixel shaders that perturb texture coordinates.
    const GLint bump = p->Uniform("u_bumpEnvMat");
    if (bump >= 0) {
        // The four matrix entries of a stage are read as consecutive states from TSS_BUMPENVMAT00
        // and stored as float bits. They go out on each call, ahead of the serial check, because
        // they come from the stage states and not from the shader constants.
        float m[kMaxTextureStages][4];
        for (uint32_t s = 0; s < kMaxTextureStages; ++s)
            for (uint32_t k = 0; k < 4; ++k)
                m[s][k] = BitsFloat(m_state.stageStates[s][TSS_BUMPENVMAT00 + k]);
        glUniform4fv(bump, GLsizei(kMaxTextureStages), &m[0][0]);
    }
    // The serial is remembered per program, as each has its own uniform storage. A program that
    // sat unused while constants changed therefore catches up on its next draw.
    if (p->appliedConstants == m_state.constantsSerial)
        return;
    p->appliedConstants = m_state.constantsSerial;
    // The full register range is sent. If the shader declares a shorter array, GL ignores the
    // elements past its end.
    const GLint vs = p->Uniform("vs_c");
    if (vs >= 0)
        glUniform4fv(vs, GLsizei(kMaxVertexShaderConstants), &m_state.vsConstants[0][0]);
    const GLint vsBools = p->Uniform("vs_b");
    if (vsBools >= 0)
        glUniform1iv(vsBools, GLsizei(kMaxVertexShaderBoolConstants), m_state.vsBoolConstants);
    const GLint ps = p->Uniform("ps_c");
    if (ps >= 0)
        glUniform4fv(ps, GLsizei(kMaxPixelShaderConstants), &m_state.psConstants[0][0]);
}

// Supplies the uniforms of the generated stages; p must be current. Most lookups are passed on
// unchecked because GL ignores location -1, which is what a variant without that uniform returns.
void GlDevice::ApplyFixedUniforms(GlProgram* p, const VertexLayout& layout)
{
    const uint32_t* rs = m_state.renderStates;
    const Viewport& vp = m_state.viewport;
    // Clip space spans 2 units across the viewport, so 1 / width is half a pixel: at 640 wide a
    // pixel is 2 / 640 and the offset 1 / 640. An empty viewport gives 0 in place of a division by
    // zero.
    glUniform2f(
        p->Uniform("u_pixel"), vp.width ? 1.0f / float(vp.width) : 0.0f, vp.height ? 1.0f / float(vp.height) : 0.0f);
    if (layout.pretransformed) {
        // The generated code divides by this width and height, so they are kept at 1 or more.
        glUniform4f(p->Uniform("u_vp"), float(vp.x), float(vp.y), float(std::max(1u, vp.width)),
            float(std::max(1u, vp.height)));
    } else {
        float wv[16], wvp[16];
        // World is combined with view first, because that intermediate product is needed on its
        // own for view-space positions, normals and fog; the projection is applied to it
        // afterwards.
        Multiply(m_state.world[0], m_state.view, wv);
        Multiply(wv, m_state.projection, wvp);
        glUniformMatrix4fv(p->Uniform("u_wvp"), 1, GL_FALSE, wvp);
        glUniformMatrix4fv(p->Uniform("u_worldView"), 1, GL_FALSE, wv);
        glUniformMatrix4fv(p->Uniform("u_world"), 1, GL_FALSE, m_state.world[0]);
        const GLint tm = p->Uniform("u_texMat");
        if (tm >= 0)
            glUniformMatrix4fv(tm, GLsizei(kMaxTextureStages), GL_FALSE, &m_state.textureTransform[0][0]);
        const GLint clip = p->Uniform("u_clip");
        if (clip >= 0)
            glUniform4fv(clip, GLsizei(kMaxClipPlanes), &m_state.clipPlanes[0][0]);
        // The lighting uniforms are gathered only when lighting is on; the generated text does not
        // read them otherwise.
        if (rs[RS_LIGHTING]) {
            const Material& m = m_state.material;
            glUniform4fv(p->Uniform("u_matDiffuse"), 1, &m.diffuse.r);
            glUniform4fv(p->Uniform("u_matAmbient"), 1, &m.ambient.r);
            glUniform4fv(p->Uniform("u_matEmissive"), 1, &m.emissive.r);
            float amb[4];
            ColorToVec(rs[RS_AMBIENT], amb);
            glUniform4fv(p->Uniform("u_ambient"), 1, amb);
            float diffuse[kMaxLights][4], ambient[kMaxLights][4], pos[kMaxLights][4], dir[kMaxLights][4],
                att[kMaxLights][4];
            // Disabled lights are copied too, which keeps the array index equal to the light
            // number that the generated code uses. Colours are copied as four consecutive floats
            // starting at r.
            for (uint32_t i = 0; i < kMaxLights; ++i) {
                const Light& l = m_state.lights[i];
                std::memcpy(diffuse[i], &l.diffuse.r, 16);
                std::memcpy(ambient[i], &l.ambient.r, 16);
                pos[i][0] = l.position[0], pos[i][1] = l.position[1], pos[i][2] = l.position[2], pos[i][3] = 1;
                dir[i][0] = l.direction[0], dir[i][1] = l.direction[1], dir[i][2] = l.direction[2], dir[i][3] = 0;
                // The order is the one the generated attenuation reads: range, constant, linear,
                // quadratic. A range of 0 or less becomes 1e30, so the shader's distance cut-off
                // does not take effect.
                att[i][0] = l.range > 0 ? l.range : 1e30f, att[i][1] = l.attenuation0, att[i][2] = l.attenuation1,
                att[i][3] = l.attenuation2;
            }
            glUniform4fv(p->Uniform("u_lightDiffuse"), kMaxLights, &diffuse[0][0]);
            glUniform4fv(p->Uniform("u_lightAmbient"), kMaxLights, &ambient[0][0]);
            glUniform4fv(p->Uniform("u_lightPos"), kMaxLights, &pos[0][0]);
            glUniform4fv(p->Uniform("u_lightDir"), kMaxLights, &dir[0][0]);
            glUniform4fv(p->Uniform("u_lightAtt"), kMaxLights, &att[0][0]);
        }
        const GLint tw = p->Uniform("u_tween");
        if (tw >= 0)
            glUniform1f(tw, BitsFloat(rs[RS_TWEENFACTOR]));
    }
    // The size is a float stored as bits, held to 1..64: 0.25 becomes 1 and 100 becomes 64.
    glUniform1f(p->Uniform("u_pointSize"), std::clamp(BitsFloat(rs[RS_POINTSIZE]), 1.0f, 64.0f));
    float tf[4];
    ColorToVec(rs[RS_TEXTUREFACTOR], tf);
    glUniform4fv(p->Uniform("u_tfactor"), 1, tf);
    // Kept on the 0..255 scale and not normalised, because the generated alpha test rounds the
    // fragment's alpha to the same steps.
    glUniform1f(p->Uniform("u_alphaRef"), float(rs[RS_ALPHAREF] & 0xFF));
    if (rs[RS_FOGENABLE]) {
        float fc[4];
        ColorToVec(rs[RS_FOGCOLOR], fc);
        glUniform4fv(p->Uniform("u_fogColor"), 1, fc);
        // Start, end and density go into x, y and z, the places the fog formulas of
        // FixedPixelSource read them from; w is unused padding.
        glUniform4f(p->Uniform("u_fog"), BitsFloat(rs[RS_FOGSTART]), BitsFloat(rs[RS_FOGEND]),
            BitsFloat(rs[RS_FOGDENSITY]), 0.0f);
    }
}

} // namespace gl
} // namespace gfx
