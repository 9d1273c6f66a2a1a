#include "Runtime/Shaders/ShaderRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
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
        SetEngineClassDeclaration(CLASS_Texture2D, &Texture2D::DeclareClass);
        SetEngineClassDeclaration(CLASS_Cubemap, &Cubemap::DeclareClass);
        Texture::InstallProcessHooks();
        SetPendingTextureUploader(&Texture2D::UploadPendingTextures);
        return true;
    }();
    (void)registered;
}
