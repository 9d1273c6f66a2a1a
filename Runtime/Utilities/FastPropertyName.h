#pragma once
// Shader property names interned to integers, so materials, shaders and the
// graphics device refer to a property without comparing strings.
//
// Index layout: -1 not initialised; top bits 00 a run-time name numbered in
// order of first use; 01 / 10 / 11 a built-in vector / matrix / texture name
// of the graphics device, with its table index in the low 30 bits.

#include <atomic>
#include <cstdint>

// The graphics device's tables of built-in names. Until a device installs
// them there are no built-in names: every name is a run-time one.
class BuiltinPropertyNameTables
{
public:
    virtual ~BuiltinPropertyNameTables() = default;
    // Each answers the name's table index, or -1 when the table lacks it.
    virtual int32_t FindVectorParam(const char* name) const = 0;
    virtual int32_t FindMatrixParam(const char* name) const = 0;
    virtual int32_t FindTextureProperty(const char* name) const = 0;
    // Each answers the name at the index, or null outside the table.
    virtual const char* GetVectorParamName(int32_t index) const = 0;
    virtual const char* GetMatrixParamName(int32_t index) const = 0;
    virtual const char* GetTexturePropertyName(int32_t index) const = 0;
};

// The tables must outlive every lookup (null removes them).
void SetBuiltinPropertyNameTables(const BuiltinPropertyNameTables* tables);

struct FastPropertyName
{
    static constexpr int32_t kNotInitialized = -1;
    static constexpr uint32_t kKindMask = 0xC0000000u;
    static constexpr uint32_t kIndexMask = 0x3FFFFFFFu;
    static constexpr uint32_t kBuiltinVector = 0x40000000u;
    static constexpr uint32_t kBuiltinMatrix = 0x80000000u;
    static constexpr uint32_t kBuiltinTexture = 0xC0000000u;

    int32_t index = kNotInitialized;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // The index the name already has, else a new one. Indices stay valid for
    // the whole run: run-time numbers are never reused.
    void Init(const char* name);
    const char* GetName() const { return GetName(index); }
    bool IsValid() const { return index != kNotInitialized; }
    bool IsBuiltin() const { return index != kNotInitialized && (uint32_t(index) & kKindMask) != 0; }

    // "<noninit>" for -1 and for an index nobody was given. The text stays
    // valid until Cleanup.
    static const char* GetName(int32_t index);
    // Frees the registry (shader system shut-down). The run-time counter keeps
    // its value, so a later Init never hands out an old number again.
    static void Cleanup();
    // Moves on at each Cleanup: an index remembered outside the registry holds
    // only while the generation it was given in lasts.
    static uint32_t GetGeneration() { return s_Generation.load(std::memory_order_acquire); }

    friend bool operator==(FastPropertyName a, FastPropertyName b) { return a.index == b.index; }
    friend bool operator!=(FastPropertyName a, FastPropertyName b) { return a.index != b.index; }
    friend bool operator<(FastPropertyName a, FastPropertyName b) { return a.index < b.index; }

private:
    static inline std::atomic<uint32_t> s_Generation{0};
};

// A name code keeps for the whole run (a function-local static): interned on
// first use and again after each Cleanup, whose registry a plain remembered
// index would outlive.
class PersistentPropertyName
{
public:
    explicit constexpr PersistentPropertyName(const char* name) : m_Name(name) {}
    PersistentPropertyName(const PersistentPropertyName&) = delete;
    PersistentPropertyName& operator=(const PersistentPropertyName&) = delete;

    FastPropertyName Get() const;
    const char* GetText() const { return m_Name; }

private:
    const char* m_Name;
    // The generation plus one in the high word (0: never interned), the index
    // in the low one; one word, so a reader never pairs an index with the
    // wrong generation.
    mutable std::atomic<uint64_t> m_Interned{0};
};
