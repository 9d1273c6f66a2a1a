// The GUI text layout cache in the default font (DejaVu Sans baked as the
// built-in "Arial.ttf" is). Compare the rows of one run:
// - BM_CachedLookups (100 lookups of distinct cached texts among 500
//   entries) against BM_MemcmpBaseline (100 memcmp comparisons of the same
//   texts with their cached copies): what a lookup costs over comparing the
//   text once (aim: 3x at most).
// - BM_GenerateEntry (a new entry for a 1,000-character text: layout, mesh
//   and cache insertion, then the flush that frees it) against
//   BM_WriteQuadsBaseline (4 vertices, 4 UVs and 6 indices per character
//   written into the same buffers) (aim: 6x at most).
#include "Benchmarks/DefaultFontBenchmarkSupport.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/GUI/TextMeshGenerator2.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kEntries = 500;
constexpr int kLookups = 100;
constexpr int kGeneratedCharacters = 1000;

Font& DefaultFont()
{
    return BakedDefaultFont(RegisterGUIClasses);
}

std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

// Labels of the kind a GUI shows: short and alike at the start.
std::vector<std::vector<uint16_t>> Labels()
{
    std::vector<std::vector<uint16_t>> labels;
    for (int i = 0; i < kEntries; ++i)
        labels.push_back(Units("Button label " + std::to_string(i)));
    return labels;
}

void BM_CachedLookups(benchmark::State& state)
{
    Font& font = DefaultFont();
    TextMeshGenerator2::Flush();
    const std::vector<std::vector<uint16_t>> labels = Labels();
    for (const std::vector<uint16_t>& label : labels)
        TextMeshGenerator2::Get(UTF16String(label.data(), int32_t(label.size())), &font, 0, 0.0f, 16.0f, 0, 0);
    for (auto _ : state)
    {
        for (int i = 0; i < kLookups; ++i)
        {
            const std::vector<uint16_t>& label = labels[size_t(i * 5 + 2)];
            benchmark::DoNotOptimize(
                TextMeshGenerator2::Get(UTF16String(label.data(), int32_t(label.size())), &font, 9, 0.0f, 16.0f, 0, 0));
        }
    }
    TextMeshGenerator2::Flush();
}
BENCHMARK(BM_CachedLookups);

void BM_MemcmpBaseline(benchmark::State& state)
{
    const std::vector<std::vector<uint16_t>> labels = Labels();
    const std::vector<std::vector<uint16_t>> copies = Labels();
    for (auto _ : state)
    {
        for (int i = 0; i < kLookups; ++i)
        {
            const size_t k = size_t(i * 5 + 2);
            benchmark::DoNotOptimize(
                std::memcmp(labels[k].data(), copies[k].data(), labels[k].size() * sizeof(uint16_t)));
        }
    }
}
BENCHMARK(BM_MemcmpBaseline);

std::vector<uint16_t> LongText()
{
    const std::string words = "Vast Away To Wave, a quick brown fox jumps over the lazy dog; AVATAR Ty. ";
    std::string text;
    for (int i = 0; i < kGeneratedCharacters; ++i)
        text += words[size_t(i) % words.size()];
    return Units(text);
}

void BM_GenerateEntry(benchmark::State& state)
{
    Font& font = DefaultFont();
    TextMeshGenerator2::Flush();
    const std::vector<uint16_t> text = LongText();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            TextMeshGenerator2::Get(UTF16String(text.data(), int32_t(text.size())), &font, 4, 300.0f, 16.0f, 0, 0));
        TextMeshGenerator2::Flush();
    }
    state.SetItemsProcessed(state.iterations() * kGeneratedCharacters);
}
BENCHMARK(BM_GenerateEntry);

void BM_WriteQuadsBaseline(benchmark::State& state)
{
    std::vector<Vector3f> vertices(size_t(kGeneratedCharacters + 1) * 4);
    std::vector<Vector2f> uvs(size_t(kGeneratedCharacters + 1) * 4);
    std::vector<uint16_t> indices(size_t(kGeneratedCharacters) * 6);
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.5f;
        for (int i = 0; i < kGeneratedCharacters; ++i)
        {
            Vector3f* v = vertices.data() + size_t(i) * 4;
            Vector2f* uv = uvs.data() + size_t(i) * 4;
            const float left = x + float(i);
            v[0] = Vector3f(left, 0.0f, 0.0f);
            v[1] = Vector3f(left + 1.0f, 0.0f, 0.0f);
            v[2] = Vector3f(left + 1.0f, -1.0f, 0.0f);
            v[3] = Vector3f(left, -1.0f, 0.0f);
            uv[0] = Vector2f(0.0f, 1.0f);
            uv[1] = Vector2f(1.0f, 1.0f);
            uv[2] = Vector2f(1.0f, 0.0f);
            uv[3] = Vector2f(0.0f, 0.0f);
            uint16_t* t = indices.data() + size_t(i) * 6;
            const uint16_t n = uint16_t(i * 4);
            t[0] = uint16_t(n + 1);
            t[1] = uint16_t(n + 2);
            t[2] = n;
            t[3] = uint16_t(n + 2);
            t[4] = uint16_t(n + 3);
            t[5] = n;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(uvs.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kGeneratedCharacters);
}
BENCHMARK(BM_WriteQuadsBaseline);
} // namespace

BENCHMARK_MAIN();
