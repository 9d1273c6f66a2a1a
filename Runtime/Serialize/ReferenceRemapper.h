#pragma once
// The reference pass: visits every object reference of an object and hands
// its instance identifier, with the meta flags of every enclosing field ORed
// together, to a GenerateIDFunctor; with write-back on, the functor's answer
// is stored in the field. Fields that cannot hold references are skipped.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <map>
#include <vector>

class GenerateIDFunctor
{
public:
    virtual ~GenerateIDFunctor() = default;
    // The identifier to store for this reference (only used with write-back).
    virtual int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) = 0;
};

class ReferenceRemapper : private NonCopyable
{
public:
    static constexpr bool kIsBuildingTypeTree = false;
    static constexpr bool kIsWriting = false;
    static constexpr bool kIsReading = false;
    static constexpr bool kIsRemapping = true;
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsRemapping() { return true; }

    // The caller then sets the functor.
    ReferenceRemapper(int32_t options, bool writeBack) : m_Options(options), m_WriteBack(writeBack) {}

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    int32_t GetOptions() const { return m_Options; }
    bool WritesBack() const { return m_WriteBack; }

    // Pushes (flags OR the current flags), which become current.
    void PushMetaFlags(TransferMetaFlags metaFlags)
    {
        const TransferMetaFlags combined = metaFlags | m_CurrentFlags;
        if (m_Depth < kInlineDepth)
            m_InlineStack[m_Depth] = combined;
        else
            m_DeepStack.push_back(combined);
        ++m_Depth;
        m_CurrentFlags = combined;
    }
    // Drops the top; the bottom entry 0 stays.
    void PopMetaFlags()
    {
        if (m_Depth == 0)
            return;
        --m_Depth;
        if (m_Depth >= kInlineDepth)
            m_DeepStack.pop_back();
        m_CurrentFlags = m_Depth == 0 ? 0 : m_Depth <= kInlineDepth ? m_InlineStack[m_Depth - 1] : m_DeepStack.back();
    }
    TransferMetaFlags GetMetaFlags() const { return m_CurrentFlags; }

    void Align() {}
    void SetVersion(int32_t) {}
    void AddMetaFlag(TransferMetaFlags) {}

    // ---- Steps

    template <class T>
    void Transfer(T& data, const char*, TransferMetaFlags metaFlags = 0)
    {
        if constexpr (SerializeTraits<T>::kMayContainReferences)
        {
            if (metaFlags != 0)
            {
                PushMetaFlags(metaFlags);
                SerializeTraits<T>::Transfer(data, *this);
                PopMetaFlags();
            }
            else
            {
                SerializeTraits<T>::Transfer(data, *this);
            }
        }
    }
    template <class T>
    void TransferWithTypeName(T& data, const char* name, const char*, TransferMetaFlags metaFlags = 0)
    {
        Transfer(data, name, metaFlags);
    }

    template <class T>
    void TransferBasicData(T&)
    {
    }

    template <class T>
    void TransferPPtr(PPtr<T>& data)
    {
        const int32_t result = m_Functor->GenerateInstanceID(data.GetInstanceID(), m_CurrentFlags);
        if (m_WriteBack)
            data.SetInstanceID(result);
    }
    template <class T>
    void TransferPPtr(CachedPPtr<T>& data)
    {
        const int32_t result = m_Functor->GenerateInstanceID(data.GetInstanceID(), m_CurrentFlags);
        if (m_WriteBack)
            data.SetUnresolvedInstanceID(result);
    }

    template <class StringType>
    void TransferString(StringType&)
    {
    }

    template <class Container>
    void TransferSTLStyleArray(Container& data)
    {
        if constexpr (SerializeTraits<typename Container::value_type>::kMayContainReferences)
            for (auto& element : data)
                Transfer(element, "data");
    }
    template <class T>
    void TransferGrowableArray(GrowableArray<T>& data)
    {
        if constexpr (SerializeTraits<T>::kMayContainReferences)
            for (uint32_t i = 0; i < data.Size(); ++i)
                Transfer(data[i], "data");
    }

    template <class Map>
    void TransferSTLStyleMap(Map& data)
    {
        typedef typename Map::key_type Key;
        typedef typename Map::mapped_type Value;
        if constexpr (SerializeTraits<Key>::kMayContainReferences)
        {
            // Keys may change, and with them the order: rebuild the map.
            std::vector<std::pair<Key, Value>> entries(data.begin(), data.end());
            for (auto& entry : entries)
                Transfer(entry, "data");
            if (m_WriteBack)
            {
                data.clear();
                for (auto& entry : entries)
                    data.insert(std::move(entry));
            }
        }
        else if constexpr (SerializeTraits<Value>::kMayContainReferences)
        {
            for (auto& entry : data)
                Transfer(entry.second, "second");
        }
    }

    template <class Container>
    void TransferTypelessData(const char*, Container&, TransferMetaFlags = 0)
    {
    }

private:
    static constexpr int kInlineDepth = 4;

    GenerateIDFunctor* m_Functor = nullptr;
    // The pushed entries above the bottom 0; the first four without allocating.
    TransferMetaFlags m_InlineStack[kInlineDepth] = {};
    std::vector<TransferMetaFlags> m_DeepStack;
    int m_Depth = 0;
    TransferMetaFlags m_CurrentFlags = 0;
    int32_t m_Options;
    bool m_WriteBack;
};
