#include "Runtime/Shaders/ShaderRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Graphics/Texture.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/ScriptingRegistration.h"
#else
#include "Runtime/Misc/PlayerRegistration.h"
#endif

void RegisterShaderClasses()
{
    static const bool registered = [] {
#if VELTO_WITH_MONO
        RegisterScriptingClasses();
#else
        RegisterPlayerClasses();
#endif
        SetEngineClassDeclaration(CLASS_Texture, &Texture::DeclareClass);
        Texture::InstallProcessHooks();
        return true;
    }();
    (void)registered;
}
