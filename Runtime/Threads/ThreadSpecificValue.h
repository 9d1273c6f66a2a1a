#pragma once
#include "Runtime/Utilities/NonCopyable.h"

#include <pthread.h>

// One pointer-sized value per thread, null on every thread until set.
class ThreadSpecificValue : private NonCopyable
{
public:
    ThreadSpecificValue();
    ~ThreadSpecificValue();

    void* Get() const { return pthread_getspecific(m_Key); }
    void Set(void* value);

private:
    pthread_key_t m_Key;
};
