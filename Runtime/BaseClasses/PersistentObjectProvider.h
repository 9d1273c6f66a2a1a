#pragma once
// What the object model asks of the persistent manager: loading a file object
// on demand, forgetting objects, and converting file references. The
// persistent manager installs itself with SetPersistentObjectProvider; until
// then the default knows no files, so nothing is found and nothing loads.

#include "Runtime/BaseClasses/BaseObject.h"

class PersistentObjectProvider
{
public:
    virtual ~PersistentObjectProvider() = default;

    // Main thread: the object, integrated from the loading queue or read now; null when no file holds it.
    virtual Object* LoadObjectNow(int32_t /*instanceID*/) { return nullptr; }
    // Other threads: the object, from the loading queue or read on the calling thread.
    virtual Object* LoadObject(int32_t /*instanceID*/) { return nullptr; }
    // Being loaded, or present in its file with a registered, concrete class.
    virtual bool IsObjectAvailable(int32_t /*instanceID*/) { return false; }
    // Detaches an object from its file (ForgetObjectMode).
    virtual void ForgetObject(int32_t /*instanceID*/, int32_t /*mode*/) {}
    virtual int32_t FileReferenceToInstanceID(int32_t /*fileID*/, int32_t /*pathID*/) { return 0; }
    virtual FileReference InstanceIDToFileReference(int32_t /*instanceID*/) { return {}; }
};

// Null restores the default. Installed at start-up before other threads run
// and removed at shutdown after they stopped.
void SetPersistentObjectProvider(PersistentObjectProvider* provider);
PersistentObjectProvider& GetPersistentObjectProvider();
