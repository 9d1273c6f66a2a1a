/*
 * Defines the field order of the test classes and registers them with the engine. One Transfer
 * template per class serves the write, read and reference passes, so the order of its lines is the
 * stream layout, and moving a line changes what the tests expect. TransferEverything::Fill
 * supplies known values to write, while TransferImageUser branches on the pass, because image
 * slices matter only to a reader. InitializeTransferTestClasses has to run before an object of
 * these classes is created by its class ID.
 */
#include "Tests/Serialize/TransferTestClasses.h"

#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

VELTO_IMPLEMENT_CLASS(TransferEnabledOnly)
VELTO_IMPLEMENT_TRANSFER(TransferEnabledOnly)
VELTO_IMPLEMENT_CLASS(TransferEverything)
VELTO_IMPLEMENT_TRANSFER(TransferEverything)
VELTO_IMPLEMENT_CLASS(TransferImageUser)
VELTO_IMPLEMENT_TRANSFER(TransferImageUser)
VELTO_IMPLEMENT_CLASS(TransferTestAsset)
VELTO_IMPLEMENT_CLASS(TransferTestLevelManager)

template <class TransferFunction>
void TestKeyframe::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(label);
    // The writer leaves text unpadded. "key" ends at 4 + 4 + 3 = 11, so one byte brings the
    // reference to 12.
    transfer.Align();
    TRANSFER_WITH_FLAGS(target, kStrongReferenceFlag);
}

template <class TransferFunction>
void TransferEnabledOnly::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Enabled);
    transfer.Align();
}

template <class TransferFunction>
void TransferEverything::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    TRANSFER(m_Float);
    TRANSFER(m_Int);
    transfer.TransferWithTypeName(m_Layer, "m_Layer", "UInt32");
    TRANSFER(m_Short);
    TRANSFER(m_Flag);
    TRANSFER(m_Byte);
    transfer.Align();
    TRANSFER(m_Mode);
    TRANSFER(m_Name);
    // The reader aligns after text on its own; without this step the writer would fall behind it.
    // "name3" takes 9 bytes and needs 3 more.
    transfer.Align();
    TRANSFER(m_Vector2);
    TRANSFER(m_Position);
    TRANSFER(m_Vector4);
    TRANSFER(m_Rotation);
    TRANSFER(m_Color);
    TRANSFER(m_Color32);
    TRANSFER(m_Rect);
    TRANSFER(m_Bounds);
    TRANSFER(m_Matrix);
    TRANSFER(m_Points);
    TRANSFER(m_SmallBytes);
    TRANSFER(m_Bits);
    TRANSFER(m_Strings);
    TRANSFER(m_Map);
    TRANSFER_WITH_FLAGS(m_RefMap, kCloneKeepsReferenceFlag);
    TRANSFER(m_Keys);
    TRANSFER_WITH_FLAGS(m_Ref, kStrongReferenceFlag);
    TRANSFER_WITH_FLAGS(m_CachedRef, kCloneClearsOutsideReferenceFlag);
    // The tests expect these raw flag values back from the reference pass, so change both
    // together.
    TRANSFER_WITH_FLAGS(m_RefList, 0x10000);
    TRANSFER_WITH_FLAGS(m_Pairs, 0x10061);
    TRANSFER(m_Blob);
    transfer.TransferTypelessData("m_Typeless", m_Typeless);
    TRANSFER(m_Samples);
    TRANSFER(m_Double);
}

void TransferEverything::Fill(int seed)
{
    const float s = static_cast<float>(seed);
    m_Float = 1.5f + s;
    m_Int = -7 * seed - 1;
    m_Layer = 31;
    m_Short = static_cast<uint16_t>(0xBEEF + seed);
    m_Flag = true;
    m_Byte = static_cast<uint8_t>(200 + seed);
    m_Mode = TestMode::kOn;
    m_Name = "name" + std::to_string(seed);
    m_Vector2 = Vector2f(1 + s, 2);
    m_Position = Vector3f(3, 4 + s, 5);
    m_Vector4 = Vector4f(6, 7, 8 + s, 9);
    m_Rotation = Quaternionf(0.1f, 0.2f, 0.3f, 0.9f + s);
    m_Color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1);
    m_Color32 = ColorRGBA32(1, 2, 3, static_cast<uint8_t>(4 + seed));
    m_Rect = Rectf(10, 20, 30 + s, 40);
    m_Bounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6 + s));
    for (int i = 0; i < 16; ++i)
        m_Matrix[i] = static_cast<float>(i) + s;
    m_Points = {Vector3f(1, 1, 1), Vector3f(2, 2, 2 + s)};
    m_SmallBytes = {1, 2, 3, 4, 5};
    m_Bits = {true, false, true};
    m_Strings = {"a", "bcdef", ""};
    m_Map = {{"one", 1}, {"three", 3 + seed}};
    m_RefMap = {{1, PPtr<Object>(-20)}, {2, PPtr<Object>(40)}};
    m_Keys.resize(2);
    m_Keys[0].time = 0.5f;
    m_Keys[0].label = "key";
    m_Keys[0].target = PPtr<Object>(-30);
    // Label and target keep their defaults, so the reference pass also meets a null reference
    // inside a struct.
    m_Keys[1].time = 1;
    m_Ref = PPtr<Object>(-12 - 2 * seed);
    m_CachedRef.SetUnresolvedInstanceID(-14);
    m_RefList = {PPtr<Object>(-16), PPtr<Object>(0), PPtr<Object>(10002)};
    m_Pairs = {{4, CachedPPtr<Object>()}, {23, CachedPPtr<Object>()}};
    m_Pairs[0].second.SetUnresolvedInstanceID(-18);
    m_Pairs[1].second.SetUnresolvedInstanceID(-22);
    // Append adds to what is there, so a second Fill would grow the array without this; the
    // vectors are assigned whole.
    m_Blob.Clear();
    for (int i = 0; i < 7; ++i)
        m_Blob.Append(static_cast<uint8_t>(i * 3 + seed));
    m_Typeless = {9, 8, 7, 6, 5, 4};
    m_Samples.Clear();
    m_Samples.Append(0.5f);
    m_Samples.Append(-2);
    m_Double = 3.25 + seed;
}

template <class TransferFunction>
void TransferImageUser::Transfer(TransferFunction& transfer)
{
    // Discarded at compile time for other passes, so their transfer types need no image functions.
    if constexpr (TransferFunction::kIsReading)
        transfer.SetActiveResourceImage(m_ImageForData);
    TRANSFER(m_Data);
    TRANSFER(m_Inline);
    if constexpr (TransferFunction::kIsReading)
    {
        transfer.SetActiveResourceImage(m_ImageForStream);
        StreamingInfo info;
        // False means that no image was active and nothing was read, so the block follows inline.
        // A refused range still returns true, with an empty record.
        m_HadStream = transfer.GetStreamingResourceInfo(info);
        m_StreamOffset = info.offset;
        m_StreamSize = info.size;
        m_StreamPath = info.path;
        if (!m_HadStream)
            TRANSFER(m_StreamInline);
        // Spent here: what the class marked was for this block only.
        transfer.SetActiveResourceImage(BinaryReader::kNoResourceImage);
    }
    else
    {
        // Writing uses the inline form whatever the image kinds say, so such a stream reads back
        // only with both kinds set to none.
        TRANSFER(m_StreamInline);
    }
}

void InitializeTransferTestClasses()
{
    InitializeEngineClassesForTests(&RegisterCoreClasses, [] {
        TransferEnabledOnly::DeclareClass();
        TransferEverything::DeclareClass();
        TransferImageUser::DeclareClass();
        TransferTestAsset::DeclareClass();
        TransferTestLevelManager::DeclareClass();
    });
}
