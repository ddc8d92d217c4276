#pragma once
// What the recording back end saw: one text line per call and, per draw, a snapshot of the
// states and of the vertices drawn. Tests read it; the product never creates this back end.
// Both logs are capped (200,000 lines, 20,000 draws); Clear() empties them.

#include "platform/gfx/device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct RecordedDraw {
    std::string call; // "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"
    PrimitiveType type = PT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    uint32_t startVertex = 0; // first vertex read from stream 0 (after base vertex and start index)
    uint32_t vertexCount = 0;
    uint32_t stride = 0; // of stream 0
    std::vector<uint8_t> vertices; // stream 0 bytes of the vertices drawn (indexed: minVertex.. range)
    std::vector<uint32_t> indices; // indexed draws only, as read from the index data
    uint32_t fvf = 0;
    const VertexDeclaration* declaration = nullptr; // identity only, no reference held
    uint32_t renderStates[kRenderStateCount] = {};
    uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount] = {};
    uint32_t samplerStates[kMaxSamplers][kSamplerStateCount] = {};
    const BaseTexture* textures[kMaxTextureStages] = {}; // identity only
    const Surface* renderTargets[kMaxRenderTargets] = {};
    const Surface* depthStencil = nullptr;
    const VertexShader* vertexShader = nullptr;
    const PixelShader* pixelShader = nullptr;
    const Program* program = nullptr;
    float world[16] = {};
    float projection[16] = {};
    Viewport viewport;

    // Reads float `index` of vertex `vertex` (stride-based).
    float VertexFloat(uint32_t vertex, uint32_t index) const;
    uint32_t VertexU32(uint32_t vertex, uint32_t index) const;
};

class Recorder {
public:
    virtual ~Recorder() = default;
    virtual std::vector<std::string> Lines() const = 0;
    virtual std::vector<RecordedDraw> Draws() const = 0;
    virtual size_t DrawCount() const = 0;
    virtual void Clear() = 0;
};

// The recorder of a device made by the recording back end, null for other devices.
Recorder* GetRecorder(Device* device);

} // namespace gfx
