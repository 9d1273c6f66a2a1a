/*
 * Connects the shader, material and texture classes to the engine in a single guarded step. The
 * scripting or player layer registers first, then each class here hands over its declaration
 * function. After that come the hooks that let other parts call back into this library: parsing on
 * lookup, finding shaders by name, reloading after a device reset and uploading pending textures.
 */
#include "Runtime/Shaders/ShaderRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/ScriptingRegistration.h"
#else
#include "Runtime/Misc/PlayerRegistration.h"
#endif

void RegisterShaderClasses()
{
    // The initialiser of a local static runs once, and other threads that arrive meanwhile wait
    // for it. Nothing called inside may call RegisterShaderClasses again, as re-entering the
    // initialisation is undefined behaviour.
    static const bool registered = [] {
#if VELTO_WITH_MONO
        RegisterScriptingClasses();
#else
        RegisterPlayerClasses();
#endif
        SetEngineClassDeclaration(CLASS_Texture, &Texture::DeclareClass);
        SetEngineClassDeclaration(CLASS_Texture2D, &Texture2D::DeclareClass);
        SetEngineClassDeclaration(CLASS_Cubemap, &Cubemap::DeclareClass);
        SetEngineClassDeclaration(CLASS_RenderTexture, &RenderTexture::DeclareClass);
        SetEngineClassDeclaration(CLASS_LightmapSettings, &LightmapSettings::DeclareClass);
        SetEngineClassDeclaration(CLASS_ScriptMapper, &ScriptMapper::DeclareClass);
        SetEngineClassDeclaration(CLASS_Shader, &Shader::DeclareClass);
        SetEngineClassDeclaration(CLASS_Material, &Velto::Material::DeclareClass);
        SetEngineClassDeclaration(CLASS_SubstanceArchive, &SubstanceArchive::DeclareClass);
        SetEngineClassDeclaration(CLASS_ProceduralMaterial, &ProceduralMaterial::DeclareClass);
        SetEngineClassDeclaration(CLASS_ProceduralTexture, &ProceduralTexture::DeclareClass);
        // A lookup by name parses a shader asset that still waits.
        InstallShaderParseAccess();
        // One function does both halves, dropping the parsed shaders and then parsing them again.
        SetGfxResourceReloadHook(kGfxResourceShaders, &Shader::ReloadAfterDeviceReset);
        // Parsed shaders find their fallbacks and dependencies by name.
        Prismal::SetShaderNameLookup(&GetScriptMapperShaderLookup());
        Texture::InstallProcessHooks();
        SetPendingTextureUploader(&Texture2D::UploadPendingTextures);
        // A device resync leaves every render texture without surfaces; each
        // makes them again on next use.
        SetGfxResourceReloadHook(kGfxResourceRenderTextures, &RenderTexture::ReleaseAll);
        // The value only gives the static something to hold; the work is in the side effects.
        return true;
    }();
    (void)registered;
}
