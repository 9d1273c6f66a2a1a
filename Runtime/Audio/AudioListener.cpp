/*
 * Feeds the kit's listener from a game object's transform. The audio manager calls both update
 * methods on its linked listeners; the first call settles which of the two steps this listener
 * uses, and from then on the other does nothing. Filter units join the master group on enabling
 * and again whenever a component is added.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(AudioListener, nullptr, &AudioListener::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(AudioListener)

namespace
{
constexpr float kDirectionEpsilon = 0.00001f;

// Vectors shorter than the epsilon become zero, which avoids dividing by a length near zero.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length < kDirectionEpsilon ? Vector3f(0.0f, 0.0f, 0.0f) : v / length;
}

template <class Action>
void ForEachFilter(Velto::GameObject* gameObject, Action action)
{
    if (!gameObject)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Velto::Component* component = gameObject->GetComponentAtIndex(i);
        if (component && IsAudioFilter(*component))
            action(static_cast<AudioFilter&>(*component));
    }
}
} // namespace

template <class TransferFunction>
void AudioListener::Transfer(TransferFunction&)
{
}

void AudioListener::InitializeClass()
{
    // A filter added while the game object already has a listener is connected through this
    // message.
    RegisterMessageHandler<AudioListener, &AudioListener::ApplyFilterDSPs>(kOnDidAddComponent);
}

AudioListener::AudioListener(BaseAllocator* allocator, int32_t mode) : AudioBehaviour(allocator, mode), m_Node(this)
{
}

AudioListener::~AudioListener()
{
    m_Node.RemoveFromList();
}

void AudioListener::AddToManager()
{
    Velto::GameObject* gameObject = GetGameObject();
    if (Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr)
        m_LastPosition = transform->GetPosition();
    if (AudioManager* manager = GetAudioManagerOrNull())
        manager->AddListener(*this);
    ApplyFilterDSPs();
}

void AudioListener::RemoveFromManager()
{
    // Without a manager, as during shutdown, the node still has to leave its list.
    if (AudioManager* manager = GetAudioManagerOrNull())
        manager->RemoveListener(*this);
    else
        m_Node.RemoveFromList();
}

void AudioListener::Update()
{
    // Zero means undecided. The answer is kept, so a Rigidbody added later does not change the
    // step.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 2)
        Apply3DAttributes();
}

void AudioListener::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        Apply3DAttributes();
}

void AudioListener::Apply3DAttributes()
{
    Velto::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
    AudioManager* manager = GetAudioManagerOrNull();
    if (!transform || !manager)
        return;
    const Vector3f position = transform->GetPosition();
    const TimeManager* time = GetTimeManager();
    // Distance since the last call times the frame rate gives units per second: 0.5 units at 60
    // frames per second is 30. Without a time manager the velocity is zero.
    const Vector3f velocity = (position - m_LastPosition) * (time ? time->GetFrameRate() : 0.0f);
    const Vector3f up = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    const Vector3f forward = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    manager->SetListenerAttributes(position, velocity, forward, up);
    m_LastPosition = position;
}

void AudioListener::ApplyFilterDSPs()
{
    AudioManager* manager = GetAudioManagerOrNull();
    SoundKit::ChannelGroup* master = manager ? manager->GetMasterGroup() : nullptr;
    ForEachFilter(GetGameObject(), [master](AudioFilter& filter) {
        SoundKit::DSP* dsp = filter.GetDSP();
        if (!dsp)
            return;
        // Detaching first lets this run repeatedly without adding a unit twice. With no master
        // group the unit stays detached.
        dsp->remove();
        if (master)
            master->addDSP(dsp);
    });
}

void AudioListener::RemoveFilterDSPs()
{
    ForEachFilter(GetGameObject(), [](AudioFilter& filter) { filter.ReleaseDSP(); });
}
