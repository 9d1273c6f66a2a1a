#pragma once
// What the binary read and write passes (BinaryReader, BinaryWriter) share:
// their pass flags, the version and meta-flag steps they ignore, and how a
// field is dispatched. A base over the pass's own type (Pass derives from
// BinaryTransferBase<Pass, ...>), so each step calls the pass directly and
// inlines into it exactly as if the pass had written it out itself.

#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>

template <class Pass, bool Reads>
class BinaryTransferBase
{
public:
    static constexpr bool kIsBuildingTypeTree = false;
    static constexpr bool kIsWriting = !Reads;
    static constexpr bool kIsReading = Reads;
    static constexpr bool kIsRemapping = false;
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsWriting() { return !Reads; }
    static constexpr bool IsReading() { return Reads; }
    static constexpr bool IsRemapping() { return false; }

    // The stream holds neither versions nor meta flags.
    void SetVersion(int32_t) {}
    void AddMetaFlag(TransferMetaFlags) {}

    template <class T>
    void Transfer(T& data, const char*, TransferMetaFlags = 0)
    {
        // Records whose memory is their stream (vectors, quaternions, colours,
        // boxes) go as one value: one bounds check, one copy.
        if constexpr (SerializeTraits<T>::kIsBulkCopyable)
            AsPass().TransferBasicData(data);
        else
            SerializeTraits<T>::Transfer(data, AsPass());
    }
    template <class T>
    void TransferWithTypeName(T& data, const char* name, const char*, TransferMetaFlags = 0)
    {
        Transfer(data, name);
    }

protected:
    BinaryTransferBase() = default;
    ~BinaryTransferBase() = default;

private:
    Pass& AsPass() { return static_cast<Pass&>(*this); }
};
