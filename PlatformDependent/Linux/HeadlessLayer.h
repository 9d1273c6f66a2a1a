#pragma once
// The shell's drawable when there is no display: a surfaceless EGL context.
// The colour renderbuffer gets plain renderbuffer storage of the view's size,
// and presenting finishes the frame, which stays in the framebuffer object for
// whoever reads it back.

#include "PlatformDependent/Linux/GlesContext.h"
#include "PlatformDependent/Linux/GlesLayer.h"

#include <memory>
#include <string>

class HeadlessLayer final : public GlesLayer
{
public:
    // Null, with the reason, when no context of the API can be made.
    static std::unique_ptr<HeadlessLayer> Create(int apiVersion, int width, int height, std::string* error);

    GlesApi& GetApi() override { return m_Context->GetApi(); }
    Proc GetProcAddress(const char* name) override;
    int GetApiVersion() const override { return m_Context->GetApiVersion(); }
    void* GetCurrentContext() override { return HeadlessGlesContext::GetCurrentEglContext(); }
    void* GetContext() override { return m_Context->GetEglContext(); }
    bool MakeCurrent() override { return m_Context->MakeCurrent(); }
    void RestoreContext(void* previous) override { HeadlessGlesContext::RestoreEglContext(previous); }
    void GetSize(int& width, int& height) override
    {
        width = m_Width;
        height = m_Height;
    }
    bool AllocateColorStorage(GLenum format, int width, int height) override;
    bool PresentRenderbuffer(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) override;

    // The view's new size (a rotation); the surface is rebuilt afterwards.
    void SetSize(int width, int height)
    {
        m_Width = width;
        m_Height = height;
    }
    HeadlessGlesContext& GetGlesContext() { return *m_Context; }

private:
    HeadlessLayer() = default;
    std::unique_ptr<HeadlessGlesContext> m_Context;
    int m_Width = 0;
    int m_Height = 0;
};
