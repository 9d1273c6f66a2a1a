/*
 * Defines the audio component base, whose constructor only forwards to Behaviour.
 */
#include "Runtime/Audio/AudioBehaviour.h"

VELTO_IMPLEMENT_CLASS(AudioBehaviour)

AudioBehaviour::AudioBehaviour(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}
