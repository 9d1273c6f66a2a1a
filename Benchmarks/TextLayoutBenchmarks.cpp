// The text layout of 10,000 characters in the default font (DejaVu Sans baked
// as the built-in "Arial.ttf" is), on one line and on 100 lines of 100,
// against a bare loop writing the same four 20-byte vertices and six indices
// per character into the same buffers. Compare the rows of one run: the
// ratio is what laying text out (lookups, kerning, line widths, alignment)
// costs over plain vertex writes (aim: 8x at most).
#include "Benchmarks/DefaultFontBenchmarkSupport.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int kCharacters = 10000;

Font& DefaultFont()
{
    return BakedDefaultFont(RegisterMeshClasses);
}

// Words of mixed letters (so kerning pairs are met), a newline every
// `lineLength` characters.
std::string Text(int lineLength)
{
    const char* const words = "Vast Away To Wave, a quick brown fox jumps over the lazy dog; AVATAR Ty. ";
    const std::string pattern = words;
    std::string text;
    for (int i = 0; i < kCharacters; ++i)
        text += (lineLength > 0 && i % lineLength == lineLength - 1) ? '\n' : pattern[size_t(i) % pattern.size()];
    return text;
}

struct Buffers
{
    std::vector<TextMeshVertex> vertices = std::vector<TextMeshVertex>(size_t(kCharacters) * 4);
    std::vector<uint16_t> indices = std::vector<uint16_t>(size_t(kCharacters) * 6);
};

void Layout(benchmark::State& state, int lineLength)
{
    TextMeshBuilder builder;
    builder.SetFont(&DefaultFont());
    builder.SetText(Text(lineLength));
    builder.m_CharacterSize = 0.1f;
    builder.m_LineSpacing = 1.0f;
    builder.m_Anchor = 4;
    builder.m_Alignment = TextMeshBuilder::kAlignCenter;
    builder.m_TabWidth = 2.0f;
    Buffers buffers;
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds;
    for (auto _ : state)
    {
        builder.Generate(buffers.vertices.data(), buffers.indices.data(), vertexCount, indexCount, bounds);
        benchmark::DoNotOptimize(buffers.vertices.data());
        benchmark::DoNotOptimize(buffers.indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

void BM_GenerateOneLine(benchmark::State& state)
{
    Layout(state, 0);
}
BENCHMARK(BM_GenerateOneLine);

void BM_GenerateHundredLines(benchmark::State& state)
{
    Layout(state, 100);
}
BENCHMARK(BM_GenerateHundredLines);

void BM_WriteQuadsBaseline(benchmark::State& state)
{
    Buffers buffers;
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.5f;
        for (int i = 0; i < kCharacters; ++i)
        {
            TextMeshVertex* v = buffers.vertices.data() + size_t(i) * 4;
            const float left = x + float(i);
            v[0] = {Vector3f(left, 0.0f, 0.0f), Vector2f(0.0f, 1.0f)};
            v[1] = {Vector3f(left + 1.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f)};
            v[2] = {Vector3f(left + 1.0f, -1.0f, 0.0f), Vector2f(1.0f, 0.0f)};
            v[3] = {Vector3f(left, -1.0f, 0.0f), Vector2f(0.0f, 0.0f)};
            uint16_t* t = buffers.indices.data() + size_t(i) * 6;
            const uint16_t n = uint16_t(i * 4);
            t[0] = uint16_t(n + 1);
            t[1] = uint16_t(n + 2);
            t[2] = n;
            t[3] = uint16_t(n + 2);
            t[4] = uint16_t(n + 3);
            t[5] = n;
        }
        benchmark::DoNotOptimize(buffers.vertices.data());
        benchmark::DoNotOptimize(buffers.indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_WriteQuadsBaseline);
} // namespace

BENCHMARK_MAIN();
