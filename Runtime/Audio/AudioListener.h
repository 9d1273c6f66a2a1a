#pragma once
// The ear of the scene: while enabled it gives the kit's one listener its
// game object's position, velocity and orientation, and it puts the units of
// the audio filters on its game object onto the master group, so they process
// everything that plays. Of several enabled listeners the one enabled last is
// heard.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LinkedList.h"

class AudioListener : public AudioBehaviour
{
    VELTO_DECLARE_CLASS(AudioListener, AudioBehaviour)
    VELTO_DECLARE_TRANSFER(AudioListener)
public:
    AudioListener(BaseAllocator* allocator, int32_t mode);
    ~AudioListener() override;

    static void InitializeClass();

    void Update() override;
    void FixedUpdate() override;
    // Records the position first, so enabling gives no velocity spike.
    void AddToManager() override;
    // The filter units stay where they are.
    void RemoveFromManager() override;

    void Apply3DAttributes();
    void ApplyFilterDSPs();
    void RemoveFilterDSPs();

    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    int32_t GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }

    ListNode<AudioListener> m_Node;

private:
    Vector3f m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_VelocityUpdateMode = 0;
};
