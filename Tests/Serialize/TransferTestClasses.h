#pragma once
// Engine classes registered by the transfer tests, and helpers that run the
// passes over an object.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/GrowableArray.h"
#include "Tests/Common/ObjectStream.h"

#include <map>
#include <string>
#include <vector>

class BinaryReader;
class CacheBase;
struct ResourceImageGroup;

enum class TestMode : int32_t
{
    kOff = 0,
    kOn = 7,
};

// A struct transferred as a field of its own type.
struct TestKeyframe
{
    float time = 0;
    std::string label;
    PPtr<Object> target;
    VELTO_DECLARE_SERIALIZE(Keyframe)
};

// m_Enabled as UInt8 followed by alignment, and nothing else.
class TransferEnabledOnly : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TransferEnabledOnly, EditorExtension, 190, false)
    VELTO_DECLARE_TRANSFER(TransferEnabledOnly)
public:
    TransferEnabledOnly(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}
    uint8_t m_Enabled = 0;
};

// Every kind of field the passes know.
class TransferEverything : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TransferEverything, EditorExtension, 191, false)
    VELTO_DECLARE_TRANSFER(TransferEverything)
public:
    TransferEverything(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}

    // Fills every field with values derived from seed.
    void Fill(int seed);

    float m_Float = 0;
    int32_t m_Int = 0;
    int32_t m_Layer = 0; // stored as "UInt32"
    uint16_t m_Short = 0;
    bool m_Flag = false;
    uint8_t m_Byte = 0;
    TestMode m_Mode = TestMode::kOff;
    std::string m_Name;
    Vector2f m_Vector2;
    Vector3f m_Position;
    Vector4f m_Vector4;
    Quaternionf m_Rotation;
    ColorRGBAf m_Color;
    ColorRGBA32 m_Color32;
    Rectf m_Rect;
    AABB m_Bounds;
    Matrix4x4f m_Matrix;
    std::vector<Vector3f> m_Points;
    std::vector<uint8_t> m_SmallBytes;
    std::vector<bool> m_Bits;
    std::vector<std::string> m_Strings;
    std::map<std::string, int32_t> m_Map;
    std::map<int32_t, PPtr<Object>> m_RefMap;
    std::vector<TestKeyframe> m_Keys;
    PPtr<Object> m_Ref;
    CachedPPtr<Object> m_CachedRef;
    std::vector<PPtr<Object>> m_RefList;
    std::vector<std::pair<int32_t, CachedPPtr<Object>>> m_Pairs;
    GrowableArray<uint8_t> m_Blob;
    std::vector<uint8_t> m_Typeless;
    GrowableArray<float> m_Samples;
    double m_Double = 0;
};

// A byte array that may come from a resource image, then a second array
// that never does, then a streamed block.
class TransferImageUser : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TransferImageUser, EditorExtension, 192, false)
    VELTO_DECLARE_TRANSFER(TransferImageUser)
public:
    TransferImageUser(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}

    // Set before reading: the image kind the class marks for m_Data (or none).
    int m_ImageForData = -1;
    int m_ImageForStream = -1;
    GrowableArray<uint8_t> m_Data;
    std::vector<float> m_Inline;
    bool m_HadStream = false;
    uint32_t m_StreamOffset = 0;
    uint32_t m_StreamSize = 0;
    std::string m_StreamPath;
    std::vector<uint8_t> m_StreamInline;
};

// An asset with nothing beyond NamedObject's part.
class TransferTestAsset : public NamedObject
{
    VELTO_DECLARE_CLASS_WITH_ID(TransferTestAsset, NamedObject, 193, false)
public:
    TransferTestAsset(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode) {}
};

// A scene manager with no settings of its own.
class TransferTestLevelManager : public LevelGameManager
{
    VELTO_DECLARE_CLASS_WITH_ID(TransferTestLevelManager, LevelGameManager, 194, false)
public:
    TransferTestLevelManager(BaseAllocator* allocator, int32_t mode) : LevelGameManager(allocator, mode) {}
};

// Registers the test classes with the engine's classes (once per process).
void InitializeTransferTestClasses();
