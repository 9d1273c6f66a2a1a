// Clips streamed from a web download: the kit's file callbacks over the bytes
// received so far (a download double fed in chunks), when a linked clip gets
// its sound and how it is made (recording kit), and the link's lifetime.
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace SoundKit;
using namespace AudioTest;

namespace
{

// A download whose bytes and progress the test sets; counts its lock use and
// reports its deletion.
class FakeDownload final : public WWW
{
public:
    explicit FakeDownload(bool* deleted = nullptr) : WWW(false, 0), m_Deleted(deleted) {}

    // Bytes are only appended and progress is replaced, so one download can arrive in steps.
    // Progress is set by hand and need not match the byte count. Growing the vector may move its
    // storage, so a pointer from GetData or GetPartialData holds only until the next Feed.
    void Feed(const std::vector<uint8_t>& bytes, float progress)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        m_Progress = progress;
    }
    void SetProgress(float progress) { m_Progress = progress; }
    int LockDepth() const { return m_LockDepth; }
    int Locks() const { return m_Locks; }

    const uint8_t* GetData() override { return m_Bytes.data(); }
    // The depth check turns a read outside LockPartialData and UnlockPartialData into a test
    // failure; the bytes are returned either way. GetData hands out the same storage with no such
    // check.
    const uint8_t* GetPartialData() override
    {
        EXPECT_GT(m_LockDepth, 0) << "partial data read outside the lock";
        return m_Bytes.data();
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    uint32_t GetPartialSize() override
    {
        EXPECT_GT(m_LockDepth, 0) << "partial size read outside the lock";
        return static_cast<uint32_t>(m_Bytes.size());
    }
    double GetETA() override { return 0; }
    void LockPartialData() override
    {
        ++m_LockDepth;
        ++m_Locks;
    }
    // Depth falls here while m_Locks keeps its total, so a test can tell "locked and unlocked
    // again" (depth 0, locks above 0) from "never locked".
    void UnlockPartialData() override { --m_LockDepth; }
    void Cancel() override {}
    // Exact comparison: 0.999f is still unfinished, and a test has to set 1.0f itself to complete
    // the download.
    bool IsDone() override { return m_Progress == 1.0f; }
    float GetProgress() override { return m_Progress; }
    float GetUploadProgress() override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    const char* GetUrl() override { return "http://127.0.0.1/clip"; }
    bool IsDownloadReady() override { return IsDone(); }
    void BlockUntilDone() override {}
    int32_t GetType() override { return kPlainDownload; }

private:
    // Private, so a test cannot put the object on the stack or delete it directly; it goes away
    // through Release, when the last reference is dropped.
    ~FakeDownload() override
    {
        if (m_Deleted)
            *m_Deleted = true;
    }

    // May be null when a test does not care about deletion. Otherwise the flag must outlive the
    // download, because the destructor writes through it.
    bool* m_Deleted;
    std::vector<uint8_t> m_Bytes;
    float m_Progress = 0.0f;
    int m_LockDepth = 0;
    int m_Locks = 0;
};

// Values count up from first and wrap at 256, so a byte tells its position: Bytes(100, 1) ends at
// 100 and Bytes(50, 101) continues it without a gap.
std::vector<uint8_t> Bytes(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The file callbacks take the download's address in place of a file name. The result is a pointer
// in disguise, not text, and must not be read as a string.
const char* NameOf(WWW* download)
{
    return reinterpret_cast<const char*>(download);
}

struct OpenFile
{
    Result result;
    unsigned int size = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
};

OpenFile Open(WWW* download)
{
    // Value-initialised, so a null cursor or zero size after a failed open shows that the callback
    // left or set it that way, rather than stack garbage.
    OpenFile file{};
    file.result = AudioClip::DownloadOpenCallback(NameOf(download), 0, &file.size, &file.handle, &file.cursor);
    return file;
}

AudioClip* MakeClip()
{
    // Needs the object model started with the audio classes registered, so
    // StartObjectModelForTests must run before this.
    return static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
}

class DownloadCallbackTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Checked before Release, since dropping the fixture's reference can delete the download.
        // A callback that returns early without unlocking shows up here as a depth above 0.
        EXPECT_EQ(m_Download->LockDepth(), 0);
        m_Download->Release();
    }
    // The reference count starts at zero, so this Retain makes the fixture an owner, and
    // TearDown's Release gives that reference back.
    FakeDownload* m_Download = [] {
        auto* d = new FakeDownload();
        d->Retain();
        return d;
    }();
};

TEST_F(DownloadCallbackTest, OpenWaitsForTheFirstByteAndEstimatesTheWholeSize)
{
    // Nothing has been fed yet: no bytes and progress 0.
    OpenFile early = Open(m_Download);
    EXPECT_EQ(early.result, kErrNotReady);
    EXPECT_EQ(early.cursor, nullptr);
    // Even the refused open has to look at the partial size, and must do so under the lock.
    EXPECT_GT(m_Download->Locks(), 0);

    struct Case
    {
        uint32_t bytes;
        float progress;
        // Worked values: 0.3f is slightly above 0.3, so 3 / 0.3f is just under 10 and truncates to
        // 9. 1000 / 1e-9 is about 1e12, past 32 bits, so it saturates. The float just below 1
        // gives about 1000.00006, which truncates to 1000, so the expected size is raised to 1001.
        unsigned int size;
    };
    // Bytes over progress in double precision; a progress of 0 or one so small
    // that the estimate passes 32 bits saturates. Below 1 the size passes the
    // bytes so far even where the quotient rounds down to them.
    const Case cases[] = {
        {1000, 0.25f, 4000},       {1000, 1.0f, 1000},         {3, 0.3f, static_cast<unsigned int>(3.0 / double(0.3f))},
        {1000, 0.0f, 0xFFFFFFFFu}, {1000, 1e-9f, 0xFFFFFFFFu}, {1000, std::nextafter(1.0f, 0.0f), 1001},
    };
    for (const Case& c : cases)
    {
        // A fresh download for each case, because Feed appends: reusing one would add the earlier
        // cases' bytes to the size.
        auto* download = new FakeDownload();
        download->Retain();
        download->Feed(Bytes(c.bytes, 0), c.progress);
        OpenFile file = Open(download);
        EXPECT_EQ(file.result, kOK);
        EXPECT_EQ(file.size, c.size) << c.bytes << " bytes at progress " << c.progress;
        EXPECT_EQ(file.handle, static_cast<void*>(download));
        ASSERT_NE(file.cursor, nullptr);
        EXPECT_EQ(AudioClip::DownloadCloseCallback(file.handle, file.cursor), kOK);
        EXPECT_EQ(download->LockDepth(), 0);
        download->Release();
    }
}

TEST_F(DownloadCallbackTest, ReadsGiveTheReceivedBytesThenEndOfFileThenNotReadyBeyondThem)
{
    const std::vector<uint8_t> first = Bytes(100, 1);
    m_Download->Feed(first, 0.25f);
    OpenFile file = Open(m_Download);
    ASSERT_EQ(file.result, kOK);

    // 0xEE (238) does not occur among the fed values 1 to 100, so any byte still holding it was
    // not written.
    std::vector<uint8_t> buffer(64, 0xEE);
    unsigned int read = 0;
    EXPECT_EQ(AudioClip::DownloadReadCallback(file.handle, buffer.data(), 64, &read, file.cursor), kOK);
    EXPECT_EQ(read, 64u);
    EXPECT_EQ(std::memcmp(buffer.data(), first.data(), 64), 0);

    // Reaching the end of what arrived: the rest, and end of file.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The cursor stands at 64 of 100 bytes, so a request for 64 can be met only with the remaining
    // 36.
    EXPECT_EQ(AudioClip::DownloadReadCallback(file.handle, buffer.data(), 64, &read, file.cursor), kErrFileEOF);
    EXPECT_EQ(read, 36u);
    EXPECT_EQ(std::memcmp(buffer.data(), first.data() + 64, 36), 0);
    EXPECT_EQ(buffer[36], 0xEE) << "wrote past the received bytes";

    // More arrives: reading goes on where it stopped.
    const std::vector<uint8_t> second = Bytes(50, 101);
    m_Download->Feed(second, 0.5f);
    // End of file is not sticky: the same cursor continues at byte 100. The request takes exactly
    // the 50 new bytes and reports kOK, so end of file marks a short read, not merely reaching the
    // last byte.
    EXPECT_EQ(AudioClip::DownloadReadCallback(file.handle, buffer.data(), 50, &read, file.cursor), kOK);
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(std::memcmp(buffer.data(), second.data(), 50), 0);

    // A cursor beyond the received bytes (a seek of a complete-sized file
    // before its bytes came) is not ready and copies nothing.
    m_Download->SetProgress(0.1f); // estimated size 1500
    OpenFile far = Open(m_Download);
    ASSERT_EQ(far.result, kOK);
    // The position is accepted though only 150 bytes have arrived; the read that follows reports
    // the gap. This second open has its own cursor, so the first file's position is untouched.
    ASSERT_EQ(AudioClip::DownloadSeekCallback(far.handle, 1000, far.cursor), kOK);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // A nonzero start value proves that the callback itself sets the count to 0 when it refuses.
    read = 77;
    EXPECT_EQ(AudioClip::DownloadReadCallback(far.handle, buffer.data(), 10, &read, far.cursor), kErrNotReady);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer[0], 0xEE);

    EXPECT_EQ(AudioClip::DownloadCloseCallback(far.handle, far.cursor), kOK);
    EXPECT_EQ(AudioClip::DownloadCloseCallback(file.handle, file.cursor), kOK);
}

TEST_F(DownloadCallbackTest, SeekingWorksWithinACompleteDownloadOnlyAndNeverForAProgressiveClip)
{
    // Each byte equals its offset here, so reading 150 after the seek to 150 confirms the
    // position.
    m_Download->Feed(Bytes(200, 0), 1.0f);
    OpenFile file = Open(m_Download);
    ASSERT_EQ(file.result, kOK);
    EXPECT_EQ(AudioClip::DownloadSeekCallback(file.handle, 150, file.cursor), kOK);
    uint8_t byte = 0;
    unsigned int read = 0;
    EXPECT_EQ(AudioClip::DownloadReadCallback(file.handle, &byte, 1, &read, file.cursor), kOK);
    EXPECT_EQ(byte, 150);
    // The end position itself is a valid target: 200 of 200 succeeds, and 201 is the first offset
    // refused.
    EXPECT_EQ(AudioClip::DownloadSeekCallback(file.handle, 200, file.cursor), kOK);
    EXPECT_EQ(AudioClip::DownloadSeekCallback(file.handle, 201, file.cursor), kErrFileCouldNotSeek);

    // Linked to a progressive clip, the same download cannot seek at all.
    StartObjectModelForTests(&RegisterAudioClasses);
    AudioClip* clip = MakeClip();
    clip->SetDownload(m_Download, true);
    EXPECT_EQ(AudioClip::DownloadSeekCallback(file.handle, 0, file.cursor), kErrFileCouldNotSeek);
    // Linking again with the flag off makes the file seekable once more, on the cursor opened
    // before either link: the answer follows the current link, not the state at open.
    clip->SetDownload(m_Download, false);
    EXPECT_EQ(AudioClip::DownloadSeekCallback(file.handle, 0, file.cursor), kOK);
    // The clip goes before the file is closed; the fixture's own reference keeps the download
    // alive for the close.
    DestroyEverything();
    EXPECT_EQ(AudioClip::DownloadCloseCallback(file.handle, file.cursor), kOK);
}

TEST_F(DownloadCallbackTest, NullHandlesAndNamesAreBadArguments)
{
    m_Download->Feed(Bytes(10, 0), 1.0f);
    OpenFile file = Open(m_Download);
    ASSERT_EQ(file.result, kOK);
    unsigned int size = 0, read = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
    uint8_t buffer[4];
    EXPECT_EQ(AudioClip::DownloadOpenCallback(nullptr, 0, &size, &handle, &cursor), kErrInvalidParam);
    EXPECT_EQ(AudioClip::DownloadReadCallback(nullptr, buffer, 4, &read, file.cursor), kErrInvalidParam);
    EXPECT_EQ(AudioClip::DownloadSeekCallback(nullptr, 0, file.cursor), kErrInvalidParam);
    EXPECT_EQ(AudioClip::DownloadCloseCallback(nullptr, file.cursor), kErrInvalidParam);
    // The refused calls must leave the open file intact, so its real handle and cursor still close
    // normally.
    EXPECT_EQ(AudioClip::DownloadCloseCallback(file.handle, file.cursor), kOK);
}

class DownloadClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        // Drops the calls made while the manager started, so each test counts only its own.
        m_Kit.calls.clear();
    }
    void TearDown() override { DestroyEverything(); }

    RecordingSoundKit m_Kit;
    // Declared after m_Kit because it refers to it: it is built later and destroyed earlier. It is
    // in place before SetUp makes the manager, and both outlast TearDown.
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
};

TEST_F(DownloadClipTest, AWholeDownloadClipWaitsForProgressOneThenMakesOneStreamOverTheCallbacks)
{
    auto* download = new FakeDownload();
    download->Retain();
    AudioClip* clip = MakeClip();
    clip->m_Type = kTypeWAV;
    clip->m_3D = false;
    clip->SetDownload(download, false);
    EXPECT_EQ(download->GetAudioClip(), static_cast<void*>(clip));

    download->Feed(Bytes(1000, 0), 0.999f);
    EXPECT_FALSE(clip->EnsureLoaded());
    EXPECT_EQ(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kNotLoaded);
    EXPECT_TRUE(clip->CreateChannel().IsNull());
    // Neither the load attempt nor the play attempt may reach the kit while the download is
    // unfinished.
    EXPECT_TRUE(m_Kit.CallsStartingWith("createSound").empty());

    download->SetProgress(1.0f);
    EXPECT_TRUE(clip->EnsureLoaded());
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoaded);
    ASSERT_EQ(m_Kit.sounds.size(), 1u);
    const RecordingSound* sound = m_Kit.sounds[0];
    EXPECT_EQ(sound->name, "<user>");
    // The creation mode checked below contains kModeLoopNormal, so looping is switched off in a
    // separate step after the sound is made.
    EXPECT_EQ(sound->mode, unsigned(kModeLoopOff)) << "a download sound plays once";
    EXPECT_EQ(sound->info.decodeBufferSize, 16384u);
    EXPECT_EQ(sound->info.userData, static_cast<void*>(download));
    EXPECT_EQ(sound->info.suggestedSoundType, kTypeWAV);
    EXPECT_EQ(sound->info.fileOpen, &AudioClip::DownloadOpenCallback);
    EXPECT_EQ(sound->info.fileRead, &AudioClip::DownloadReadCallback);
    EXPECT_EQ(sound->info.fileSeek, &AudioClip::DownloadSeekCallback);
    EXPECT_EQ(sound->info.fileClose, &AudioClip::DownloadCloseCallback);
    const std::vector<std::string> creates = m_Kit.CallsStartingWith("createSound");
    ASSERT_EQ(creates.size(), 1u);
    const unsigned int wavMode =
        kModeCreateStream | kModeSoftware | kMode2D | kModeLoopNormal | kMode3DCustomRolloff | kModeIgnoreTags;
    EXPECT_NE(creates[0].find(std::to_string(wavMode)), std::string::npos) << creates[0];
    download->Release();
}

TEST_F(DownloadClipTest, TheCreationModeFollowsTheSoundType)
{
    struct Case
    {
        int type;
        bool is3D;
        unsigned int extra;
    };
    const unsigned int base = kModeCreateStream | kModeSoftware | kModeLoopNormal | kMode3DCustomRolloff;
    const Case cases[] = {
        {kTypeMPEG, true, kMode3D | kModeMPEGSearch},
        {kTypeOggVorbis, true, kMode3D | kModeIgnoreTags},
        {kTypeRaw, false, kMode2D | kModeIgnoreTags | kModeOpenRaw},
    };
    auto* download = new FakeDownload();
    download->Retain();
    for (const Case& c : cases)
    {
        m_Kit.calls.clear();
        ASSERT_NE(m_Manager->CreateDownloadSound(download, c.is3D, c.type, kFormatPCM16, 22050, 2), nullptr);
        const std::vector<std::string> creates = m_Kit.CallsStartingWith("createSound");
        ASSERT_EQ(creates.size(), 1u);
        // The spaces around the number stop it from matching inside a longer one, as 18 would
        // inside 218.
        EXPECT_NE(creates[0].find(" " + std::to_string(base | c.extra) + " "), std::string::npos)
            << "type " << c.type << ": " << creates[0];
    }
    // A refused creation stores the kit's error and gives no sound.
    m_Kit.Fail("createSound", kErrFormat, 1);
    EXPECT_EQ(m_Manager->CreateDownloadSound(download, true, kTypeWAV, 0, 0, 0), nullptr);
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrFormat);
    download->Release();
}

TEST_F(DownloadClipTest, AProgressiveClipHasASoundAtOnceAndEveryPlayMakesANewOne)
{
    auto* download = new FakeDownload();
    download->Retain();
    // Ten bytes at 1% are enough here, whereas a clip linked without the progressive flag refuses
    // to load even at 99.9%.
    download->Feed(Bytes(10, 0), 0.01f);
    AudioClip* clip = MakeClip();
    clip->m_Type = kTypeMPEG;
    clip->SetDownload(download, true);
    EXPECT_TRUE(clip->EnsureLoaded());
    EXPECT_NE(clip->GetSound(), nullptr);

    // The stream cannot seek back: each play is a new sound over the download.
    for (int play = 1; play <= 2; ++play)
    {
        const Channel channel = clip->CreateChannel();
        ASSERT_FALSE(channel.IsNull());
        EXPECT_EQ(static_cast<Sound*>(m_Kit.StateOf(channel)->sound), clip->GetSound());
        // The load makes one sound, so the first play brings the total to 2 creations and 1
        // release, the second to 3 and 2. One live sound remains each time.
        EXPECT_EQ(m_Kit.CallsStartingWith("createSound").size(), 1u + play) << "the load's and one per play";
        EXPECT_EQ(m_Kit.CallsStartingWith("Sound::release").size(), unsigned(play)) << "the sound before";
        EXPECT_EQ(m_Kit.sounds.size(), 1u);
    }
    download->Release();
}

TEST_F(DownloadClipTest, DestroyingTheClipReleasesItsSoundsThenUnlinksAndReleasesTheDownloadOnce)
{
    bool deleted = false;
    auto* download = new FakeDownload(&deleted);
    download->Retain();
    download->Feed(Bytes(10, 0), 0.5f);
    AudioClip* clip = MakeClip();
    clip->SetDownload(download, true);
    // One reference is the test's and one the clip's, taken by SetDownload.
    EXPECT_EQ(download->GetRefCount(), 2);
    ASSERT_TRUE(clip->EnsureLoaded());

    // Cleared after loading, so the release counted below can only come from destroying the clip.
    m_Kit.calls.clear();
    Object::Destroy(clip);
    EXPECT_EQ(m_Kit.CallsStartingWith("Sound::release").size(), 1u);
    // The test's own reference keeps the download valid here, so its link and count can still be
    // inspected after the clip is gone.
    EXPECT_EQ(download->GetAudioClip(), nullptr);
    EXPECT_EQ(download->GetRefCount(), 1);
    EXPECT_FALSE(deleted);
    download->Release();
    EXPECT_TRUE(deleted);
}

} // namespace
