// Bodies of VeltoEngine.WWW. The managed handle owns one reference to its
// download, kept in its first field; DestroyWWW gives it up once and clears
// the field, so later calls find the handle disposed. Dispose cancels first;
// the finalizer (on the runtime's finalizer thread) only releases: a last
// release there detaches the transfer, which the main thread then ends.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <string>

namespace
{
constexpr const char* kDisposedMessage = "WWW class has already been disposed.";
constexpr const char* kCancelledError = "WWW request was cancelled";

struct ManagedWWW
{
    MonoObject header;
    WWW* record;
};

WWW*& RecordOf(MonoObject* self)
{
    return reinterpret_cast<ManagedWWW*>(self)->record;
}

WWW* StartDownload(MonoString* url, int32_t version)
{
    const std::string text = ScriptingStringToStdString(url);
    WWW* download = new WWWCached(text.c_str(), version);
    download->Retain();
    return download;
}
} // namespace

extern "C" void WWW_CUSTOM__ctor(MonoObject* self, MonoString* url, int32_t version)
{
    RecordOf(self) = StartDownload(url, version);
}

extern "C" void WWW_CUSTOM_DestroyWWW(MonoObject* self, ScriptingBool cancel)
{
    WWW* download = self ? RecordOf(self) : nullptr;
    if (!download)
        return;
    RecordOf(self) = nullptr;
    if (IsTrue(cancel))
        download->Cancel();
    download->Release();
}

extern "C" ScriptingBool WWW_CUSTOM_get_isDone(MonoObject* self)
{
    WWW* download = RecordOf(self);
    if (!download)
        RaiseNullReferenceException("%s", kDisposedMessage);
    return download->IsDone();
}

extern "C" float WWW_CUSTOM_get_progress(MonoObject* self)
{
    WWW* download = RecordOf(self);
    if (!download)
        RaiseNullReferenceException("%s", kDisposedMessage);
    return download->GetProgress();
}

extern "C" MonoString* WWW_CUSTOM_get_error(MonoObject* self)
{
    WWW* download = RecordOf(self);
    if (!download)
        return CreateScriptingString(kCancelledError);
    const char* error = download->GetError();
    return error ? CreateScriptingString(error) : nullptr;
}
