#include "Runtime/GUI/TextMeshGenerator2.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>

namespace
{
constexpr int32_t kHiddenRuntimeObject = 13;
// Index lists below this many bytes stay on the stack.
constexpr size_t kStackIndexBytes = 2000;
constexpr size_t kStackIndexCount = kStackIndexBytes / sizeof(uint16_t) - 1;

[[gnu::always_inline]] inline int32_t CurrentFrame()
{
    return GetFrameCountOrZero();
}

uint64_t Load64(const uint16_t* units)
{
    uint64_t word = 0;
    std::memcpy(&word, units, sizeof word);
    return word;
}

// The 64 × 64 → 128-bit product folded to 64 bits: one multiply mixes 16
// bytes of input thoroughly, low bits included (the index uses those).
uint64_t Mix(uint64_t a, uint64_t b)
{
#if defined(__x86_64__)
    // One mul: in a function with many live values GCC would otherwise pass
    // the 128-bit product through the stack.
    uint64_t high = 0;
    asm("mulq %[b]" : "+a"(a), "=d"(high) : [b] "rm"(b) : "cc");
    return a ^ high;
#else
    __extension__ using Wide = unsigned __int128;
    const Wide product = Wide(a) * Wide(b);
    return uint64_t(product) ^ uint64_t(product >> 64);
#endif
}

constexpr uint64_t kSeed0 = 0xA0761D6478BD642Full;
constexpr uint64_t kSeed1 = 0xE7037ED1A0B428DBull;
constexpr uint64_t kSeed2 = 0x8EBC6AF09C88C6E3ull;

// A float key's bits, -0 as +0 (they compare equal). Integer work: the
// result does not depend on the floating-point environment.
uint64_t FloatKeyBits(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return (bits & 0x7FFFFFFFu) == 0 ? 0 : bits;
}

// The text's sum (see TextSum) with the other keys: one final multiply. Every
// key but the alignment goes in, so requests that differ only in alignment
// land on the same hash.
uint64_t FinishHash(uint64_t textSum, const TextMeshGenerator2::Keys& keys)
{
    return Mix(textSum ^ keys.fontAndSize ^ keys.wrapAndTab * kSeed1 ^ kSeed0, keys.styleAndLength ^ kSeed2);
}

// Each block of 8 units is mixed on its own (one multiply; blocks run side by
// side) with a seed of its position; the last block is the 8 units ending the
// text, overlapping the one before.
uint64_t TextSum(const uint16_t* units, int32_t length)
{
    uint64_t sum = 0;
    uint64_t position = kSeed1;
    if (length >= 8)
    {
        for (int32_t i = 0; i + 8 < length; i += 8)
        {
            sum += Mix(Load64(units + i) ^ position, Load64(units + i + 4) ^ kSeed2);
            position += kSeed0;
        }
        sum += Mix(Load64(units + length - 8) ^ position, Load64(units + length - 4) ^ kSeed2);
    }
    else if (length >= 4)
    {
        sum = Mix(Load64(units) ^ position, Load64(units + length - 4) ^ kSeed2);
    }
    else if (length > 0)
    {
        uint64_t first = 0;
        for (int32_t k = 0; k < length; ++k)
            first |= uint64_t(units[k]) << (16 * k);
        sum = Mix(first ^ position, kSeed2);
    }
    return sum;
}

// A text of 9 to 16 units as four words: units 0-3, 4-7 and the 8 ending it.
struct ShortText
{
    static bool Fits(int32_t length) { return length > 8 && length <= 16; }

    ShortText(const uint16_t* units, int32_t length)
        : w0(Load64(units)), w1(Load64(units + 4)), w2(Load64(units + length - 8)), w3(Load64(units + length - 4))
    {
    }
    // The hash of the text with the other keys: they go into the blocks'
    // multiplies instead of a final one.
    uint64_t Hash(const TextMeshGenerator2::Keys& keys) const
    {
        return Mix(w0 ^ keys.fontAndSize ^ kSeed1, w1 ^ keys.styleAndLength ^ kSeed2) +
               Mix(w2 ^ keys.wrapAndTab ^ (kSeed1 + kSeed0), w3 ^ kSeed2);
    }
    // Zero when units of the same length equal these: no loop, no branch.
    uint64_t Difference(const uint16_t* units, int32_t length) const
    {
        return (Load64(units) ^ w0) | (Load64(units + 4) ^ w1) | (Load64(units + length - 8) ^ w2) |
               (Load64(units + length - 4) ^ w3);
    }

    uint64_t w0;
    uint64_t w1;
    uint64_t w2;
    uint64_t w3;
};

// Equal units of two texts of one length: 8 bytes at a time, the last word
// ending the text (overlapping), differences gathered without a branch per
// word, so that texts of close lengths take the same steps.
[[gnu::always_inline]] inline bool SameUnits(const uint16_t* a, const uint16_t* b, int32_t length)
{
    if (length >= 4)
    {
        uint64_t difference = 0;
        for (int32_t i = 0; i + 4 < length; i += 4)
            difference |= Load64(a + i) ^ Load64(b + i);
        difference |= Load64(a + length - 4) ^ Load64(b + length - 4);
        return difference == 0;
    }
    for (int32_t i = 0; i < length; ++i)
    {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A glyph's rectangles and advance as the layout uses them (rounded).
struct RoundedGlyph
{
    Rectf vr;
    Rectf uv;
    float adv = 0.0f;
};

// The glyphs of one generation's first 128 codes, asked of the font once
// each: texts repeat their letters, and the answers cannot change while one
// text is laid out.
class GlyphTable
{
public:
    const RoundedGlyph& Get(const Font& font, uint16_t c, int fontSize, unsigned style)
    {
        if (c < kCodes)
        {
            if (!m_Known[c])
            {
                Fill(font, c, fontSize, style, m_Glyphs[c]);
                m_Known[c] = true;
            }
            return m_Glyphs[c];
        }
        Fill(font, c, fontSize, style, m_Other);
        return m_Other;
    }

private:
    static constexpr uint16_t kCodes = 128;

    static void Fill(const Font& font, uint16_t c, int fontSize, unsigned style, RoundedGlyph& glyph)
    {
        Rectf vr;
        Rectf uv;
        float width = 0.0f;
        font.GetCharacterRenderInfoAndWidth(c, fontSize, style, vr, uv, width);
        glyph.adv = std::floor(width + 0.5f);
        glyph.vr = Rectf(std::floor(vr.x + 0.5f), std::floor(vr.y + 0.5f), std::floor(vr.width + 0.5f),
                         std::floor(vr.height + 0.5f));
        glyph.uv = uv;
    }

    bool m_Known[kCodes] = {};
    RoundedGlyph m_Glyphs[kCodes];
    RoundedGlyph m_Other;
};

// Fixed-size records handed out from blocks of 64. Blocks are kept for
// reuse; the pool is never torn down, so records freed at exit by the cache's
// own static still find it.
class EntryPool
{
public:
    static EntryPool& Get()
    {
        static auto* pool = new EntryPool();
        return *pool;
    }

    void* Allocate(size_t size)
    {
        if (m_RecordSize == 0)
            m_RecordSize = (size + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
        if (size > m_RecordSize)
            return ::operator new(size);
        if (m_Free.empty())
        {
            m_Blocks.push_back(std::make_unique<Storage[]>(m_RecordSize * kBlockRecords / sizeof(Storage)));
            auto* bytes = reinterpret_cast<uint8_t*>(m_Blocks.back().get());
            // Handed out from the front of the block first.
            for (size_t i = kBlockRecords; i-- > 0;)
                m_Free.push_back(bytes + i * m_RecordSize);
        }
        void* record = m_Free.back();
        m_Free.pop_back();
        return record;
    }

    void Free(void* record)
    {
        if (!record)
            return;
        for (const std::unique_ptr<Storage[]>& block : m_Blocks)
        {
            const auto* start = reinterpret_cast<const uint8_t*>(block.get());
            const auto* at = static_cast<const uint8_t*>(record);
            if (at >= start && at < start + m_RecordSize * kBlockRecords)
            {
                m_Free.push_back(record);
                return;
            }
        }
        ::operator delete(record);
    }

private:
    static constexpr size_t kBlockRecords = 64;
    // Records start on a cache line, so that what a lookup reads of one
    // (its first 64 bytes for texts up to 16 units) is a single line.
    static constexpr size_t kRecordAlignment = 64;
    struct alignas(kRecordAlignment) Storage
    {
        uint8_t bytes[kRecordAlignment];
    };

    size_t m_RecordSize = 0;
    std::vector<std::unique_ptr<Storage[]>> m_Blocks;
    std::vector<void*> m_Free;
};

// The kerning of the pairs one generation meets, in a small direct-mapped
// table: a text repeats its pairs, and each font search is a call and a
// binary search.
class KerningTable
{
public:
    KerningTable() { std::fill(std::begin(m_Keys), std::end(m_Keys), kNoPair); }

    // As Font::FindKerning: false when the font has no such pair.
    bool Find(const Font& font, uint16_t left, uint16_t right, float& amount)
    {
        const uint32_t key = uint32_t(left) << 16 | right;
        if (key == kNoPair)
            return font.FindKerning(left, right, amount);
        const size_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        if (m_Keys[slot] != key)
        {
            m_Keys[slot] = key;
            m_Amounts[slot] = 0.0f;
            m_Found[slot] = font.FindKerning(left, right, m_Amounts[slot]);
        }
        if (m_Found[slot])
            amount = m_Amounts[slot];
        return m_Found[slot];
    }

private:
    static constexpr int kSlotBits = 8;
    static constexpr uint32_t kNoPair = 0xFFFFFFFFu;

    uint32_t m_Keys[size_t(1) << kSlotBits];
    float m_Amounts[size_t(1) << kSlotBits];
    bool m_Found[size_t(1) << kSlotBits];
};

// Layout buffers reused from one generation to the next (main thread only),
// so that a new entry allocates just what it keeps. Buffers grown past this
// many vertices by a long text are given back afterwards.
constexpr size_t kKeptScratchVertices = 8192;

struct LayoutScratch
{
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uvs;
    std::vector<uint16_t> indices;
};

LayoutScratch& Scratch()
{
    static LayoutScratch scratch;
    return scratch;
}
} // namespace

// The entries in creation order, and an open-addressing index over them by
// key hash (linear probing, at most half full), so that a lookup among
// hundreds of entries touches one or two slots and compares only the entries
// that can match.
class TextMeshCache
{
public:
    ~TextMeshCache()
    {
        // At exit the object registry may already be gone: free the records
        // only; the player's clean-up has flushed the meshes before.
        for (TextMeshGenerator2* entry : entries)
        {
            entry->m_MeshID = 0;
            delete entry;
        }
    }

    std::vector<TextMeshGenerator2*> entries;

    void Add(TextMeshGenerator2* entry)
    {
        entries.push_back(entry);
        if ((m_Used + 1) * 2 > m_Slots.size())
            Grow();
        Insert(entry);
    }

    // The entry in the hash's home slot when its hash is this one, else null.
    TextMeshGenerator2* AtHome(uint64_t hash) const
    {
        const Slot* slots = m_Slots.data();
        if (!slots)
            return nullptr;
        const Slot& slot = slots[size_t(hash) & m_Mask];
        return slot.hash == hash ? slot.entry : nullptr;
    }

    // The first matching entry along the probe run. Entries of one hash sit
    // in their run in creation order (an insert takes the first free slot
    // after them; a removal shifts later ones back without reordering them),
    // so this is also the first match in creation order.
    template <class Matches>
    TextMeshGenerator2* Find(uint64_t hash, Matches&& matches) const
    {
        const Slot* slots = m_Slots.data();
        if (!slots)
            return nullptr;
        for (size_t i = size_t(hash) & m_Mask; slots[i].entry; i = (i + 1) & m_Mask)
        {
            const Slot& slot = slots[i];
            if (slot.hash == hash && matches(*slot.entry))
                return slot.entry;
        }
        return nullptr;
    }

    void Remove(TextMeshGenerator2* entry)
    {
        if (m_Slots.empty())
            return;
        const size_t mask = m_Mask;
        size_t hole = size_t(entry->m_KeyHash) & mask;
        while (m_Slots[hole].entry != entry)
        {
            if (!m_Slots[hole].entry)
                return;
            hole = (hole + 1) & mask;
        }
        // Backward shift: later slots of the run whose home is not between
        // the hole and themselves move into it, so no probe run is broken.
        for (size_t j = (hole + 1) & mask; m_Slots[j].entry; j = (j + 1) & mask)
        {
            const size_t home = size_t(m_Slots[j].hash) & mask;
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!stays)
            {
                m_Slots[hole] = m_Slots[j];
                hole = j;
            }
        }
        m_Slots[hole] = Slot();
        --m_Used;
    }

    void Clear()
    {
        std::fill(m_Slots.begin(), m_Slots.end(), Slot());
        m_Used = 0;
    }

private:
    struct Slot
    {
        uint64_t hash = 0;
        TextMeshGenerator2* entry = nullptr;
    };

    void Insert(TextMeshGenerator2* entry)
    {
        const size_t mask = m_Mask;
        size_t i = size_t(entry->m_KeyHash) & mask;
        while (m_Slots[i].entry)
            i = (i + 1) & mask;
        m_Slots[i] = Slot{entry->m_KeyHash, entry};
        ++m_Used;
    }
    void Grow()
    {
        m_Slots.assign(std::max<size_t>(64, m_Slots.size() * 2), Slot());
        m_Mask = m_Slots.size() - 1;
        m_Used = 0;
        // The new entry is inserted by the caller.
        for (size_t i = 0; i + 1 < entries.size(); ++i)
            Insert(entries[i]);
    }

    std::vector<Slot> m_Slots;
    // m_Slots.size() - 1, kept so that a lookup reads no vector bounds.
    size_t m_Mask = 0;
    size_t m_Used = 0;
};

namespace
{
// Constant-initialised, so a lookup reaches it without a guard, and destroyed
// after every object that is built at run time.
constinit TextMeshCache gCache;

TextMeshCache& Cache()
{
    return gCache;
}
} // namespace

TextMeshGenerator2::TextMeshGenerator2(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                       float tabSize, int fontSize, int fontStyle, uint64_t keyHash)
    : m_Keys(MakeKeys(font->GetInstanceID(), wrapWidth, tabSize, fontSize, fontStyle, text.GetLength())),
      m_Alignment(alignment == kAnyAlignment ? 0 : alignment), m_InlineUnits(), m_Text(KeepText(text)),
      m_KeyHash(keyHash), m_Font(font), m_WrapWidth(wrapWidth), m_TabSize(tabSize), m_FontSize(fontSize),
      m_FontStyle(fontStyle)
{
    // A NaN equals nothing, not even itself: no request may match an entry
    // made with one. No request has this length.
    if (std::isnan(wrapWidth) || std::isnan(tabSize))
        m_Keys.styleAndLength |= uint64_t(0xFFFFFFFFu) << 32;
}

[[gnu::always_inline]] inline TextMeshGenerator2::Keys TextMeshGenerator2::MakeKeys(int32_t fontID, float wrapWidth,
                                                                                    float tabSize, int fontSize,
                                                                                    int fontStyle, int32_t length)
{
    Keys keys;
    keys.fontAndSize = uint64_t(uint32_t(fontID)) | uint64_t(uint32_t(fontSize)) << 32;
    keys.wrapAndTab = FloatKeyBits(wrapWidth) | FloatKeyBits(tabSize) << 32;
    keys.styleAndLength = uint64_t(uint32_t(fontStyle)) | uint64_t(uint32_t(length)) << 32;
    return keys;
}

UTF16String TextMeshGenerator2::KeepText(const UTF16String& text)
{
    const int32_t length = text.GetLength();
    if (length > kInlineUnits)
        return text;
    if (length > 0)
        std::memcpy(m_InlineUnits, text.GetText(), size_t(length) * sizeof(uint16_t));
    return UTF16String(m_InlineUnits, length);
}

void* TextMeshGenerator2::operator new(size_t size)
{
    return EntryPool::Get().Allocate(size);
}

void TextMeshGenerator2::operator delete(void* record)
{
    EntryPool::Get().Free(record);
}

TextMeshGenerator2::~TextMeshGenerator2()
{
    if (m_MeshID != 0)
        Object::Destroy(Object::LookupInstanceID(m_MeshID));
}

Mesh* TextMeshGenerator2::GetMesh() const
{
    return m_MeshID != 0 ? static_cast<Mesh*>(Object::LookupInstanceID(m_MeshID)) : nullptr;
}

Font* TextMeshGenerator2::GetFont() const
{
    return m_Font.Get();
}

const std::vector<TextMeshGenerator2*>& TextMeshGenerator2::GetCache()
{
    return Cache().entries;
}

TextMeshGenerator2* TextMeshGenerator2::Get(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                            float tabSize, int fontSize, int fontStyle)
{
    if (!font)
    {
        font = TextMeshBuilder::GetSharedDefaultFont();
        // Without any font there is nothing to lay out with: no entry.
        if (!font)
            return nullptr;
    }

    // Overrides count for dynamic fonts only (FindOrCreate warns).
    const bool dynamic = font->IsDynamic();
    const int32_t length = text.GetLength();
    const uint16_t* units = text.GetText();
    const Keys keys =
        MakeKeys(font->GetInstanceID(), wrapWidth, tabSize, dynamic ? fontSize : 0, dynamic ? fontStyle : 0, length);
    if (!ShortText::Fits(length))
        return FindOrCreate(text, *font, alignment, wrapWidth, tabSize, fontSize, fontStyle,
                            FinishHash(TextSum(units, length), keys));

    // Most labels, and most entries in their hash's home slot: that slot
    // alone is tried here, the words read for the hash serving the compare
    // (an entry of this length keeps its text in m_InlineUnits). Anything
    // else takes the full probe, which would have tried this slot first.
    static_assert(kInlineUnits >= 16);
    const ShortText words(units, length);
    const uint64_t hash = words.Hash(keys);
    TextMeshGenerator2* entry = gCache.AtHome(hash);
    if (entry && (alignment == kAnyAlignment || entry->m_Alignment == alignment) &&
        (entry->m_Keys.Difference(keys) | words.Difference(entry->m_InlineUnits, length)) == 0)
    {
        entry->m_LastUsedFrame = CurrentFrame();
        return entry;
    }
    // The request's own arguments and the hash: a jump, with nothing kept.
    return FindOrCreate(text, *font, alignment, wrapWidth, tabSize, fontSize, fontStyle, hash);
}

TextMeshGenerator2* TextMeshGenerator2::FindOrCreate(const UTF16String& text, Font& font, int alignment,
                                                     float wrapWidth, float tabSize, int fontSize, int fontStyle,
                                                     uint64_t keyHash)
{
    const bool dynamic = font.IsDynamic();
    const int32_t length = text.GetLength();
    const Keys keys =
        MakeKeys(font.GetInstanceID(), wrapWidth, tabSize, dynamic ? fontSize : 0, dynamic ? fontStyle : 0, length);
    const uint16_t* units = text.GetText();
    TextMeshGenerator2* found = gCache.Find(keyHash, [&](const TextMeshGenerator2& entry) {
        // The cheap keys first; the text last, in the entry itself when
        // short (without reading m_Text's pointer first).
        const uint16_t* kept = length <= kInlineUnits ? entry.m_InlineUnits : entry.m_Text.GetText();
        return (alignment == kAnyAlignment || entry.m_Alignment == alignment) && entry.m_Keys.Difference(keys) == 0 &&
               SameUnits(kept, units, length);
    });
    if (found)
    {
        found->m_LastUsedFrame = CurrentFrame();
        return found;
    }

    bool droppedOverride = false;
    if (!dynamic)
    {
        droppedOverride = fontSize != 0 || fontStyle != 0;
        fontSize = 0;
        fontStyle = 0;
    }
    return Create(text, font, alignment, wrapWidth, tabSize, fontSize, fontStyle, droppedOverride, keyHash);
}

TextMeshGenerator2* TextMeshGenerator2::Create(const UTF16String& text, Font& font, int alignment, float wrapWidth,
                                               float tabSize, int fontSize, int fontStyle, bool droppedOverride,
                                               uint64_t keyHash)
{
    if (droppedOverride)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    auto* entry = new TextMeshGenerator2(text, &font, alignment, wrapWidth, tabSize, fontSize, fontStyle, keyHash);
    entry->m_LastUsedFrame = CurrentFrame();
    entry->Generate(font);
    gCache.Add(entry);
    return entry;
}

void TextMeshGenerator2::AlignLine(float w, int first, int last, Vector3f* vertices)
{
    const int column = m_Alignment % 3;
    float dx = 0.0f;
    if (column == 1)
        dx = std::floor(-w * 0.5f + 0.5f);
    else if (column == 2)
        dx = -w;
    else
        return;
    for (int i = first; i <= last; ++i)
    {
        for (int v = 0; v < 4; ++v)
            vertices[4 * i + v].x += dx;
        m_CursorPositions[size_t(i)].x += dx;
    }
}

void TextMeshGenerator2::Generate(Font& font)
{
    const uint16_t* text = m_Text.GetText();
    font.CacheFontForText(text, m_Text.GetLength(), m_FontSize, unsigned(m_FontStyle));

    const int n = std::min(m_Text.GetLength(), int32_t(kMaxCharacters));
    Mesh* mesh = GetMesh();
    if (!mesh)
    {
        mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        mesh->ResetToDefaults();
        mesh->AfterLoad(kAfterLoadCreatedAtRuntime);
        mesh->SetObjectFlags(kHiddenRuntimeObject);
        m_MeshID = mesh->GetInstanceID();
    }
    else
    {
        mesh->Clear();
    }

    const size_t quadCount = size_t(n) + 1;
    // Every quad is written below (degenerate ones with zero UVs), so the
    // reused buffers need no clearing.
    LayoutScratch& scratch = Scratch();
    std::vector<Vector3f>& vertices = scratch.vertices;
    std::vector<Vector2f>& uvs = scratch.uvs;
    vertices.resize(quadCount * 4);
    uvs.resize(quadCount * 4);
    m_CursorPositions.assign(quadCount, Vector2f(0.0f, 0.0f));

    // 6 indices per glyph: on the stack while small.
    uint16_t stackIndices[kStackIndexCount];
    const size_t maxIndices = size_t(n) * 6;
    uint16_t* indices = stackIndices;
    if (maxIndices > kStackIndexCount)
    {
        scratch.indices.resize(maxIndices);
        indices = scratch.indices.data();
    }
    int indexCount = 0;

    const float lineHeight = std::floor(font.GetLineSpacing(m_FontSize) + 0.5f);
    m_LineHeight = lineHeight;
    const bool hasKerning = !font.m_KerningValues.empty();
    const unsigned style = unsigned(m_FontStyle);

    float x = 0.0f;
    float y = 0.0f;
    int lineStart = 0;
    int wordStart = 0;
    float breakX = 0.0f;
    float wordStartX = 0.0f;
    float spaceRun = 0.0f;
    float wordWidth = 0.0f;
    float lineWidth = 0.0f;
    float maxWidth = 0.0f;
    const bool wrapping = m_WrapWidth != 0.0f;

    GlyphTable glyphs;
    KerningTable kernings;

    auto degenerate = [&vertices, &uvs](int i, float px, float py) {
        for (size_t v = 0; v < 4; ++v)
        {
            vertices[size_t(i) * 4 + v] = Vector3f(px, py, 0.0f);
            uvs[size_t(i) * 4 + v] = Vector2f(0.0f, 0.0f);
        }
    };

    for (int i = 0; i <= n; ++i)
    {
        m_CursorPositions[size_t(i)] = Vector2f(x, y);
        const uint16_t c = i < n ? text[i] : uint16_t(10);
        if (i == n || c == 10)
        {
            degenerate(i, x, y);
            AlignLine(lineWidth, lineStart, i, vertices.data());
            wordStart = i + 1;
            maxWidth = std::max(maxWidth, lineWidth);
            y += lineHeight;
            x = 0.0f;
            spaceRun = 0.0f;
            lineWidth = 0.0f;
            lineStart = i + 1;
        }
        else if (c == 32)
        {
            degenerate(i, x, y);
            const float adv = font.GetCharacterWidth(32, m_FontSize, style);
            if (spaceRun == 0.0f)
            {
                breakX = x;
                wordStart = i + 1;
            }
            x += adv;
            spaceRun += adv;
            wordStartX = x;
            wordWidth = 0.0f;
        }
        else if (c == 9)
        {
            if (spaceRun == 0.0f)
                breakX = x;
            // A tab size of 0 has no stops (and would divide by zero).
            const float newX = m_TabSize > 0.0f ? m_TabSize * (std::floor(x / m_TabSize) + 1.0f) : x;
            if (!wrapping || newX <= m_WrapWidth)
            {
                lineWidth = newX;
                degenerate(i, newX, y);
                x = newX;
                spaceRun = 0.0f;
                wordWidth = 0.0f;
                wordStartX = newX;
                wordStart = i + 1;
            }
            else
            {
                AlignLine(lineWidth, lineStart, i - 1, vertices.data());
                maxWidth = std::max(maxWidth, lineWidth);
                y += lineHeight;
                x = m_TabSize;
                lineWidth = m_TabSize;
                lineStart = wordStart = i + 1;
                spaceRun = 0.0f;
                degenerate(i, x, y);
            }
        }
        else
        {
            const RoundedGlyph& glyph = glyphs.Get(font, c, m_FontSize, style);
            const Rectf& vr = glyph.vr;
            const Rectf& uv = glyph.uv;
            const float adv = glyph.adv;
            if (hasKerning && i > 0)
            {
                float kerning = 0.0f;
                if (kernings.Find(font, text[i - 1], c, kerning))
                    x += kerning;
            }
            Vector3f* quad = &vertices[size_t(i) * 4];
            quad[0] = Vector3f(x + vr.x, y - vr.y, 0.0f);
            quad[1] = Vector3f(x + vr.x + vr.width, y - vr.y, 0.0f);
            quad[2] = Vector3f(x + vr.x + vr.width, y - vr.y - vr.height, 0.0f);
            quad[3] = Vector3f(x + vr.x, y - vr.y - vr.height, 0.0f);
            // The fonts here carry no turned glyphs: always the upright order.
            Vector2f* quadUV = &uvs[size_t(i) * 4];
            quadUV[0] = Vector2f(uv.x, uv.y + uv.height);
            quadUV[1] = Vector2f(uv.x + uv.width, uv.y + uv.height);
            quadUV[2] = Vector2f(uv.x + uv.width, uv.y);
            quadUV[3] = Vector2f(uv.x, uv.y);
            // Written one by one: a small array copied in whole would be
            // read back before its element stores have landed.
            const auto base = uint16_t(4 * i);
            uint16_t* quadIndices = indices + indexCount;
            quadIndices[0] = uint16_t(base + 1);
            quadIndices[1] = uint16_t(base + 2);
            quadIndices[2] = base;
            quadIndices[3] = uint16_t(base + 2);
            quadIndices[4] = uint16_t(base + 3);
            quadIndices[5] = base;
            indexCount += 6;

            if (wrapping && x + adv > m_WrapWidth)
            {
                if (wordStart == lineStart)
                {
                    // One word on the line: it breaks before this glyph.
                    wordWidth = 0.0f;
                    wordStart = i;
                    breakX = x;
                    wordStartX = x;
                }
                AlignLine(breakX, lineStart, wordStart - 1, vertices.data());
                for (int k = wordStart; k <= i; ++k)
                {
                    for (int v = 0; v < 4; ++v)
                    {
                        vertices[size_t(k) * 4 + size_t(v)].x -= wordStartX;
                        vertices[size_t(k) * 4 + size_t(v)].y += lineHeight;
                    }
                    m_CursorPositions[size_t(k)].x -= wordStartX;
                    m_CursorPositions[size_t(k)].y += lineHeight;
                }
                maxWidth = std::max(maxWidth, lineWidth);
                lineStart = wordStart;
                x -= wordStartX;
                y += lineHeight;
                lineWidth = wordWidth;
                wordStartX = 0.0f;
                // The spaces before the moved word stay behind on the line it
                // left: they must not widen the new line.
                spaceRun = 0.0f;
            }
            x += adv;
            wordWidth += adv;
            lineWidth += spaceRun + adv;
            spaceRun = 0.0f;
        }
    }

    const float wr = std::floor(maxWidth + 0.5f);
    const int column = m_Alignment % 3;
    float x0 = 0.0f;
    if (column == 1)
        x0 = -std::floor(maxWidth * 0.5f + 0.5f);
    else if (column == 2)
        x0 = -wr;
    m_Rect = Rectf(x0, 0.0f, wr, y);

    mesh->SetVertices(vertices.data(), int(vertices.size()));
    mesh->SetUV(uvs.data(), int(uvs.size()));
    mesh->SetSubMeshCount(1);
    mesh->SetSubMeshIndices(indices, indexCount, 0, Mesh::kIndices16Bit);
    mesh->SetChannelsDirty(true, true);

    if (vertices.capacity() > kKeptScratchVertices)
        scratch = LayoutScratch();
}

Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& r) const
{
    const int column = m_Alignment % 3;
    const int row = m_Alignment / 3;
    Vector2f offset;
    if (column == 0)
        offset.x = std::floor(r.x + 0.5f);
    else if (column == 1)
        offset.x = std::floor(r.x + r.width * 0.5f + 0.5f);
    else
        offset.x = std::floor(r.x + r.width + 0.5f);
    if (row == 0)
        offset.y = std::floor(r.y + 0.5f);
    else if (row == 1)
        offset.y = std::floor(r.y + (r.height - m_Rect.height) * 0.5f + 0.5f);
    else
        offset.y = std::floor(r.y + r.height - m_Rect.height + 0.5f);
    return offset;
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& r, int index) const
{
    const int last = int(m_CursorPositions.size()) - 1;
    index = std::clamp(index, 0, last);
    return m_CursorPositions[size_t(index)] + GetTextOffset(r);
}

int TextMeshGenerator2::GetCursorIndex(const Rectf& r, const Vector2f& point) const
{
    const Vector2f local = point - GetTextOffset(r);
    const float lineHeight = m_LineHeight;
    int lo = 0;
    int hi = int(m_CursorPositions.size()) - 1;
    const int last = hi;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        const Vector2f& m = m_CursorPositions[size_t(mid)];
        if (local.y - lineHeight >= m.y)
        {
            lo = mid + 1;
            continue;
        }
        if (local.y < m.y)
        {
            hi = mid - 1;
            continue;
        }
        const Vector2f& next = m_CursorPositions[size_t(mid < last ? mid + 1 : mid)];
        const float nx = next.y == m.y ? next.x : 10000.0f;
        if ((m.x + nx) / 2.0f < local.x)
        {
            lo = mid + 1;
            continue;
        }
        const Vector2f& prev = m_CursorPositions[size_t(mid > 0 ? mid - 1 : mid)];
        const float px = prev.y == m.y ? prev.x : -10000.0f;
        if (local.x < (m.x + px) / 2.0f)
        {
            hi = mid - 1;
            continue;
        }
        return mid;
    }
    return std::max(hi, 0);
}

void TextMeshGenerator2::Render(const ChannelAssigns& channels)
{
    m_LastUsedFrame = CurrentFrame();
    Mesh* mesh = GetMesh();
    if (!mesh)
    {
        // Destroyed elsewhere: laid out again, as long as the font lives.
        Font* font = GetFont();
        if (!font)
            return;
        Generate(*font);
        mesh = GetMesh();
    }
    DrawMesh(channels, *mesh, 0);
}

void TextMeshGenerator2::GarbageCollect()
{
    TextMeshCache& cache = Cache();
    const int32_t frame = CurrentFrame();
    for (size_t i = cache.entries.size(); i-- > 0;)
    {
        TextMeshGenerator2* entry = cache.entries[i];
        if (frame - entry->m_LastUsedFrame > 5)
        {
            cache.Remove(entry);
            cache.entries.erase(cache.entries.begin() + std::ptrdiff_t(i));
            delete entry;
        }
    }
}

void TextMeshGenerator2::Flush()
{
    TextMeshCache& cache = Cache();
    std::vector<TextMeshGenerator2*> entries;
    entries.swap(cache.entries);
    cache.Clear();
    for (TextMeshGenerator2* entry : entries)
        delete entry;
}
