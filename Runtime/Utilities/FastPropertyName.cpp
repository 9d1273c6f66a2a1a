#include "Runtime/Utilities/FastPropertyName.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Keys point into the owned copies, so they stay put while the map changes.
struct NameRegistry
{
    std::map<const char*, int32_t, CStringLess> indices;
    std::vector<std::unique_ptr<char[]>> copies;
};

// Shaders may be parsed off the main thread (threaded loading), so the
// registry is guarded even though interning is mostly a main-thread affair.
std::mutex gMutex;
NameRegistry* gRegistry = nullptr;
int32_t gNextIndex = 0;
const BuiltinPropertyNameTables* gBuiltinTables = nullptr;

const char kNonInit[] = "<noninit>";
} // namespace

void SetBuiltinPropertyNameTables(const BuiltinPropertyNameTables* tables)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gBuiltinTables = tables;
}

void FastPropertyName::Init(const char* name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gRegistry)
        gRegistry = new NameRegistry();

    auto found = gRegistry->indices.find(name);
    if (found != gRegistry->indices.end())
    {
        index = found->second;
        return;
    }

    int32_t result = -1;
    if (gBuiltinTables)
    {
        int32_t builtin;
        if ((builtin = gBuiltinTables->FindVectorParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinVector);
        else if ((builtin = gBuiltinTables->FindMatrixParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinMatrix);
        else if ((builtin = gBuiltinTables->FindTextureProperty(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinTexture);
    }
    if (result == -1)
        result = gNextIndex++;

    size_t length = std::strlen(name);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length + 1);
    gRegistry->indices.emplace(copy.get(), result);
    gRegistry->copies.push_back(std::move(copy));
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

    if (gRegistry)
        for (const auto& entry : gRegistry->indices)
            if (entry.second == index)
                return entry.first;
    return kNonInit;
}

void FastPropertyName::Cleanup()
{
    std::lock_guard<std::mutex> lock(gMutex);
    delete gRegistry;
    gRegistry = nullptr;
}
