/*
 * Lets the shell's render surface work without a display by backing the layer interface with a
 * HeadlessGlesContext. The context is made without its own framebuffer; the surface binds a colour
 * renderbuffer, has it given storage here, and presents by waiting for the GPU.
 */
#include "PlatformDependent/Linux/HeadlessLayer.h"

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <EGL/egl.h>

std::unique_ptr<HeadlessLayer> HeadlessLayer::Create(int apiVersion, int width, int height, std::string* error)
{
    std::string localError;
    std::string& reason = error ? *error : localError;
    if (width <= 0 || height <= 0)
    {
        reason = FormatString("invalid surface size %dx%d", width, height);
        return nullptr;
    }
    GlesContextSettings settings;
    settings.apiVersion = apiVersion;
    // The context's own size stays at its defaults; the layer keeps the requested size itself.
    settings.framebufferObject = false;
    std::unique_ptr<HeadlessLayer> layer(new HeadlessLayer());
    layer->m_Context = HeadlessGlesContext::Create(settings, &reason);
    if (!layer->m_Context)
        return nullptr;
    layer->m_Width = width;
    layer->m_Height = height;
    return layer;
}

// Acts on the renderbuffer bound by the caller, with this context current. Success is judged by
// the GL error afterwards, so old errors are drained first.
bool HeadlessLayer::AllocateColorStorage(GLenum format, int width, int height)
{
    GlesApi& gl = GetApi();
    // RGBA8 render buffers are an extension on both APIs.
    if (format == GL_RGBA8_OES &&
        !IsExtensionInString(m_Context->GetString(GL_EXTENSIONS).c_str(), "GL_OES_rgb8_rgba8"))
        return false;
    // Errors left by earlier calls are not the allocation's.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    if (GetApiVersion() == 1)
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, format, width, height);
    else
        gl.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return gl.glGetError() == GL_NO_ERROR;
}

bool HeadlessLayer::PresentRenderbuffer(GLuint, GLuint, int, int)
{
    // Blocks until rendering is complete; the framebuffer binding is untouched.
    GetApi().glFinish();
    return true;
}

GlesLayer::Proc HeadlessLayer::GetProcAddress(const char* name)
{
    return reinterpret_cast<Proc>(eglGetProcAddress(name));
}
