#include "Runtime/Audio/SoundKitDecoders.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SoundKit
{

bool ValidChannelCount(int channels)
{
    return channels >= 1 && channels <= 8;
}

bool ValidSampleRate(int rate)
{
    return rate >= 1 && rate <= 384000;
}

namespace
{

// libsndfile's virtual I/O over a memory block or a file range: the decoder
// sees a file of exactly the range's length and can neither read nor seek
// outside it.
struct RangeIO
{
    const uint8_t* memory = nullptr;
    FILE* file = nullptr;
    uint64_t offset = 0;
    sf_count_t length = 0;
    sf_count_t position = 0;

    ~RangeIO()
    {
        if (file)
            std::fclose(file);
    }
};

sf_count_t IOLength(void* user)
{
    return static_cast<RangeIO*>(user)->length;
}

sf_count_t IOSeek(sf_count_t offset, int whence, void* user)
{
    RangeIO& io = *static_cast<RangeIO*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = io.position;
    else if (whence == SEEK_END)
        base = io.length;
    sf_count_t target = base + offset;
    if (target < 0 || target > io.length)
        return -1;
    io.position = target;
    return io.position;
}

sf_count_t IORead(void* ptr, sf_count_t count, void* user)
{
    RangeIO& io = *static_cast<RangeIO*>(user);
    if (count <= 0 || io.position >= io.length)
        return 0;
    sf_count_t n = std::min(count, io.length - io.position);
    if (io.memory)
    {
        std::memcpy(ptr, io.memory + io.position, static_cast<size_t>(n));
    }
    else
    {
        if (fseeko(io.file, static_cast<off_t>(io.offset + static_cast<uint64_t>(io.position)), SEEK_SET) != 0)
            return 0;
        n = static_cast<sf_count_t>(std::fread(ptr, 1, static_cast<size_t>(n), io.file));
    }
    io.position += n;
    return n;
}

sf_count_t IOWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t IOTell(void* user)
{
    return static_cast<RangeIO*>(user)->position;
}

std::unique_ptr<RangeIO> OpenRange(const ByteSource& source)
{
    auto io = std::make_unique<RangeIO>();
    if (source.memory)
    {
        io->memory = source.memory->data();
        io->length = static_cast<sf_count_t>(source.memory->size());
        return io;
    }
    io->file = std::fopen(source.path.c_str(), "rb");
    if (!io->file)
        return nullptr;
    io->offset = source.offset;
    io->length = static_cast<sf_count_t>(source.length);
    return io;
}

int TypeOfMajorFormat(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return kTypeWAV;
    case SF_FORMAT_AIFF: return kTypeAIFF;
    case SF_FORMAT_OGG: return kTypeOggVorbis;
    case SF_FORMAT_FLAC: return kTypeFLAC;
    case SF_FORMAT_MPEG: return kTypeMPEG;
    case SF_FORMAT_RAW: return kTypeRaw;
    default: return kTypeUnknown;
    }
}

void FormatOfSubtype(int format, int* kitFormat, int* bits)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: *kitFormat = kFormatPCM8, *bits = 8; break;
    case SF_FORMAT_PCM_24: *kitFormat = kFormatPCM24, *bits = 24; break;
    case SF_FORMAT_PCM_32: *kitFormat = kFormatPCM32, *bits = 32; break;
    case SF_FORMAT_FLOAT: *kitFormat = kFormatPCMFloat, *bits = 32; break;
    default: // 16-bit PCM, and what compressed formats decode to
        *kitFormat = kFormatPCM16, *bits = 16;
        break;
    }
}

class SndfileDecoder final : public Decoder
{
public:
    ~SndfileDecoder() override
    {
        if (m_File)
            sf_close(m_File);
    }

    static std::unique_ptr<Decoder> Open(const ByteSource& source, const DecodeRequest* raw)
    {
        std::unique_ptr<RangeIO> io = OpenRange(source);
        if (!io)
            return nullptr;
        SF_INFO info{};
        if (raw)
        {
            int sub = SF_FORMAT_PCM_16;
            switch (raw->rawFormat)
            {
            case kFormatPCM8: sub = SF_FORMAT_PCM_S8; break;
            case kFormatPCM16: sub = SF_FORMAT_PCM_16; break;
            case kFormatPCM24: sub = SF_FORMAT_PCM_24; break;
            case kFormatPCM32: sub = SF_FORMAT_PCM_32; break;
            case kFormatPCMFloat: sub = SF_FORMAT_FLOAT; break;
            default: return nullptr;
            }
            info.format = SF_FORMAT_RAW | sub;
            info.samplerate = raw->rawRate;
            info.channels = raw->rawChannels;
        }
        SF_VIRTUAL_IO vio{IOLength, IOSeek, IORead, IOWrite, IOTell};
        SNDFILE* file = sf_open_virtual(&vio, SFM_READ, &info, io.get());
        if (!file)
            return nullptr;
        auto decoder = std::unique_ptr<SndfileDecoder>(new SndfileDecoder());
        decoder->m_IO = std::move(io);
        decoder->m_File = file;
        decoder->channels = info.channels;
        decoder->sampleRate = info.samplerate;
        decoder->type = TypeOfMajorFormat(info.format);
        FormatOfSubtype(info.format, &decoder->format, &decoder->bits);
        decoder->declaredFrames = info.frames >= 0 && info.frames != SF_COUNT_MAX ? info.frames : -1;
        return decoder;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        sf_count_t n = sf_readf_float(m_File, out, frames);
        return n > 0 ? n : 0;
    }

    bool Seek(int64_t frame) override { return sf_seek(m_File, frame, SEEK_SET) == frame; }

private:
    SndfileDecoder() = default;
    std::unique_ptr<RangeIO> m_IO;
    SNDFILE* m_File = nullptr;
};

// Tracker modules render at a rate of our choosing, in stereo.
constexpr int kModuleRate = 44100;

class ModuleDecoder final : public Decoder
{
public:
    ~ModuleDecoder() override
    {
        if (m_Module)
            openmpt_module_destroy(m_Module);
    }

    static std::unique_ptr<Decoder> Open(const ByteSource& source)
    {
        // libopenmpt wants the whole file in memory; read the range (already
        // checked against the file's size) into a buffer of that size.
        std::vector<uint8_t> fileBytes;
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (source.memory)
        {
            data = source.memory->data();
            size = source.memory->size();
        }
        else
        {
            std::unique_ptr<RangeIO> io = OpenRange(source);
            if (!io)
                return nullptr;
            fileBytes.resize(static_cast<size_t>(source.length));
            if (IORead(fileBytes.data(), io->length, io.get()) != io->length)
                return nullptr;
            data = fileBytes.data();
            size = fileBytes.size();
        }
        if (size == 0)
            return nullptr;
        int error = 0;
        openmpt_module* module = openmpt_module_create_from_memory2(
            data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
        if (!module)
            return nullptr;
        auto decoder = std::unique_ptr<ModuleDecoder>(new ModuleDecoder());
        decoder->m_Module = module;
        decoder->channels = 2;
        decoder->sampleRate = kModuleRate;
        decoder->format = kFormatPCMFloat;
        decoder->bits = 32;
        decoder->declaredFrames =
            static_cast<int64_t>(openmpt_module_get_duration_seconds(module) * static_cast<double>(kModuleRate));
        decoder->type = kTypeMOD;
        if (const char* kind = openmpt_module_get_metadata(module, "type"))
        {
            if (std::strcmp(kind, "it") == 0)
                decoder->type = kTypeIT;
            else if (std::strcmp(kind, "s3m") == 0)
                decoder->type = kTypeS3M;
            else if (std::strcmp(kind, "xm") == 0)
                decoder->type = kTypeXM;
            openmpt_free_string(kind);
        }
        return decoder;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        return static_cast<int64_t>(
            openmpt_module_read_interleaved_float_stereo(m_Module, kModuleRate, static_cast<size_t>(frames), out));
    }

    bool Seek(int64_t frame) override
    {
        openmpt_module_set_position_seconds(m_Module, static_cast<double>(frame) / kModuleRate);
        return true;
    }

private:
    ModuleDecoder() = default;
    openmpt_module* m_Module = nullptr;
};

bool IsTrackerType(int type)
{
    return type == kTypeIT || type == kTypeMOD || type == kTypeS3M || type == kTypeXM;
}

class LiveDecoder final : public Decoder
{
public:
    LiveDecoder(Sound* sound, PCMReadCallback callback, unsigned int chunkBytes)
        : m_Sound(sound), m_Callback(callback), m_Chunk(chunkBytes)
    {
    }

    int64_t Read(float* out, int64_t frames) override
    {
        m_NotReady = false;
        int64_t done = 0;
        const int64_t frameBytes = static_cast<int64_t>(channels) * (bits / 8);
        while (done < frames)
        {
            if (m_Pending.size() - m_PendingPos < static_cast<size_t>(frameBytes))
            {
                m_Pending.assign(m_Chunk, 0);
                m_PendingPos = 0;
                if (m_Callback(m_Sound, m_Pending.data(), m_Chunk) != kOK)
                {
                    m_Pending.clear();
                    m_NotReady = true;
                    break;
                }
            }
            int64_t available = static_cast<int64_t>(m_Pending.size() - m_PendingPos) / frameBytes;
            int64_t n = std::min(frames - done, available);
            const uint8_t* src = m_Pending.data() + m_PendingPos;
            for (int64_t i = 0; i < n * channels; ++i)
                out[done * channels + i] = Convert(src, i);
            m_PendingPos += static_cast<size_t>(n * frameBytes);
            done += n;
        }
        return done;
    }

    bool Seek(int64_t) override { return false; }
    bool NotReady() const override { return m_NotReady; }

private:
    float Convert(const uint8_t* src, int64_t i) const
    {
        if (format == kFormatPCM8)
            return static_cast<float>(static_cast<int8_t>(src[i])) / 128.0f;
        if (format == kFormatPCMFloat)
        {
            float v = 0;
            std::memcpy(&v, src + i * 4, 4);
            return v;
        }
        int16_t v = 0;
        std::memcpy(&v, src + i * 2, 2);
        return static_cast<float>(v) / 32768.0f;
    }

    Sound* m_Sound;
    PCMReadCallback m_Callback;
    unsigned int m_Chunk;
    std::vector<uint8_t> m_Pending;
    size_t m_PendingPos = 0;
    bool m_NotReady = false;
};

class SampleDecoder final : public Decoder
{
public:
    explicit SampleDecoder(const std::vector<float>& samples) : m_Samples(samples) {}

    int64_t Read(float* out, int64_t frames) override
    {
        int64_t total = static_cast<int64_t>(m_Samples.size()) / channels;
        int64_t n = std::max<int64_t>(0, std::min(frames, total - m_Position));
        std::memcpy(out, m_Samples.data() + m_Position * channels, static_cast<size_t>(n * channels) * sizeof(float));
        m_Position += n;
        return n;
    }

    bool Seek(int64_t frame) override
    {
        int64_t total = static_cast<int64_t>(m_Samples.size()) / channels;
        m_Position = std::clamp<int64_t>(frame, 0, total);
        return true;
    }

private:
    const std::vector<float>& m_Samples;
    int64_t m_Position = 0;
};

bool Plausible(const Decoder& d)
{
    return ValidChannelCount(d.channels) && ValidSampleRate(d.sampleRate);
}

} // namespace

Result OpenFileRange(const char* path, uint64_t offset, uint64_t length, ByteSource* source)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return kErrFileNotFound;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    off_t end = ok ? ftello(f) : -1;
    std::fclose(f);
    if (end < 0)
        return kErrFileNotFound;
    const uint64_t size = static_cast<uint64_t>(end);
    if (offset > size)
        return kErrInvalidParam;
    if (length == 0)
        length = size - offset;
    if (length > size - offset) // offset + length past the end, without overflowing
        return kErrInvalidParam;
    source->memory.reset();
    source->path = path;
    source->offset = offset;
    source->length = length;
    return kOK;
}

Result OpenDecoder(const ByteSource& source, const DecodeRequest& request, std::unique_ptr<Decoder>* decoder)
{
    decoder->reset();
    if (source.memory == nullptr && source.path.empty())
        return kErrInvalidParam;
    if (!source.memory)
    {
        FILE* f = std::fopen(source.path.c_str(), "rb");
        if (!f)
            return kErrFileNotFound;
        std::fclose(f);
    }
    // Console formats with no decoder here.
    if (request.suggestedType == kTypeGCADPCM || request.suggestedType == kTypeXMA)
        return kErrFormat;
    std::unique_ptr<Decoder> d;
    if (request.raw)
    {
        if (!ValidChannelCount(request.rawChannels) || !ValidSampleRate(request.rawRate))
            return kErrFormat;
        d = SndfileDecoder::Open(source, &request);
    }
    else if (IsTrackerType(request.suggestedType))
    {
        d = ModuleDecoder::Open(source);
        if (!d)
            d = SndfileDecoder::Open(source, nullptr);
    }
    else
    {
        d = SndfileDecoder::Open(source, nullptr);
        if (!d)
            d = ModuleDecoder::Open(source);
    }
    if (!d || !Plausible(*d))
        return kErrFormat;
    *decoder = std::move(d);
    return kOK;
}

std::unique_ptr<Decoder> MakeLiveDecoder(Sound* sound, PCMReadCallback callback, int format, int channels,
                                         int sampleRate, unsigned int decodeBufferSize)
{
    auto d = std::make_unique<LiveDecoder>(sound, callback, decodeBufferSize);
    d->channels = channels;
    d->sampleRate = sampleRate;
    d->format = format;
    d->bits = format == kFormatPCM8 ? 8 : (format == kFormatPCMFloat ? 32 : 16);
    d->type = kTypeUnknown;
    return d;
}

std::unique_ptr<Decoder> MakeSampleDecoder(const std::vector<float>& samples, int channels, int sampleRate)
{
    auto d = std::make_unique<SampleDecoder>(samples);
    d->channels = channels;
    d->sampleRate = sampleRate;
    d->declaredFrames = static_cast<int64_t>(samples.size()) / channels;
    return d;
}

} // namespace SoundKit
