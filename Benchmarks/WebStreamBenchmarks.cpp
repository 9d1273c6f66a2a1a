// A 16 MB container fed to a web stream in 128 KB download blocks (decoded on
// the stream's thread into 102400-byte blocks) against one liblzma call
// decoding the same body into one buffer. Compare the rows of one run; the
// stream should stay within 1.15 times the single call into a new buffer.
#include "Runtime/Misc/VeltoWebStream.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace
{
// Sized so that the container itself is about 16 MB.
constexpr size_t kBodySize = 46u << 20;
constexpr size_t kDownloadBlock = 128u << 10;

// Text-like data: LZMA finds matches but has work to do.
std::vector<uint8_t> MakeBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i)
    {
        std::string word;
        for (int c = 0, n = 2 + static_cast<int>(rng() % 9); c < n; ++c)
            word.push_back(static_cast<char>('a' + rng() % 26));
        words.push_back(word);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size)
    {
        const std::string& word = words[rng() % words.size()];
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back(rng() % 5 == 0 ? static_cast<uint8_t>(rng()) : ' ');
    }
    bytes.resize(size);
    return bytes;
}

// CPU seconds of the whole process (both threads), so a loaded machine that
// delays the decompression thread does not blur the comparison.
double ProcessCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Fixture
{
    std::vector<uint8_t> container;
    uint32_t headerSize = 0;
    size_t bodySize = 0;
};

const Fixture& GetFixture()
{
    static Fixture* fixture = [] {
        Fixture* f = new Fixture();
        std::vector<ContainerFile> files = {
            {"BuildPlayer-Level", MakeBytes(kBodySize / 2, 1)},
            {"sharedassets0.assets", MakeBytes(kBodySize / 4, 2)},
            {"level0.resS", MakeBytes(kBodySize / 4 - 200, 3)},
        };
        std::string error;
        if (!PackContainer(files, {}, ContainerOptions(), f->container, &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        WebStreamHeader header;
        VeltoWebStream::ParseHeader(header, f->container.data(), f->container.data() + f->container.size());
        f->headerSize = header.headerSize;
        f->bodySize = BuildContainerBody(files).size();
        return f;
    }();
    return *fixture;
}

void BM_WebStreamIn128KBlocks(benchmark::State& state)
{
    const Fixture& f = GetFixture();
    double cpu = 0;
    for (auto _ : state)
    {
        double start = ProcessCpuSeconds();
        VeltoWebStream* stream = new VeltoWebStream();
        stream->Retain();
        for (size_t position = 0; position < f.container.size(); position += kDownloadBlock)
        {
            size_t count = std::min(kDownloadBlock, f.container.size() - position);
            stream->FeedDownloadData(f.container.data() + position, count, position + count == f.container.size());
        }
        stream->WaitForDecompressionAndUpdate();
        if (!stream->IsReady())
            state.SkipWithError(stream->GetError() ? stream->GetError() : "not ready");
        stream->Release();
        cpu += ProcessCpuSeconds() - start;
    }
    state.counters["process_cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bodySize));
    state.counters["container_MB"] = static_cast<double>(f.container.size()) / (1 << 20);
}
BENCHMARK(BM_WebStreamIn128KBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// One lzma_code call over the whole body. With freshBuffer the output buffer
// is allocated in each iteration, as the stream's blocks are (so both pay for
// touching new memory); without, it is allocated once and already touched: the
// decoder's speed alone.
void SingleLzmaCall(benchmark::State& state, bool freshBuffer)
{
    const Fixture& f = GetFixture();
    const uint8_t* lzma = f.container.data() + f.headerSize;
    std::unique_ptr<uint8_t[]> reused(new uint8_t[f.bodySize]);
    std::memset(reused.get(), 0, f.bodySize);
    double cpu = 0;
    for (auto _ : state)
    {
        double start = ProcessCpuSeconds();
        std::unique_ptr<uint8_t[]> fresh(freshBuffer ? new uint8_t[f.bodySize] : nullptr);
        uint8_t* output = freshBuffer ? fresh.get() : reused.get();
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_properties_decode(&filters[0], nullptr, lzma, 5);
        lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, f.bodySize);
        lzma_stream stream = LZMA_STREAM_INIT;
        lzma_ret started = lzma_raw_decoder(&stream, filters);
        std::free(options);
        if (started != LZMA_OK)
        {
            state.SkipWithError("decoder did not start");
            break;
        }
        stream.next_in = lzma + 13;
        stream.avail_in = f.container.size() - f.headerSize - 13;
        stream.next_out = output;
        stream.avail_out = f.bodySize;
        if (lzma_code(&stream, LZMA_RUN) != LZMA_STREAM_END)
            state.SkipWithError("decoding failed");
        lzma_end(&stream);
        benchmark::DoNotOptimize(output);
        fresh.reset();
        cpu += ProcessCpuSeconds() - start;
    }
    state.counters["process_cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bodySize));
}

void BM_SingleLzmaCallFreshBuffer(benchmark::State& state)
{
    SingleLzmaCall(state, true);
}
BENCHMARK(BM_SingleLzmaCallFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleLzmaCallTouchedBuffer(benchmark::State& state)
{
    SingleLzmaCall(state, false);
}
BENCHMARK(BM_SingleLzmaCallTouchedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
