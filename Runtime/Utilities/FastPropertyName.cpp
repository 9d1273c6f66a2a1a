#include "Runtime/Utilities/FastPropertyName.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

using NameIndexMap = std::unordered_map<std::string_view, int32_t, NameHash, std::equal_to<>>;

// Keys point into the owned copies, so they stay put while the map changes.
struct NameRegistry
{
    NameIndexMap indices;
    std::vector<std::unique_ptr<char[]>> copies;
    // Run-time names by number (built-in names live in the device's tables).
    std::vector<const char*> runtimeNames;
};

// Shaders may be parsed off the main thread (threaded loading), so the
// registry is guarded even though interning is mostly a main-thread affair.
std::mutex gMutex;
NameRegistry* gRegistry = nullptr;
int32_t gNextIndex = 0;
const BuiltinPropertyNameTables* gBuiltinTables = nullptr;
// Scripts intern a name on every property call: a per-thread copy of the
// names this thread has seen answers those without taking the lock. Indices
// never change within a generation, so a cached answer is always current.
// Open addressing over a power-of-two table with the hash kept per entry, so
// a hit costs one pass over the name and, usually, one comparison.
class ThreadCache
{
public:
    uint32_t generation = 0;

    void Clear()
    {
        m_Slots.clear();
        m_Count = 0;
    }

    const int32_t* Find(const char* name, size_t length, uint32_t hash) const
    {
        if (m_Slots.empty())
            return nullptr;
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = m_Slots[i];
            if (!slot.used)
                return nullptr;
            if (slot.hash == hash && slot.name.size() == length && SameBytes(slot.name.data(), name, length))
                return &slot.index;
        }
    }

    void Insert(const char* name, size_t length, uint32_t hash, int32_t index)
    {
        if ((m_Count + 1) * 2 > m_Slots.size())
            Grow();
        Place(Slot{std::string(name, length), hash, index, true});
        ++m_Count;
    }

private:
    // Property names are short: a plain loop beats a call into the C library.
    static bool SameBytes(const char* a, const char* b, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    struct Slot
    {
        std::string name;
        uint32_t hash = 0;
        int32_t index = 0;
        bool used = false;
    };

    void Place(Slot&& entry)
    {
        const size_t mask = m_Slots.size() - 1;
        size_t i = entry.hash & mask;
        while (m_Slots[i].used)
            i = (i + 1) & mask;
        m_Slots[i] = std::move(entry);
    }

    void Grow()
    {
        std::vector<Slot> old(m_Slots.empty() ? 64 : m_Slots.size() * 2);
        old.swap(m_Slots);
        for (Slot& slot : old)
            if (slot.used)
                Place(std::move(slot));
    }

    std::vector<Slot> m_Slots;
    size_t m_Count = 0;
};

ThreadCache& GetThreadCache()
{
    thread_local ThreadCache cache;
    return cache;
}

// A rotate-and-xor pass over the name, measuring it on the way, with one
// multiply at the end to spread the bits: no multiply per character, since
// this runs on every script property call. Collisions only cost a compare.
uint32_t HashName(const char* name, size_t* length)
{
    uint32_t hash = 0;
    const char* p = name;
    for (; *p; ++p)
        hash = ((hash << 5) | (hash >> 27)) ^ uint8_t(*p);
    *length = size_t(p - name);
    return (hash ^ uint32_t(*length)) * 0x9E3779B1u;
}

const char kNonInit[] = "<noninit>";

int32_t InternLocked(const char* name, std::string_view key)
{
    if (!gRegistry)
        gRegistry = new NameRegistry();

    auto found = gRegistry->indices.find(key);
    if (found != gRegistry->indices.end())
        return found->second;

    int32_t result = -1;
    if (gBuiltinTables)
    {
        int32_t builtin;
        if ((builtin = gBuiltinTables->FindVectorParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & FastPropertyName::kIndexMask) |
                                          FastPropertyName::kBuiltinVector);
        else if ((builtin = gBuiltinTables->FindMatrixParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & FastPropertyName::kIndexMask) |
                                          FastPropertyName::kBuiltinMatrix);
        else if ((builtin = gBuiltinTables->FindTextureProperty(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & FastPropertyName::kIndexMask) |
                                          FastPropertyName::kBuiltinTexture);
    }
    if (result == -1)
    {
        result = gNextIndex++;
        if (gRegistry->runtimeNames.size() <= size_t(result))
            gRegistry->runtimeNames.resize(size_t(result) + 1, nullptr);
    }

    std::unique_ptr<char[]> copy(new char[key.size() + 1]);
    std::memcpy(copy.get(), key.data(), key.size());
    copy[key.size()] = '\0';
    gRegistry->indices.emplace(std::string_view(copy.get(), key.size()), result);
    if ((uint32_t(result) & FastPropertyName::kKindMask) == 0)
        gRegistry->runtimeNames[size_t(result)] = copy.get();
    gRegistry->copies.push_back(std::move(copy));
    return result;
}
} // namespace

void SetBuiltinPropertyNameTables(const BuiltinPropertyNameTables* tables)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gBuiltinTables = tables;
}

void FastPropertyName::Init(const char* name)
{
    size_t length = 0;
    const uint32_t hash = HashName(name, &length);
    ThreadCache& cache = GetThreadCache();
    const uint32_t generation = GetGeneration();
    if (cache.generation != generation)
    {
        cache.Clear();
        cache.generation = generation;
    }
    else if (const int32_t* cached = cache.Find(name, length, hash))
    {
        index = *cached;
        return;
    }

    int32_t result;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        result = InternLocked(name, std::string_view(name, length));
        // Only an answer of the generation the cache holds may enter it.
        if (s_Generation.load(std::memory_order_relaxed) == generation)
            cache.Insert(name, length, hash, result);
    }
    index = result;
}

const char* FastPropertyName::GetName(int32_t index)
{
    if (index == kNotInitialized)
        return kNonInit;

    std::lock_guard<std::mutex> lock(gMutex);
    uint32_t kind = uint32_t(index) & kKindMask;
    if (kind != 0)
    {
        if (!gBuiltinTables)
            return kNonInit;
        int32_t builtin = static_cast<int32_t>(uint32_t(index) & kIndexMask);
        const char* name = kind == kBuiltinVector   ? gBuiltinTables->GetVectorParamName(builtin)
                           : kind == kBuiltinMatrix ? gBuiltinTables->GetMatrixParamName(builtin)
                                                    : gBuiltinTables->GetTexturePropertyName(builtin);
        return name ? name : kNonInit;
    }

    if (gRegistry && size_t(index) < gRegistry->runtimeNames.size() && gRegistry->runtimeNames[size_t(index)])
        return gRegistry->runtimeNames[size_t(index)];
    return kNonInit;
}

FastPropertyName PersistentPropertyName::Get() const
{
    // Read before interning: an index given after a clean-up is then filed
    // under an older generation and interned again at the next call.
    const uint32_t generation = FastPropertyName::GetGeneration();
    const uint64_t interned = m_Interned.load(std::memory_order_acquire);
    FastPropertyName name;
    if (uint32_t(interned >> 32) == generation + 1u)
    {
        name.index = static_cast<int32_t>(uint32_t(interned));
        return name;
    }
    name.Init(m_Name);
    m_Interned.store(uint64_t(generation + 1u) << 32 | uint32_t(name.index), std::memory_order_release);
    return name;
}

void FastPropertyName::Cleanup()
{
    std::lock_guard<std::mutex> lock(gMutex);
    delete gRegistry;
    gRegistry = nullptr;
    // A name interned again gets a new number, so every per-thread cache starts over.
    s_Generation.fetch_add(1, std::memory_order_release);
}
