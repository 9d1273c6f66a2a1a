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
std::mutex g_Mutex;
NameRegistry* g_Registry = nullptr;
int32_t g_NextIndex = 0;
const BuiltinPropertyNameTables* g_BuiltinTables = nullptr;

const char kNonInit[] = "<noninit>";
} // namespace

void SetBuiltinPropertyNameTables(const BuiltinPropertyNameTables* tables)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_BuiltinTables = tables;
}

void FastPropertyName::Init(const char* name)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (!g_Registry)
        g_Registry = new NameRegistry();

    auto found = g_Registry->indices.find(name);
    if (found != g_Registry->indices.end())
    {
        index = found->second;
        return;
    }

    int32_t result = -1;
    if (g_BuiltinTables)
    {
        int32_t builtin;
        if ((builtin = g_BuiltinTables->FindVectorParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinVector);
        else if ((builtin = g_BuiltinTables->FindMatrixParam(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinMatrix);
        else if ((builtin = g_BuiltinTables->FindTextureProperty(name)) >= 0)
            result = static_cast<int32_t>((uint32_t(builtin) & kIndexMask) | kBuiltinTexture);
    }
    if (result == -1)
        result = g_NextIndex++;

    size_t length = std::strlen(name);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length + 1);
    g_Registry->indices.emplace(copy.get(), result);
    g_Registry->copies.push_back(std::move(copy));
    index = result;
}

const char* FastPropertyName::GetName(int32_t index)
{
    if (index == kNotInitialized)
        return kNonInit;

    std::lock_guard<std::mutex> lock(g_Mutex);
    uint32_t kind = uint32_t(index) & kKindMask;
    if (kind != 0)
    {
        if (!g_BuiltinTables)
            return kNonInit;
        int32_t builtin = static_cast<int32_t>(uint32_t(index) & kIndexMask);
        const char* name = kind == kBuiltinVector   ? g_BuiltinTables->GetVectorParamName(builtin)
                           : kind == kBuiltinMatrix ? g_BuiltinTables->GetMatrixParamName(builtin)
                                                    : g_BuiltinTables->GetTexturePropertyName(builtin);
        return name ? name : kNonInit;
    }

    if (g_Registry)
        for (const auto& entry : g_Registry->indices)
            if (entry.second == index)
                return entry.first;
    return kNonInit;
}

void FastPropertyName::Cleanup()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    delete g_Registry;
    g_Registry = nullptr;
}
