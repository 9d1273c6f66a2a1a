#include "Runtime/GUI/TextMeshGenerator2.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int32_t kHiddenRuntimeObject = 13;
// Index lists below this many bytes stay on the stack.
constexpr size_t kStackIndexBytes = 2000;
constexpr size_t kStackIndexCount = kStackIndexBytes / sizeof(uint16_t) - 1;

int32_t CurrentFrame()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : 0;
}

uint64_t RotateLeft(uint64_t v, int bits)
{
    return (v << bits) | (v >> (64 - bits));
}

uint64_t HashKeys(const UTF16String& text, int32_t fontID, float wrapWidth, float tabSize, int fontSize, int fontStyle)
{
    // Every key but the alignment: requests that differ only in alignment
    // land on the same hash.
    uint32_t wrapBits = 0;
    uint32_t tabBits = 0;
    std::memcpy(&wrapBits, &wrapWidth, sizeof wrapBits);
    std::memcpy(&tabBits, &tabSize, sizeof tabBits);
    // +0 and -0 compare equal: hash them alike.
    if (wrapWidth == 0.0f)
        wrapBits = 0;
    if (tabSize == 0.0f)
        tabBits = 0;
    const int32_t length = text.GetLength();
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    // Two lanes of four units each take turns, so the multiplies of a text
    // run side by side; the final mix spreads every bit into the low ones
    // the index uses.
    uint64_t a = (uint64_t(uint32_t(fontID)) | uint64_t(uint32_t(fontSize)) << 32) ^
                 RotateLeft(uint64_t(wrapBits) | uint64_t(tabBits) << 32, 21);
    uint64_t b = uint64_t(uint32_t(fontStyle)) | uint64_t(uint32_t(length)) << 32;
    const uint16_t* units = text.GetText();
    int32_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t first = 0;
        uint64_t second = 0;
        std::memcpy(&first, units + i, sizeof first);
        std::memcpy(&second, units + i + 4, sizeof second);
        a = (a ^ first) * kMultiplier;
        b = (b ^ second) * kMultiplier;
    }
    if (i + 4 <= length)
    {
        uint64_t block = 0;
        std::memcpy(&block, units + i, sizeof block);
        a = (a ^ block) * kMultiplier;
        i += 4;
    }
    if (i < length)
    {
        uint64_t block = 0;
        std::memcpy(&block, units + i, size_t(length - i) * sizeof(uint16_t));
        b = (b ^ block) * kMultiplier;
    }
    uint64_t h = a ^ RotateLeft(b, 31);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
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
            entry->m_Mesh = nullptr;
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

    // The first matching entry along the probe run. Entries of one hash sit
    // in their run in creation order (an insert takes the first free slot
    // after them; a removal shifts later ones back without reordering them),
    // so this is also the first match in creation order.
    template <class Matches>
    TextMeshGenerator2* Find(uint64_t hash, Matches&& matches) const
    {
        if (m_Slots.empty())
            return nullptr;
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = size_t(hash) & mask; m_Slots[i].entry; i = (i + 1) & mask)
        {
            const Slot& slot = m_Slots[i];
            if (slot.hash == hash && matches(*slot.entry))
                return slot.entry;
        }
        return nullptr;
    }

    void Remove(TextMeshGenerator2* entry)
    {
        if (m_Slots.empty())
            return;
        const size_t mask = m_Slots.size() - 1;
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
        const size_t mask = m_Slots.size() - 1;
        size_t i = size_t(entry->m_KeyHash) & mask;
        while (m_Slots[i].entry)
            i = (i + 1) & mask;
        m_Slots[i] = Slot{entry->m_KeyHash, entry};
        ++m_Used;
    }
    void Grow()
    {
        m_Slots.assign(std::max<size_t>(64, m_Slots.size() * 2), Slot());
        m_Used = 0;
        // The new entry is inserted by the caller.
        for (size_t i = 0; i + 1 < entries.size(); ++i)
            Insert(entries[i]);
    }

    std::vector<Slot> m_Slots;
    size_t m_Used = 0;
};

namespace
{
TextMeshCache& Cache()
{
    static TextMeshCache cache;
    return cache;
}
} // namespace

TextMeshGenerator2::TextMeshGenerator2(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                       float tabSize, int fontSize, int fontStyle)
    : m_WrapWidth(wrapWidth), m_Alignment(alignment == kAnyAlignment ? 0 : alignment), m_TabSize(tabSize), m_Font(font),
      m_FontSize(fontSize), m_FontStyle(fontStyle), m_Text(text)
{
    m_KeyHash = HashKeys(m_Text, m_Font.GetInstanceID(), wrapWidth, tabSize, fontSize, fontStyle);
}

TextMeshGenerator2::~TextMeshGenerator2()
{
    if (m_Mesh)
        Object::Destroy(m_Mesh);
}

Font* TextMeshGenerator2::GetFont() const
{
    return m_Font.Get();
}

const std::vector<TextMeshGenerator2*>& TextMeshGenerator2::GetCache()
{
    return Cache().entries;
}

bool TextMeshGenerator2::SameKeys(const UTF16String& text, int32_t fontID, float wrapWidth, float tabSize, int fontSize,
                                  int fontStyle) const
{
    // The cheap keys first; the text last.
    return m_Font.GetInstanceID() == fontID && m_WrapWidth == wrapWidth && m_TabSize == tabSize &&
           m_FontSize == fontSize && m_FontStyle == fontStyle && UTF16String::Equals(m_Text, text);
}

TextMeshGenerator2* TextMeshGenerator2::Get(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                            float tabSize, int fontSize, int fontStyle)
{
    if (!font)
        font = TextMeshBuilder::GetSharedDefaultFont();
    // Without any font there is nothing to lay out with: no entry.
    if (!font)
        return nullptr;

    bool droppedOverride = false;
    if (!font->IsDynamic())
    {
        droppedOverride = fontSize != 0 || fontStyle != 0;
        fontSize = 0;
        fontStyle = 0;
    }

    TextMeshCache& cache = Cache();
    const int32_t fontID = font->GetInstanceID();
    const uint64_t hash = HashKeys(text, fontID, wrapWidth, tabSize, fontSize, fontStyle);
    TextMeshGenerator2* found = cache.Find(hash, [&](const TextMeshGenerator2& entry) {
        return (alignment == kAnyAlignment || entry.m_Alignment == alignment) &&
               entry.SameKeys(text, fontID, wrapWidth, tabSize, fontSize, fontStyle);
    });
    if (found)
    {
        found->m_LastUsedFrame = CurrentFrame();
        return found;
    }

    if (droppedOverride)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    auto* entry = new TextMeshGenerator2(text, font, alignment, wrapWidth, tabSize, fontSize, fontStyle);
    entry->m_LastUsedFrame = CurrentFrame();
    entry->Generate(*font);
    cache.Add(entry);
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
    if (!m_Mesh)
    {
        m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        m_Mesh->ResetToDefaults();
        m_Mesh->AfterLoad(kAfterLoadCreatedAtRuntime);
        m_Mesh->SetObjectFlags(kHiddenRuntimeObject);
    }
    else
    {
        m_Mesh->Clear();
    }

    const size_t quadCount = size_t(n) + 1;
    std::vector<Vector3f> vertices(quadCount * 4, Vector3f(0.0f, 0.0f, 0.0f));
    std::vector<Vector2f> uvs(quadCount * 4, Vector2f(0.0f, 0.0f));
    m_CursorPositions.assign(quadCount, Vector2f(0.0f, 0.0f));

    // 6 indices per glyph: on the stack while small.
    uint16_t stackIndices[kStackIndexCount];
    std::unique_ptr<uint16_t[]> heapIndices;
    const size_t maxIndices = size_t(n) * 6;
    uint16_t* indices = stackIndices;
    if (maxIndices > kStackIndexCount)
    {
        heapIndices.reset(new uint16_t[maxIndices]);
        indices = heapIndices.get();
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

    auto degenerate = [&vertices](int i, float px, float py) {
        for (int v = 0; v < 4; ++v)
            vertices[size_t(i) * 4 + size_t(v)] = Vector3f(px, py, 0.0f);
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
            Rectf vr;
            Rectf uv;
            float width = 0.0f;
            font.GetCharacterRenderInfoAndWidth(c, m_FontSize, style, vr, uv, width);
            const float adv = std::floor(width + 0.5f);
            vr.x = std::floor(vr.x + 0.5f);
            vr.y = std::floor(vr.y + 0.5f);
            vr.width = std::floor(vr.width + 0.5f);
            vr.height = std::floor(vr.height + 0.5f);
            if (hasKerning && i > 0)
            {
                float kerning = 0.0f;
                if (font.FindKerning(text[i - 1], c, kerning))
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
            const uint16_t base = uint16_t(4 * i);
            const uint16_t quadIndices[6] = {uint16_t(base + 1), uint16_t(base + 2), base,
                                             uint16_t(base + 2), uint16_t(base + 3), base};
            std::memcpy(indices + indexCount, quadIndices, sizeof quadIndices);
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

    m_Mesh->SetVertices(vertices.data(), int(vertices.size()));
    m_Mesh->SetUV(uvs.data(), int(uvs.size()));
    m_Mesh->SetSubMeshCount(1);
    m_Mesh->SetSubMeshIndices(indices, indexCount, 0, Mesh::kIndices16Bit);
    m_Mesh->SetChannelsDirty(true, true);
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
    if (m_Mesh)
        DrawMesh(channels, *m_Mesh, 0);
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
