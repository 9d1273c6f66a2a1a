#pragma once
// How each transferable type is visited. SerializeTraits<T> gives, for every
// type a field may have:
//
//   GetTypeString()                 its type name in the type tree;
//   Transfer(data, transfer)        its step, one template run by all four passes;
//   kStoredSize                     its fixed size in the stream, -1 when variable;
//   kMinStoredSize                  the least it can take in the stream (at least
//                                   1); the reader refuses a count read from
//                                   data whose elements could not fit in the
//                                   bytes left;
//   kMinStoredSizeIsExact           false where kMinStoredSize is only a lower
//                                   bound (structs): the reader then measures
//                                   the type's tree once;
//   kIsBulkCopyable                 its bytes in memory are its stream bytes and
//                                   every byte pattern is a valid value, so arrays
//                                   of it are copied in one go;
//   kMayContainReferences           the reference pass has to visit it.
//
// Built in: float, double, the sized integers ("SInt32", "UInt32", "UInt16",
// "UInt8", ...), bool, char, enumerations ("int", 4 bytes), std::basic_string
// ("string"), std::vector and GrowableArray ("vector"), std::set ("set"), std::map ("map"),
// std::pair ("pair"), PPtr and CachedPPtr ("PPtr<Class>"), and the math
// records (SerializeTraitsMath.h). A struct of its own is made transferable
// with VELTO_DECLARE_SERIALIZE (TransferFunctions.h shows the pattern).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/GrowableArray.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Inside a struct that is transferred as a field of its own type: declares the
// type name and the member template `Transfer` (defined where the struct's
// fields are listed, in the one source file that transfers it, or inline).
#define VELTO_DECLARE_SERIALIZE(TYPE_NAME)                                                                             \
    static const char* GetTypeString()                                                                                 \
    {                                                                                                                  \
        return #TYPE_NAME;                                                                                             \
    }                                                                                                                  \
    template <class TransferFunction>                                                                                  \
    void Transfer(TransferFunction& transfer);

// The same for a struct that holds no object references: the reference pass
// skips it (and arrays of it) without visiting.
#define VELTO_DECLARE_SERIALIZE_NO_PPTR(TYPE_NAME)                                                                     \
    VELTO_DECLARE_SERIALIZE(TYPE_NAME)                                                                                 \
    static constexpr bool kMayContainReferences = false;

// Listing a field in a transfer template: the member's own name is the
// serialized field name.
#define TRANSFER(x) transfer.Transfer(x, #x)
#define TRANSFER_WITH_FLAGS(x, metaFlags) transfer.Transfer(x, #x, metaFlags)

template <class T, class Enable = void>
struct SerializeTraits;

namespace serialize_detail
{
template <class T>
constexpr int32_t CompoundMinStoredSize()
{
    if constexpr (requires { T::kMinSerializedSize; })
        return T::kMinSerializedSize > 0 ? T::kMinSerializedSize : 1;
    else
        return 1;
}

template <class T>
constexpr bool CompoundMayContainReferences()
{
    if constexpr (requires { T::kMayContainReferences; })
        return T::kMayContainReferences;
    else
        return true;
}
} // namespace serialize_detail

// A struct with VELTO_DECLARE_SERIALIZE: its own Transfer lists its fields.
template <class T, class Enable>
struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
    static constexpr int32_t kStoredSize = -1;
    // A struct may declare kMinSerializedSize to bound arrays of it more tightly.
    static constexpr int32_t kMinStoredSize = serialize_detail::CompoundMinStoredSize<T>();
    static constexpr bool kMinStoredSizeIsExact = requires { T::kMinSerializedSize; };
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = serialize_detail::CompoundMayContainReferences<T>();
};

// Fixed-size values stored as their bytes.
template <class T>
struct SerializeTraitsForBasicType
{
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data);
    }
    static constexpr int32_t kStoredSize = sizeof(T);
    static constexpr int32_t kMinStoredSize = sizeof(T);
    static constexpr bool kMinStoredSizeIsExact = true;
    // A stored bool may hold any byte; reading normalises it one by one.
    static constexpr bool kIsBulkCopyable = !std::is_same_v<T, bool>;
    static constexpr bool kMayContainReferences = false;
};

#define VELTO_SERIALIZE_BASIC_TYPE(TYPE, NAME)                                                                         \
    template <>                                                                                                        \
    struct SerializeTraits<TYPE> : SerializeTraitsForBasicType<TYPE>                                                   \
    {                                                                                                                  \
        static const char* GetTypeString() { return NAME; }                                                            \
    };

VELTO_SERIALIZE_BASIC_TYPE(float, "float")
VELTO_SERIALIZE_BASIC_TYPE(double, "double")
VELTO_SERIALIZE_BASIC_TYPE(int32_t, "SInt32")
VELTO_SERIALIZE_BASIC_TYPE(uint32_t, "UInt32")
VELTO_SERIALIZE_BASIC_TYPE(int16_t, "SInt16")
VELTO_SERIALIZE_BASIC_TYPE(uint16_t, "UInt16")
VELTO_SERIALIZE_BASIC_TYPE(int8_t, "SInt8")
VELTO_SERIALIZE_BASIC_TYPE(uint8_t, "UInt8")
VELTO_SERIALIZE_BASIC_TYPE(char, "char")
VELTO_SERIALIZE_BASIC_TYPE(bool, "bool")
VELTO_SERIALIZE_BASIC_TYPE(int64_t, "SInt64")
VELTO_SERIALIZE_BASIC_TYPE(uint64_t, "UInt64")

// Enumerations are stored as a 4-byte "int".
template <class T>
struct SerializeTraits<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static const char* GetTypeString() { return "int"; }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        int32_t value = static_cast<int32_t>(data);
        transfer.TransferBasicData(value);
        if constexpr (TransferFunction::kIsReading)
            data = static_cast<T>(value);
    }
    static constexpr int32_t kStoredSize = 4;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = false;
};

// Text: SInt32 length and the bytes; the reader then aligns, the writer leaves
// the alignment to whoever transfers the string (see TransferFunctions.h).
template <class Traits, class Allocator>
struct SerializeTraits<std::basic_string<char, Traits, Allocator>>
{
    typedef std::basic_string<char, Traits, Allocator> StringType;
    static const char* GetTypeString() { return "string"; }
    template <class TransferFunction>
    static void Transfer(StringType& data, TransferFunction& transfer)
    {
        transfer.TransferString(data);
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = false;
};

template <class T>
struct IsSerializedString : std::false_type
{
};
template <class Traits, class Allocator>
struct IsSerializedString<std::basic_string<char, Traits, Allocator>> : std::true_type
{
};

// Sequences: SInt32 count and the elements; aligned after 1-byte elements.
template <class T, class Allocator>
struct SerializeTraits<std::vector<T, Allocator>>
{
    static const char* GetTypeString() { return "vector"; }
    template <class TransferFunction>
    static void Transfer(std::vector<T, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = SerializeTraits<T>::kMayContainReferences;
};

template <class T>
struct SerializeTraits<GrowableArray<T>>
{
    static const char* GetTypeString() { return "vector"; }
    template <class TransferFunction>
    static void Transfer(GrowableArray<T>& data, TransferFunction& transfer)
    {
        transfer.TransferGrowableArray(data);
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = SerializeTraits<T>::kMayContainReferences;
};

// Sets: stored as a vector is (SInt32 count, the elements in order); read back
// ordered and unique, a repeated element kept once. The count is checked
// against the bytes left like a vector's.
template <class T, class Compare, class Allocator>
struct SerializeTraits<std::set<T, Compare, Allocator>>
{
    static const char* GetTypeString() { return "set"; }
    template <class TransferFunction>
    static void Transfer(std::set<T, Compare, Allocator>& data, TransferFunction& transfer)
    {
        std::vector<T> elements(data.begin(), data.end());
        transfer.TransferSTLStyleArray(elements);
        if constexpr (TransferFunction::kIsReading || TransferFunction::kIsRemapping)
            data = std::set<T, Compare, Allocator>(elements.begin(), elements.end());
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = SerializeTraits<T>::kMayContainReferences;
};

// Maps: SInt32 count and the (first, second) pairs in key order. Multimaps are
// stored the same way, entries of one key in the order they were inserted (or read).
template <class MapType, class Key, class Value>
struct SerializeTraitsForMap
{
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction>
    static void Transfer(MapType& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences =
        SerializeTraits<Key>::kMayContainReferences || SerializeTraits<Value>::kMayContainReferences;
};

template <class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::map<Key, Value, Compare, Allocator>>
    : SerializeTraitsForMap<std::map<Key, Value, Compare, Allocator>, Key, Value>
{
};

template <class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::multimap<Key, Value, Compare, Allocator>>
    : SerializeTraitsForMap<std::multimap<Key, Value, Compare, Allocator>, Key, Value>
{
};

// Transfers a member of a container type (pair members, array elements). The
// writer follows a string with alignment, as the reader's string step does.
template <class TransferFunction, class T>
inline void TransferContainerMember(TransferFunction& transfer, T& data, const char* name)
{
    transfer.Transfer(data, name);
    if constexpr (TransferFunction::kIsWriting && IsSerializedString<T>::value)
        transfer.Align();
}

template <class First, class Second>
struct SerializeTraits<std::pair<First, Second>>
{
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        TransferContainerMember(transfer, data.first, "first");
        TransferContainerMember(transfer, data.second, "second");
    }
    static constexpr int32_t kStoredSize =
        SerializeTraits<First>::kStoredSize < 0 || SerializeTraits<Second>::kStoredSize < 0
            ? -1
            : SerializeTraits<First>::kStoredSize + SerializeTraits<Second>::kStoredSize;
    static constexpr int32_t kMinStoredSize =
        SerializeTraits<First>::kMinStoredSize + SerializeTraits<Second>::kMinStoredSize;
    static constexpr bool kMinStoredSizeIsExact =
        SerializeTraits<First>::kMinStoredSizeIsExact && SerializeTraits<Second>::kMinStoredSizeIsExact;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences =
        SerializeTraits<First>::kMayContainReferences || SerializeTraits<Second>::kMayContainReferences;
};

// Object references: "PPtr<Class>" of two SInt32, m_FileID and m_PathID.
template <class T>
struct SerializeTraitsForReference
{
    static const char* GetTypeString()
    {
        static const std::string typeString = std::string("PPtr<") + T::GetTargetClassName() + ">";
        return typeString.c_str();
    }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferPPtr(data);
    }
    static constexpr int32_t kStoredSize = 8;
    static constexpr int32_t kMinStoredSize = 8;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = true;
};

template <class T>
struct SerializeTraits<PPtr<T>> : SerializeTraitsForReference<PPtr<T>>
{
};
template <class T>
struct SerializeTraits<CachedPPtr<T>> : SerializeTraitsForReference<CachedPPtr<T>>
{
};

// 1-byte elements: arrays of them are followed by alignment.
template <class T>
constexpr bool IsOneByteSerializedElement()
{
    return SerializeTraits<T>::kStoredSize == 1;
}
