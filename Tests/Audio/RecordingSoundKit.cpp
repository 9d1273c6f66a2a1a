/*
 * Turns kit calls into lines of text and kept values. A method typically formats its arguments
 * with Args, hands them to Record, which logs the line and looks up a requested failure, and then
 * changes state only on kOK. Channel methods go through RecordChannel, which also resolves the
 * handle to a ChannelState by voice number and generation. Sounds, groups, units and reverbs point
 * back to the kit, share its log and failure table, and on release take themselves out of its
 * lists before deleting themselves. No channel can start until init has sized the channel list.
 */
#include "Tests/Audio/RecordingSoundKit.h"

#include <algorithm>
#include <sstream>

using namespace SoundKit;

namespace
{

// Ends the recursion of the template below. It has to be declared first, because the call with no
// values left finds it by ordinary lookup from the template's definition.
void Put(std::ostringstream&)
{
}

template <typename First, typename... Rest>
void Put(std::ostringstream& out, const First& first, const Rest&... rest)
{
    // The space goes before the value, so Args(3, 0.5f) gives " 3 0.5" and Record can append it
    // straight to the operation's name. Default stream formatting applies: a bool reads 1 or 0 and
    // a float shows at most six significant digits.
    out << ' ' << first;
    Put(out, rest...);
}

// The arguments as recorded: each after a space.
template <typename... Values>
std::string Args(const Values&... values)
{
    std::ostringstream out;
    Put(out, values...);
    return out.str();
}

// Written without spaces so that a vector stays one argument in the line: {0, 0, 1} reads (0,0,1).
// A null pointer is accepted and reads null.
std::string Vec(const Vector* v)
{
    if (!v)
        return "null";
    std::ostringstream out;
    out << '(' << v->x << ',' << v->y << ',' << v->z << ')';
    return out.str();
}

// A recorded setter: the value is kept only when the call succeeds.
template <typename Field, typename Value>
Result Keep(Result recorded, Field& field, const Value& value)
{
    // The field is a reference to the kept member, so after a failed call the getters go on
    // answering the earlier value.
    if (recorded == kOK)
        field = value;
    return recorded;
}

// A recorded getter: the value is given only when the call succeeds.
template <typename Out, typename Value>
Result Give(Result recorded, Out* out, const Value& value)
{
    // A null out pointer is accepted and does not alter the answer.
    if (recorded == kOK && out)
        *out = value;
    return recorded;
}

} // namespace

// ---------------------------------------------------------------------------
// Sounds and groups

RecordingSound::RecordingSound(RecordingSoundKit* kit, std::string name, unsigned int mode, const CreateSoundInfo& info)
    : kit(kit), name(std::move(name)), mode(mode), info(info)
{
}

// Any of the out pointers may be null. On a requested failure none of them is written.
Result RecordingSound::getFormat(int* t, int* f, int* c, int* b)
{
    Result r = kit->Record("Sound::getFormat", Args(name));
    if (r != kOK)
        return r;
    if (t)
        *t = type;
    if (f)
        *f = format;
    if (c)
        *c = channels;
    if (b)
        *b = bits;
    return kOK;
}

// Only the frequency comes from a field that a test can change; volume, pan and priority are fixed
// at 1, 0 and 128.
Result RecordingSound::getDefaults(float* f, float* volume, float* pan, int* priority)
{
    Result r = kit->Record("Sound::getDefaults", Args(name));
    if (r != kOK)
        return r;
    if (f)
        *f = frequency;
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = 128;
    return kOK;
}

// Milliseconds are answered as stored, and any other unit is taken as samples: with the default
// fields, 1000 * 44100 / 1000 gives 44100.
Result RecordingSound::getLength(unsigned int* length, unsigned int unit)
{
    Result r = kit->Record("Sound::getLength", Args(name, unit));
    if (r != kOK)
        return r;
    // Checked after Record, so a refused call still has its line in the log.
    if (!length)
        return kErrInvalidParam;
    *length = unit == kTimeUnitMS ? lengthMs : static_cast<unsigned int>(lengthMs * frequency / 1000.0f);
    return kOK;
}

// Affects channels started later. A playing channel has its own copy of the mode, taken in
// playSound.
Result RecordingSound::setMode(unsigned int m)
{
    return Keep(kit->Record("Sound::setMode", Args(name, m)), mode, m);
}

Result RecordingSound::getMode(unsigned int* m)
{
    return Give(kit->Record("Sound::getMode", Args(name)), m, mode);
}

Result RecordingSound::getUserData(void** data)
{
    return Give(kit->Record("Sound::getUserData", Args(name)), data, info.userData);
}

// Ends the channels that play this sound, then leaves the kit's list and deletes itself. After kOK
// the caller's pointer is dead; after a requested failure the sound is untouched and still owned
// by the kit.
Result RecordingSound::release()
{
    Result r = kit->Record("Sound::release", Args(name));
    if (r != kOK)
        return r;
    for (RecordingSoundKit::ChannelState& c : kit->channels)
        if (c.alive && c.sound == this)
        {
            c.alive = false;
            // The new generation makes handles to the ended channel stale, even once playSound has
            // given the voice to another sound.
            c.generation++;
        }
    // Has to happen before the delete, or the kit's destructor would delete the sound a second
    // time.
    kit->sounds.erase(std::remove(kit->sounds.begin(), kit->sounds.end(), this), kit->sounds.end());
    delete this;
    return kOK;
}

Result RecordingChannelGroup::setVolume(float v)
{
    return Keep(kit->Record("ChannelGroup::setVolume", Args(name, v)), volume, v);
}

Result RecordingChannelGroup::getVolume(float* v)
{
    return Give(kit->Record("ChannelGroup::getVolume", Args(name)), v, volume);
}

// A null group is recorded as "null", changes nothing and answers kOK. The cast is unchecked, so
// the group must be one that a recording kit made.
Result RecordingChannelGroup::addGroup(ChannelGroup* group)
{
    auto* child = static_cast<RecordingChannelGroup*>(group);
    Result r = kit->Record("ChannelGroup::addGroup", Args(name, child ? child->name : "null"));
    if (r == kOK && child)
        child->parent = this;
    return r;
}

// Number 0 in the line stands for a null unit, as real numbers start at 1. A unit has one group
// pointer, so adding it here replaces the group it had.
Result RecordingChannelGroup::addDSP(SoundKit::DSP* dsp)
{
    auto* unit = static_cast<RecordingDSP*>(dsp);
    Result r = kit->Record("ChannelGroup::addDSP", Args(name, unit ? unit->number : 0));
    if (r == kOK && unit)
        unit->group = this;
    return r;
}

Result RecordingDSP::setBypass(bool b)
{
    return Keep(kit->Record("DSP::setBypass", Args(number, b ? 1 : 0)), bypass, b);
}

Result RecordingDSP::getBypass(bool* b)
{
    return Give(kit->Record("DSP::getBypass", Args(number)), b, bypass);
}

Result RecordingDSP::setParameter(int index, float value)
{
    Result r = kit->Record("DSP::setParameter", Args(number, index, value));
    if (r == kOK)
        parameters[index] = value;
    return r;
}

// A parameter that was never set answers 0. Looking with count first keeps the read from adding an
// entry to the map.
Result RecordingDSP::getParameter(int index, float* value)
{
    Result r = kit->Record("DSP::getParameter", Args(number, index));
    if (r == kOK && value)
        *value = parameters.count(index) ? parameters[index] : 0.0f;
    return r;
}

// Only detaches the unit from its group: bypass and parameters stay, and the kit goes on owning it
// until release.
Result RecordingDSP::remove()
{
    return Keep(kit->Record("DSP::remove", Args(number)), group, nullptr);
}

Result RecordingDSP::release()
{
    Result r = kit->Record("DSP::release", Args(number));
    if (r != kOK)
        return r;
    kit->dsps.erase(std::remove(kit->dsps.begin(), kit->dsps.end(), this), kit->dsps.end());
    delete this;
    return kOK;
}

Result RecordingReverb::setActive(bool a)
{
    return Keep(kit->Record("Reverb::setActive", Args(number, a ? "true" : "false")), active, a);
}

// Leaves no line and cannot be made to fail, unlike setActive. The same holds for get3DAttributes
// and getProperties.
Result RecordingReverb::getActive(bool* a)
{
    if (a)
        *a = active;
    return kOK;
}

Result RecordingReverb::set3DAttributes(const Vector* p, float minD, float maxD)
{
    Result r = kit->Record("Reverb::set3DAttributes", Args(number, Vec(p), minD, maxD));
    if (r != kOK)
        return r;
    // A null position keeps the earlier one, while both distances are still stored.
    if (p)
        position = *p;
    minDistance = minD;
    maxDistance = maxD;
    return kOK;
}

Result RecordingReverb::get3DAttributes(Vector* p, float* minD, float* maxD)
{
    if (p)
        *p = position;
    if (minD)
        *minD = minDistance;
    if (maxD)
        *maxD = maxDistance;
    return kOK;
}

// The line shows only the room value, or 0 for null. To check the other properties, read them from
// the reverb after the call.
Result RecordingReverb::setProperties(const ReverbProperties* p)
{
    Result r = kit->Record("Reverb::setProperties", Args(number, p ? p->room : 0));
    if (r == kOK && p)
        properties = *p;
    return r;
}

Result RecordingReverb::getProperties(ReverbProperties* p)
{
    if (p)
        *p = properties;
    return kOK;
}

Result RecordingReverb::release()
{
    Result r = kit->Record("Reverb::release", Args(number));
    if (r != kOK)
        return r;
    kit->reverbs.erase(std::remove(kit->reverbs.begin(), kit->reverbs.end(), this), kit->reverbs.end());
    delete this;
    return kOK;
}

// Whatever pointed to the group is redirected before the delete: child groups and channels go to
// the master, and units are left with no group. Asking to release the master is recorded and then
// refused, with nothing changed.
Result RecordingChannelGroup::release()
{
    Result r = kit->Record("ChannelGroup::release", Args(name));
    if (r != kOK)
        return r;
    // As the kit: the master group lives as long as the system.
    if (this == kit->master)
        return kErrInvalidParam;
    kit->groups.erase(std::remove(kit->groups.begin(), kit->groups.end(), this), kit->groups.end());
    for (RecordingChannelGroup* g : kit->groups)
        if (g->parent == this)
            g->parent = kit->master;
    for (RecordingSoundKit::ChannelState& c : kit->channels)
        if (c.group == this)
            c.group = kit->master;
    for (RecordingDSP* d : kit->dsps)
        if (d->group == this)
            d->group = nullptr;
    delete this;
    return kOK;
}

// ---------------------------------------------------------------------------
// The kit

RecordingSoundKit::RecordingSoundKit()
{
    // The master is the one group whose parent stays null unless a test adds it to another. Being
    // in the list, it is deleted with the rest in the destructor.
    master = new RecordingChannelGroup(this, "master");
    groups.push_back(master);
}

// Deletes directly instead of calling release, which would record lines, could be made to fail,
// and would erase from the very lists being walked. Pointers handed out by the kit are dead
// afterwards.
RecordingSoundKit::~RecordingSoundKit()
{
    for (RecordingSound* s : sounds)
        delete s;
    for (RecordingChannelGroup* g : groups)
        delete g;
    for (RecordingDSP* d : dsps)
        delete d;
    for (RecordingReverb* r : reverbs)
        delete r;
}

// A second request for the same operation replaces the first. The key must match the recorded name
// in full, such as "Channel::setPan" or "createSound"; a request with kOK as its result lifts an
// earlier one.
void RecordingSoundKit::Fail(const std::string& operation, Result result, int times)
{
    m_Failures[operation] = Failure{result, times};
}

Result RecordingSoundKit::Record(const std::string& operation, const std::string& arguments)
{
    // Logged before the failure lookup, so a call that is made to fail appears in the log too.
    calls.push_back(operation + arguments);
    auto it = m_Failures.find(operation);
    if (it == m_Failures.end())
        return kOK;
    // Copied out first, because the erase below would leave the iterator invalid.
    const Result r = it->second.result;
    // Counts down only from a positive number. With times 2 the first call leaves 1, the second
    // reaches 0 and drops the entry, and the third answers kOK; a negative count is never used up.
    if (it->second.times > 0 && --it->second.times == 0)
        m_Failures.erase(it);
    return r;
}

// Matches plain text, not whole names: "getDriver" also finds the getDriverCaps lines. End the
// prefix with a space to get one operation that has arguments; an empty prefix gives the whole
// log.
std::vector<std::string> RecordingSoundKit::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Gives null for another kit's handle, a voice beyond the list, an ended channel or a voice since
// reused. The pointer aims into the channel list, so it must not be kept across init.
RecordingSoundKit::ChannelState* RecordingSoundKit::StateOf(const Channel& c)
{
    if (c.GetSystem() != this || c.GetVoice() >= channels.size())
        return nullptr;
    // The range check above has to come first. Example: a channel starts with generation 1 and is
    // stopped, making it 2; the next sound on that voice gets a handle with 2, and the old handle
    // with 1 is refused.
    ChannelState& s = channels[c.GetVoice()];
    return s.alive && s.generation == c.GetGeneration() ? &s : nullptr;
}

// Changes the same state as channelStop but leaves no line, so the log still holds only what the
// audio code asked for. A stale handle is ignored.
void RecordingSoundKit::Finish(const Channel& channel)
{
    if (ChannelState* s = StateOf(channel))
    {
        s->alive = false;
        s->generation++;
    }
}

float RecordingSoundKit::AskRolloff(const Channel& channel, float distance)
{
    return rolloff ? rolloff(channel, distance) : 1.0f;
}

// Uses the callback copied from the info given to createSound. The sound must not be null; one
// without a callback answers kErrInvalidParam and leaves the data as it was.
Result RecordingSoundKit::ReadPCM(Sound* sound, void* data, unsigned int bytes)
{
    auto* s = static_cast<RecordingSound*>(sound);
    return s->info.pcmReadCallback ? s->info.pcmReadCallback(sound, data, bytes) : kErrInvalidParam;
}

Result RecordingSoundKit::ReportDeviceListChanged()
{
    return callback ? callback(this, kSystemCallbackDeviceListChanged, nullptr, nullptr) : kOK;
}

Result RecordingSoundKit::RecordChannel(const Channel& c, const std::string& operation, const std::string& arguments,
                                        ChannelState** state)
{
    // The voice number comes first in the line, as in "Channel::setVolume 3 0.5". Recording before
    // the handle check means a stale call is logged too, and a requested failure wins over
    // kErrInvalidHandle.
    Result r = Record(operation, Args(c.GetVoice()) + arguments);
    if (r != kOK)
        return r;
    *state = StateOf(c);
    return *state ? kOK : kErrInvalidHandle;
}

Result RecordingSoundKit::getNumDrivers(int* count)
{
    return Give(Record("getNumDrivers"), count, numDrivers);
}

// Answers 0 whatever setDriver was given, since setDriver only records.
Result RecordingSoundKit::getDriver(int* driver)
{
    return Give(Record("getDriver"), driver, 0);
}

// The id is recorded but does not affect the answer. The mode reported is the one last kept by
// setSpeakerMode.
Result RecordingSoundKit::getDriverCaps(int id, unsigned int* caps, int* rate, int* mode)
{
    Result r = Record("getDriverCaps", Args(id));
    if (r != kOK)
        return r;
    if (caps)
        *caps = 0;
    if (rate)
        *rate = outputRate;
    if (mode)
        *mode = speakerMode;
    return kOK;
}

Result RecordingSoundKit::setOutput(int o)
{
    return Keep(Record("setOutput", Args(o)), output, o);
}

Result RecordingSoundKit::setDriver(int driver)
{
    return Record("setDriver", Args(driver));
}

Result RecordingSoundKit::setSpeakerMode(int mode)
{
    return Keep(Record("setSpeakerMode", Args(mode)), speakerMode, mode);
}

Result RecordingSoundKit::setDSPBufferSize(unsigned int length, int numBuffers)
{
    return Record("setDSPBufferSize", Args(length, numBuffers));
}

Result RecordingSoundKit::init(int maxChannels, unsigned int flags, void* platformData)
{
    std::string record;
    if (platformData)
    {
        // The pointer is cast unchecked, so it must point to a PlatformData. Its three values are
        // appended to the line, the two flags as 1 or 0; with null the line ends after the flags
        // argument.
        const auto* p = static_cast<const PlatformData*>(platformData);
        record = Args(p->audioCategory, int(p->forceSpeakerOutput), int(p->mixWithOthers));
    }
    Result r = Record("init", Args(maxChannels, flags) + record);
    // Replaces every channel with a fresh one of generation 1, so handles and states from before
    // must not be used again. A count of zero or less leaves no channels, and playSound then
    // answers kErrChannelAlloc.
    if (r == kOK)
        channels.assign(static_cast<size_t>(std::max(0, maxChannels)), ChannelState());
    return r;
}

Result RecordingSoundKit::setStreamBufferSize(unsigned int size, unsigned int unit)
{
    return Record("setStreamBufferSize", Args(size, unit));
}

Result RecordingSoundKit::setCallback(SystemCallback c)
{
    return Keep(Record("setCallback"), callback, c);
}

Result RecordingSoundKit::set3DRolloffCallback(RolloffCallback c)
{
    return Keep(Record("set3DRolloffCallback"), rolloff, c);
}

Result RecordingSoundKit::getMasterChannelGroup(ChannelGroup** group)
{
    return Give(Record("getMasterChannelGroup"), group, master);
}

// A null name is recorded as "null" but kept as an empty string. The group is made and owned by
// the kit even if the caller passes no out pointer; on failure the out pointer is left unwritten.
Result RecordingSoundKit::createChannelGroup(const char* name, ChannelGroup** group)
{
    Result r = Record("createChannelGroup", Args(name ? name : "null"));
    if (r != kOK)
        return r;
    auto* g = new RecordingChannelGroup(this, name ? name : "");
    g->parent = master;
    groups.push_back(g);
    if (group)
        *group = g;
    return kOK;
}

Result RecordingSoundKit::set3DSettings(float doppler, float distance, float rolloffs)
{
    Result r = Record("set3DSettings", Args(doppler, distance, rolloffs));
    // The commas join the three assignments into one statement, so all of them depend on the if.
    if (r == kOK)
        dopplerScale = doppler, distanceFactor = distance, rolloffScale = rolloffs;
    return r;
}

Result RecordingSoundKit::set3DListenerAttributes(int index, const Vector* position, const Vector* velocity,
                                                  const Vector* forward, const Vector* up)
{
    Result r = Record("set3DListenerAttributes", Args(index, Vec(position), Vec(velocity), Vec(forward), Vec(up)));
    if (r != kOK)
        return r;
    // The order must match that of the listener array. The index is only recorded: one set of
    // vectors is kept, and a null vector leaves its slot as it was.
    const Vector* values[4] = {position, velocity, forward, up};
    for (int i = 0; i < 4; ++i)
        if (values[i])
            listener[i] = *values[i];
    return kOK;
}

Result RecordingSoundKit::createSound(const char* nameOrData, unsigned int mode, const CreateSoundInfo* info,
                                      Sound** sound)
{
    // With no info given, the defaults are used, so the code below need not check for null again.
    // The copy stays with the sound and later serves getUserData and ReadPCM.
    const CreateSoundInfo record = info ? *info : CreateSoundInfo();
    // With user files the name is the engine's handle, not text.
    const std::string name = (mode & kModeOpenMemory) ? "<memory>"
                             : record.fileOpen        ? "<user>"
                                                      : (nameOrData ? nameOrData : "null");
    Result r = Record("createSound", Args(name, mode, record.suggestedSoundType, record.length));
    // Cleared before the failure check, so a failed call never leaves an old pointer with the
    // caller.
    if (sound)
        *sound = nullptr;
    if (r != kOK)
        return r;
    auto* s = new RecordingSound(this, name, mode, record);
    // Zero or less means not given, and the sound keeps its own defaults of one channel and 44100.
    if (record.numChannels > 0)
        s->channels = record.numChannels;
    if (record.defaultFrequency > 0)
        s->frequency = static_cast<float>(record.defaultFrequency);
    sounds.push_back(s);
    if (sound)
        *sound = s;
    return kOK;
}

// Starts the sound on the lowest free voice; the index asked for is only recorded. No playing
// channel is taken over: with all voices busy the call answers kErrChannelAlloc.
Result RecordingSoundKit::playSound(int channelIndex, Sound* sound, bool paused, Channel* channel)
{
    auto* s = static_cast<RecordingSound*>(sound);
    Result r = Record("playSound", Args(channelIndex, s ? s->name : "null", paused ? "paused" : "playing"));
    if (channel)
        *channel = Channel();
    if (r != kOK)
        return r;
    if (!s)
        return kErrInvalidParam;
    // The list's size means none found yet, and the loop stops as soon as pick differs from it.
    size_t pick = channels.size();
    for (size_t i = 0; i < channels.size() && pick == channels.size(); ++i)
        if (!channels[i].alive)
            pick = i;
    if (pick == channels.size())
        return kErrChannelAlloc;
    ChannelState& c = channels[pick];
    // Saved across the reset below. A voice stopped once has generation 2; resetting it to 1 would
    // make the first, stale handle valid again.
    const uint32_t generation = c.generation;
    c = ChannelState();
    c.generation = generation;
    c.alive = true;
    c.sound = s;
    c.paused = paused;
    // Mode and frequency are copied, so later changes to the channel do not reach the sound, nor
    // the other way round.
    c.mode = s->mode;
    c.frequency = s->frequency;
    c.group = master;
    if (channel)
        *channel = Channel(this, static_cast<uint32_t>(pick), generation);
    return kOK;
}

// A flag, not a counter: one unlockDSP clears it however often lockDSP was called.
Result RecordingSoundKit::lockDSP()
{
    return Keep(Record("lockDSP"), locked, true);
}

// Splits the 64-bit clock into two halves: 4294967301, which is 2^32 + 5, gives high 1 and low 5.
Result RecordingSoundKit::getDSPClock(unsigned int* high, unsigned int* low)
{
    Result r = Record("getDSPClock");
    if (r != kOK)
        return r;
    if (high)
        *high = static_cast<unsigned int>(dspClock >> 32);
    if (low)
        *low = static_cast<unsigned int>(dspClock);
    return kOK;
}

Result RecordingSoundKit::unlockDSP()
{
    return Keep(Record("unlockDSP"), locked, false);
}

Result RecordingSoundKit::getSoftwareFormat(int* sampleRate)
{
    return Give(Record("getSoftwareFormat"), sampleRate, outputRate);
}

Result RecordingSoundKit::update()
{
    return Record("update");
}

// With a null out pointer nothing is made, as nobody could reach the unit, and the answer is still
// the recorded result. Neither that nor a failure uses up a number, so the numbers of made units
// have no gaps.
Result RecordingSoundKit::createDSPByType(int type, SoundKit::DSP** dsp)
{
    Result r = Record("createDSPByType", Args(type));
    if (dsp)
        *dsp = nullptr;
    if (r != kOK || !dsp)
        return r;
    auto* unit = new RecordingDSP(this, type, ++dspsMade);
    dsps.push_back(unit);
    *dsp = unit;
    return kOK;
}

Result RecordingSoundKit::createReverb(SoundKit::Reverb** reverb)
{
    Result r = Record("createReverb");
    if (reverb)
        *reverb = nullptr;
    if (r != kOK || !reverb)
        return r;
    auto* made = new RecordingReverb(this, ++reverbsMade);
    reverbs.push_back(made);
    *reverb = made;
    return kOK;
}

// Ends the channels even when a failure was requested, and only then answers it. Sounds, groups,
// units and reverbs stay until they are released or the kit is destroyed.
Result RecordingSoundKit::close()
{
    Result r = Record("close");
    for (ChannelState& c : channels)
        if (c.alive)
        {
            c.alive = false;
            c.generation++;
        }
    return r;
}

Result RecordingSoundKit::release()
{
    // Owned by the test; release only records.
    return Record("release");
}

Result RecordingSoundKit::setLoopbackFormat(int sampleRate, int mode)
{
    return Record("setLoopbackFormat", Args(sampleRate, mode));
}

// Advances the clock by the frames asked for, 512 frames adding 512, and writes nothing to the
// buffer. In this class nothing else moves the clock, update included.
Result RecordingSoundKit::renderLoopback(float*, unsigned int frames)
{
    Result r = Record("renderLoopback", Args(frames));
    if (r == kOK)
        dspClock += frames;
    return r;
}

// Does not call the system callback; a test does that with ReportDeviceListChanged.
Result RecordingSoundKit::simulateDeviceLoss()
{
    return Record("simulateDeviceLoss");
}

// ---------------------------------------------------------------------------
// Channels: record, then refuse a stale handle, then keep the value.

#define VELTO_CHANNEL(op, args)                                                                                        \
    ChannelState* s = nullptr;                                                                                         \
    Result r = RecordChannel(c, std::string("Channel::") + (op), args, &s);                                            \
    if (r != kOK)                                                                                                      \
        return r;

// A channel property kept as it was set.
template <typename T>
Result RecordingSoundKit::SetChannel(const Channel& c, const char* operation, const std::string& arguments,
                                     T ChannelState::*field, T value)
{
    // The macro expects the handle to be named c, declares s and r, and returns from the method on
    // any error. Past it, s points to a live channel.
    VELTO_CHANNEL(operation, arguments)
    s->*field = value;
    return kOK;
}

// A channel property answered back.
template <typename T>
Result RecordingSoundKit::GetChannel(const Channel& c, const char* operation, const std::string& arguments, T* out,
                                     T ChannelState::*field)
{
    // On an error the out pointer is not written, so the caller's variable keeps its earlier
    // value.
    VELTO_CHANNEL(operation, arguments)
    if (out)
        *out = s->*field;
    return kOK;
}

Result RecordingSoundKit::channelSetPaused(const Channel& c, bool paused)
{
    return SetChannel(c, "setPaused", Args(paused), &ChannelState::paused, paused);
}

Result RecordingSoundKit::channelGetPaused(const Channel& c, bool* paused)
{
    return GetChannel(c, "getPaused", "", paused, &ChannelState::paused);
}

Result RecordingSoundKit::channelIsPlaying(const Channel& c, bool* playing)
{
    // Set before the macro can return, so a stale handle or a requested failure still gives false
    // along with the error. A paused channel counts as playing, since only a live handle is
    // needed.
    if (playing)
        *playing = false;
    VELTO_CHANNEL("isPlaying", "")
    if (playing)
        *playing = true;
    return kOK;
}

// Frees the voice for playSound and makes this handle and its copies stale. A second stop on the
// same handle answers kErrInvalidHandle.
Result RecordingSoundKit::channelStop(const Channel& c)
{
    VELTO_CHANNEL("stop", "")
    s->alive = false;
    s->generation++;
    return kOK;
}

Result RecordingSoundKit::channelSetDelay(const Channel& c, int type, unsigned int high, unsigned int low)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301, the reverse of getDSPClock; the type is only recorded.
    VELTO_CHANNEL("setDelay", Args(type, high, low))
    s->delay = (static_cast<uint64_t>(high) << 32) | low;
    return kOK;
}

// The number is kept as given and the unit only recorded, so channelGetPosition answers that same
// number for any unit. Rendering does not move it.
Result RecordingSoundKit::channelSetPosition(const Channel& c, unsigned int position, unsigned int unit)
{
    return SetChannel(c, "setPosition", Args(position, unit), &ChannelState::samplePosition, position);
}

Result RecordingSoundKit::channelGetPosition(const Channel& c, unsigned int* position, unsigned int unit)
{
    return GetChannel(c, "getPosition", Args(unit), position, &ChannelState::samplePosition);
}

// The line leaves the pointer out; its address could differ from run to run and break a comparison
// of logs.
Result RecordingSoundKit::channelSetUserData(const Channel& c, void* data)
{
    return SetChannel(c, "setUserData", "", &ChannelState::userData, data);
}

Result RecordingSoundKit::channelGetUserData(const Channel& c, void** data)
{
    return GetChannel(c, "getUserData", "", data, &ChannelState::userData);
}

Result RecordingSoundKit::channelSetMode(const Channel& c, unsigned int mode)
{
    return SetChannel(c, "setMode", Args(mode), &ChannelState::mode, mode);
}

Result RecordingSoundKit::channelSetVolume(const Channel& c, float volume)
{
    return SetChannel(c, "setVolume", Args(volume), &ChannelState::volume, volume);
}

Result RecordingSoundKit::channelGetVolume(const Channel& c, float* volume)
{
    return GetChannel(c, "getVolume", "", volume, &ChannelState::volume);
}

Result RecordingSoundKit::channelSetFrequency(const Channel& c, float frequency)
{
    return SetChannel(c, "setFrequency", Args(frequency), &ChannelState::frequency, frequency);
}

Result RecordingSoundKit::channelGetFrequency(const Channel& c, float* frequency)
{
    return GetChannel(c, "getFrequency", "", frequency, &ChannelState::frequency);
}

Result RecordingSoundKit::channelSetPan(const Channel& c, float pan)
{
    return SetChannel(c, "setPan", Args(pan), &ChannelState::pan, pan);
}

Result RecordingSoundKit::channelGetPan(const Channel& c, float* pan)
{
    return GetChannel(c, "getPan", "", pan, &ChannelState::pan);
}

// Kept apart from the volume, so muting leaves what channelGetVolume answers unchanged.
Result RecordingSoundKit::channelSetMute(const Channel& c, bool mute)
{
    return SetChannel(c, "setMute", Args(mute), &ChannelState::mute, mute);
}

Result RecordingSoundKit::channelGetMute(const Channel& c, bool* mute)
{
    return GetChannel(c, "getMute", "", mute, &ChannelState::mute);
}

Result RecordingSoundKit::channelSetPriority(const Channel& c, int priority)
{
    return SetChannel(c, "setPriority", Args(priority), &ChannelState::priority, priority);
}

Result RecordingSoundKit::channelGetPriority(const Channel& c, int* priority)
{
    return GetChannel(c, "getPriority", "", priority, &ChannelState::priority);
}

// Two fields change together, so this uses the macro directly; SetChannel can store only one.
Result RecordingSoundKit::channelSet3DMinMaxDistance(const Channel& c, float minDistance, float maxDistance)
{
    VELTO_CHANNEL("set3DMinMaxDistance", Args(minDistance, maxDistance))
    s->minDistance = minDistance;
    s->maxDistance = maxDistance;
    return kOK;
}

Result RecordingSoundKit::channelGet3DMinMaxDistance(const Channel& c, float* minDistance, float* maxDistance)
{
    VELTO_CHANNEL("get3DMinMaxDistance", "")
    if (minDistance)
        *minDistance = s->minDistance;
    if (maxDistance)
        *maxDistance = s->maxDistance;
    return kOK;
}

Result RecordingSoundKit::channelSet3DDopplerLevel(const Channel& c, float level)
{
    return SetChannel(c, "set3DDopplerLevel", Args(level), &ChannelState::dopplerLevel, level);
}

Result RecordingSoundKit::channelGet3DDopplerLevel(const Channel& c, float* level)
{
    return GetChannel(c, "get3DDopplerLevel", "", level, &ChannelState::dopplerLevel);
}

Result RecordingSoundKit::channelSet3DConeSettings(const Channel& c, float insideAngle, float outsideAngle,
                                                   float outsideVolume)
{
    VELTO_CHANNEL("set3DConeSettings", Args(insideAngle, outsideAngle, outsideVolume))
    s->coneInside = insideAngle;
    s->coneOutside = outsideAngle;
    s->coneOutsideVolume = outsideVolume;
    return kOK;
}

Result RecordingSoundKit::channelGet3DConeSettings(const Channel& c, float* insideAngle, float* outsideAngle,
                                                   float* outsideVolume)
{
    VELTO_CHANNEL("get3DConeSettings", "")
    if (insideAngle)
        *insideAngle = s->coneInside;
    if (outsideAngle)
        *outsideAngle = s->coneOutside;
    if (outsideVolume)
        *outsideVolume = s->coneOutsideVolume;
    return kOK;
}

Result RecordingSoundKit::channelSet3DConeOrientation(const Channel& c, const Vector* orientation)
{
    VELTO_CHANNEL("set3DConeOrientation", Args(Vec(orientation)))
    if (orientation)
        s->coneOrientation = *orientation;
    return kOK;
}

// Either vector may be null: it is recorded as "null" and the earlier value stays.
Result RecordingSoundKit::channelSet3DAttributes(const Channel& c, const Vector* position, const Vector* velocity)
{
    VELTO_CHANNEL("set3DAttributes", Args(Vec(position), Vec(velocity)))
    if (position)
        s->position = *position;
    if (velocity)
        s->velocity = *velocity;
    return kOK;
}

Result RecordingSoundKit::channelSet3DPanLevel(const Channel& c, float level)
{
    return SetChannel(c, "set3DPanLevel", Args(level), &ChannelState::panLevel, level);
}

Result RecordingSoundKit::channelSet3DSpread(const Channel& c, float angle)
{
    return SetChannel(c, "set3DSpread", Args(angle), &ChannelState::spread, angle);
}

Result RecordingSoundKit::channelGet3DSpread(const Channel& c, float* angle)
{
    return GetChannel(c, "get3DSpread", "", angle, &ChannelState::spread);
}

// A null group means the master, in the line as well as in the state, so both ways of asking for
// it are recorded alike.
Result RecordingSoundKit::channelSetChannelGroup(const Channel& c, ChannelGroup* group)
{
    auto* g = static_cast<RecordingChannelGroup*>(group);
    VELTO_CHANNEL("setChannelGroup", Args(g ? g->name : "master"))
    s->group = group ? group : master;
    return kOK;
}

#undef VELTO_CHANNEL
