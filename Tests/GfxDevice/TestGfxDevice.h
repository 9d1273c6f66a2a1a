/*
 * Lets tests read back what rendering code asked of the device and its vertex buffers. Blend,
 * depth, stencil, raster and winding setters go through the shared filters, and text reaches
 * `calls` only for what those let through, while `passCalls` is written ahead of the filters and
 * so shows repeated requests too. Clears, viewports, texture uploads, lights and immediate-mode
 * draws are kept as values. Resetting the cached state forgets what was applied, so the same
 * setters are recorded again afterwards. The scoped helper at the end installs one device as the
 * current one and removes it again.
 */
#pragma once
// A device without a graphics API, for tests: it runs the shared state
// helpers the way the OpenGL ES devices do and records, as text, the API calls
// a real device would make.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxStateTracking.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A vertex buffer that records what it is handed: each upload as the channel
// mask present in the record, its vertex count and the bytes of the first
// vertex's channels, each index upload as its count and width.
class TestDeviceVBO final : public VBO
{
public:
    // The bytes are copied because the caller's arrays may change or go away after the call. The
    // pointers in `channels` are good for comparing addresses, not for reading later.
    struct VertexUpload
    {
        // Bit c stands for channel c: channels 0 and 2 present give 5.
        uint32_t channelMask;
        int vertexCount;
        // The first vertex of each channel present (empty when there is none).
        std::vector<uint8_t> firstVertex[kVertexChannelCount];
        // Where each present channel pointed.
        const void* channels[kVertexChannelCount];
    };
    struct IndexUpload
    {
        int count;
        int bytesPerIndex;
    };
    std::vector<VertexUpload> vertexUploads;
    std::vector<IndexUpload> indexUploads;
    int draws = 0;
    // Set by a test to imitate lost contents; the next vertex upload clears it, an index upload
    // does not.
    bool lost = false;

    // Records the upload and then rebuilds the interleaved stream from the same data, so a later
    // MapVertexStream shows the latest upload.
    void UpdateVertexData(const VertexBufferData& data) override
    {
        VertexUpload upload{0, data.vertexCount, {}, {}};
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            // Stored before the null check, so an absent channel is recorded as a null pointer.
            upload.channels[c] = data.channels[c];
            if (!data.channels[c])
                continue;
            upload.channelMask |= 1u << c;
            // With no vertices the mask bit is still set but no source byte is read, as the array
            // may hold none.
            if (data.vertexCount > 0)
            {
                const auto* bytes = static_cast<const uint8_t*>(data.channels[c]);
                // Each source channel is a tightly packed array of its own, so its first
                // GetVertexChannelSize(c) bytes are vertex 0.
                upload.firstVertex[c].assign(bytes, bytes + GetVertexChannelSize(c));
            }
        }
        vertexUploads.push_back(std::move(upload));
        lost = false;
        KeepStream(data);
    }
    void UpdateIndexData(const VertexBufferData& data) override
    {
        indexUploads.push_back({data.indices.count, data.indices.bytesPerIndex});
    }
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        // Shares its counter with DrawCustomIndexed, so `draws` is the total of both kinds.
        ++draws;
    }
    void DrawCustomIndexed(const ChannelAssigns&, const void*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
        ++draws;
    }
    // ---- The vertex stream: an interleaved copy of the last vertex upload
    // (channels in channel order) that MapVertexStream hands out for
    // writing; unmapping counts as one stream upload.
    std::vector<uint8_t> stream;
    // Bytes from one vertex to the next in `stream`: the summed sizes of the channels present in
    // the last upload.
    int streamStride = 0;
    int streamUploads = 0;
    // Set: MapVertexStream fails (a buffer whose stream cannot be had).
    bool refuseMap = false;

    // Points each present channel at its place in vertex 0 of `stream`; the writer steps by
    // streamStride to reach the next vertex. The pointers hold until the next vertex upload, which
    // may reallocate the stream.
    bool MapVertexStream(VertexBufferData& streams) override
    {
        // The stream is empty before the first upload, and also after one without vertices or
        // without channels, so mapping fails in those cases too.
        if (refuseMap || stream.empty())
            return false;
        int offset = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            // Absent channels are set to null so that no pointer left in the caller's structure is
            // taken for part of the stream. With channels of 12 and 8 bytes present, the offsets
            // are 0 and 12.
            streams.channels[c] = (m_StreamMask & (1u << c)) ? stream.data() + offset : nullptr;
            offset += (m_StreamMask & (1u << c)) ? GetVertexChannelSize(c) : 0;
        }
        streams.vertexCount = m_StreamVertices;
        m_IsStreamMapped = true;
        return true;
    }
    void UnmapVertexStream() override
    {
        // An unmap without a successful map counts nothing, so a second unmap in a row does not
        // inflate streamUploads.
        if (m_IsStreamMapped)
            ++streamUploads;
        m_IsStreamMapped = false;
    }
    int MapVertexStreamNoUpload(VertexBufferData&) override { return 0; }
    bool GetVertexStreams(VertexBufferData&) override { return false; }
    bool IsVertexBufferLost() const override { return lost; }
    size_t GetVertexDataSize() const override { return 0; }

private:
    // Works in two passes: the first finds the mask and the stride, which fix the size of the
    // buffer, and the second copies channel by channel into it.
    void KeepStream(const VertexBufferData& data)
    {
        m_StreamMask = 0;
        streamStride = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
            if (data.channels[c])
            {
                m_StreamMask |= 1u << c;
                streamStride += GetVertexChannelSize(c);
            }
        // A negative count is clamped to 0, because converting it to size_t below would ask for an
        // enormous buffer.
        m_StreamVertices = std::max(data.vertexCount, 0);
        stream.assign(size_t(streamStride) * size_t(m_StreamVertices), 0);
        int offset = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            if (!data.channels[c])
                continue;
            const int size = GetVertexChannelSize(c);
            const auto* source = static_cast<const uint8_t*>(data.channels[c]);
            // Gathers from packed source to interleaved stream. For 12 and 8 byte channels the
            // stride is 20, so vertex 2 of the second channel goes from source bytes 16 to 23 to
            // stream bytes 52 to 59 (2 * 20 + 12).
            for (int v = 0; v < m_StreamVertices; ++v)
                std::copy(source + size_t(v) * size_t(size), source + size_t(v + 1) * size_t(size),
                          stream.data() + size_t(v) * size_t(streamStride) + size_t(offset));
            // Advances only past present channels, the same rule MapVertexStream uses; the two
            // must agree or mapped pointers would land in the wrong channel.
            offset += size;
        }
    }
    uint32_t m_StreamMask = 0;
    int m_StreamVertices = 0;
};

// Its recording members are public so that tests can read them and flip the switches directly; the
// cached state behind the setters is private and is changed through the device calls.
class TestGfxDevice final : public GfxDevice
{
public:
    // Added by ImmediateEnd only; draws through a vertex buffer are counted on the TestDeviceVBO
    // instead.
    struct Draw
    {
        GfxPrimitiveType primitive;
        int vertices;
    };

    // Resetting writes "reset" and "glFrontFace(CW)" to `calls`, so the log is cleared last and a
    // test starts with an empty one. resetCount is not cleared and therefore starts at 1.
    explicit TestGfxDevice(GfxDeviceRenderer renderer = kGfxRendererOpenGLES20)
    {
        ResetCachedState();
        m_Stats.ResetFrameStats();
        m_Renderer = renderer;
        calls.clear();
    }

    std::vector<std::string> calls;
    // Viewports as set, and clears with the scissor rectangle they were
    // limited to, apart from `calls`.
    typedef std::array<int, 4> IntRect;
    std::vector<IntRect> viewports;
    // The scissor rectangle is copied even while scissoring is off, so it limited the clear only
    // if `scissored` is true.
    struct ClearRecord
    {
        uint32_t flags = 0;
        float color[4] = {};
        bool scissored = false;
        IntRect scissor = {};
    };
    std::vector<ClearRecord> clears;
    // The pass-level calls, in order, apart from `calls`: "EnableFog(mode)",
    // "DisableFog", "SetPrograms(vertex,fragment)" (1 for a program, 0 for
    // none), "SetFixedFunctionLighting(on,specular,colorMaterial)",
    // "SetMaterial", "SetColor", "SetBlendState(alphaRef)", "SetDepthState",
    // "SetRasterState", "SetTextureCombiners".
    std::vector<std::string> passCalls;
    // Off: the pass-level calls are not recorded (a test that counts heap
    // allocations over frames).
    bool recordPassCalls = true;
    // Off: CreateTextureCombiners answers null, as for stages the device
    // cannot express.
    bool makeCombiners = true;
    // Counts successful creations; a request answered with null because makeCombiners is off is
    // not included.
    int combinersCreated = 0;
    int combinersDeleted = 0;
    // The primary-colour flag of the last CreateTextureCombiners.
    bool lastCombinersLitOrColored = false;
    // Keeps the parameters of the last EnableFog even after DisableFog, which changes only the
    // device's own fog mode.
    GfxFogParams lastFog;
    std::vector<Draw> draws;
    std::vector<GpuProgram*> deletedPrograms;
    int resetCount = 0;
    std::set<TextureID> textures;
    std::map<int, Matrix4x4f> textureMatrices;

    // UploadTexture2D fills this by position, so the order of the fields must match the order of
    // its initialiser list.
    struct TextureUpload
    {
        TextureID texture;
        TextureDimension dim;
        int width;
        int height;
        TextureFormat format;
        int mipCount;
        uint32_t uploadFlags;
        int skipMipLevels;
        // Every mip level handed in, largest first.
        std::vector<uint8_t> data;
    };
    std::vector<TextureUpload> uploads;
    std::function<void(const TextureUpload&)> onUpload;
    // Off: uploads are recorded without their pixels (benchmarks).
    bool keepUploadedPixels = true;

    // Calls recorded since the last TakeCalls.
    std::vector<std::string> TakeCalls()
    {
        // The swap hands over the recorded lines and leaves `calls` empty in one step, without
        // copying strings.
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    // Forgets everything believed to be set, so the next setters record their calls even for
    // unchanged values. For instance a write mask of 15 after a reset differs from -1 and gives
    // "glColorMask(15)" again. Interned states are left alone, so state pointers held by callers
    // stay usable.
    void ResetCachedState() override
    {
        ++resetCount;
        calls.push_back("reset");
        m_Applied.OnResetCachedState();
        m_ColorMask = -1;
        m_DepthWrite = -1;
        m_DepthFunc = -1;
        m_CullMode = -1;
        m_Transform.Reset();
        m_Winding.Reset();
        // Logged directly as the starting orientation; after this a line appears only when
        // m_Winding reports a change.
        calls.push_back("glFrontFace(CW)");
    }
    void ForgetAppliedCombiners() override { ++forgetCombinersCalls; }

    // ---- The vertex-lit loop and the skybox
    // How often the combiner cache was invalidated.
    int forgetCombinersCalls = 0;
    // ----
    void Clear(uint32_t clearFlags, const float* color, float, int) override
    {
        ClearRecord record;
        record.flags = clearFlags;
        // A null colour is recorded as four zeros.
        for (int i = 0; i < 4; ++i)
            record.color[i] = color ? color[i] : 0.0f;
        record.scissored = m_ScissorEnabled;
        record.scissor = m_Scissor;
        clears.push_back(record);
        // In OpenGL the colour and depth write masks also limit glClear, so any mask that has to
        // be opened is logged ahead of the clear itself.
        GfxClearActions actions = PrepareClear(clearFlags, true, m_ColorMask, m_DepthWrite, m_Applied);
        if (actions.setFullColorMask)
            calls.push_back("glColorMask(15)");
        if (actions.setDepthWriteOn)
            calls.push_back("glDepthMask(1)");
        calls.push_back("glClear(" + std::to_string(actions.clearFlags) + ")");
    }
    void SetRenderTargetFlipped(bool) override {}
    bool IsRenderTargetFlipped() const override { return false; }

    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override
    {
        return m_BlendStates.Intern(state);
    }
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override
    {
        return m_DepthStates.Intern(state);
    }
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override
    {
        return m_StencilStates.Intern(state);
    }
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override
    {
        return m_RasterStates.Intern(state);
    }
    // Adds up the four interners, so comparing it before and after a Create call shows whether
    // that call stored a new state.
    size_t InternedStateCount() const
    {
        return m_BlendStates.Size() + m_DepthStates.Size() + m_StencilStates.Size() + m_RasterStates.Size();
    }

    // The request goes to passCalls first, whatever the filter decides, while `calls` gets only
    // what passes it. The state is read after the filter, so one that passes must not be null.
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override
    {
        if (recordPassCalls)
        {
            // A stream writes 0.5 as "0.5", where std::to_string would give "0.500000" and make
            // expected strings longer.
            std::ostringstream text;
            text << "SetBlendState(" << alphaRef << ")";
            passCalls.push_back(text.str());
        }
        if (!m_Applied.ShouldApplyBlend(state, alphaRef))
            return;
        int mask = int(state->sourceState.renderTargetWriteMask);
        // The mask is compared apart from the rest of the state: changing to another blend state
        // with the same mask logs "blend" but no "glColorMask".
        if (mask != m_ColorMask)
        {
            m_ColorMask = mask;
            calls.push_back("glColorMask(" + std::to_string(mask) + ")");
        }
        calls.push_back("blend");
    }
    void SetRasterState(const DeviceRasterState* state) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetRasterState");
        if (!m_Applied.ShouldApplyRaster(state))
            return;
        // Cull mode is the one raster field that reaches `calls`; switching between states that
        // differ elsewhere leaves no line there.
        if (state->sourceState.cullMode != m_CullMode)
        {
            m_CullMode = state->sourceState.cullMode;
            calls.push_back("glCullFace(" + std::to_string(m_CullMode) + ")");
        }
    }
    void SetDepthState(const DeviceDepthState* state) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetDepthState");
        if (!m_Applied.ShouldApplyDepth(state))
            return;
        // Function and write flag are tracked separately, so a state that differs only in
        // depthWrite logs "glDepthMask" alone.
        if (state->sourceState.depthFunc != m_DepthFunc)
        {
            m_DepthFunc = state->sourceState.depthFunc;
            calls.push_back("glDepthFunc(" + std::to_string(m_DepthFunc) + ")");
        }
        if (state->sourceState.depthWrite != m_DepthWrite)
        {
            m_DepthWrite = state->sourceState.depthWrite;
            calls.push_back("glDepthMask(" + std::to_string(m_DepthWrite) + ")");
        }
    }
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override
    {
        // The reference value is part of the comparison as well as the state, since the same state
        // can be set with different references.
        if (m_Applied.ShouldApplyStencil(state, stencilRef))
            calls.push_back("stencil(" + std::to_string(stencilRef) + ")");
    }

    // Projection flip and backface are two inputs to one front-face order, so both setters go
    // through m_Winding and log only when it returns true.
    void SetProjectionFlipsWinding(bool flag) override
    {
        if (m_Winding.SetProjectionFlips(flag))
            RecordFrontFace();
    }
    void SetWorldMatrix(const float matrix[16]) override { m_Transform.SetWorldMatrix(matrix); }
    void SetViewMatrix(const float matrix[16]) override { m_Transform.SetViewMatrix(matrix); }
    void SetProjectionMatrix(const float matrix[16]) override { m_Transform.SetProjectionMatrix(matrix); }
    // Copies the sixteen floats out, so the caller's array keeps its values when a matrix is set
    // later.
    void GetModelViewMatrix(float outMatrix[16]) override
    {
        const Matrix4x4f& m = m_Transform.GetModelViewMatrix();
        for (int i = 0; i < 16; ++i)
            outMatrix[i] = m[i];
    }
    const float* GetWorldMatrix() const override { return m_Transform.GetWorldMatrix().GetPtr(); }
    const float* GetViewMatrix() const override { return m_Transform.GetViewMatrix().GetPtr(); }
    const float* GetProjectionMatrix() const override { return m_Transform.GetProjectionMatrix().GetPtr(); }
    const float* GetApiProjectionMatrix() const override { return m_Transform.GetApiProjectionMatrix().GetPtr(); }
    // The normalization mode leaves no trace here; only the backface flag has an effect, through
    // the winding.
    void SetNormalizationAndWinding(NormalizationMode, bool backface) override
    {
        if (m_Winding.SetBackface(backface))
            RecordFrontFace();
    }
    bool IsFrontFaceClockwise() const { return m_Winding.IsClockwise(); }

    void SetFixedFunctionLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetFixedFunctionLighting(" + std::to_string(int(on)) + "," +
                                std::to_string(int(separateSpecular)) + "," + std::to_string(int(colorMaterial)) + ")");
    }
    void SetMaterial(const float*, const float*, const float*, const float*, float) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetMaterial");
    }
    // Also forwards the colour to the immediate-mode recorder, so SetColor and ImmediateColor
    // change the same current colour there.
    void SetColor(const float color[4]) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetColor");
        lastColor = Vector4f(color[0], color[1], color[2], color[3]);
        ImmediateColor(color[0], color[1], color[2], color[3]);
    }
    Vector4f lastColor = Vector4f(0, 0, 0, 0);
    void SetViewport(int x, int y, int width, int height) override
    {
        m_Viewport = {x, y, width, height};
        viewports.push_back(m_Viewport);
    }
    void GetViewport(int outRect[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            outRect[i] = m_Viewport[i];
    }
    // Setting a rectangle also turns scissoring on. DisableScissor only drops the flag, so
    // GetScissorRect still returns the last rectangle.
    void SetScissorRect(int x, int y, int width, int height) override
    {
        m_Scissor = {x, y, width, height};
        m_ScissorEnabled = true;
    }
    void DisableScissor() override { m_ScissorEnabled = false; }
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    void GetScissorRect(int outRect[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            outRect[i] = m_Scissor[i];
    }

    // A combiner object is a token address, counted as it is made and deleted.
    TextureCombiners* CreateTextureCombiners(int, const Prismal::TextureStage*, const Prismal::PropertySheet*,
                                             bool litOrColored, bool) override
    {
        // Stored before the makeCombiners check, so a refused creation updates the flag too.
        lastCombinersLitOrColored = litOrColored;
        if (!makeCombiners)
            return nullptr;
        ++combinersCreated;
        // Each creation returns the same address, which is enough for a null test. Such pointers
        // cannot tell two combiners apart and must not be dereferenced.
        return reinterpret_cast<TextureCombiners*>(&m_CombinerToken);
    }
    void DeleteTextureCombiners(TextureCombiners*& combiners) override
    {
        // Null is not counted, and the caller's pointer is nulled below, so deleting through the
        // same variable twice counts once.
        if (combiners)
            ++combinersDeleted;
        combiners = nullptr;
    }
    void SetTextureCombiners(TextureCombiners*, const Prismal::PropertySheet*) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetTextureCombiners");
    }
    // Recorded as "SetTexture(unit,texture,dim)", "SetTextureParams(texture,dim,filter,wrap,aniso,mip)",
    // "SetTextureBias(unit,bias)" and "SetTextureTransform(unit,dim,texGen,identity)"; the last
    // transform's matrix per unit is kept.
    void SetTexture(int unit, TextureID texture, TextureDimension dim) override
    {
        // Texture calls are not filtered: binding the same texture to the same unit twice gives
        // two lines.
        calls.push_back("SetTexture(" + std::to_string(unit) + "," + std::to_string(texture) + "," +
                        std::to_string(dim) + ")");
    }
    void SetTextureParams(TextureID texture, TextureDimension dim, TextureFilterMode filter, TextureWrapMode wrap,
                          int anisoLevel, bool hasMipMap) override
    {
        calls.push_back("SetTextureParams(" + std::to_string(texture) + "," + std::to_string(dim) + "," +
                        std::to_string(filter) + "," + std::to_string(wrap) + "," + std::to_string(anisoLevel) + "," +
                        std::to_string(int(hasMipMap)) + ")");
    }
    void SetTextureBias(int unit, float bias) override
    {
        std::ostringstream text;
        text << "SetTextureBias(" << unit << "," << bias << ")";
        calls.push_back(text.str());
    }
    void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                             const float* matrix) override
    {
        calls.push_back("SetTextureTransform(" + std::to_string(unit) + "," + std::to_string(dim) + "," +
                        std::to_string(texGen) + "," + std::to_string(int(identity)) + ")");
        // A null matrix is kept as identity, and each call replaces the unit's earlier entry.
        textureMatrices[unit] = matrix ? Matrix4x4f(matrix) : Matrix4x4f::identity;
    }
    // A program counts as bound while either selected record is not null.
    void SetPrograms(const Prismal::SubProgram* vertex, const Prismal::SubProgram* fragment,
                     const Prismal::PropertySheet*) override
    {
        if (recordPassCalls)
            passCalls.push_back("SetPrograms(" + std::to_string(int(vertex != nullptr)) + "," +
                                std::to_string(int(fragment != nullptr)) + ")");
        lastVertexProgram = vertex;
        lastFragmentProgram = fragment;
        m_ProgramBound = vertex || fragment;
    }
    bool HasActiveProgram() const override { return m_ProgramBound; }
    const Prismal::SubProgram* lastVertexProgram = nullptr;
    const Prismal::SubProgram* lastFragmentProgram = nullptr;
    // Kept for comparing addresses; the program may no longer exist when a test looks at the list.
    void OnGpuProgramDeleted(GpuProgram* program) override { deletedPrograms.push_back(program); }

    // The fixed-function lights as last set, kept without allocating (light
    // uploads are counted for allocations).
    void DisableLights(int firstLight) override
    {
        lastDisabledLight = firstLight;
        ++disableLightsCalls;
    }
    void SetLight(int index, const GfxLight& light) override
    {
        // An index outside the eight slots is not stored but is still counted below, so
        // setLightCalls gives the number of calls, not of lights kept.
        if (index >= 0 && index < 8)
            lights[index] = light;
        ++setLightCalls;
    }
    // Reads four floats, so the pointer must not be null.
    void SetAmbient(const float* color) override { std::copy_n(color, 4, ambient.begin()); }
    GfxLight lights[8];
    int setLightCalls = 0;
    int disableLightsCalls = 0;
    int lastDisabledLight = -1;
    std::array<float, 4> ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    void EnableFog(const GfxFogParams& fog) override
    {
        if (recordPassCalls)
            passCalls.push_back("EnableFog(" + std::to_string(int(fog.mode)) + ")");
        lastFog = fog;
        m_FogParams = fog;
    }
    void DisableFog() override
    {
        if (recordPassCalls)
            passCalls.push_back("DisableFog");
        // Only the mode changes; the other parameters in m_FogParams, and all of lastFog, stay as
        // the last EnableFog left them.
        m_FogParams.mode = kFogDisabled;
    }

    // Recording buffers, owned by their caller until DeleteVBO.
    VBO* CreateVBO() override
    {
        ++vbosCreated;
        // Buffers from makeVBO are counted too. They must come from `new`, because DeleteVBO ends
        // with `delete`.
        return makeVBO ? makeVBO() : new TestDeviceVBO();
    }
    void DeleteVBO(VBO* vbo) override
    {
        // The comparison adds 1 for a real buffer and 0 for null, for which the delete does
        // nothing.
        vbosDeleted += vbo != nullptr;
        delete vbo;
    }
    int vbosCreated = 0;
    int vbosDeleted = 0;
    // Set: CreateVBO makes the caller's buffers instead of recording ones.
    std::function<VBO*()> makeVBO;
    // Set: the dynamic buffer the device hands out (the caller's).
    DynamicVBO* dynamicVBO = nullptr;
    DynamicVBO& GetDynamicVBO() override
    {
        // The function returns a reference and so has no way to answer "none"; throwing makes a
        // test that forgot to set dynamicVBO fail with a clear message.
        if (!dynamicVBO)
            throw std::logic_error("the test device has no dynamic buffer");
        return *dynamicVBO;
    }

    RenderSurfaceHandle CreateColorSurface(TextureID, int, int, RenderTextureFormat, bool, bool, bool,
                                           int64_t& memorySize) override
    {
        // The size is an output parameter, so it is set to 0 to keep callers from reading an unset
        // value along with the null handle.
        memorySize = 0;
        return nullptr;
    }
    RenderSurfaceHandle CreateDepthSurface(TextureID, int, int, DepthBufferFormat, bool, bool,
                                           int64_t& memorySize) override
    {
        memorySize = 0;
        return nullptr;
    }
    void DestroySurface(RenderSurfaceHandle& surface, int64_t) override { surface = nullptr; }
    void SetRenderTargets(RenderSurfaceHandle, RenderSurfaceHandle, int) override {}
    RenderSurfaceHandle GetActiveColorSurface() const override { return nullptr; }
    RenderSurfaceHandle GetActiveDepthSurface() const override { return nullptr; }

    // A 2D upload makes the device texture (it joins `textures`) and is kept
    // with a copy of the mip levels it was handed; it is recorded as
    // "UploadTexture2D(texture,dim,width,height,format,mips,flags,skip)", and
    // onUpload (when set) sees it as it happens. A volume upload is refused,
    // as both OpenGL ES devices refuse it, and only recorded:
    // "UploadTexture3D(texture,width,height,depth,format,mips,flags)". A
    // deletion is recorded as "DeleteTexture(texture)" and the texture leaves
    // `textures`.
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int skipMipLevels) override
    {
        TextureUpload upload{texture, dim, width, height, format, mipCount, uploadFlags, skipMipLevels, {}};
        // The size covers the whole chain of mipCount levels, so non-null data must hold that many
        // bytes when pixels are kept.
        const size_t bytes = CalculateMipMapsSize(width, height, format, mipCount);
        if (data && keepUploadedPixels)
            upload.data.assign(data, data + bytes);
        calls.push_back("UploadTexture2D(" + std::to_string(texture) + "," + std::to_string(dim) + "," +
                        std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(format) + "," +
                        std::to_string(mipCount) + "," + std::to_string(uploadFlags) + "," +
                        std::to_string(skipMipLevels) + ")");
        // The texture is added before onUpload runs, so a callback that asks IsTexture already
        // gets true.
        textures.insert(texture);
        uploads.push_back(std::move(upload));
        // The callback gets a reference into `uploads`, which lasts until a further upload makes
        // the vector grow.
        if (onUpload)
            onUpload(uploads.back());
    }
    void UploadTextureSubData2D(TextureID, const uint8_t*, int, int, int, int, int, TextureFormat) override {}
    void UploadTextureCube(TextureID, const uint8_t*, int, int, TextureFormat, int, uint32_t) override {}
    void UploadTexture3D(TextureID texture, const uint8_t*, int width, int height, int depth, TextureFormat format,
                         int mipCount, uint32_t uploadFlags) override
    {
        calls.push_back("UploadTexture3D(" + std::to_string(texture) + "," + std::to_string(width) + "," +
                        std::to_string(height) + "," + std::to_string(depth) + "," + std::to_string(format) + "," +
                        std::to_string(mipCount) + "," + std::to_string(uploadFlags) + ")");
    }
    // Device textures exist where an upload made them or a test says so.
    bool IsTexture(TextureID texture, TextureDimension) const override { return textures.count(texture) != 0; }
    void DeleteTexture(TextureID texture) override
    {
        calls.push_back("DeleteTexture(" + std::to_string(texture) + ")");
        // Erasing an unknown texture does nothing, but the deletion has already been logged.
        textures.erase(texture);
    }

    void BeginFrame() override {}
    void EndFrame() override {}
    void PresentFrame() override {}
    bool IsValidState() const override { return true; }
    void FinishRendering() override {}

    void ImmediateVertex(float x, float y, float z) override { m_Immediate.AddVertex(*this, x, y, z); }
    void ImmediateNormal(float x, float y, float z) override { m_Immediate.SetNormal(x, y, z); }
    void ImmediateColor(float r, float g, float b, float a) override { m_Immediate.SetColor(r, g, b, a); }
    void ImmediateTexCoordAll(float u, float v) override { m_Immediate.SetTexCoordAll(u, v); }
    void ImmediateTexCoord(int unit, float u, float v) override { m_Immediate.SetTexCoord(unit, u, v); }
    void ImmediateBegin(GfxPrimitiveType primitive) override { m_Immediate.Begin(primitive); }
    // Turns the vertices gathered since ImmediateBegin into one recorded draw. An empty batch
    // returns early and adds neither a draw nor statistics.
    void ImmediateEnd() override
    {
        const int count = m_Immediate.GetVertexCount();
        if (count == 0)
            return;
        // The start time is taken before PrepareForDraw, so the preparation falls within the
        // measured draw.
        int64_t start = m_Stats.BeginDrawTiming();
        PrepareForDraw(true);
        draws.push_back({m_Immediate.GetPrimitive(), count});
        m_Stats.AddDrawCall(m_Immediate.GetPrimitiveCount(), count, start);
        // Must come last: the primitive type and the counts above are read from the recorder
        // before its vertices go.
        m_Immediate.ClearVertices();
    }
    const ImmediateModeRecorder& GetImmediate() const { return m_Immediate; }

    bool ReadPixels(int, int, int, int, uint8_t*) override { return false; }
    bool ReadFramebufferIntoImage(ImageReference&, int, int, int, int, int, int) override { return false; }
    void CopyFramebufferToSurface(RenderSurfaceHandle, RenderSurfaceHandle, int, int, int, int) override {}
    void PrepareForDraw(bool) override {}
    // No texture-coordinate generation is ever reported, whatever SetTextureTransform was given,
    // so callers see the same answer for each unit.
    bool UnitUsesPositionTexGen(int) const override { return false; }
    bool UnitUsesNormalTexGen(int) const override { return false; }
    bool AnyUnitUsesPositionTexGen() const override { return false; }
    bool AnyUnitUsesNormalTexGen() const override { return false; }

private:
    IntRect m_Viewport = {};
    IntRect m_Scissor = {};
    bool m_ScissorEnabled = false;
    void RecordFrontFace() { calls.push_back(m_Winding.IsClockwise() ? "glFrontFace(CW)" : "glFrontFace(CCW)"); }

    // The interners live as long as the device, and the state pointers given out by the Create
    // calls should not be used beyond that.
    GfxStateInterner<GfxBlendState, DeviceBlendState> m_BlendStates;
    GfxStateInterner<GfxDepthState, DeviceDepthState> m_DepthStates;
    GfxStateInterner<GfxStencilState, DeviceStencilState> m_StencilStates;
    GfxStateInterner<GfxRasterState, DeviceRasterState> m_RasterStates;
    GfxAppliedStates m_Applied;
    GfxWinding m_Winding;
    GfxTransformState m_Transform;
    ImmediateModeRecorder m_Immediate;
    // For this and the next three fields, -1 means nothing is known to be set, so the first setter
    // after a reset sees a difference.
    int m_ColorMask = -1;
    int m_DepthWrite = -1;
    int m_DepthFunc = -1;
    int m_CullMode = -1;
    // Only its address matters, as the non-null combiner pointer; the value is not read.
    int m_CombinerToken = 0;
    bool m_ProgramBound = false;
};

// Makes a device current for a test's scope.
class ScopedTestGfxDevice
{
public:
    // `device` is built in the initialiser list, so it is complete before it becomes current.
    explicit ScopedTestGfxDevice(GfxDeviceRenderer renderer = kGfxRendererOpenGLES20) : device(renderer)
    {
        SetGfxDevice(&device);
    }
    // The body runs before `device` is destroyed, so the current-device pointer never refers to a
    // dead object. It is set to null, not to an earlier device, so nested scopes do not restore
    // the outer one.
    ~ScopedTestGfxDevice() { SetGfxDevice(nullptr); }
    TestGfxDevice device;
};
