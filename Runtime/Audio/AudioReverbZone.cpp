/*
 * Gives a transform a 3D reverb of the kit and feeds it a position, a distance range and a set of
 * properties. Enabling joins the manager's list and runs ApplyAll, which creates the reverb if
 * needed, activates it and lets UpdateReverb push the current values; disabling only deactivates
 * it, so the next enable uses it again. The properties come from a table converted once from the
 * EFX presets, or from the user's values. A separate set of live zones serves ForEachLive.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

#include <AL/efx-presets.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{
constexpr const char* kReverbZoneSourcePath = "Runtime/Audio/AudioReverbZone";

// Every live zone, so that closing the system reaches the ones outside the list too.
std::set<AudioReverbZone*>& LiveZones()
{
    // Built on first use, so it exists before the first zone enters itself.
    static std::set<AudioReverbZone*> zones;
    return zones;
}

// Converts a linear gain to hundredths of a decibel: 1.0 gives 0, 0.5 gives -602. The negated test
// also catches NaN, and the result never falls below -10000, the value used for silence.
int GainToMillibels(float gain)
{
    if (!(gain > 0.0f))
        return -10000;
    return std::max(-10000, static_cast<int>(std::lround(2000.0 * std::log10(double(gain)))));
}

// Gains become millibels and the 0 to 1 diffusion and density become percentages, so 0.5 turns
// into 50. Times, ratios and reference frequencies are copied unchanged.
SoundKit::ReverbProperties FromEFX(const EFXEAXREVERBPROPERTIES& e)
{
    SoundKit::ReverbProperties p;
    p.room = GainToMillibels(e.flGain);
    p.roomHF = GainToMillibels(e.flGainHF);
    p.roomLF = GainToMillibels(e.flGainLF);
    p.decayTime = e.flDecayTime;
    p.decayHFRatio = e.flDecayHFRatio;
    p.reflections = GainToMillibels(e.flReflectionsGain);
    p.reflectionsDelay = e.flReflectionsDelay;
    p.reverb = GainToMillibels(e.flLateReverbGain);
    p.reverbDelay = e.flLateReverbDelay;
    p.hfReference = e.flHFReference;
    p.lfReference = e.flLFReference;
    p.roomRolloffFactor = e.flRoomRolloffFactor;
    p.diffusion = e.flDiffusion * 100.0f;
    p.density = e.flDensity * 100.0f;
    p.decayLFRatio = e.flDecayLFRatio;
    p.echoTime = e.flEchoTime;
    p.echoDepth = e.flEchoDepth;
    p.modulationTime = e.flModulationTime;
    p.modulationDepth = e.flModulationDepth;
    p.airAbsorptionGainHF = e.flAirAbsorptionGainHF;
    p.decayHFLimit = e.iDecayHFLimit != 0;
    return p;
}

// The 27 published presets, in preset-number order.
const std::vector<SoundKit::ReverbProperties>& Presets()
{
    static const std::vector<SoundKit::ReverbProperties> presets = [] {
        // The position in this array is the preset number, so the order must match the enum: index
        // 11 is the hangar, 26 the psychotic preset. Generic stands twice because entry 0 is the
        // base of the off preset.
        const EFXEAXREVERBPROPERTIES published[] = {
            EFX_REVERB_PRESET_GENERIC,         EFX_REVERB_PRESET_GENERIC,
            EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
            EFX_REVERB_PRESET_BATHROOM,        EFX_REVERB_PRESET_LIVINGROOM,
            EFX_REVERB_PRESET_STONEROOM,       EFX_REVERB_PRESET_AUDITORIUM,
            EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
            EFX_REVERB_PRESET_ARENA,           EFX_REVERB_PRESET_HANGAR,
            EFX_REVERB_PRESET_CARPETEDHALLWAY, EFX_REVERB_PRESET_HALLWAY,
            EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
            EFX_REVERB_PRESET_FOREST,          EFX_REVERB_PRESET_CITY,
            EFX_REVERB_PRESET_MOUNTAINS,       EFX_REVERB_PRESET_QUARRY,
            EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
            EFX_REVERB_PRESET_SEWERPIPE,       EFX_REVERB_PRESET_UNDERWATER,
            EFX_REVERB_PRESET_DRUGGED,         EFX_REVERB_PRESET_DIZZY,
            EFX_REVERB_PRESET_PSYCHOTIC,
        };
        std::vector<SoundKit::ReverbProperties> table;
        for (const EFXEAXREVERBPROPERTIES& e : published)
            table.push_back(FromEFX(e));
        // Off: nothing of the room comes through.
        table[0].room = -10000;
        return table;
    }();
    return presets;
}
} // namespace

AudioReverbZone::AudioReverbZone(Transform& transform) : m_Transform(&transform), m_Node(this)
{
    LiveZones().insert(this);
}

// Leaves the list and releases the reverb before the set forgets the zone, while its members still
// exist.
AudioReverbZone::~AudioReverbZone()
{
    Disable();
    Cleanup();
    LiveZones().erase(this);
}

void AudioReverbZone::ForEachLive(void (*action)(AudioReverbZone&))
{
    // A copy: an action may end a zone.
    const std::vector<AudioReverbZone*> zones(LiveZones().begin(), LiveZones().end());
    // The copied pointers can outlive their zones, so each is looked up in the live set before it
    // is used.
    for (AudioReverbZone* zone : zones)
        if (LiveZones().count(zone))
            action(*zone);
}

// Without a kit system the zone still joins the list and ApplyAll does nothing, so it counts as
// enabled while it has no reverb.
void AudioReverbZone::Enable()
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager)
        return;
    manager->AddReverbZone(*this);
    ApplyAll();
}

void AudioReverbZone::Disable()
{
    m_Node.RemoveFromList();
    if (m_Reverb)
        m_Reverb->setActive(false);
}

void AudioReverbZone::ApplyAll()
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager || !manager->GetSystem())
        return;
    if (!m_Reverb)
    {
        SoundKit::Reverb* reverb = nullptr;
        const SoundKit::Result r = manager->GetSystem()->createReverb(&reverb);
        // A kit that reports success but gives no reverb counts as a failure too, logged with the
        // invalid-parameter text.
        if (r != SoundKit::kOK || !reverb)
        {
            LogMessageString(SoundKit::GetErrorText(r != SoundKit::kOK ? r : SoundKit::kErrInvalidParam), 0,
                             kReverbZoneSourcePath, __LINE__, kLogEngineError, 0, 0);
            return;
        }
        m_Reverb = reverb;
    }
    m_Reverb->setActive(true);
    UpdateReverb();
}

// When the transform is gone the reverb is placed at the origin. Position, distances and
// properties are all sent again on each call, so changed fields need no separate notice.
void AudioReverbZone::UpdateReverb()
{
    if (!m_Reverb)
        return;
    SoundKit::Vector position{0, 0, 0};
    if (Transform* transform = m_Transform.Get())
    {
        const Vector3f p = transform->GetPosition();
        position = {p.x, p.y, p.z};
    }
    m_Reverb->set3DAttributes(&position, m_MinDistance, m_MaxDistance);
    const SoundKit::ReverbProperties properties = GetReverbProperties();
    m_Reverb->setProperties(&properties);
}

// Clearing the pointer makes a second call harmless and lets the next ApplyAll create a new
// reverb.
void AudioReverbZone::Cleanup()
{
    if (m_Reverb)
        m_Reverb->release();
    m_Reverb = nullptr;
}

SoundKit::ReverbProperties AudioReverbZone::GetReverbProperties() const
{
    return PresetProperties(m_Preset, m_User);
}

SoundKit::ReverbProperties AudioReverbZone::PresetProperties(int32_t preset, const SoundKit::ReverbProperties& user)
{
    const std::vector<SoundKit::ReverbProperties>& presets = Presets();
    // Negative numbers fail this test as well, so -1 gives the user values just as 27 does. The
    // fields not copied below, such as echo and modulation, keep those of the generic preset.
    if (preset >= 0 && preset <= kPresetPsychotic)
        return presets[static_cast<size_t>(preset)];
    SoundKit::ReverbProperties p = presets[kPresetOff];
    p.room = user.room;
    p.roomHF = user.roomHF;
    p.roomLF = user.roomLF;
    p.decayTime = user.decayTime;
    p.decayHFRatio = user.decayHFRatio;
    p.reflections = user.reflections;
    p.reflectionsDelay = user.reflectionsDelay;
    p.reverb = user.reverb;
    p.reverbDelay = user.reverbDelay;
    p.hfReference = user.hfReference;
    p.lfReference = user.lfReference;
    p.roomRolloffFactor = user.roomRolloffFactor;
    p.diffusion = user.diffusion;
    p.density = user.density;
    return p;
}
