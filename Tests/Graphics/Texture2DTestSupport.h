#pragma once
// What the Texture2D tests share: the texture fixture with Texture2D objects
// it destroys afterwards, pixel helpers, and the log lines (message, source
// file, line) an operation leaves.

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Every entry the log sink receives while in scope, from any thread.
class LogLines
{
public:
    struct Line
    {
        std::string message;
        std::string file;
        int line;
        int32_t context;
    };

    LogLines()
    {
        Clear();
        SetLogObserver(&Observe);
    }
    ~LogLines() { SetLogObserver(nullptr); }

    std::vector<Line> Take()
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        std::vector<Line> taken;
        taken.swap(State().lines);
        return taken;
    }
    void Clear() { Take(); }

private:
    struct Shared
    {
        std::mutex mutex;
        std::vector<Line> lines;
    };
    static Shared& State()
    {
        static Shared shared;
        return shared;
    }
    static void Observe(const LogEntryView& entry)
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().lines.push_back({entry.message, entry.file, entry.line, entry.contextInstanceID});
    }
};

class Texture2DFixture : public TextureFixture
{
protected:
    void TearDown() override
    {
        for (int32_t instanceID : m_Texture2Ds)
            if (Object* texture = Object::LookupInstanceID(instanceID))
                Object::Destroy(texture);
        m_Texture2Ds.clear();
        device.onUpload = nullptr;
        TextureFixture::TearDown();
    }

    // A new Texture2D, destroyed in TearDown unless the test destroyed it.
    Texture2D* NewTexture2D()
    {
        auto* texture =
            static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        m_Texture2Ds.push_back(texture->GetInstanceID());
        return texture;
    }

    // Initialised, every byte of its images set from `seed` (no two
    // neighbouring bytes equal).
    Texture2D* MakeTexture2D(int width, int height, TextureFormat format, int flags = 0, int images = 1,
                             uint8_t seed = 1)
    {
        Texture2D* texture = NewTexture2D();
        EXPECT_TRUE(texture->InitTexture(width, height, format, flags, images));
        FillBytes(texture->GetImageData(), size_t(texture->GetCompleteImageSize()) * size_t(images), seed);
        return texture;
    }

    static void FillBytes(uint8_t* bytes, size_t count, uint8_t seed)
    {
        for (size_t i = 0; i < count; ++i)
            bytes[i] = uint8_t(seed + i * 7 + (i >> 8) * 13);
    }

    // Writes `value` into the field the type tree names, as a loaded value would arrive.
    template <class T>
    static void SetSerializedField(Object& object, const char* path, T value)
    {
        TypeTree tree;
        GenerateTypeTreeForObject(object, &tree);
        TypeTree* node = TypeTree::FindByPath(tree, path);
        ASSERT_NE(node, nullptr) << path;
        ASSERT_EQ(node->m_ByteSize, int32_t(sizeof(T))) << path;
        std::memcpy(node->m_DirectPtr, &value, sizeof(T));
    }

    // The uploads since the last take.
    std::vector<TestGfxDevice::TextureUpload> TakeUploads()
    {
        std::vector<TestGfxDevice::TextureUpload> taken;
        taken.swap(device.uploads);
        return taken;
    }

    std::vector<int32_t> m_Texture2Ds;
};

// Pixel (x, y) (rows bottom first) of an RGBA32 image of `width` pixels per row.
inline std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return std::vector<uint8_t>(rgba.begin() + ptrdiff_t(at), rgba.begin() + ptrdiff_t(at + 4));
}
