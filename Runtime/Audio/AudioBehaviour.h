#pragma once
// The common base of audio sources and the audio listener. It adds no fields;
// a new one is enabled.

#include "Runtime/BaseClasses/Behaviour.h"

class AudioBehaviour : public Behaviour
{
    VELTO_DECLARE_ABSTRACT_CLASS(AudioBehaviour, Behaviour)
public:
    AudioBehaviour(BaseAllocator* allocator, int32_t mode);
};
