/*
 * Turns a clip's data into kit sounds and hands out channels to play them. The data may be inline
 * bytes, a range of a streaming side file, a download or a live PCM queue. Transfer fills the
 * fields, the AfterLoad methods call LoadSound, and CreateChannel picks a way to play from the
 * mode GetCreationMode computes. Samples share one sound, while pooled streams need one sound per
 * simultaneous play. The static callbacks let the kit pull bytes from a download or the live
 * queue, so sounds must be released before their source goes away.
 */
#include "Runtime/Audio/AudioClip.h"

#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

VELTO_IMPLEMENT_CLASS(AudioClip)
VELTO_IMPLEMENT_TRANSFER(AudioClip)

namespace
{
constexpr TransferMetaFlags kNotEditableFlag = 0x10;
constexpr int32_t kLiveFrequency = 22050;

// Types the kit can keep compressed and decode while playing; any other type
// kept in memory is streamed from that memory instead.
bool DecodesFromCompressedSample(int32_t type)
{
    switch (type)
    {
    case SoundKit::kTypeAIFF:
    case SoundKit::kTypeGCADPCM:
    case SoundKit::kTypeIT:
    case SoundKit::kTypeMOD:
    case SoundKit::kTypeMPEG:
    case SoundKit::kTypeS3M:
    case SoundKit::kTypeWAV:
    case SoundKit::kTypeXM:
    case SoundKit::kTypeXMA: return true;
    default: return false;
    }
}

bool IsStream(unsigned int mode)
{
    return (mode & SoundKit::kModeCreateStream) != 0;
}

// One per opened kit file over a download.
struct DownloadCursor
{
    // Borrowed, not retained: the clip's own reference keeps the download alive, so the sound
    // using this cursor must be released before that reference is dropped.
    WWW* download;
    uint32_t position;
    // The estimate made at opening. It only bounds seeks; reads are bounded by the bytes received
    // so far.
    uint32_t size;
};

// The whole size estimated from the bytes so far; the decoders take it as a
// hint only. A progress near 0 would give a value beyond 32 bits: saturate.
uint32_t EstimateDownloadSize(uint32_t received, double progress)
{
    constexpr double kLargest = 4294967295.0;
    // Written as a negation so that a NaN progress saturates too, as 0 does.
    if (!(progress > 0.0))
        return 0xFFFFFFFFu;
    // With 1000 bytes at progress 0.25 this gives 4000. With 3000000000 bytes at 0.5 it gives
    // 6000000000, which does not fit and becomes 0xFFFFFFFF.
    const double estimate = double(received) / progress;
    return estimate >= kLargest ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate);
}
} // namespace

// One body serves all transfer kinds; the constexpr branches add steps for binary reading and
// writing only. A reader leaves either a streamed range or inline bytes, not both, because an
// m_StreamedPath that is not empty makes the other methods ignore m_AudioData.
template <class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER_WITH_FLAGS(m_Format, kNotEditableFlag);
    TRANSFER_WITH_FLAGS(m_Type, kNotEditableFlag);
    TRANSFER_WITH_FLAGS(m_3D, kNotEditableFlag);
    TRANSFER_WITH_FLAGS(m_UseHardware, kNotEditableFlag);
    transfer.Align();
    transfer.TransferWithTypeName(m_Stream, "m_Stream", "int", kNotEditableFlag);
    if constexpr (std::is_same_v<TransferFunction, BinaryReader>)
    {
        if (m_Stream == kStreamFromImage && transfer.HasResourceImage(ResourceImage::kStreamingResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kStreamingResourceImage);
        // Read as inline data, a reference into a side file that is gone
        // would run past the object and blame the intact file it came from.
        if (m_Stream == kStreamFromImage &&
            transfer.ReadsReferenceToMissingImage(ResourceImage::kStreamingResourceImage))
        {
            m_StreamedPath.clear();
            m_StreamedOffset = 0;
            m_StreamedSize = 0;
            // Swapping with an empty vector gives the memory back; clear() would keep the
            // capacity.
            std::vector<uint8_t>().swap(m_AudioData);
            return;
        }
        StreamingInfo info;
        if (transfer.GetStreamingResourceInfo(info))
        {
            // The bytes stay in the image; the kit opens the range by path.
            transfer.SetActiveResourceImage(BinaryReader::kNoResourceImage);
            m_StreamedPath = info.path;
            m_StreamedOffset = info.offset;
            m_StreamedSize = info.size;
            std::vector<uint8_t>().swap(m_AudioData);
            return;
        }
        // An object read again may still hold a range from an earlier read. Left in place, it
        // would win over the inline bytes read below.
        m_StreamedPath.clear();
        m_StreamedOffset = 0;
        m_StreamedSize = 0;
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWriter>)
    {
        // Into the streaming side file when the builder gives one; inline otherwise.
        if (m_Stream == kStreamFromImage)
            transfer.SetActiveResourceImage(ResourceImage::kStreamingResourceImage);
    }
    TRANSFER(m_AudioData);
}

AudioClip::AudioClip(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
}

AudioClip::~AudioClip()
{
    // The sounds go first: their release returns only once the streaming
    // thread no longer runs the file callbacks, which read the download.
    UnloadSound();
    if (m_Download)
    {
        m_Download->SetAudioClip(nullptr);
        m_Download->Release();
        m_Download = nullptr;
    }
}

void AudioClip::SetDownload(WWW* download, bool progressive)
{
    // The old sounds may still be reading the old download, so they go before its reference does.
    UnloadSound();
    // Retained before the old one is released: if the same download is set again, its count cannot
    // reach zero in between.
    if (download)
        download->Retain();
    if (m_Download)
    {
        m_Download->SetAudioClip(nullptr);
        m_Download->Release();
    }
    m_Download = download;
    m_Progressive = download != nullptr && progressive;
    // The new download has not been asked yet, so DownloadOpenCallback may ask it once even if it
    // is a cached one.
    m_ReportedCachedAccess = false;
    m_LoadState = kNotLoaded;
    if (m_Download)
        m_Download->SetAudioClip(this);
}

SoundKit::Result AudioClip::DownloadOpenCallback(const char* name, int /*unicode*/, unsigned int* fileSize,
                                                 void** handle, void** userData)
{
    if (!name || !fileSize || !handle || !userData)
        return SoundKit::kErrInvalidParam;
    // The kit hands back the name it was given: the download itself.
    WWW* download = reinterpret_cast<WWW*>(const_cast<char*>(name));
    // A cached download gives its bytes to no one and logs each asking: its
    // clip asks once, then waits without asking.
    auto* clip = static_cast<AudioClip*>(download->GetAudioClip());
    const bool cached = download->GetType() == WWW::kCachedDownload;
    if (cached && clip && clip->m_ReportedCachedAccess.load())
        return SoundKit::kErrNotReady;
    // Size and progress are read under one lock so that they describe the same moment; the
    // estimate divides one by the other.
    download->LockPartialData();
    const uint32_t received = download->GetPartialSize();
    const double progress = download->GetProgress();
    download->UnlockPartialData();
    if (cached && clip)
        clip->m_ReportedCachedAccess = true;
    if (received == 0)
        return SoundKit::kErrNotReady;
    // Below 1 bytes are still to come: the size must lie beyond them, or a
    // looping stream that caught up would take them for the whole file.
    const uint32_t estimate = EstimateDownloadSize(received, progress);
    // For 1000 bytes at progress 0.9999 the estimate truncates to 1000, so received + 1 = 1001 is
    // used. The test against 0xFFFFFFFF keeps that addition from wrapping to 0.
    const uint32_t size = progress < 1.0 && received < 0xFFFFFFFFu ? std::max(estimate, received + 1) : estimate;
    *userData = new DownloadCursor{download, 0, size};
    *handle = download;
    *fileSize = size;
    return SoundKit::kOK;
}

// Copies what has arrived, up to the amount asked, and moves the cursor by that much. If 4096
// bytes are asked and 1000 are there, it delivers 1000 with kErrFileEOF; a later read goes on from
// that point.
SoundKit::Result AudioClip::DownloadReadCallback(void* handle, void* buffer, unsigned int sizeBytes,
                                                 unsigned int* bytesRead, void* userData)
{
    if (!handle || !userData || !bytesRead || (!buffer && sizeBytes > 0))
        return SoundKit::kErrInvalidParam;
    auto* cursor = static_cast<DownloadCursor*>(userData);
    *bytesRead = 0;
    WWW* download = cursor->download;
    download->LockPartialData();
    const uint32_t received = download->GetPartialSize();
    // A seek may land beyond the bytes received so far, since it is checked against the estimated
    // size. Without this test the unsigned subtraction below would wrap to a huge count.
    if (received < cursor->position)
    {
        download->UnlockPartialData();
        return SoundKit::kErrNotReady;
    }
    const uint32_t count = std::min<uint32_t>(received - cursor->position, sizeBytes);
    // The copy stays inside the lock, because the partial buffer may change once it is released.
    if (count > 0)
        std::memcpy(buffer, download->GetPartialData() + cursor->position, count);
    download->UnlockPartialData();
    cursor->position += count;
    *bytesRead = count;
    return count < sizeBytes ? SoundKit::kErrFileEOF : SoundKit::kOK;
}

// Only moves the cursor, without checking that the bytes have arrived; the next read answers
// kErrNotReady if they have not. Progressive clips refuse every seek, and a position equal to the
// size is still accepted.
SoundKit::Result AudioClip::DownloadSeekCallback(void* handle, unsigned int position, void* userData)
{
    if (!handle || !userData)
        return SoundKit::kErrInvalidParam;
    auto* cursor = static_cast<DownloadCursor*>(userData);
    const auto* clip = static_cast<const AudioClip*>(cursor->download->GetAudioClip());
    if ((clip && clip->m_Progressive) || position > cursor->size)
        return SoundKit::kErrFileCouldNotSeek;
    cursor->position = position;
    return SoundKit::kOK;
}

SoundKit::Result AudioClip::DownloadCloseCallback(void* handle, void* userData)
{
    if (!handle || !userData)
        return SoundKit::kErrInvalidParam;
    // Pairs with the new in DownloadOpenCallback. The download itself is not released, as the
    // cursor holds no reference.
    delete static_cast<DownloadCursor*>(userData);
    return SoundKit::kOK;
}

void AudioClip::ResetToDefaults()
{
    NamedObject::ResetToDefaults();
    m_Format = 0;
    m_Type = 0;
    m_3D = true;
    m_UseHardware = false;
    m_Stream = kDecompressOnLoad;
    m_AudioData.clear();
}

// Bit value 2 in the mode skips making the sound here. AfterLoadThreaded makes it without such a
// test.
void AudioClip::AfterLoad(int32_t mode)
{
    NamedObject::AfterLoad(mode);
    if (mode & 2)
        return;
    LoadSound();
}

void AudioClip::AfterLoadThreaded()
{
    NamedObject::AfterLoadThreaded();
    LoadSound();
}

// Decides how the kit opens the data, and through IsStream also how CreateChannel plays it and
// whether CreateSound may free the bytes. A side file range is streamed whatever m_Stream says.
// For kCompressedInMemory, an MPEG clip becomes a compressed sample, while a type outside the list
// above is streamed from memory. Other inline clips get neither flag.
unsigned int AudioClip::GetCreationMode() const
{
    const unsigned int base = SoundKit::kMode3DCustomRolloff | SoundKit::kModeMPEGSearch | SoundKit::kModeSoftware |
                              SoundKit::kModeLoopNormal | (m_3D ? SoundKit::kMode3D : SoundKit::kMode2D);
    if (IsFedFromElsewhere() || !m_StreamedPath.empty())
        return base | SoundKit::kModeCreateStream;
    unsigned int mode = base | SoundKit::kModeOpenMemory;
    if (m_Stream == kCompressedInMemory)
        mode |=
            DecodesFromCompressedSample(m_Type) ? SoundKit::kModeCreateCompressedSample : SoundKit::kModeCreateStream;
    return mode;
}

SoundKit::CreateSoundInfo AudioClip::BuildCreateInfo() const
{
    SoundKit::CreateSoundInfo info;
    info.suggestedSoundType = m_Type;
    info.format = m_Format;
    info.defaultFrequency = m_Frequency;
    info.numChannels = m_Channels;
    const bool streamed = !m_StreamedPath.empty();
    // Length and offset must describe the same source: the range in the side file, or the whole
    // inline array from 0.
    info.length = streamed ? m_StreamedSize : static_cast<unsigned int>(m_AudioData.size());
    info.fileOffset = streamed ? m_StreamedOffset : 0;
    return info;
}

// Makes a new sound on each call and leaves m_Sound alone; the caller owns the result. Despite the
// name it also serves inline clips that are not streamed. Null means no manager, no data yet, a
// bad range or a refusal by the kit.
SoundKit::Sound* AudioClip::CreateStreamSound()
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager)
        return nullptr;
    if (m_Download)
    {
        // A whole download only: before that each play tries again.
        if (!m_Progressive && m_Download->GetProgress() != 1.0f)
            return nullptr;
        return manager->CreateDownloadSound(m_Download, m_3D, m_Type, m_Format, m_Frequency, m_Channels);
    }
    SoundKit::CreateSoundInfo info = BuildCreateInfo();
    const unsigned int mode = GetCreationMode();
    if (!m_StreamedPath.empty())
    {
        // The range comes from a file: refuse one that does not lie inside the image.
        // The kit opens it by itself: relative to the data folder, not to the process.
        const std::string path = MakeAbsolutePath(m_StreamedPath);
        const int64_t fileLength = GetFileLength(path);
        // Summed in 64 bits: offset 4294967290 plus size 10 would wrap to 4 in 32 bits and pass. A
        // negative file length counts as 0, since cast to unsigned it would look enormous.
        if (uint64_t(m_StreamedOffset) + uint64_t(m_StreamedSize) > uint64_t(std::max<int64_t>(fileLength, 0)))
        {
            // The kit is not called on this path, so the error is recorded by hand.
            manager->SetLastError(SoundKit::kErrFileEOF);
            return nullptr;
        }
        SoundKit::Result result = SoundKit::kOK;
        SoundKit::Sound* sound = manager->CreateSound(path.c_str(), info, mode, m_UseHardware, &result);
        // Only a format error points at the bytes themselves; other failures are not reported as
        // damage.
        if (!sound && result == SoundKit::kErrFormat)
            ReportUndecodableStreamedRange();
        return sound;
    }
    if (m_AudioData.empty())
        return nullptr;
    // With kModeOpenMemory the name argument carries the address of the bytes, and info.length
    // tells how many there are.
    return manager->CreateSound(reinterpret_cast<const char*>(m_AudioData.data()), info, mode, m_UseHardware);
}

void AudioClip::ReportUndecodableStreamedRange() const
{
    // Each play of a clip without a sound tries again: the range is named once.
    if (!NoteDamagedResourceImageRange(m_StreamedPath, m_StreamedOffset, m_StreamedSize))
        return;
    const char* name = GetName();
    ReportDamagedResourceImageRange(m_StreamedPath,
                                    std::string("AudioClip") + (name && *name ? " '" + std::string(name) + "'" : ""),
                                    FormatString("finds no sound it can decode in its %u bytes at %u; it plays "
                                                 "nothing.",
                                                 m_StreamedSize, m_StreamedOffset),
                                    GetInstanceID());
}

SoundKit::Sound* AudioClip::CreateSound()
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager)
        return nullptr;
    if (IsFedFromElsewhere())
    {
        if (m_IsLiveStream)
        {
            // Live bytes are handed over raw, so rate and channel count cannot be read from them
            // and are fixed before the sound is made.
            m_Frequency = kLiveFrequency;
            m_Channels = 1;
            return manager->CreateLiveStreamSound(*this, m_3D);
        }
        if (m_Download)
            return CreateStreamSound();
        return m_Sound;
    }
    SoundKit::Sound* sound = CreateStreamSound();
    // A stream from memory goes on reading m_AudioData while it plays, so those bytes must stay.
    // Once they are freed, Reload has to read the object again to get them back.
    if (sound && m_StreamedPath.empty() && !IsStream(GetCreationMode()))
    {
        // The kit holds its own copy or the decoded sample.
        std::vector<uint8_t>().swap(m_AudioData);
    }
    return sound;
}

// Replaces whatever sounds the clip had. True can still leave m_Sound null: a hardware stream is
// opened here only to learn its format.
bool AudioClip::LoadSound()
{
    UnloadSound();
    m_Sound = CreateSound();
    if (!m_Sound)
        return false;
    m_LoadState = kLoaded;
    const unsigned int mode = GetCreationMode();
    // From here the pool owns the sound and m_Sound merely points at it. The empty channel marks
    // an entry that has not been played.
    if (IsStream(mode) && !m_UseHardware && !m_Progressive)
        m_StreamPool.emplace_back(m_Sound, SoundKit::Channel());
    // Must come before the release below, which would leave no sound to ask.
    ReadSoundFormat();
    if (m_UseHardware && IsStream(mode))
    {
        // Hardware-decoded streams are made at play time.
        m_Sound->release();
        m_Sound = nullptr;
    }
    return true;
}

// Needs a sound in m_Sound. If a query fails, the values from the asset or an earlier read stay as
// they are.
void AudioClip::ReadSoundFormat()
{
    int type = 0, format = 0, channels = 0, bits = 0;
    if (m_Sound->getFormat(&type, &format, &channels, &bits) == SoundKit::kOK)
    {
        m_Channels = channels;
        m_BitsPerSample = bits;
    }
    float frequency = 0, volume = 0, pan = 0;
    int priority = 0;
    if (m_Sound->getDefaults(&frequency, &volume, &pan, &priority) == SoundKit::kOK)
        m_Frequency = static_cast<int32_t>(frequency);
}

// A progressive sound can exist before enough bytes have arrived to tell its rate. While the rate
// is 0, each call asks the sound again.
int32_t AudioClip::UpdateFrequency()
{
    if (m_Frequency == 0 && m_Progressive && m_Sound)
        ReadSoundFormat();
    return m_Frequency;
}

// Releases each sound exactly once. With a pool, m_Sound is one of its entries, so releasing it as
// well would be a second release.
void AudioClip::UnloadSound()
{
    if (m_StreamPool.empty())
    {
        if (m_Sound)
            m_Sound->release();
    }
    else
    {
        for (auto& entry : m_StreamPool)
        {
            entry.second.stop();
            entry.first->release();
        }
        m_StreamPool.clear();
    }
    m_Sound = nullptr;
}

// Gets a channel by the kind of clip: samples share m_Sound, progressive downloads and hardware
// streams remake it for each play, and other streams use the pool. An empty channel means the play
// could not start.
SoundKit::Channel AudioClip::CreateChannel()
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager || !manager->GetSystem())
        return SoundKit::Channel();
    SoundKit::Channel channel;
    if (!IsStream(GetCreationMode()))
    {
        channel = manager->PlaySound(m_Sound, true);
    }
    else if (m_Progressive)
    {
        // A progressive download cannot seek back, so a replay needs a newly opened sound, whose
        // cursor starts at 0. This ends the clip's previous play.
        if (m_Sound)
            m_Sound->release();
        m_Sound = CreateSound();
        channel = m_Sound ? manager->PlaySound(m_Sound, true) : SoundKit::Channel();
    }
    else if (m_UseHardware)
    {
        channel = CreateHardwareStreamChannel();
    }
    else
    {
        channel = CreatePooledStreamChannel();
    }
    if (!channel.IsNull())
        channel.setMode(m_3D ? SoundKit::kMode3D : SoundKit::kMode2D);
    return channel;
}

SoundKit::Channel AudioClip::CreateHardwareStreamChannel()
{
    AudioManager& manager = GetAudioManager();
    // One hardware-decoded stream per clip: a new play cuts the old.
    if (m_Sound)
        m_Sound->release();
    m_Sound = CreateStreamSound();
    return m_Sound ? manager.PlaySound(m_Sound, true) : SoundKit::Channel();
}

// Reuses the first pooled sound that is neither playing nor paused, and adds a new one when all
// are busy. The first entry comes from LoadSound, so three overlapping plays leave three entries.
// The pool shrinks only in UnloadSound.
SoundKit::Channel AudioClip::CreatePooledStreamChannel()
{
    AudioManager& manager = GetAudioManager();
    for (auto& entry : m_StreamPool)
    {
        m_Sound = entry.first;
        bool playing = false, paused = false;
        // A failed query counts as not playing, so an entry whose channel is no longer valid can
        // be reused.
        if (entry.second.isPlaying(&playing) == SoundKit::kOK && playing)
            continue;
        // A paused play may be resumed later, so its sound is not taken away.
        if (entry.second.getPaused(&paused) == SoundKit::kOK && paused)
            continue;
        // The entry's last play may still be some source's channel: that play is over.
        if (AudioSource* owner = AudioSource::SourceOfChannel(entry.second))
            owner->Stop();
        SoundKit::Channel channel = manager.PlaySound(entry.first, true);
        // Stored even when empty: the old channel is over either way, and the loop then tries the
        // next entry.
        entry.second = channel;
        if (!channel.IsNull())
            return channel;
    }
    SoundKit::Sound* sound = CreateStreamSound();
    if (!sound)
        return SoundKit::Channel();
    SoundKit::Channel channel = manager.PlaySound(sound, true);
    if (channel.IsNull())
    {
        // The sound is not in the pool yet, so nothing else would release it.
        sound->release();
        return channel;
    }
    m_StreamPool.emplace_back(sound, channel);
    m_Sound = sound;
    return channel;
}

// Clips with their own data return true at once, whether or not a sound exists. For downloads and
// live streams a failure leaves kNotLoaded, so the next call tries again, for example once more of
// a download has arrived.
bool AudioClip::EnsureLoaded()
{
    if (!IsFedFromElsewhere() || m_LoadState == kLoaded)
        return true;
    if (LoadSound())
    {
        m_LoadState = kLoaded;
        return true;
    }
    m_LoadState = kNotLoaded;
    return false;
}

void AudioClip::Reload()
{
    // Reading the clip again runs its AfterLoad, which makes the sound.
    if (m_AudioData.empty() && !IsFedFromElsewhere() && IsPersistent() && PersistentManager::Get())
        (void)GetPersistentManager().ReloadObject(*this);
    // Covers clips that were not read again, and those whose reading made no sound.
    if (!m_Sound)
        LoadSound();
}

float AudioClip::GetLength() const
{
    if (m_IsLiveStream || !m_Sound)
        return 0;
    unsigned int ms = 0;
    if (m_Sound->getLength(&ms, SoundKit::kTimeUnitMS) != SoundKit::kOK)
        return 0;
    return static_cast<float>(ms) / 1000.0f;
}

// Counts only the bytes the clip itself holds. A compressed sample reports 0 after loading,
// because CreateSound gave its array away; a stream from memory reports its full array.
size_t AudioClip::GetMemorySize() const
{
    return m_Stream == kCompressedInMemory ? m_AudioData.capacity() : 0;
}

void AudioClip::SetLiveStream(bool live)
{
    m_IsLiveStream = live;
    // No sound is made or released here; the next EnsureLoaded makes the live one.
    m_LoadState = kNotLoaded;
}

void AudioClip::QueueLivePCM(const uint8_t* bytes, size_t count)
{
    // The queue is filled here and drained by the kit's read callback, so every access takes this
    // lock.
    MutexLocker lock(m_LiveMutex);
    m_LiveQueue.insert(m_LiveQueue.end(), bytes, bytes + count);
}

size_t AudioClip::GetQueuedLivePCMBytes() const
{
    MutexLocker lock(m_LiveMutex);
    return m_LiveQueue.size();
}

// All or nothing: with 3000 bytes queued and 4096 asked, it returns false and leaves the queue
// untouched, so no samples are lost. On success the rest moves to the front, which costs more the
// longer the backlog is.
bool AudioClip::ReadLivePCM(void* buffer, unsigned int bytes)
{
    MutexLocker lock(m_LiveMutex);
    if (m_LiveQueue.size() < bytes)
        return false;
    std::memcpy(buffer, m_LiveQueue.data(), bytes);
    m_LiveQueue.erase(m_LiveQueue.begin(), m_LiveQueue.begin() + bytes);
    return true;
}

// The kit passes only the sound, so the clip is found through the sound's user data, which must be
// set before the first read. A short queue gives kErrNotReady rather than an end of file, as more
// bytes may still be queued.
SoundKit::Result AudioClip::LivePCMReadCallback(SoundKit::Sound* sound, void* data, unsigned int bytes)
{
    void* user = nullptr;
    if (sound->getUserData(&user) != SoundKit::kOK || !user)
        return SoundKit::kErrInvalidParam;
    return static_cast<AudioClip*>(user)->ReadLivePCM(data, bytes) ? SoundKit::kOK : SoundKit::kErrNotReady;
}
