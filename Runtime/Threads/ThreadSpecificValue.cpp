/*
 * Wraps a pthread key; no destructor function is registered, so a thread's value is not freed when
 * the thread ends.
 */
#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Utilities/LogAssert.h"

ThreadSpecificValue::ThreadSpecificValue()
{
    int rc = pthread_key_create(&m_Key, nullptr);
    AssertIf(rc != 0);
}

ThreadSpecificValue::~ThreadSpecificValue()
{
    int rc = pthread_key_delete(m_Key);
    AssertIf(rc != 0);
}

void ThreadSpecificValue::Set(void* value)
{
    int rc = pthread_setspecific(m_Key, value);
    AssertIf(rc != 0);
}
