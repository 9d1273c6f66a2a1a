// The system: its output (a device with its streaming thread, the loopback
// output the caller renders, the no-sound output and its capture file), set-up,
// the per-frame update, device loss and shutdown.
#include "Runtime/Audio/SoundKitInternal.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace SoundKit::Internal
{

namespace
{

// Kept per thread: DeviceFailure writes it and GetErrorText reads it back, so the detailed text is
// seen only on the thread whose call failed.
thread_local std::string t_DeviceErrorText;

// Guards g_CapturePath alone. It is separate from the kit mutex because the path belongs to no
// system and can be set before one exists.
std::mutex g_CaptureMutex;
std::string g_CapturePath;

} // namespace

// Answers a copy made under the lock, so a later SetNoSoundCaptureFile cannot change the string a
// caller is holding.
std::string CapturePath()
{
    std::lock_guard<std::mutex> lock(g_CaptureMutex);
    return g_CapturePath;
}

namespace
{

// Opening the default device where there is none makes ALSA and OpenAL Soft
// print a dozen lines of their own on the standard error. The probe runs with
// that stream pointed at /dev/null (the engine's console is the standard
// output); the kit says once what came of it.
ALCdevice* OpenDefaultDeviceQuietly()
{
    // Text already buffered must reach the real standard error before the descriptor is switched.
    std::fflush(stderr);
    // Both descriptors are close-on-exec, so a process started meanwhile by another thread does
    // not inherit them.
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The tests run left to right: dup2 happens only when a saved copy exists, because without one
    // the stream could never be put back. If any step fails, the device is still opened, just not
    // quietly.
    const bool redirected = saved >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0;
    if (null >= 0)
        close(null);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (redirected)
    {
        // Flushed while the stream still points at /dev/null; otherwise text left in the buffer
        // would appear after the restore.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0)
        close(saved);
    return device;
}

// Any speaker mode not listed becomes stereo, so a mode stored unchecked by setLoopbackFormat
// still gives a valid layout.
ALCint LoopbackChannelsFor(int speakerMode)
{
    switch (speakerMode)
    {
    case kSpeakerMono: return ALC_MONO_SOFT;
    case kSpeakerQuad: return ALC_QUAD_SOFT;
    case kSpeaker5Point1: return ALC_5POINT1_SOFT;
    case kSpeaker7Point1: return ALC_7POINT1_SOFT;
    default: return ALC_STEREO_SOFT;
    }
}

int ChannelCountFor(ALCint channels)
{
    switch (channels)
    {
    case ALC_MONO_SOFT: return 1;
    case ALC_QUAD_SOFT: return 4;
    case ALC_5POINT1_SOFT: return 6;
    case ALC_7POINT1_SOFT: return 8;
    default: return 2;
    }
}

// Records the reason for GetErrorText and answers kErrOutputDevice, so callers can return its
// result directly. Reading the ALC error also clears it. A non-null device must still be open
// here, so callers ask for the text before they close it.
Result DeviceFailure(ALCdevice* device, const char* what)
{
    const char* al = alcGetString(device, alcGetError(device));
    t_DeviceErrorText = std::string("Output device failure: ") + what + " (" + (al ? al : "no error text") + ").";
    return kErrOutputDevice;
}

// The capture is written under this name and gets its final one in CloseCapture, so a file at the
// final path is a finished one.
std::string CaptureTempPath(const std::string& path)
{
    return path + ".part";
}

// For lists that own their objects. The list is emptied as well, so no dangling pointers stay
// behind for a later init or a second Shutdown.
template <typename T>
void DeleteAll(std::vector<T*>& objects)
{
    for (T* object : objects)
        delete object;
    objects.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// System set-up

Result KitSystem::getNumDrivers(int* count)
{
    if (!count)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (m_Output == kOutputLoopback)
    {
        *count = 1;
        return kOK;
    }
    // A capture path makes the answer 0 even where a device exists, and no device is probed.
    if (m_Output == kOutputNoSound || !m_CapturePath.empty())
    {
        *count = 0;
        return kOK;
    }
    // Probed once: a failure is remembered in m_DriverProbed until Shutdown, so repeated calls
    // neither retry the open nor repeat the console message.
    if (!m_Device && !m_DriverProbed)
    {
        // Kept open for init: opening is what tells whether there is one.
        m_Device = OpenDefaultDeviceQuietly();
        m_DriverProbed = true;
        if (!m_Device)
            PrintConsole("No sound device could be opened: running without sound.\n");
    }
    *count = m_Device ? 1 : 0;
    return kOK;
}

Result KitSystem::getDriver(int* driver)
{
    if (!driver)
        return kErrInvalidParam;
    *driver = 0;
    return kOK;
}

Result KitSystem::getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode)
{
    if (id != 0)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (caps)
        *caps = 0;
    // Each out pointer may be null. Outside loopback the rate is a fixed 44100, not the device's
    // own, which is only read in OpenOutput.
    if (outputRate)
        *outputRate = m_Output == kOutputLoopback ? m_LoopbackRate : 44100;
    if (speakerMode)
        *speakerMode = m_Output == kOutputLoopback ? m_LoopbackSpeakerMode : kSpeakerStereo;
    return kOK;
}

Result KitSystem::setOutput(int output)
{
    if (output != kOutputAutodetect && output != kOutputNoSound && output != kOutputLoopback)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    // The output decides which kind of device OpenOutput opens, so it cannot change under a
    // running system. A device already probed stays open here; OpenOutput closes it if the new
    // output does not use it.
    if (m_Initialized)
        return kErrInvalidParam;
    m_Output = output;
    return kOK;
}

Result KitSystem::setDriver(int driver)
{
    if (driver != 0)
        return kErrInvalidParam;
    // The streaming thread takes the kit mutex: stop it before taking it here.
    StopFeederThread();
    Result r = kOK;
    {
        MutexLocker lock(m_Mutex);
        // After a loss, the default device again (or no sound).
        if (m_Initialized && m_LossReported)
            r = MoveToNewDevice();
    }
    // The output is tested again because MoveToNewDevice may have fallen back to no sound, where
    // update renders and no thread is wanted. Without a loss to handle, the call just stops and
    // restarts the thread.
    if (r == kOK && m_Initialized && m_Output == kOutputAutodetect)
        StartFeederThread();
    return r;
}

Result KitSystem::setSpeakerMode(int speakerMode)
{
    // A device renders the layout OpenAL Soft is configured for; the mode is
    // kept for what the engine reads back.
    MutexLocker lock(m_Mutex);
    m_SpeakerMode = speakerMode;
    return kOK;
}

Result KitSystem::setDSPBufferSize(unsigned int length, int numBuffers)
{
    // numBuffers is checked but not kept. The length takes effect at the next OpenOutput, where it
    // becomes a refresh rate.
    if (length == 0 || numBuffers <= 0)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    m_DSPBufferLength = length;
    return kOK;
}

Result KitSystem::setLoopbackFormat(int sampleRate, int speakerMode)
{
    if (!ValidSampleRate(sampleRate))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    // The format goes into the context attributes when the output is opened, so it has to be set
    // before init.
    if (m_Initialized)
        return kErrInvalidParam;
    m_LoopbackRate = sampleRate;
    m_LoopbackSpeakerMode = speakerMode;
    return kOK;
}

// Opens the device and context, then makes a source for each voice and the effect objects of the
// DSPs and reverbs that already exist. Used by init and again by MoveToNewDevice, with the kit
// mutex held. m_Voices must already have its final size. On failure nothing stays open: m_Device
// and m_Context are null again.
Result KitSystem::OpenOutput()
{
    const auto maxChannels = static_cast<ALCint>(m_Voices.size());
    std::vector<ALCint> attrs;
    if (m_Output == kOutputAutodetect)
    {
        // The device may already be open from getNumDrivers.
        if (!m_Device)
            m_Device = OpenDefaultDeviceQuietly();
        if (!m_Device)
            return DeviceFailure(nullptr, "no playback device could be opened");
        if (m_DSPBufferLength > 0)
        {
            // The default stands if the query writes nothing.
            ALCint rate = 44100;
            alcGetIntegerv(m_Device, ALC_FREQUENCY, 1, &rate);
            // Turns a buffer length into mixer updates per second: 48000 Hz with 1024 frames gives
            // 46. A length above the rate would divide to 0, so 1 is the floor.
            attrs.insert(attrs.end(),
                         {ALC_REFRESH, std::max<ALCint>(1, rate / static_cast<ALCint>(m_DSPBufferLength))});
        }
    }
    else
    {
        if (m_Device) // probed for a driver before the output changed
        {
            alcCloseDevice(m_Device);
            m_Device = nullptr;
        }
        // The no-sound output uses a loopback device too: update pulls stereo frames at 44100 from
        // it and discards or captures them.
        m_Device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!m_Device)
            return DeviceFailure(nullptr, "the loopback device could not be opened");
        const bool loopback = m_Output == kOutputLoopback;
        const ALCint channels = loopback ? LoopbackChannelsFor(m_LoopbackSpeakerMode) : ALC_STEREO_SOFT;
        const ALCint rate = loopback ? m_LoopbackRate : 44100;
        // HRTF and the limiter are off so that the mix comes out unaltered; as floats, samples
        // above 1 also reach the caller as they are.
        attrs.insert(attrs.end(), {ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FORMAT_CHANNELS_SOFT, channels,
                                   ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // Asks for enough sources of either kind, so that every voice could be mono or every voice
    // stereo.
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, maxChannels, ALC_STEREO_SOURCES, maxChannels});
    // Each voice sends to the effect units of its groups.
    attrs.insert(attrs.end(), {ALC_MAX_AUXILIARY_SENDS, 4});
    // The attribute list ends with a zero.
    attrs.push_back(0);
    m_Context = alcCreateContext(m_Device, attrs.data());
    if (!m_Context)
    {
        // The error text is taken before the device it is read from is closed.
        Result r = DeviceFailure(m_Device, "no context could be made");
        alcCloseDevice(m_Device);
        m_Device = nullptr;
        return r;
    }
    alcMakeContextCurrent(m_Context);
    ALCint rate = 44100, channels = ALC_STEREO_SOFT;
    // The device may not run at the rate asked for, so the real one is read back; Clock and the
    // no-sound rendering count with it.
    alcGetIntegerv(m_Device, ALC_FREQUENCY, 1, &rate);
    m_OutputRate = rate;
    if (m_Output == kOutputLoopback)
    {
        alcGetIntegerv(m_Device, ALC_FORMAT_CHANNELS_SOFT, 1, &channels);
        m_OutputChannels = ChannelCountFor(channels);
    }
    else
    {
        m_OutputChannels = 2;
    }
    // Drops any older error, so the check after alGenSources reports that call.
    alGetError();
    // Attenuation and doppler are the kit's own.
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    m_GainLimit = alGetFloat(AL_GAIN_LIMIT_SOFT);
    // Written as a negation so that a NaN is caught as well as the 0 a failed query gives.
    if (!(m_GainLimit >= 1.0f))
        m_GainLimit = 1.0f;
    for (Voice& v : m_Voices)
    {
        alGenSources(1, &v.source);
        if (alGetError() != AL_NO_ERROR)
        {
            Result r = DeviceFailure(m_Device, "not enough sources for the channels");
            CloseOutput();
            return r;
        }
        // A source's maximum gain is 1 by default, which would clamp louder voices.
        alSourcef(v.source, AL_MAX_GAIN, m_GainLimit);
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        // The source is new and has OpenAL's defaults, so values recorded for an earlier source no
        // longer hold.
        v.sent = SourceCache();
        v.sendsUsed = 0;
    }
    // Stays 0 without EFX. With it, the device may grant fewer sends than the 4 asked for.
    m_MaxSends = 0;
    if (alcIsExtensionPresent(m_Device, "ALC_EXT_EFX"))
        alcGetIntegerv(m_Device, ALC_MAX_AUXILIARY_SENDS, 1, &m_MaxSends);
    // Effect objects went away with the old context, so DSPs and reverbs that outlive it need new
    // ones before filters and gains are applied.
    for (KitDSP* dsp : m_DSPs)
        MakeEffectObjects(*dsp);
    for (KitReverb* reverb : m_Reverbs)
        MakeReverbObjects(*reverb);
    ReapplyAllFilters();
    UpdateReverbGains();
    alGetError();
    return kOK;
}

// Copes with a partly opened output, since OpenOutput calls it when a source cannot be made. The
// order matters: sources go before the buffers they may hold, as OpenAL will not delete a buffer
// still attached to a source, and all objects go before the context, which goes before its device.
void KitSystem::CloseOutput()
{
    for (Voice& v : m_Voices)
    {
        if (v.source)
        {
            FlushQueue(v);
            alDeleteSources(1, &v.source);
            v.source = 0;
        }
        if (v.filter)
            alDeleteFilters(1, &v.filter);
        v.filter = 0;
        if (!v.freeBuffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(v.freeBuffers.size()), v.freeBuffers.data());
        v.freeBuffers.clear();
    }
    // Several voices may play one shared buffer, so these wait until the loop above has deleted
    // every source.
    for (KitSound* sound : m_Sounds)
        DeleteSharedBuffer(*sound);
    DeleteEffectObjects();
    if (m_Context)
    {
        // A context must not be current when it is destroyed. The test leaves alone a current
        // context that belongs to someone else.
        if (alcGetCurrentContext() == m_Context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_Context);
        m_Context = nullptr;
    }
    if (m_Device)
    {
        alcCloseDevice(m_Device);
        m_Device = nullptr;
    }
}

Result KitSystem::init(int maxChannels, unsigned int /*flags*/, void* /*platformData: no audio category here*/)
{
    if (maxChannels <= 0 || maxChannels > 256)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (m_Initialized)
        return kErrInvalidParam;
    // Sized before OpenOutput, which takes the number of sources from this list and fills in each
    // voice.
    m_Voices.clear();
    m_Voices.resize(static_cast<size_t>(maxChannels));
    Result r = OpenOutput();
    if (r != kOK)
    {
        m_Voices.clear();
        return r;
    }
    // A master group can already be there: a failed MoveToNewDevice clears m_Initialized but
    // leaves m_Master and its group in place.
    if (!m_Master)
    {
        m_Master = new KitChannelGroup(this);
        m_Master->m_Name = "master";
        m_Groups.push_back(m_Master);
    }
    m_Initialized = true;
    // The frame count and the clock origin start together, because update compares the time since
    // the origin with the frames rendered.
    m_FramesRendered = 0;
    // The no-sound output renders what the engine clock advances from here on.
    m_ClockOrigin = GetTimeSinceStartup();
    // Comes after OpenOutput, since the file header needs m_OutputRate.
    if (m_Output == kOutputNoSound)
        OpenCapture();
    // The thread blocks on the kit mutex until init returns, so it cannot see a half-made system.
    if (m_Output == kOutputAutodetect)
        StartFeederThread();
    return kOK;
}

void KitSystem::OpenCapture()
{
    if (m_CapturePath.empty() || m_Capture)
        return;
    SF_INFO info{};
    info.samplerate = m_OutputRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // If the open fails, m_Capture stays null and update renders without writing.
    m_Capture = sf_open(CaptureTempPath(m_CapturePath).c_str(), SFM_WRITE, &info);
    // Gains above 1 are honoured: a sample past full scale saturates rather
    // than wrapping round into noise.
    if (m_Capture)
        sf_command(m_Capture, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void KitSystem::CloseCapture()
{
    if (!m_Capture)
        return;
    // Closing completes the WAV header, so it comes before the rename.
    sf_close(m_Capture);
    m_Capture = nullptr;
    std::rename(CaptureTempPath(m_CapturePath).c_str(), m_CapturePath.c_str());
}

// Needs the kit mutex held and the streaming thread stopped, as setDriver arranges. Positions are
// saved, the old output is closed, a new one is opened, and the voices are then restored from what
// was saved.
Result KitSystem::MoveToNewDevice()
{
    // OpenAL Soft 1.19 cannot reopen a device in place: a new device and
    // context, with every voice made again where it had got to.
    for (uint32_t i = 0; i < m_Voices.size(); ++i)
    {
        Voice& v = m_Voices[i];
        if (!v.inUse)
            continue;
        unsigned int position = 0;
        // Has to be read before CloseOutput deletes the source. A voice with nothing queued keeps
        // the cursor it has.
        if (!v.queued.empty() && channelGetPosition(HandleOf(i), &position, kTimeUnitPCM) == kOK)
            v.cursor = position;
    }
    CloseOutput();
    if (m_Output == kOutputAutodetect)
    {
        Result r = OpenOutput();
        if (r != kOK)
        {
            // No device any more: carry on without sound.
            m_Output = kOutputNoSound;
            // Restarts the no-sound count from now. Otherwise a loss 60 seconds after init would
            // make the next update render 2646000 frames at 44100 Hz to catch up.
            m_FramesRendered = 0;
            m_ClockOrigin = GetTimeSinceStartup();
        }
    }
    // Reached when the new device failed, with the output now set to no sound, or when the output
    // was never a device one.
    if (!m_Context)
    {
        Result r = OpenOutput();
        if (r != kOK)
        {
            // Even the loopback device failed, so the system counts as uninitialized and update
            // refuses from here on.
            m_Initialized = false;
            return r;
        }
    }
    for (Voice& v : m_Voices)
    {
        if (!v.inUse)
            continue;
        // These flags described the old source. The new one is stopped and empty, and data that
        // was queued but not yet heard is lost, so even a voice whose decoder had finished must
        // seek back and be fed again.
        v.alPlaying = false;
        v.dataEnded = false;
        if (v.decoder)
            v.decoder->Seek(v.cursor);
        ApplySpatial(v);
        ApplyGain(v);
        ApplyFilters(v);
        ApplyPlayState(v);
    }
    // Cleared together, so that the next loss is reported again.
    m_SimulatedLoss = false;
    m_LossReported = false;
    return kOK;
}

Result KitSystem::setCallback(SystemCallback callback)
{
    MutexLocker lock(m_Mutex);
    m_Callback = callback;
    return kOK;
}

// Time in output frames; callers hold the kit mutex. A device clock counts nanoseconds: 2500000000
// ns at 48000 Hz gives 120000 frames. Other outputs answer the frames rendered so far, so their
// clock stands still between renders.
uint64_t KitSystem::Clock()
{
    if (m_Output == kOutputAutodetect && m_Device)
    {
        ALCint64SOFT ns = 0;
        alcGetInteger64vSOFT(m_Device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
        return static_cast<uint64_t>(static_cast<double>(ns) * m_OutputRate / 1e9);
    }
    return m_FramesRendered;
}

Result KitSystem::getDSPClock(unsigned int* high, unsigned int* low)
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // Read once so that both halves belong to the same moment. A clock of 5000000000 gives high 1
    // and low 705032704.
    const uint64_t clock = Clock();
    if (high)
        *high = static_cast<unsigned int>(clock >> 32);
    if (low)
        *low = static_cast<unsigned int>(clock & 0xffffffffu);
    return kOK;
}

Result KitSystem::getSoftwareFormat(int* sampleRate)
{
    if (!sampleRate)
        return kErrInvalidParam;
    // Before init m_OutputRate has not been read from a device, so for loopback the configured
    // rate is answered instead.
    MutexLocker lock(m_Mutex);
    *sampleRate = m_Output == kOutputLoopback && !m_Initialized ? m_LoopbackRate : m_OutputRate;
    return kOK;
}

// Renders in pieces of at most kRenderSlice frames, so voices are fed and finished ones collected
// between pieces and not just once per call. Needs a loopback device, the kit mutex, and room in
// the buffer for frames times m_OutputChannels floats.
void KitSystem::RenderSlices(float* buffer, unsigned int frames)
{
    while (frames > 0)
    {
        const unsigned slice = std::min(frames, kRenderSlice);
        // Queues this slice's data before mixing, so that a voice does not run dry inside it.
        FeedAll(slice);
        alcRenderSamplesSOFT(m_Device, buffer, static_cast<ALCsizei>(slice));
        m_FramesRendered += slice;
        buffer += static_cast<size_t>(slice) * static_cast<size_t>(m_OutputChannels);
        frames -= slice;
        ReapEnded(false);
    }
}

Result KitSystem::renderLoopback(float* buffer, unsigned int frames)
{
    if (!buffer)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized || m_Output != kOutputLoopback)
        return kErrUninitialized;
    RenderSlices(buffer, frames);
    return kOK;
}

Result KitSystem::simulateDeviceLoss()
{
    MutexLocker lock(m_Mutex);
    // Only sets a flag: the next update reports the loss, and setDriver then rebuilds the output
    // as after a real one.
    m_SimulatedLoss = true;
    return kOK;
}

Result KitSystem::update()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // 3D work on the calling thread: rolloff gains, panning and doppler, all
    // handed to the mixer at once.
    if (!m_Locked)
        alDeferUpdatesSOFT();
    for (uint32_t i = 0; i < m_Voices.size(); ++i)
    {
        Voice& v = m_Voices[i];
        if (!v.inUse)
            continue;
        UpdateRolloff(i);
        // Tested again so that a voice no longer in use after the rolloff step is not touched
        // further.
        if (!v.inUse)
            continue;
        ApplySpatial(v);
        ApplyGain(v);
    }
    UpdateReverbGains();
    // Same test as for the deferral above, so update ends only a batch it began itself.
    if (!m_Locked)
        alProcessUpdatesSOFT();
    if (m_Output == kOutputNoSound)
    {
        // Render what the engine clock says has passed, counted from the
        // total so that no frame is lost to rounding.
        const double elapsed = GetTimeSinceStartup() - m_ClockOrigin;
        // At 44100 Hz, 0.0166 s elapsed gives 732 frames in total; at 0.0333 s the total is 1469,
        // so that update renders 737. A clock that runs backwards renders nothing.
        const auto total = static_cast<uint64_t>(std::llround(std::max(0.0, elapsed) * m_OutputRate));
        if (total > m_FramesRendered)
        {
            uint64_t frames = total - m_FramesRendered;
            // After a long pause all the missed time is rendered, slice by slice, so the capture
            // keeps its full length.
            while (frames > 0)
            {
                const unsigned slice = static_cast<unsigned>(std::min<uint64_t>(frames, kRenderSlice));
                // Two floats per frame, matching the m_OutputChannels of 2 that OpenOutput sets
                // for this output.
                m_DiscardBuffer.resize(static_cast<size_t>(slice) * 2);
                RenderSlices(m_DiscardBuffer.data(), slice);
                if (m_Capture)
                    sf_writef_float(m_Capture, m_DiscardBuffer.data(), slice);
                frames -= slice;
            }
        }
    }
    else if (m_Output == kOutputAutodetect)
    {
        // Done here as well as on the streaming thread; the kit mutex keeps the two from
        // overlapping.
        TopUpDeviceQueues();
    }
    bool lost = m_SimulatedLoss;
    if (!lost && m_Output == kOutputAutodetect && m_Device)
    {
        // Starts as connected, so a query that writes nothing is not taken for a loss.
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(m_Device, ALC_CONNECTED, 1, &connected);
        lost = connected == ALC_FALSE;
    }
    if (lost && !m_LossReported)
    {
        // Set before the callback and cleared only by MoveToNewDevice, so each loss is reported
        // once however many updates pass. The callback runs with the kit mutex held.
        m_LossReported = true;
        if (m_Callback)
            m_Callback(this, kSystemCallbackDeviceListChanged, nullptr, nullptr);
    }
    return kOK;
}

// ---------------------------------------------------------------------------
// The streaming thread of a device output

void KitSystem::StartFeederThread()
{
    // Cleared before the thread starts, or the loop would return at its first check. No earlier
    // thread may still be running: assigning over a joinable std::thread ends the process.
    m_StopFeeder = false;
    m_Feeder = std::thread([this] { FeederLoop(); });
}

// Must be called without the kit mutex, because the join waits for a loop that may itself be
// waiting for that mutex. Does nothing when no thread was started.
void KitSystem::StopFeederThread()
{
    if (!m_Feeder.joinable())
        return;
    {
        // The flag changes under the wake mutex so that the notify cannot fall between the loop's
        // check and its sleep and be missed.
        std::lock_guard<std::mutex> wake(m_WakeMutex);
        m_StopFeeder = true;
    }
    m_Wake.notify_all();
    m_Feeder.join();
}

// The caller holds the kit mutex.
void KitSystem::TopUpDeviceQueues()
{
    FeedAll(DeviceReadAheadFrames());
    ReapEnded(true);
}

void KitSystem::FeederLoop()
{
    // Paced by the device's real mixing, not by the engine clock: the queues
    // must stay ahead of a mixer that runs in real time.
    for (;;)
    {
        {
            std::unique_lock<std::mutex> wake(m_WakeMutex);
            // Sleeps up to 10 ms, or less when asked to stop. The wake mutex is released before
            // the kit mutex is taken, so a stop request need not wait for a feeding pass just to
            // set its flag.
            m_Wake.wait_for(wake, std::chrono::milliseconds(10), [this] { return m_StopFeeder.load(); });
            if (m_StopFeeder)
                return;
        }
        MutexLocker lock(m_Mutex);
        if (!m_Initialized)
            continue;
        TopUpDeviceQueues();
    }
}

// ---------------------------------------------------------------------------
// Shutdown

void KitSystem::Shutdown()
{
    // Before the lock, since the thread takes the same mutex.
    StopFeederThread();
    MutexLocker lock(m_Mutex);
    for (Voice& v : m_Voices)
        if (v.inUse)
            EndVoice(v);
    // Runs while the sounds, DSPs and reverbs still exist, because it deletes the OpenAL objects
    // that belong to them.
    CloseOutput();
    CloseCapture();
    m_Voices.clear();
    DeleteAll(m_Sounds);
    DeleteAll(m_DSPs);
    DeleteAll(m_Reverbs);
    DeleteAll(m_Groups);
    // The master group is in m_Groups and was deleted with the rest, so only the pointer is reset.
    m_Master = nullptr;
    m_Initialized = false;
    // Lets the next getNumDrivers look for a device afresh.
    m_DriverProbed = false;
}

Result KitSystem::close()
{
    Shutdown();
    return kOK;
}

Result KitSystem::release()
{
    // The pointer the caller holds is invalid after this.
    delete this;
    return kOK;
}

} // namespace SoundKit::Internal

namespace SoundKit
{

// ---------------------------------------------------------------------------
// The kit's entry points

const char* GetErrorText(Result result)
{
    switch (result)
    {
    case kOK: return "No errors.";
    case kErrFileCouldNotSeek: return "Media file could not be seeked.";
    case kErrFileEOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?).";
    case kErrFormat: return "Unsupported file or audio format.";
    case kErrInvalidHandle: return "An invalid object handle was used.";
    case kErrInvalidParam: return "An invalid parameter was passed to this function.";
    case kErrNotReady: return "Operation could not be performed because specified sound is not ready.";
    case kErrChannelAlloc: return "No free channel: every channel is playing something at least as important.";
    case kErrOutputDevice:
        // Points into this thread's own string, so the text holds only until the next device
        // failure on the same thread. The other texts are literals and stay valid.
        return Internal::t_DeviceErrorText.empty() ? "Output device failure." : Internal::t_DeviceErrorText.c_str();
    case kErrTooLarge: return "The decoded sound is larger than a sound may be.";
    case kErrFileNotFound: return "File not found.";
    case kErrUninitialized: return "The sound system is not initialized.";
    default: return "Unknown sound kit error.";
    }
}

Result System_Create(System** system)
{
    // The caller owns the new system and ends it with release. It makes no sound until init
    // succeeds.
    if (!system)
        return kErrInvalidParam;
    *system = new Internal::KitSystem();
    return kOK;
}

Result Debug_SetLevel(unsigned int /*level*/)
{
    return kOK;
}

void SetNoSoundCaptureFile(const char* path)
{
    // A null path is stored as an empty one, which means no capture.
    std::lock_guard<std::mutex> lock(Internal::g_CaptureMutex);
    Internal::g_CapturePath = path ? path : "";
}

float CentrePanGain()
{
    // OpenAL Soft 1.19's stereo panning (pan-pot encoding) of a mono source
    // straight ahead; hard left and right give 1 on their side.
    return 0.595662f;
}

} // namespace SoundKit
