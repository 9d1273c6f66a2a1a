#pragma once
// The sound asset: an encoded sound file (WAV, AIFF, MP3, Ogg Vorbis, FLAC,
// tracker modules), inline or as a range of the streaming resource image, and
// how the kit holds it: decoded when loaded, kept compressed, or streamed. It
// makes a paused kit channel for each play. A clip may instead be a live PCM
// stream fed through a byte queue, which the kit's streaming thread reads.

#include "Runtime/Audio/SoundKit.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class WWW;

class AudioClip : public NamedObject
{
    VELTO_DECLARE_CLASS(AudioClip, NamedObject)
    VELTO_DECLARE_TRANSFER(AudioClip)
public:
    enum StreamMode : int32_t
    {
        kDecompressOnLoad = 0,
        kCompressedInMemory = 1,
        kStreamFromImage = 2,
    };
    enum LoadState : int32_t
    {
        kLoaded = 0,
        kNotLoaded = 3,
    };

    AudioClip(BaseAllocator* allocator, int32_t mode);
    // Releases the sound first: a live stream's release returns only once the
    // kit's read callback no longer runs, so the queue outlives every read.
    ~AudioClip() override;

    // Nothing on the loading thread (AfterLoadThreaded made the sound there).
    void AfterLoad(int32_t mode) override;
    void AfterLoadThreaded() override;
    void ResetToDefaults() override;

    unsigned int GetCreationMode() const;
    SoundKit::CreateSoundInfo BuildCreateInfo() const;
    bool LoadSound();
    void UnloadSound();
    // A paused channel playing the clip, not yet set up; null when none can be made.
    SoundKit::Channel CreateChannel();
    bool EnsureLoaded();
    // Reads the clip again from its file when its data is gone, then loads its sound.
    void Reload();
    float GetLength() const;
    size_t GetMemorySize() const;

    // Live streams: the clip plays what is queued, 16-bit mono at 22050 Hz.
    void SetLiveStream(bool live);
    bool IsLiveStream() const { return m_IsLiveStream; }
    void QueueLivePCM(const uint8_t* bytes, size_t count);
    // Copies `bytes` queued bytes into the buffer, or takes nothing and answers
    // false when fewer are queued.
    bool ReadLivePCM(void* buffer, unsigned int bytes);
    size_t GetQueuedLivePCMBytes() const;
    static SoundKit::Result LivePCMReadCallback(SoundKit::Sound* sound, void* data, unsigned int bytes);

    // Download streams: the clip's sound comes from the download's bytes.
    // Without `progressive` the sound waits for the whole download; with it
    // the sound starts at once and every play makes a new one (the stream
    // cannot seek back). The clip holds a reference on the download.
    void SetDownload(WWW* download, bool progressive);
    WWW* GetDownload() const { return m_Download; }
    bool IsProgressive() const { return m_Progressive; }
    // The kit's file callbacks over a download's bytes (its streaming thread).
    static SoundKit::Result DownloadOpenCallback(const char* name, int unicode, unsigned int* fileSize, void** handle,
                                                 void** userData);
    static SoundKit::Result DownloadReadCallback(void* handle, void* buffer, unsigned int sizeBytes,
                                                 unsigned int* bytesRead, void* userData);
    static SoundKit::Result DownloadSeekCallback(void* handle, unsigned int position, void* userData);
    static SoundKit::Result DownloadCloseCallback(void* handle, void* userData);

    SoundKit::Sound* GetSound() const { return m_Sound; }
    int32_t GetLoadState() const { return m_LoadState; }
    int32_t GetFrequency() const { return m_Frequency; }
    // The frequency; a progressive clip's is read again from its sound while
    // 0 (the stream's format comes with its first bytes, after the sound).
    int32_t UpdateFrequency();
    int32_t GetChannelCount() const { return m_Channels; }
    int32_t GetBitsPerSample() const { return m_BitsPerSample; }
    const std::string& GetStreamedPath() const { return m_StreamedPath; }
    uint32_t GetStreamedOffset() const { return m_StreamedOffset; }
    uint32_t GetStreamedSize() const { return m_StreamedSize; }
    size_t GetStreamPoolSize() const { return m_StreamPool.size(); }
    SoundKit::Sound* GetStreamPoolSound(size_t index) const { return m_StreamPool[index].first; }

    // The serialized fields (the data builder and tests set them).
    int32_t m_Format = 0;
    int32_t m_Type = 0;
    bool m_3D = true;
    bool m_UseHardware = false;
    int32_t m_Stream = kDecompressOnLoad;
    std::vector<uint8_t> m_AudioData;

private:
    SoundKit::Sound* CreateSound();
    // A new stream sound from the streamed range or the data block.
    SoundKit::Sound* CreateStreamSound();
    // The streamed range holds no sound the kit can decode (a damaged image):
    // the error naming the image and the clip, once per range.
    void ReportUndecodableStreamedRange() const;
    void ReadSoundFormat();
    bool IsFedFromElsewhere() const { return m_IsLiveStream || m_Download != nullptr; }
    SoundKit::Channel CreateHardwareStreamChannel();
    SoundKit::Channel CreatePooledStreamChannel();

    int32_t m_Frequency = 0;
    int32_t m_Channels = 0;
    int32_t m_BitsPerSample = 0;
    // The kit's streaming thread reads the queue.
    mutable Mutex m_LiveMutex;
    std::vector<uint8_t> m_LiveQueue;
    uint32_t m_StreamedOffset = 0;
    uint32_t m_StreamedSize = 0;
    std::string m_StreamedPath;
    bool m_IsLiveStream = false;
    bool m_Progressive = false;
    WWW* m_Download = nullptr;
    // The cached download's accessor error was logged (streaming thread).
    std::atomic<bool> m_ReportedCachedAccess{false};
    SoundKit::Sound* m_Sound = nullptr;
    int32_t m_LoadState = kNotLoaded;
    // Software streams: one sound per simultaneous play, reused once its channel ended.
    std::vector<std::pair<SoundKit::Sound*, SoundKit::Channel>> m_StreamPool;
};
