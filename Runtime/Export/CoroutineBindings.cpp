// Body of VeltoEngine.Coroutine: the managed handle's finalizer giving up its record.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/Coroutine.h"

// Runs on the finalizer thread while the main thread may be stepping the very
// record: it only queues the release for the main thread, which runs it at the
// start of the next frame. The handle forgets the record, so a handle brought
// back to life cannot reach it again.
extern "C" void Coroutine_CUSTOM_ReleaseCoroutine(MonoObject* self)
{
    if (!self)
        return;
    Coroutine* coroutine = Coroutine::FromManagedHandle(self);
    Coroutine::ClearManagedHandle(self);
    Coroutine::PostReleaseFromManaged(coroutine);
}
