/*
 * Turns encoded or raw sound from memory, file ranges, user callbacks or sample arrays into
 * interleaved float frames behind the Decoder interface. For stored sounds, OpenFileRange checks
 * and records a range, and OpenDecoder then tries libsndfile and libopenmpt in an order set by the
 * suggested type. User files go through UserFile, which tracks position, end and not-ready state
 * for the libmpg123, libvorbisfile and libsndfile stream decoders; UserFileDecoder delays that
 * open until Prepare or Read. A short Read means the data ended unless NotReady says more may
 * come. Channel count and format fields must be filled in before Read, since frame sizes are
 * computed from them.
 */
#include "Runtime/Audio/SoundKitDecoders.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SoundKit
{

// Applied both to what a caller asks for with raw data and, through Plausible, to what a library
// reports about a file.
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
    // Points into the source's memory block without owning it, so that block has to outlive the
    // decoder. When it is set, file stays null and offset is not used.
    const uint8_t* memory = nullptr;
    FILE* file = nullptr;
    // Where the range starts in the file. The position below counts from here and stays within
    // 0..length.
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

// The target is checked before it is stored, so a refused seek leaves the position alone. With
// length 1000 and position 400, a move of -500 from the current place is refused, while the end
// itself, 1000, is allowed. Any whence other than SEEK_CUR or SEEK_END counts from the start.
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
    // Cutting the count to what is left of the range keeps the decoder from reading on into
    // whatever follows it in the file.
    sf_count_t n = std::min(count, io.length - io.position);
    if (io.memory)
    {
        std::memcpy(ptr, io.memory + io.position, static_cast<size_t>(n));
    }
    else
    {
        // IOSeek only changes the number, so the real file pointer is set before each read. With a
        // range at 4096 and position 100 the read starts at byte 4196.
        if (fseeko(io.file, static_cast<off_t>(io.offset + static_cast<uint64_t>(io.position)), SEEK_SET) != 0)
            return 0;
        // A short fread lowers n, so the position advances only by the bytes that were really
        // delivered.
        n = static_cast<sf_count_t>(std::fread(ptr, 1, static_cast<size_t>(n), io.file));
    }
    io.position += n;
    return n;
}

// Fills the write slot of the callback table. The files here are opened with SFM_READ, and a write
// would report zero bytes.
sf_count_t IOWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t IOTell(void* user)
{
    return static_cast<RangeIO*>(user)->position;
}

// Memory takes precedence over the path. For a file the length comes from the source as recorded
// earlier and is not measured again. Null means the file could not be opened.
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
    // The mask strips the sample encoding and byte order, leaving the container alone to be
    // compared.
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

// Describes how the samples are stored in the file, not what Read returns, which is float in each
// case. Signed and unsigned 8-bit data both report as kFormatPCM8.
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

// Reads a memory block or file range through libsndfile. The library keeps a bare pointer to the
// RangeIO, so this object owns both; sf_close runs in the destructor body, before m_IO is
// released.
class SndfileDecoder final : public Decoder
{
public:
    ~SndfileDecoder() override
    {
        if (m_File)
            sf_close(m_File);
    }

    // With raw null, libsndfile finds the format from the file's header. Otherwise the data has no
    // header, and format, rate and channel count have to be filled into info before the open.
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
        // libsndfile copies the callback table, so vio may be a local. It keeps the io pointer,
        // however, and moving the unique_ptr below does not change that address.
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
        // An unknown length, given by libsndfile as negative or SF_COUNT_MAX, becomes -1.
        decoder->declaredFrames = info.frames >= 0 && info.frames != SF_COUNT_MAX ? info.frames : -1;
        return decoder;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        sf_count_t n = sf_readf_float(m_File, out, frames);
        return n > 0 ? n : 0;
    }

    // Only landing exactly on the requested frame counts as success; the -1 that libsndfile
    // returns on failure cannot match a valid frame.
    bool Seek(int64_t frame) override { return sf_seek(m_File, frame, SEEK_SET) == frame; }

private:
    SndfileDecoder() = default;
    std::unique_ptr<RangeIO> m_IO;
    SNDFILE* m_File = nullptr;
};

// Tracker modules render at a rate of our choosing, in stereo.
constexpr int kModuleRate = 44100;

// Renders tracker modules with libopenmpt, in stereo float at kModuleRate. Read, Seek and the
// declared length all have to use that same rate.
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
        // Points at the source's block or at fileBytes. Either is needed only until the module is
        // created, because libopenmpt does not keep the input data.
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
            // The whole range has to arrive in one read. A file that has become shorter since it
            // was measured fails here instead of being parsed with a zero-filled tail.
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
        // The duration comes in seconds: 2.5 s at 44100 Hz becomes 110250 frames.
        decoder->declaredFrames =
            static_cast<int64_t>(openmpt_module_get_duration_seconds(module) * static_cast<double>(kModuleRate));
        decoder->type = kTypeMOD;
        // A kind other than the three tested leaves the type at kTypeMOD. The string belongs to
        // the caller and has to be released with libopenmpt's own function.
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

    // Converts frames to seconds, so frame 88200 is 2.0 s. The position the library really settled
    // on is not compared with the request.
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

// Pulls PCM from a user callback in blocks of m_Chunk bytes and converts it to float. It has no
// end of its own: Read falls short only when the callback fails, and that is reported as not
// ready. Read counts on a block holding at least one whole frame.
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
        // Stereo 16-bit data gives 2 * (16 / 8) = 4 bytes. This uses the fields that
        // MakeLiveDecoder sets after construction.
        const int64_t frameBytes = static_cast<int64_t>(channels) * (bits / 8);
        while (done < frames)
        {
            // A new block is fetched only once less than a whole frame remains. The block is
            // zeroed first, so whatever the callback leaves unwritten in integer or float formats
            // plays as silence.
            if (m_Pending.size() - m_PendingPos < static_cast<size_t>(frameBytes))
            {
                m_Pending.assign(m_Chunk, 0);
                m_PendingPos = 0;
                if (m_Callback(m_Sound, m_Pending.data(), m_Chunk) != kOK)
                {
                    // Dropping the zeroed block keeps it from being played as data. Frames
                    // converted earlier in this call are still returned, and the next Read asks
                    // the callback again.
                    m_Pending.clear();
                    m_NotReady = true;
                    break;
                }
            }
            // For 1000 frames and blocks of 1024 bytes at 4 bytes a frame, each block gives 256
            // frames. The fourth pass takes 232, and the other 24 wait in m_Pending for the next
            // call.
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

    // A live source cannot go back, so channelSetPosition on such a voice returns
    // kErrFileCouldNotSeek.
    bool Seek(int64_t) override { return false; }
    bool NotReady() const override { return m_NotReady; }

private:
    // The index counts single samples, not frames. The copies through memcpy avoid unaligned
    // access. Any format other than 8-bit or float is read as 16-bit, as MakeLiveDecoder assumes
    // for bits: 16384 becomes 0.5 and -32768 becomes -1.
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

// Plays samples that are already decoded. It holds a reference to the caller's vector, which has
// to outlive the decoder.
class SampleDecoder final : public Decoder
{
public:
    explicit SampleDecoder(const std::vector<float>& samples) : m_Samples(samples) {}

    int64_t Read(float* out, int64_t frames) override
    {
        int64_t total = static_cast<int64_t>(m_Samples.size()) / channels;
        // At the end this gives 0, so the position never passes the total and the copy stays
        // inside the vector.
        int64_t n = std::max<int64_t>(0, std::min(frames, total - m_Position));
        std::memcpy(out, m_Samples.data() + m_Position * channels, static_cast<size_t>(n * channels) * sizeof(float));
        m_Position += n;
        return n;
    }

    bool Seek(int64_t frame) override
    {
        int64_t total = static_cast<int64_t>(m_Samples.size()) / channels;
        // A frame beyond the end is not an error: the position stops at the total and the next
        // Read returns 0.
        m_Position = std::clamp<int64_t>(frame, 0, total);
        return true;
    }

private:
    const std::vector<float>& m_Samples;
    int64_t m_Position = 0;
};

// ---------------------------------------------------------------------------
// User files: bytes through the engine's callbacks (downloads). The bytes are
// outside input, and a download that is still running looks like a file that
// ends early: decoders stop where the bytes stop and never size anything by
// the file size open reports.

class UserFile
{
public:
    explicit UserFile(const UserFileSource& source) : m_Source(source) {}
    ~UserFile() { Close(); }
    // The object owns an open handle, and a copy would close the same one a second time.
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    Result Open()
    {
        unsigned int size = 0;
        void* handle = nullptr;
        void* user = nullptr;
        // The results go into locals and are stored only on success, so a failed open leaves
        // nothing for Close to release.
        const Result r = m_Source.open(m_Source.name, 0, &size, &handle, &user);
        if (r != kOK)
            return r;
        m_Handle = handle;
        m_User = user;
        m_SizeHint = size;
        m_Open = true;
        return kOK;
    }

    // May be called repeatedly: clearing the flag keeps the destructor from closing again after an
    // explicit Close, as happens with the probe in Reopen.
    void Close()
    {
        if (m_Open)
            m_Source.close(m_Handle, m_User);
        m_Open = false;
    }

    // Up to `count` bytes. End of file is final until a seek: a stream that
    // caught up with its download has ended (a looping one may be opened anew).
    unsigned int Read(void* buffer, unsigned int count)
    {
        m_NotReady = false;
        if (!m_Open || m_Ended || count == 0)
            return 0;
        unsigned int got = 0;
        const Result r = m_Source.read(m_Handle, buffer, count, &got, m_User);
        // Not ready is not an end: the position stays where it is and a later Read tries again.
        // The flag describes only the latest call.
        if (r == kErrNotReady)
        {
            m_NotReady = true;
            return 0;
        }
        // Any other error is treated like the end of the file, and bytes from that failed read are
        // not used.
        if (r != kOK && r != kErrFileEOF)
        {
            m_Ended = true;
            return 0;
        }
        // The callback's count is limited to what was asked for, so it cannot claim more than the
        // buffer holds. Bytes that arrive together with kErrFileEOF still count; only the
        // following reads return 0.
        got = std::min(got, count);
        if (r == kErrFileEOF)
            m_Ended = true;
        m_Position += got;
        return got;
    }

    bool Seek(uint64_t position)
    {
        // The seek callback takes a 32-bit position, so a larger one is refused instead of being
        // cut down to a wrong place.
        if (!m_Open || position > 0xFFFFFFFFu)
            return false;
        if (m_Source.seek(m_Handle, static_cast<unsigned int>(position), m_User) != kOK)
            return false;
        m_Position = position;
        m_Ended = false;
        return true;
    }

    uint64_t Position() const { return m_Position; }
    uint32_t SizeHint() const { return m_SizeHint; }
    bool NotReady() const { return m_NotReady; }

private:
    UserFileSource m_Source;
    void* m_Handle = nullptr;
    void* m_User = nullptr;
    uint32_t m_SizeHint = 0;
    uint64_t m_Position = 0;
    bool m_Open = false;
    bool m_Ended = false;
    bool m_NotReady = false;
};

// How much encoded data an MPEG stream may take before its first frame.
constexpr unsigned int kMaxMPEGSearchBytes = 1u << 20;

void InitMpg123Once()
{
    // A function-local static is initialized exactly once, even when several threads arrive
    // together.
    static const int done = [] {
        mpg123_init(); // a no-op in current releases, required by older ones
        return 0;
    }();
    (void)done;
}

// MPEG audio through libmpg123's feed interface: the decoder asks for bytes,
// we read the next chunk of the file and hand it over; no seeking.
class MPEGStreamDecoder final : public Decoder
{
public:
    ~MPEGStreamDecoder() override
    {
        if (m_Handle)
            mpg123_delete(m_Handle);
    }

    // Feeds the stream until libmpg123 announces a format, then takes rate and channel count from
    // it. On every failure path the decoder, and the user file with it, is destroyed and closed.
    static Result Open(std::unique_ptr<UserFile> file, unsigned int chunk, std::unique_ptr<Decoder>* out)
    {
        InitMpg123Once();
        auto d = std::unique_ptr<MPEGStreamDecoder>(new MPEGStreamDecoder());
        d->m_File = std::move(file);
        // Sets a floor under the read size, so that a source giving 0 or a tiny chunk still makes
        // progress.
        d->m_Chunk = std::max(chunk, 1024u);
        int error = 0;
        d->m_Handle = mpg123_new(nullptr, &error);
        if (!d->m_Handle)
            return kErrFormat;
        mpg123_param(d->m_Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Float output at whatever rate and channel count the stream has.
        mpg123_format_none(d->m_Handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        // After all formats were cleared, float alone is enabled at each rate the library
        // supports, so it cannot pick an integer encoding that Read would misinterpret.
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(d->m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open_feed(d->m_Handle) != MPG123_OK)
            return kErrFormat;
        float probe[256];
        for (;;)
        {
            size_t bytes = 0;
            // The format is announced before the first frame is decoded, so
            // nothing lands in the probe buffer.
            const int r = mpg123_read(d->m_Handle, reinterpret_cast<unsigned char*>(probe), sizeof(probe), &bytes);
            // Decoded samples before any format announcement would be lost in the probe, so they
            // are treated as a failure.
            if (bytes != 0)
                return kErrFormat;
            if (r == MPG123_NEW_FORMAT)
                break;
            if (r != MPG123_NEED_MORE && r != MPG123_OK)
                return kErrFormat;
            // Data with no MPEG frame in it would otherwise be read to its end. With 16384-byte
            // chunks the search gives up after 64 of them, 1048576 bytes.
            if (d->m_File->Position() >= kMaxMPEGSearchBytes)
                return kErrFormat;
            // No bytes means either a stall or the end. A stall is passed up as kErrNotReady, so
            // the caller can try the open again later.
            if (d->FeedMore() == 0)
                return d->m_File->NotReady() ? kErrNotReady : kErrFormat;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(d->m_Handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
            return kErrFormat;
        d->channels = channels;
        d->sampleRate = static_cast<int>(rate);
        d->type = kTypeMPEG;
        *out = std::move(d);
        return kOK;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        m_NotReady = false;
        int64_t done = 0;
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels);
        while (done < frames && !m_Ended)
        {
            size_t bytes = 0;
            const int r = mpg123_read(m_Handle, reinterpret_cast<unsigned char*>(out + done * channels),
                                      static_cast<size_t>(frames - done) * frameBytes, &bytes);
            // Counted before the result code is examined, because samples can arrive together with
            // MPG123_NEED_MORE.
            done += static_cast<int64_t>(bytes / frameBytes);
            if (r == MPG123_OK)
                continue;
            if (r == MPG123_NEED_MORE)
            {
                if (FeedMore() > 0)
                    continue;
                if (m_File->NotReady())
                    m_NotReady = true; // silence now, more later
                else
                    m_Ended = true;
                break;
            }
            if (r == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(m_Handle, &rate, &ch, &enc);
                // An announcement that repeats the current format is harmless. A real change has
                // to stop the sound, since the caller's buffer is laid out for the old channel
                // count.
                if (ch == channels && rate == sampleRate)
                    continue;
            }
            // The end of the stream, damage it cannot get past, or a change
            // of format in mid-stream: the sound ends here.
            m_Ended = true;
        }
        return done;
    }

    // True only if nothing has been read yet. Open has already consumed data to find the format,
    // so going back is left to UserFileDecoder, which opens the file anew.
    bool Seek(int64_t frame) override { return frame == 0 && m_File->Position() == 0; }
    bool NotReady() const override { return m_NotReady; }
    uint64_t FileBytesRead() const override { return m_File->Position(); }

private:
    MPEGStreamDecoder() = default;

    // Returns 0 both for a stall and for the end; callers tell them apart with m_File->NotReady().
    // libmpg123 copies what it is fed, so m_Input can be reused for the next chunk.
    unsigned int FeedMore()
    {
        m_Input.resize(m_Chunk);
        const unsigned int n = m_File->Read(m_Input.data(), m_Chunk);
        if (n > 0)
            mpg123_feed(m_Handle, m_Input.data(), n);
        return n;
    }

    std::unique_ptr<UserFile> m_File;
    unsigned int m_Chunk = 16384;
    std::vector<uint8_t> m_Input;
    mpg123_handle* m_Handle = nullptr;
    bool m_Ended = false;
    bool m_NotReady = false;
};

// Follows fread's contract and returns whole items, not bytes. The request is capped at 1 MiB and
// rounded down: items of 1000 bytes times 2000 become 1048000 bytes, or 1048 items.
size_t VorbisRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* file = static_cast<UserFile*>(source);
    if (size == 0 || count == 0)
        return 0;
    const size_t want = std::min<size_t>(size * count, 1u << 20) / size * size;
    return file->Read(ptr, static_cast<unsigned int>(want)) / size;
}

// Ogg Vorbis through libvorbisfile with no seek function: the stream is read
// front to back once, as it arrives.
class VorbisStreamDecoder final : public Decoder
{
public:
    ~VorbisStreamDecoder() override
    {
        // Only after a successful open is there anything to clear, since libvorbisfile cleans up
        // after its own failed open. It runs while m_Source is still alive.
        if (m_Opened)
            ov_clear(&m_File);
    }

    static Result Open(std::unique_ptr<UserFile> file, std::unique_ptr<Decoder>* out)
    {
        auto d = std::unique_ptr<VorbisStreamDecoder>(new VorbisStreamDecoder());
        d->m_Source = std::move(file);
        // Without a seek callback the library treats the stream as unseekable. Without a close
        // callback, closing the file stays with m_Source.
        const ov_callbacks callbacks{VorbisRead, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(d->m_Source.get(), &d->m_File, nullptr, 0, callbacks) != 0)
            return d->m_Source->NotReady() ? kErrNotReady : kErrFormat;
        d->m_Opened = true;
        const vorbis_info* info = ov_info(&d->m_File, -1);
        if (!info)
            return kErrFormat;
        d->channels = info->channels;
        d->sampleRate = static_cast<int>(info->rate);
        d->type = kTypeOggVorbis;
        *out = std::move(d);
        return kOK;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        m_NotReady = false;
        int64_t done = 0;
        while (done < frames && !m_Ended)
        {
            float** pcm = nullptr;
            int section = 0;
            // At most 4096 frames are requested at a time, which also keeps the count within an
            // int. The library may return fewer, so the loop goes on until the buffer is full.
            const long n =
                ov_read_float(&m_File, &pcm, static_cast<int>(std::min<int64_t>(frames - done, 4096)), &section);
            // A hole is a gap in the data, not the end; decoding goes on with what follows it.
            if (n == OV_HOLE)
                continue;
            if (n > 0)
            {
                const vorbis_info* info = ov_info(&m_File, -1);
                if (!info || info->channels != channels || info->rate != sampleRate)
                {
                    m_Ended = true; // a chained stream that changes format
                    break;
                }
                // libvorbisfile returns one array per channel, and this interleaves them. In
                // stereo, frame 3 of channel 1 lands at index (done + 3) * 2 + 1.
                for (long f = 0; f < n; ++f)
                    for (int c = 0; c < channels; ++c)
                        out[(done + f) * channels + c] = pcm[c][f];
                done += n;
                continue;
            }
            // A result of 0 is a stall if the source says so, and otherwise the end. Negative
            // errors also end the stream.
            if (n == 0 && m_Source->NotReady())
                m_NotReady = true;
            else
                m_Ended = true;
            break;
        }
        return done;
    }

    bool Seek(int64_t frame) override { return frame == 0 && m_Source->Position() == 0; }
    bool NotReady() const override { return m_NotReady; }
    uint64_t FileBytesRead() const override { return m_Source->Position(); }

private:
    VorbisStreamDecoder() = default;

    std::unique_ptr<UserFile> m_Source;
    OggVorbis_File m_File{};
    bool m_Opened = false;
    bool m_Ended = false;
    bool m_NotReady = false;
};

// libsndfile's virtual I/O over a user file that can seek.
sf_count_t UserLength(void* user)
{
    return static_cast<UserFile*>(user)->SizeHint();
}

// Unlike IOSeek this sets no upper bound from the size, which is only a hint, and leaves that
// decision to the user's seek callback. Negative targets are refused before the cast to unsigned.
sf_count_t UserSeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<UserFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<sf_count_t>(file->Position());
    else if (whence == SEEK_END)
        base = file->SizeHint();
    const sf_count_t target = base + offset;
    if (target < 0 || !file->Seek(static_cast<uint64_t>(target)))
        return -1;
    return target;
}

sf_count_t UserRead(void* ptr, sf_count_t count, void* user)
{
    if (count <= 0)
        return 0;
    const auto n = static_cast<unsigned int>(std::min<sf_count_t>(count, 1 << 20));
    return static_cast<UserFile*>(user)->Read(ptr, n);
}

sf_count_t UserTell(void* user)
{
    return static_cast<sf_count_t>(static_cast<UserFile*>(user)->Position());
}

// Decodes the user files that do not go to the MPEG or Vorbis readers. As in SndfileDecoder, the
// library keeps a pointer to the file, so it is closed before m_File goes away.
class SndfileStreamDecoder final : public Decoder
{
public:
    ~SndfileStreamDecoder() override
    {
        if (m_Sndfile)
            sf_close(m_Sndfile);
    }

    static Result Open(std::unique_ptr<UserFile> file, const DecodeRequest& request, std::unique_ptr<Decoder>* out)
    {
        // libsndfile reads headers by seeking: a file that cannot seek (a
        // download still arriving) cannot be read this way at all.
        if (!file->Seek(0))
            return kErrFormat;
        SF_INFO info{};
        if (request.raw)
        {
            // Checked here because OpenUserFileDecoder passes a raw request on without looking at
            // its values.
            if (!ValidChannelCount(request.rawChannels) || !ValidSampleRate(request.rawRate))
                return kErrFormat;
            int sub = 0;
            switch (request.rawFormat)
            {
            case kFormatPCM8: sub = SF_FORMAT_PCM_S8; break;
            case kFormatPCM16: sub = SF_FORMAT_PCM_16; break;
            case kFormatPCM24: sub = SF_FORMAT_PCM_24; break;
            case kFormatPCM32: sub = SF_FORMAT_PCM_32; break;
            case kFormatPCMFloat: sub = SF_FORMAT_FLOAT; break;
            default: return kErrFormat;
            }
            info.format = SF_FORMAT_RAW | sub;
            info.samplerate = request.rawRate;
            info.channels = request.rawChannels;
        }
        auto d = std::unique_ptr<SndfileStreamDecoder>(new SndfileStreamDecoder());
        d->m_File = std::move(file);
        SF_VIRTUAL_IO vio{UserLength, UserSeek, UserRead, IOWrite, UserTell};
        d->m_Sndfile = sf_open_virtual(&vio, SFM_READ, &info, d->m_File.get());
        if (!d->m_Sndfile)
            return d->m_File->NotReady() ? kErrNotReady : kErrFormat;
        d->channels = info.channels;
        d->sampleRate = info.samplerate;
        d->type = TypeOfMajorFormat(info.format);
        FormatOfSubtype(info.format, &d->format, &d->bits);
        d->declaredFrames = info.frames >= 0 && info.frames != SF_COUNT_MAX ? info.frames : -1;
        *out = std::move(d);
        return kOK;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        const sf_count_t n = sf_readf_float(m_Sndfile, out, frames);
        // Reported only when nothing was read. After a partial read the caller gets those frames
        // first and meets the stall on the next call.
        m_NotReady = n <= 0 && m_File->NotReady();
        return n > 0 ? n : 0;
    }

    bool Seek(int64_t frame) override { return sf_seek(m_Sndfile, frame, SEEK_SET) == frame; }
    bool NotReady() const override { return m_NotReady; }
    uint64_t FileBytesRead() const override { return m_File->Position(); }

private:
    SndfileStreamDecoder() = default;

    std::unique_ptr<UserFile> m_File;
    SNDFILE* m_Sndfile = nullptr;
    bool m_NotReady = false;
};

// Stands in for a user file that is opened later. The first Prepare or Read builds the real
// decoder, and from then on calls are passed to it.
class UserFileDecoder final : public Decoder
{
public:
    UserFileDecoder(const UserFileSource& source, const DecodeRequest& request) : m_Source(source), m_Request(request)
    {
    }

    // Can be called repeatedly. Once open it returns kOK at once, and after a lasting failure it
    // returns the same error without running the callbacks again.
    Result Prepare() override
    {
        if (m_Inner)
            return kOK;
        if (m_Failed != kOK)
            return m_Failed;
        const Result r = OpenUserFileDecoder(m_Source, m_Request, &m_Inner);
        // A stall is not remembered in m_Failed, so the next call makes a fresh attempt to open
        // the file.
        if (r == kErrNotReady)
            return r;
        if (r != kOK)
        {
            m_Failed = r;
            return r;
        }
        // Callers read these fields from the outer decoder, so they are copied up. Until this
        // succeeds they do not describe the file.
        channels = m_Inner->channels;
        sampleRate = m_Inner->sampleRate;
        type = m_Inner->type;
        format = m_Inner->format;
        bits = m_Inner->bits;
        declaredFrames = m_Inner->declaredFrames;
        return kOK;
    }

    int64_t Read(float* out, int64_t frames) override
    {
        m_NotReady = false;
        const Result r = Prepare();
        if (r != kOK)
        {
            m_NotReady = r == kErrNotReady;
            return 0;
        }
        const int64_t n = m_Inner->Read(out, frames);
        m_NotReady = m_Inner->NotReady();
        return n;
    }

    bool Seek(int64_t frame) override
    {
        if (!m_Inner)
            return false;
        // The inner decoder gets the first chance. Reopening can only reach the start, so it is
        // tried for frame 0 alone.
        return m_Inner->Seek(frame) || (frame == 0 && Reopen());
    }
    bool NotReady() const override { return m_NotReady; }

private:
    // Back to the start of a file that cannot seek back: a new open, once the
    // bytes read are the whole file as a new open reports it (a download
    // still arriving reports more than has come, and is not restarted).
    bool Reopen()
    {
        UserFile probe(m_Source);
        // If a new open reports 500000 bytes and 500000 were read, the restart goes ahead. If it
        // reports 800000, it is refused.
        if (probe.Open() != kOK || probe.SizeHint() != m_Inner->FileBytesRead())
            return false;
        probe.Close();
        std::unique_ptr<Decoder> fresh;
        // Playback is already set up for the old channel count and rate, so a different format is
        // refused. m_Inner is replaced only after these checks, and a failed restart leaves the
        // old decoder in place.
        if (OpenUserFileDecoder(m_Source, m_Request, &fresh) != kOK || fresh->channels != channels ||
            fresh->sampleRate != sampleRate)
            return false;
        m_Inner = std::move(fresh);
        return true;
    }

    UserFileSource m_Source;
    DecodeRequest m_Request;
    std::unique_ptr<Decoder> m_Inner;
    Result m_Failed = kOK;
    bool m_NotReady = false;
};

bool Plausible(const Decoder& d)
{
    return ValidChannelCount(d.channels) && ValidSampleRate(d.sampleRate);
}

} // namespace

// Measures the file and closes it again; decoders later open it by path. *source is written only
// once the range has been accepted.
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
    // Zero stands for the rest of the file: size 1000 with offset 200 gives 800. An offset equal
    // to the size is accepted and leaves an empty range.
    if (length == 0)
        length = size - offset;
    if (length > size - offset) // offset + length past the end, without overflowing
        return kErrInvalidParam;
    // OpenRange prefers memory over the path, so an old block left here would be played instead of
    // the file.
    source->memory.reset();
    source->path = path;
    source->offset = offset;
    source->length = length;
    return kOK;
}

// Clears *decoder first, so it is null after any failure.
Result OpenDecoder(const ByteSource& source, const DecodeRequest& request, std::unique_ptr<Decoder>* decoder)
{
    decoder->reset();
    if (source.memory == nullptr && source.path.empty())
        return kErrInvalidParam;
    if (!source.memory)
    {
        // The Open functions return null for every kind of failure. Trying the file here lets a
        // missing one be reported as kErrFileNotFound and not as a format error.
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
        // The suggested type only sets the order of the attempts, so a wrong hint can still
        // succeed with the other library. Each attempt opens its own view of the source and starts
        // from the beginning.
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
    // Values reported by the library are checked too, since they come from the file and later
    // sizes are computed from them.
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
    // Any format other than 8-bit or float counts as 16-bit, which matches how
    // LiveDecoder::Convert reads it.
    d->bits = format == kFormatPCM8 ? 8 : (format == kFormatPCMFloat ? 32 : 16);
    d->type = kTypeUnknown;
    return d;
}

// The channel count has to be at least 1, as it divides the sample count: 2000 samples in stereo
// are 1000 frames. The vector is referenced, not copied.
std::unique_ptr<Decoder> MakeSampleDecoder(const std::vector<float>& samples, int channels, int sampleRate)
{
    auto d = std::make_unique<SampleDecoder>(samples);
    d->channels = channels;
    d->sampleRate = sampleRate;
    d->declaredFrames = static_cast<int64_t>(samples.size()) / channels;
    return d;
}

Result OpenUserFileDecoder(const UserFileSource& source, const DecodeRequest& request,
                           std::unique_ptr<Decoder>* decoder)
{
    decoder->reset();
    if (!source.open || !source.close || !source.read || !source.seek)
        return kErrInvalidParam;
    // Console formats and tracker modules (which want the whole file at
    // once) have no decoder over a user file.
    if (request.suggestedType == kTypeGCADPCM || request.suggestedType == kTypeXMA ||
        IsTrackerType(request.suggestedType))
        return kErrFormat;
    // Ownership passes to whichever decoder is chosen below, so a failed open also closes the
    // user's file.
    auto file = std::make_unique<UserFile>(source);
    const Result opened = file->Open();
    if (opened != kOK)
        return opened;
    std::unique_ptr<Decoder> d;
    Result r = kErrFormat;
    // A raw request outranks the suggested type and goes to libsndfile. There is no second attempt
    // with another library here, because the file has been handed over by then.
    if (!request.raw && request.suggestedType == kTypeMPEG)
        r = MPEGStreamDecoder::Open(std::move(file), source.readChunk, &d);
    else if (!request.raw && request.suggestedType == kTypeOggVorbis)
        r = VorbisStreamDecoder::Open(std::move(file), &d);
    else
        r = SndfileStreamDecoder::Open(std::move(file), request, &d);
    if (r != kOK)
        return r;
    if (!Plausible(*d))
        return kErrFormat;
    *decoder = std::move(d);
    return kOK;
}

// Runs no callbacks, so it cannot report a bad file. Errors appear from Prepare, while Read simply
// returns 0 frames.
std::unique_ptr<Decoder> MakeUserFileDecoder(const UserFileSource& source, const DecodeRequest& request)
{
    return std::make_unique<UserFileDecoder>(source, request);
}

} // namespace SoundKit
