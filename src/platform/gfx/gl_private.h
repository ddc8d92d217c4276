#pragma once
// Private to the OpenGL back end: GL-side records and the GLSL generator of the fixed-function
// emulation. Only this back end's .cpp files include it (it pulls in the GL headers).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/device_core.h"

namespace gfx::gl {

// GL names of a resource; deleted on the render thread.
struct GlTexture : BackendData {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    uint64_t uploadedVersion = 0;
    bool renderable = false;  // storage made for rendering (no CPU upload)
    // Sampler parameters last applied (avoids repeating them per draw).
    uint32_t sampler[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
};

struct GlBuffer : BackendData {
    GLuint name = 0;
    uint64_t uploadedVersion = 0;
    uint32_t size = 0;
};

struct GlQuery : BackendData {
    GLuint name = 0;
    bool active = false;
    bool pending = false;
};

struct GlProgram : BackendData {
    GLuint name = 0;
    bool linked = false;
    bool failed = false;
    std::map<std::string, GLint, std::less<>> uniforms;  // name -> location (-1 when absent)
    std::map<std::string, GLenum> types;    // active uniforms by name (arrays without "[0]")
    uint64_t appliedSerial = 0;             // CoreProgram serial last uploaded
    uint64_t appliedConstants = 0;          // device constant serial last uploaded
    GLint Uniform(const char* n);
    // Location the linker gave a vertex input outside the fixed table (see kProgramAttributeNames),
    // or -1 when the program does not read it.
    GLint ProgramAttribute(int slot);
    GLint programAttributes[3] = {-2, -2, -2};  // -2: not asked yet
};

// Vertex inputs beyond the 16 fixed locations: the second position and normal (tweening) and the point
// size. The linker places them in locations the program leaves free.
constexpr const char* kProgramAttributeNames[3] = {"in_position1", "in_normal1", "in_psize0"};

// Upload form of a device format.
struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool depth = false;
    bool stencil = false;
};
// False for formats the back end cannot hold.
bool LookupFormat(Format format, GlFormat* out);

// What the fixed-function vertex stage needs to know about a draw.
struct VertexKey {
    bool pretransformed = false;
    bool hasNormal = false, hasColor0 = false, hasColor1 = false, hasPSize = false;
    uint8_t texCoordSize[8] = {};  // components of each input set (0 = absent)
    bool lighting = false;
    uint8_t stageTexCoord[8] = {};   // input set of each stage
    uint8_t stageTexGen[8] = {};     // TCI mode >> 16
    uint8_t stageTransform[8] = {};  // TTFF count (0 = none) | 0x80 projected
    uint8_t lightTypes[kMaxLights] = {};  // 0 = off
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    bool colorVertex = true;
    bool specularEnable = false;
    bool normalize = false;
    uint8_t clipMask = 0;
    bool tweening = false;
    std::string Text() const;
};

// What the fixed-function pixel stage needs to know.
struct PixelKey {
    struct Stage {
        uint8_t colorOp = TOP_DISABLE, colorArg1 = 0, colorArg2 = 0, colorArg0 = 0;
        uint8_t alphaOp = TOP_DISABLE, alphaArg1 = 0, alphaArg2 = 0, alphaArg0 = 0;
        uint8_t resultArg = TA_CURRENT;
        uint8_t samplerKind = 0;  // 0 none, 1 2D, 2 cube, 3 volume, 4 depth (compare)
        uint8_t projected = 0;
    } stages[kMaxTextureStages];
    uint8_t stageCount = 0;
    uint8_t alphaFunc = CMP_ALWAYS;  // CMP_ALWAYS when the test is off
    uint8_t fogMode = FOG_NONE;      // 0 when fog is off
    bool specularAdd = false;
    std::string Text() const;
};

// GLSL text of the fixed-function stages and of the wrapper around user vertex stages.
std::string FixedVertexSource(const VertexKey& key);
std::string FixedPixelSource(const PixelKey& key);
std::string WrapUserVertexSource(const std::string& user);
std::string WrapUserPixelSource(const std::string& user);

// Compiles and links; on failure logs the compiler's text with `name` and returns 0.
GLuint BuildProgram(const std::string& name, const std::string& vertex, const std::string& fragment);

}  // namespace gfx::gl
