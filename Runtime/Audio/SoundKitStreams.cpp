// Sounds and their data: decoded samples, streams, live and user-file
// streams, and the feeding of each voice's buffer queue.
#include "Runtime/Audio/SoundKitInternal.h"

#include <cstring>

namespace SoundKit::Internal
{

namespace
{

// What to tell the decoders of a sound made with this mode and info.
DecodeRequest RequestFor(unsigned int mode, const CreateSoundInfo& ci)
{
    DecodeRequest request;
    request.suggestedType = ci.suggestedSoundType;
    if (mode & kModeOpenRaw)
    {
        request.raw = true;
        // A format of zero counts as unset and reads as 16-bit PCM. The rate and channel count get
        // no default here and go to the decoder as given.
        request.rawFormat = ci.format ? ci.format : kFormatPCM16;
        request.rawRate = ci.defaultFrequency;
        request.rawChannels = ci.numChannels;
    }
    return request;
}

// The sound's format as its decoder found it.
void TakeFormat(KitSound& sound, const Decoder& decoder)
{
    sound.m_Type = decoder.type;
    sound.m_Format = decoder.format;
    sound.m_Bits = decoder.bits;
    sound.m_Channels = decoder.channels;
    sound.m_Rate = decoder.sampleRate;
}

} // namespace

// ---------------------------------------------------------------------------
// Sounds

Result KitSound::getFormat(int* type, int* format, int* channels, int* bits)
{
    // The lock matters because PrepareVoice can rewrite these fields later, when a user file whose
    // data was not ready at creation finally opens.
    MutexLocker lock(m_System->m_Mutex);
    if (type)
        *type = m_Type;
    if (format)
        *format = m_Format;
    if (channels)
        *channels = m_Channels;
    if (bits)
        *bits = m_Bits;
    return kOK;
}

Result KitSound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    MutexLocker lock(m_System->m_Mutex);
    if (frequency)
        *frequency = static_cast<float>(m_Rate);
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = kDefaultPriority;
    return kOK;
}

Result KitSound::getLength(unsigned int* length, unsigned int unit)
{
    if (!length)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    // Frames times 1000 over the rate: 66150 frames at 44100 Hz give 1500 ms. The lower bound of 1
    // avoids a division by zero while the rate is still unknown.
    if (unit == kTimeUnitMS)
        *length = static_cast<unsigned int>(m_LengthFrames * 1000 / std::max(1, m_Rate));
    else if (unit == kTimeUnitPCM)
        *length = static_cast<unsigned int>(m_LengthFrames);
    else
        return kErrInvalidParam;
    return kOK;
}

Result KitSound::setMode(unsigned int mode)
{
    MutexLocker lock(m_System->m_Mutex);
    m_Mode = MergeModeBits(m_Mode, mode);
    return kOK;
}

Result KitSound::getMode(unsigned int* mode)
{
    MutexLocker lock(m_System->m_Mutex);
    if (!mode)
        return kErrInvalidParam;
    *mode = m_Mode;
    return kOK;
}

Result KitSound::getUserData(void** data)
{
    if (!data)
        return kErrInvalidParam;
    *data = m_UserData;
    return kOK;
}

// On success the sound has deleted itself, so the caller must not touch the pointer again.
Result KitSound::release()
{
    return m_System->ReleaseSound(this);
}

Result KitSystem::setStreamBufferSize(unsigned int size, unsigned int unit)
{
    // Raw bytes are the one unit accepted. FeedVoice reads the size at each feed, so a change also
    // reaches streams that are already playing.
    if (size == 0 || unit != kTimeUnitRawBytes)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    m_StreamBufferBytes = size;
    return kOK;
}

// ---------------------------------------------------------------------------
// Making and releasing sounds

Result KitSystem::createSound(const char* nameOrData, unsigned int mode, const CreateSoundInfo* info, Sound** sound)
{
    if (!sound)
        return kErrInvalidParam;
    *sound = nullptr;
    {
        // The mutex is held just for this check, so that opening and decoding a file below does
        // not stall the feeder. The state is checked again before the sound is listed.
        MutexLocker lock(m_Mutex);
        if (!m_Initialized)
            return kErrUninitialized;
    }
    CreateSoundInfo none;
    const CreateSoundInfo& ci = info ? *info : none;
    // The unique_ptr owns the sound until it is listed, so an early return frees it and leaves the
    // caller's pointer null.
    auto created = std::make_unique<KitSound>(this);
    created->m_Mode = mode;
    created->m_UserData = ci.userData;

    if (ci.fileOpen || ci.fileClose || ci.fileRead || ci.fileSeek)
    {
        // The name is the engine's own handle then, never a path.
        if (!ci.fileOpen || !ci.fileClose || !ci.fileRead || !ci.fileSeek || !nameOrData)
            return kErrInvalidParam;
        UserFileSource& file = created->m_UserFile;
        file.name = nameOrData;
        file.open = ci.fileOpen;
        file.close = ci.fileClose;
        file.read = ci.fileRead;
        file.seek = ci.fileSeek;
        file.readChunk = ci.decodeBufferSize ? ci.decodeBufferSize : 16384;
        created->m_Request = RequestFor(mode, ci);
        // A look at the data for its format; each play opens the file anew.
        std::unique_ptr<Decoder> probe;
        const Result r = OpenUserFileDecoder(file, created->m_Request, &probe);
        if (r == kErrNotReady)
        {
            // The sound is still created when its data is not ready. PrepareVoice fills in format
            // and length when the first voice manages to open the file.
            created->m_FormatPending = true;
        }
        else if (r != kOK)
        {
            return r;
        }
        else
        {
            TakeFormat(*created, *probe);
            // A negative declared length is stored as 0.
            created->m_LengthFrames = std::max<int64_t>(0, probe->declaredFrames);
            if (FloatFormatFor(created->m_Channels) == AL_NONE)
                return kErrFormat;
        }
    }
    else if (mode & kModeOpenUser)
    {
        // A live stream: the engine's callback supplies the samples.
        if (!ci.pcmReadCallback || !ValidChannelCount(ci.numChannels) || !ValidSampleRate(ci.defaultFrequency))
            return kErrInvalidParam;
        if (ci.format != kFormatPCM8 && ci.format != kFormatPCM16 && ci.format != kFormatPCMFloat)
            return kErrFormat;
        created->m_ReadCallback = ci.pcmReadCallback;
        created->m_Channels = ci.numChannels;
        created->m_Rate = ci.defaultFrequency;
        created->m_Format = ci.format;
        created->m_Bits = ci.format == kFormatPCM8 ? 8 : (ci.format == kFormatPCMFloat ? 32 : 16);
        const unsigned frameBytes = static_cast<unsigned>(created->m_Channels * created->m_Bits / 8);
        unsigned chunk = ci.decodeBufferSize ? ci.decodeBufferSize : 4096;
        // Rounds down to whole frames, but to one frame at least. With 16-bit stereo (4 bytes a
        // frame) 4098 becomes 4096 and 3 becomes 4, so a chunk never splits a frame.
        chunk = std::max(frameBytes, chunk / frameBytes * frameBytes);
        created->m_DecodeBufferSize = chunk;
        // The end of a live stream is not known in advance, so getLength reports 0 for it.
        created->m_LengthFrames = 0;
    }
    else
    {
        if (!nameOrData)
            return kErrInvalidParam;
        ByteSource source;
        if (mode & kModeOpenMemory)
        {
            if (ci.length == 0)
                return kErrInvalidParam;
            const auto* bytes = reinterpret_cast<const uint8_t*>(nameOrData);
            // The bytes are copied, so the caller may free its buffer once this call returns.
            source.memory = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + ci.length);
            source.length = ci.length;
        }
        else
        {
            Result r = OpenFileRange(nameOrData, ci.fileOffset, ci.length, &source);
            if (r != kOK)
                return r;
        }
        const DecodeRequest request = RequestFor(mode, ci);
        std::unique_ptr<Decoder> decoder;
        Result r = OpenDecoder(source, request, &decoder);
        if (r != kOK)
            return r;
        TakeFormat(*created, *decoder);
        if (FloatFormatFor(created->m_Channels) == AL_NONE)
            return kErrFormat;
        // Streams and compressed samples keep their source and request for decoding during
        // playback. Other sounds are decoded in full here and drop the source.
        const bool decodeWhenPlaying = (mode & (kModeCreateStream | kModeCreateCompressedSample)) != 0;
        if (decodeWhenPlaying)
        {
            created->m_LengthFrames = std::max<int64_t>(0, decoder->declaredFrames);
            created->m_Source = std::move(source);
            created->m_Request = request;
        }
        else
        {
            // The sample grows with what the decoder yields, never with what
            // the header claims.
            std::vector<float>& samples = created->m_Samples;
            const size_t channels = static_cast<size_t>(created->m_Channels);
            std::vector<float> chunk(static_cast<size_t>(kBlockFrames) * channels);
            for (;;)
            {
                int64_t n = decoder->Read(chunk.data(), kBlockFrames);
                if (n <= 0)
                    break;
                const size_t add = static_cast<size_t>(n) * channels;
                // Tested before the insert, so the sample is refused before it outgrows the limit.
                // The size counts decoded floats, not the bytes of the file.
                if ((samples.size() + add) * sizeof(float) > kMaxDecodedBytes)
                    return kErrTooLarge;
                samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(add));
            }
            samples.shrink_to_fit();
            created->m_Decoded = true;
            // Samples are interleaved, so 88200 floats in stereo make 44100 frames. This replaces
            // the header's claim with what was really decoded.
            created->m_LengthFrames = static_cast<int64_t>(samples.size() / channels);
        }
    }
    MutexLocker lock(m_Mutex);
    // The system may have been shut down while the file was being decoded without the lock.
    if (!m_Initialized)
        return kErrUninitialized;
    // Listed before ownership is given up: if push_back throws, the unique_ptr still frees the
    // sound.
    m_Sounds.push_back(created.get());
    *sound = created.release();
    return kOK;
}

Result KitSystem::ReleaseSound(KitSound* sound)
{
    // Under the kit mutex: the feeder (and the callbacks it calls) runs only
    // while holding it, so once this returns nothing reads the sound.
    MutexLocker lock(m_Mutex);
    // The pointer is looked up before it is followed, so one that is no longer listed gives an
    // error instead of a second delete.
    auto it = std::find(m_Sounds.begin(), m_Sounds.end(), sound);
    if (it == m_Sounds.end())
        return kErrInvalidHandle;
    // Voices end before the shared buffer goes, since it may be queued on their sources and OpenAL
    // refuses to delete a buffer still attached to one.
    for (Voice& v : m_Voices)
        if (v.inUse && v.sound == sound)
            EndVoice(v);
    DeleteSharedBuffer(*sound);
    m_Sounds.erase(it);
    delete sound;
    return kOK;
}

// ---------------------------------------------------------------------------
// Feeding the voices' buffer queues

void KitSystem::FlushQueue(Voice& v)
{
    // The rewind takes the source out of playback, as OpenAL does not accept a buffer change on a
    // playing source. Buffer 0 then detaches the whole queue at once. The voice's own buffers go
    // back to its free list, while a shared one stays with the sound.
    alSourceRewind(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    for (const Block& b : v.queued)
        if (!b.shared)
            v.freeBuffers.push_back(b.buffer);
    v.queued.clear();
    v.alPlaying = false;
}

// Uploads the decoded sample on first use and returns the same buffer afterwards. It returns 0
// when there are no samples or the upload fails, and FillBlock then feeds the sample block by
// block.
ALuint KitSystem::SharedBufferOf(KitSound& sound)
{
    if (!sound.m_SharedBuffer && !sound.m_Samples.empty())
    {
        // Clears an older error, so that the check below speaks for these calls alone.
        alGetError();
        alGenBuffers(1, &sound.m_SharedBuffer);
        alBufferData(sound.m_SharedBuffer, FloatFormatFor(sound.m_Channels), sound.m_Samples.data(),
                     static_cast<ALsizei>(sound.m_Samples.size() * sizeof(float)), sound.m_Rate);
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &sound.m_SharedBuffer);
            sound.m_SharedBuffer = 0;
        }
    }
    return sound.m_SharedBuffer;
}

void KitSystem::DeleteSharedBuffer(KitSound& sound)
{
    if (sound.m_SharedBuffer)
        alDeleteBuffers(1, &sound.m_SharedBuffer);
    sound.m_SharedBuffer = 0;
}

// Queues one block on the voice's source and returns false if there was nothing to queue. A
// decoded sample at its very start goes out as one shared buffer. Otherwise a block is built from
// leading silence followed by decoder output, wrapping to the start for loops.
bool KitSystem::FillBlock(Voice& v, Block& block)
{
    const int channels = v.sound->m_Channels;
    if (v.sound->m_Decoded && v.silenceLeft == 0 && v.cursor == 0 && !v.dataEnded)
    {
        if (ALuint shared = SharedBufferOf(*v.sound))
        {
            block.buffer = shared;
            block.frames = v.sound->m_LengthFrames;
            block.shared = true;
            alSourceQueueBuffers(v.source, 1, &shared);
            if (v.Loops())
                return true; // the cursor stays at the start, for the next round
            // The whole sample is queued now, so cursor and decoder move to its end to agree with
            // that.
            v.cursor = v.sound->m_LengthFrames;
            v.decoder->Seek(v.cursor);
            v.dataEnded = true;
            return true;
        }
    }
    const int64_t frames = kBlockFrames;
    v.scratch.resize(static_cast<size_t>(frames * channels));
    float* out = v.scratch.data();
    // Silence comes before data and may span blocks. With blocks of 1024 frames, say, and 1500
    // silent frames, the first block is all silence and the second holds 476 silent frames and up
    // to 548 of data.
    int64_t filled = std::min(v.silenceLeft, frames);
    std::memset(out, 0, static_cast<size_t>(filled * channels) * sizeof(float));
    v.silenceLeft -= filled;
    block.silence = filled;
    // Taken before reading, so it is the position of the block's first data frame even if the
    // block wraps later.
    block.dataStart = v.cursor;
    // True from a rewind until frames arrive again. A second end with no data in between falls
    // through to dataEnded.
    bool wrapped = false;
    while (filled < frames && !v.dataEnded)
    {
        int64_t n = v.decoder->Read(out + filled * channels, frames - filled);
        if (n > 0)
        {
            filled += n;
            v.cursor += n;
            wrapped = false;
            continue;
        }
        if (v.decoder->NotReady())
        {
            // Not ready yet: this block plays silence, the next asks again.
            std::memset(out + filled * channels, 0, static_cast<size_t>((frames - filled) * channels) * sizeof(float));
            // The block counts as full but the cursor stays, so no data is skipped and the voice
            // is not taken for finished.
            filled = frames;
            break;
        }
        if (v.Loops() && !wrapped && v.decoder->Seek(0))
        {
            wrapped = true; // an empty sound must not spin here
            v.cursor = 0;
            // This block stays short. With the cursor at 0 the next call takes the shared-buffer
            // path above.
            if (v.sound->m_Decoded && v.sound->m_SharedBuffer)
                break; // the next round is the whole-sample buffer
            continue;
        }
        v.dataEnded = true;
    }
    block.frames = filled;
    if (filled == 0)
        return false;
    // A buffer is generated only when none has come back from FeedVoice or FlushQueue, so the pool
    // grows no larger than the queue has needed.
    if (v.freeBuffers.empty())
    {
        ALuint b = 0;
        alGenBuffers(1, &b);
        v.freeBuffers.push_back(b);
    }
    block.buffer = v.freeBuffers.back();
    v.freeBuffers.pop_back();
    // OpenAL copies the samples, so the scratch memory can be reused for the next block.
    alBufferData(block.buffer, FloatFormatFor(channels), out,
                 static_cast<ALsizei>(static_cast<size_t>(filled * channels) * sizeof(float)), v.sound->m_Rate);
    alSourceQueueBuffers(v.source, 1, &block.buffer);
    return true;
}

// Returns true once the decoder is open and matches the sound. False means either wait or give up,
// and dataEnded tells FeedAll which.
bool KitSystem::PrepareVoice(Voice& v)
{
    if (v.prepared)
        return true;
    const Result r = v.decoder->Prepare();
    if (r == kErrNotReady)
        return false; // asked again at the next fill
    KitSound& s = *v.sound;
    const Decoder& d = *v.decoder;
    // The first voice to open a pending sound settles its format. Later voices are compared with
    // that format below.
    if (r == kOK && s.m_FormatPending && FloatFormatFor(d.channels) != AL_NONE)
    {
        s.m_FormatPending = false;
        TakeFormat(s, d);
        s.m_LengthFrames = std::max<int64_t>(0, d.declaredFrames);
        if (v.frequency <= 0.0f)
            v.frequency = static_cast<float>(d.sampleRate);
    }
    // Blocks are uploaded with the sound's own rate and channel count, so a decoder that differs
    // would play garbled or at the wrong speed.
    if (r != kOK || d.channels != s.m_Channels || d.sampleRate != s.m_Rate)
    {
        // Undecodable, or not the data the sound was made from.
        v.dataEnded = true;
        v.silenceLeft = 0;
        return false;
    }
    v.prepared = true;
    ApplySpatial(v);
    ApplyGain(v);
    return true;
}

// Takes back played buffers, counts the frames still queued, then fills blocks until the target is
// reached or the data ends.
void KitSystem::FeedVoice(Voice& v, int64_t outputFramesAhead)
{
    if (!v.inUse || !v.decoder || !PrepareVoice(v))
        return;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    // The queued list mirrors OpenAL's queue in order, so its front describes the buffer just
    // unqueued.
    while (processed-- > 0 && !v.queued.empty())
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        if (!v.queued.front().shared)
            v.freeBuffers.push_back(b);
        v.queued.pop_front();
    }
    ALint offset = 0;
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the start of the queue, so it is read after the played buffers are
    // gone. Two blocks of 1024 frames at offset 300 leave 1748.
    int64_t remaining = -offset;
    for (const Block& b : v.queued)
        remaining += b.frames;
    // Source frames the renderer may need before the next feed, with room for
    // the resampler and the doppler shift on top of the base pitch.
    const double ratio = static_cast<double>(v.sound->m_Rate) / std::max(1, m_OutputRate);
    const double pitch = v.sent.pitch > 1.0f ? static_cast<double>(v.sent.pitch) : 1.0;
    // For 1024 output frames, a 44100 Hz sound on a 48000 Hz device at pitch 2 needs 1024 *
    // 0.91875 * 2 = 1881 frames, plus one block. Pitches below 1 count as 1.
    int64_t target = static_cast<int64_t>(static_cast<double>(outputFramesAhead) * ratio * pitch) + kBlockFrames;
    if ((v.sound->m_Mode & kModeCreateStream) && !v.sound->m_ReadCallback)
    {
        // Streams read ahead by the stream buffer size (bytes of 16-bit data);
        // live streams stay close to what their callback has just supplied.
        const int64_t frameBytes = int64_t(2) * v.sound->m_Channels;
        // At 4 bytes per stereo frame, 65536 bytes give 16384 frames. The larger value wins, so a
        // small buffer setting cannot starve the device.
        target = std::max(target, static_cast<int64_t>(m_StreamBufferBytes) / frameBytes);
    }
    // The limit of 256 matters for very short looping samples, where each queued round adds few
    // frames.
    while (remaining < target && (!v.dataEnded || v.silenceLeft > 0) && v.queued.size() < 256)
    {
        Block block;
        if (!FillBlock(v, block))
            break;
        remaining += block.frames;
        v.queued.push_back(block);
    }
}

void KitSystem::FeedAll(int64_t outputFramesAhead)
{
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.started || v.held)
            continue;
        // Noted before feeding, because FeedVoice may prepare the voice and only a voice that
        // became ready in this pass has to be started here.
        const bool waiting = !v.prepared;
        FeedVoice(v, outputFramesAhead);
        if (waiting && v.dataEnded && v.queued.empty())
            EndVoice(v); // its file never became decodable
        else if (waiting && v.prepared)
            ApplyPlayState(v); // opened at last: it starts now
    }
}

void KitSystem::ReapEnded(bool restartStarved)
{
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.alPlaying)
            continue;
        ALint state = AL_PLAYING;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            continue;
        // A source stops by itself when its queue runs dry, either at the end of the sound or
        // because feeding came too late. These two fields tell the cases apart.
        if (v.dataEnded && v.silenceLeft == 0)
        {
            EndVoice(v);
        }
        else if (restartStarved)
        {
            // The device outran the feeder: queue more and go on.
            v.alPlaying = false;
            // In a stopped source the whole queue counts as played, so this feed takes back the
            // old buffers before it adds new ones.
            FeedVoice(v, DeviceReadAheadFrames());
            ApplyPlayState(v);
        }
    }
}

} // namespace SoundKit::Internal
