// Vertex data for upload (channel sizes, interleaving, index sizes) and the
// process-wide vertex-buffer list that a device reset re-creates.
#include "Runtime/GfxDevice/GfxDeviceRegistration.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Three vertices of every channel, each byte telling its channel, vertex and
// position: channel c, vertex v, byte b holds (c + 1) * 40 + v * 16 + b.
class ThreeVertices
{
public:
    // Follows the byte formula with an 8-bit cast, so large sums wrap. Colour (channel 2), vertex
    // 1, byte 3 is 120 + 16 + 3 = 139; tangent (channel 5), vertex 2, byte 15 is 240 + 32 + 15 =
    // 287, stored as 31. Code that rebuilds expected bytes must apply the same cast.
    ThreeVertices()
    {
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            const int size = GetVertexChannelSize(channel);
            for (int vertex = 0; vertex < 3; ++vertex)
                for (int b = 0; b < size; ++b)
                    bytes[channel].push_back(uint8_t((channel + 1) * 40 + vertex * 16 + b));
        }
    }
    // The returned data points into the vectors of this object and copies no vertex bytes, so the
    // object must outlive it. Channels outside the mask keep their default value, which the tests
    // count on to mean "absent".
    VertexBufferData With(uint32_t channelMask)
    {
        VertexBufferData data;
        data.vertexCount = 3;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
            if (channelMask & (1u << channel))
                data.channels[channel] = bytes[channel].data();
        return data;
    }

    std::vector<uint8_t> bytes[kVertexChannelCount];
};

// Stands in for a device buffer: RecreateBuffers appends the name to a shared log, and the other
// overrides are stubs that satisfy the interface. Nothing here touches the vertex-buffer list, so
// joining and leaving it are left to the VBO base class.
class LoggingVBO final : public VBO
{
public:
    LoggingVBO(std::string name, std::vector<std::string>& log) : m_Name(std::move(name)), m_Log(log) {}

    void RecreateBuffers() override { m_Log.push_back(m_Name); }

    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const VertexBufferData&) override {}
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawCustomIndexed(const ChannelAssigns&, const void*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    bool MapVertexStream(VertexBufferData&) override { return false; }
    void UnmapVertexStream() override {}
    int MapVertexStreamNoUpload(VertexBufferData&) override { return 0; }
    bool GetVertexStreams(VertexBufferData&) override { return false; }
    bool IsVertexBufferLost() const override { return false; }
    size_t GetVertexDataSize() const override { return 0; }

private:
    std::string m_Name;
    // Held by reference, so the log has to be declared before the buffers that write to it; locals
    // are then destroyed in the right order.
    std::vector<std::string>& m_Log;
};

// Bit n stands for channel n, the same test that With and the expected-bytes loop make.
constexpr uint32_t kPosition = 1u << kVertexChannelVertex;
constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
constexpr uint32_t kColor = 1u << kVertexChannelColor;
constexpr uint32_t kUV0 = 1u << kVertexChannelTexCoord0;
constexpr uint32_t kUV1 = 1u << kVertexChannelTexCoord1;
constexpr uint32_t kTangent = 1u << kVertexChannelTangent;
} // namespace

// Compares the interleaver with bytes built here by hand, for full, partial, single and empty
// channel sets.
TEST(VertexData, PresentChannelsInterleaveVertexByVertexInChannelOrder)
{
    struct Case
    {
        uint32_t channels;
        // Sum of the sizes of the present channels: position 12 + colour 4 + first texture
        // coordinate 8 = 24.
        int stride;
    };
    // The order in which a mask is written means nothing: kTangent | kUV1 still puts the 8 bytes
    // of the texture coordinate before the 16 of the tangent.
    const Case cases[] = {
        {kPosition | kColor | kUV0, 24},
        {kPosition | kNormal | kColor | kUV0 | kUV1 | kTangent, 60},
        {kTangent | kUV1, 24},
        {kNormal, 12},
        {0, 0},
    };
    // Written out as literals so that the expected layout does not lean on GetVertexChannelSize,
    // which ThreeVertices uses to build its source.
    const int sizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        EXPECT_EQ(GetVertexChannelSize(channel), sizes[channel]) << channel;
    // An index past the six listed sizes yields 0 rather than a stray value.
    EXPECT_EQ(GetVertexChannelSize(6), 0);

    // A red/blue swap left on in the capabilities would reorder the colour bytes, and the expected
    // data has them in source order.
    ResetGraphicsCaps();
    ThreeVertices source;
    for (const Case& c : cases)
    {
        const VertexBufferData data = source.With(c.channels);
        // Asserted, not just expected: a wrong size ends the test before anything is written to
        // the output buffer.
        ASSERT_EQ(GetInterleavedVertexDataSize(data), size_t(3 * c.stride)) << "channels " << c.channels;
        // The widest case needs 3 x 60 = 180 bytes; the one extra byte shows a write past the end
        // even then. Narrower cases leave a longer filled tail.
        std::vector<uint8_t> out(3 * 60 + 1, 0xEE);
        EXPECT_EQ(InterleaveVertexChannels(data, out.data()), c.stride) << "channels " << c.channels;

        std::vector<uint8_t> expected;
        for (int vertex = 0; vertex < 3; ++vertex)
            for (int channel = 0; channel < kVertexChannelCount; ++channel)
                if (c.channels & (1u << channel))
                    for (int b = 0; b < sizes[channel]; ++b)
                        expected.push_back(uint8_t((channel + 1) * 40 + vertex * 16 + b));
        expected.resize(out.size(), 0xEE); // nothing written past the end
        EXPECT_EQ(out, expected) << "channels " << c.channels;
    }

    // The channel pointer is still set here, so the zero comes from the vertex count alone.
    VertexBufferData empty = source.With(kPosition);
    empty.vertexCount = 0;
    EXPECT_EQ(GetInterleavedVertexDataSize(empty), 0u);
}

// Uses a single vertex of position and colour, 12 + 4 = 16 bytes, so the colour begins at offset
// 12. Swapping exchanges bytes 0 and 2 of the colour and leaves green, alpha and the position
// alone.
TEST(VertexData, ColoursSwapRedAndBlueWhenTheCapabilitiesAskForIt)
{
    const uint8_t position[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t color[4] = {10, 20, 30, 40};
    VertexBufferData data;
    data.vertexCount = 1;
    // The channel pointers are not const, hence the cast; interleaving is expected to read from
    // them and not write.
    data.channels[kVertexChannelVertex] = const_cast<uint8_t*>(position);
    data.channels[kVertexChannelColor] = color;

    struct Case
    {
        bool swap;
        uint8_t written[4];
    };
    const Case cases[] = {{false, {10, 20, 30, 40}}, {true, {30, 20, 10, 40}}};
    for (const Case& c : cases)
    {
        // Starts each case from the same capabilities, so the swap flag is the only difference
        // between the two runs.
        ResetGraphicsCaps();
        GetGraphicsCaps().swapVertexColorRB = c.swap;
        uint8_t out[16] = {};
        ASSERT_EQ(InterleaveVertexChannels(data, out), 16);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(position, position + 12));
        EXPECT_EQ(std::vector<uint8_t>(out + 12, out + 16), std::vector<uint8_t>(c.written, c.written + 4))
            << "swap " << c.swap;
        // The mesh's own colours stay as they are.
        EXPECT_EQ(color[0], 10);
    }
    // The capabilities are process-wide, so the swap set by the last case must not reach later
    // tests.
    ResetGraphicsCaps();
}

TEST(VertexData, IndexSizeIsCountTimesBytesAndZeroWithoutIndices)
{
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    struct Case
    {
        const void* indices;
        int32_t count;
        int32_t bytesPerIndex;
        size_t size;
    };
    // The size is plain arithmetic on the fields: 6 x 2 and 3 x 4 both give 12. Without an index
    // pointer the count is ignored, so 1000 indices of 4 bytes give 0, not 4000.
    const Case cases[] = {
        {indices, 6, 2, 12}, {indices, 3, 4, 12}, {indices, 0, 2, 0}, {nullptr, 6, 2, 0}, {nullptr, 1000, 4, 0},
    };
    for (const Case& c : cases)
    {
        IndexBufferData data;
        data.indices = c.indices;
        data.count = c.count;
        data.bytesPerIndex = c.bytesPerIndex;
        EXPECT_EQ(data.GetSize(), c.size) << (c.indices ? "indices, count " : "no indices, count ") << c.count;
    }
}

// Removes the middle, then the first and third buffers, so both the membership and the order of
// the survivors are checked after each change.
TEST(VertexBufferList, ResetRecreatesEveryLiveBufferInTheOrderTheyJoined)
{
    std::vector<std::string> log;
    auto first = std::make_unique<LoggingVBO>("first", log);
    auto second = std::make_unique<LoggingVBO>("second", log);
    auto third = std::make_unique<LoggingVBO>("third", log);
    ResetAllVBOs();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));

    // A destroyed buffer leaves the list; a new one joins at its end.
    log.clear();
    // Taking out the middle entry shows that its neighbours keep their order around the gap.
    second.reset();
    LoggingVBO fourth("fourth", log);
    ResetAllVBOs();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "fourth"}));

    log.clear();
    first.reset();
    third.reset();
    ResetAllVBOs();
    // Only the buffer on the stack is left; it leaves the list when the scope ends, before the log
    // it writes to is destroyed.
    EXPECT_EQ(log, (std::vector<std::string>{"fourth"}));
}

// Never calls ResetAllVBOs itself: the log can fill only if ReloadResources gets to the list. The
// exact match also needs the list to hold no buffers left over from other tests.
TEST(VertexBufferList, TheDevicesReloadReachesTheBuffersThroughTheRegisteredHook)
{
    // The device library's registration installs the hook.
    InitializeEngineClassesForTests(&RegisterGfxDeviceClasses);
    std::vector<std::string> log;
    LoggingVBO mesh("mesh", log);
    LoggingVBO skinned("skinned", log);

    // The recorder wraps this object and the device uses the recorder, so the three are declared
    // in that order and destroyed in reverse.
    GlesApiDirect nothing; // no context: every entry point does nothing
    RecordingGlesApi gl(nothing);
    GfxDeviceGLES20 device(gl);
    device.ReloadResources();
    EXPECT_EQ(log, (std::vector<std::string>{"mesh", "skinned"}));
}
