#pragma once
#include <pthread.h>

// One pointer-sized value per thread, null on every thread until set.
class ThreadSpecificValue
{
public:
    ThreadSpecificValue();
    ~ThreadSpecificValue();
    ThreadSpecificValue(const ThreadSpecificValue&) = delete;
    ThreadSpecificValue& operator=(const ThreadSpecificValue&) = delete;

    void* Get() const { return pthread_getspecific(m_Key); }
    void Set(void* value);

private:
    pthread_key_t m_Key;
};
