/*
 * Turns one list of GL signatures into an interface, a table that calls the loaded functions, and
 * a forwarding base that reports calls. VELTO_GLES_FUNCTIONS applies a given macro to each entry;
 * the classes define small generator macros, expand the list with them and undefine them again, so
 * declarations, pointers and overrides stay in step. A call on a forwarder is first converted to
 * GlesCallArg values for OnCall, then goes to the inner table, which may be another forwarder. A
 * GlesApiDirect needs Load before its calls reach GL.
 */
#pragma once
// The OpenGL ES entry points, as a table of virtual functions. Every GL call a
// device or the GL host makes goes through one GlesApi instance, so a test (or
// a debugging aid) can wrap it with a decorator and see which calls are made.
// Both APIs' entry points are here; a context answers the ones of its API.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// A table kept aligned by hand.
// clang-format off
// X(return type, name, (parameters), (arguments))
#define VELTO_GLES_FUNCTIONS(X)                                                                                      \
    X(void, glActiveTexture, (GLenum texture), (texture))                                                            \
    X(void, glAlphaFunc, (GLenum func, GLfloat ref), (func, ref))                                                    \
    X(void, glAttachShader, (GLuint program, GLuint shader), (program, shader))                                      \
    X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name))        \
    X(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer))                                          \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))                           \
    X(void, glBindFramebufferOES, (GLenum target, GLuint framebuffer), (target, framebuffer))                        \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                        \
    X(void, glBindRenderbufferOES, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                     \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                                       \
    X(void, glBindVertexArrayOES, (GLuint array), (array))                                                           \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                       \
    X(void, glBlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha),                   \
      (srcRGB, dstRGB, srcAlpha, dstAlpha))                                                                          \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),                          \
      (target, size, data, usage))                                                                                   \
    X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),                    \
      (target, offset, size, data))                                                                                  \
    X(GLenum, glCheckFramebufferStatus, (GLenum target), (target))                                                   \
    X(GLenum, glCheckFramebufferStatusOES, (GLenum target), (target))                                                \
    X(void, glClear, (GLbitfield mask), (mask))                                                                      \
    X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))      \
    X(void, glClearDepthf, (GLfloat depth), (depth))                                                                 \
    X(void, glClearStencil, (GLint s), (s))                                                                          \
    X(void, glClientActiveTexture, (GLenum texture), (texture))                                                      \
    X(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))         \
    X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),                          \
      (red, green, blue, alpha))                                                                                     \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                          \
      (size, type, stride, pointer))                                                                                 \
    X(void, glCompileShader, (GLuint shader), (shader))                                                              \
    X(void, glCompressedTexImage2D,                                                                                  \
      (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,               \
       GLsizei imageSize, const void* data),                                                                         \
      (target, level, internalformat, width, height, border, imageSize, data))                                       \
    X(void, glCopyTexSubImage2D,                                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height),   \
      (target, level, xoffset, yoffset, x, y, width, height))                                                        \
    X(GLuint, glCreateProgram, (), ())                                                                               \
    X(GLuint, glCreateShader, (GLenum type), (type))                                                                 \
    X(void, glCullFace, (GLenum mode), (mode))                                                                       \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                                       \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))                        \
    X(void, glDeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))                     \
    X(void, glDeleteProgram, (GLuint program), (program))                                                            \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))                     \
    X(void, glDeleteRenderbuffersOES, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))                  \
    X(void, glDeleteShader, (GLuint shader), (shader))                                                               \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                                    \
    X(void, glDeleteVertexArraysOES, (GLsizei n, const GLuint* arrays), (n, arrays))                                 \
    X(void, glDepthFunc, (GLenum func), (func))                                                                      \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                                   \
    X(void, glDisable, (GLenum cap), (cap))                                                                          \
    X(void, glDisableClientState, (GLenum array), (array))                                                           \
    X(void, glDisableVertexAttribArray, (GLuint index), (index))                                                     \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                           \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                          \
      (mode, count, type, indices))                                                                                  \
    X(void, glEnable, (GLenum cap), (cap))                                                                           \
    X(void, glEnableClientState, (GLenum array), (array))                                                            \
    X(void, glEnableVertexAttribArray, (GLuint index), (index))                                                      \
    X(void, glFinish, (), ())                                                                                        \
    X(void, glFlush, (), ())                                                                                         \
    X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                                                   \
    X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))                                         \
    X(void, glFogx, (GLenum pname, GLfixed param), (pname, param))                                                   \
    X(void, glFramebufferRenderbuffer,                                                                               \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                            \
      (target, attachment, renderbuffertarget, renderbuffer))                                                        \
    X(void, glFramebufferRenderbufferOES,                                                                            \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                            \
      (target, attachment, renderbuffertarget, renderbuffer))                                                        \
    X(void, glFramebufferTexture2D,                                                                                  \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                             \
      (target, attachment, textarget, texture, level))                                                               \
    X(void, glFramebufferTexture2DOES,                                                                               \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                             \
      (target, attachment, textarget, texture, level))                                                               \
    X(void, glFrontFace, (GLenum mode), (mode))                                                                      \
    X(void, glGenBuffers, (GLsizei n, GLuint* buffers), (n, buffers))                                                \
    X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), (n, framebuffers))                                 \
    X(void, glGenFramebuffersOES, (GLsizei n, GLuint* framebuffers), (n, framebuffers))                              \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))                              \
    X(void, glGenRenderbuffersOES, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))                           \
    X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))                                             \
    X(void, glGenVertexArraysOES, (GLsizei n, GLuint* arrays), (n, arrays))                                          \
    X(void, glGenerateMipmap, (GLenum target), (target))                                                             \
    X(void, glGenerateMipmapOES, (GLenum target), (target))                                                          \
    X(void, glGetActiveAttrib,                                                                                       \
      (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type, GLchar* name),     \
      (program, index, bufSize, length, size, type, name))                                                           \
    X(void, glGetActiveUniform,                                                                                      \
      (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type, GLchar* name),     \
      (program, index, bufSize, length, size, type, name))                                                           \
    X(GLint, glGetAttribLocation, (GLuint program, const GLchar* name), (program, name))                             \
    X(GLenum, glGetError, (), ())                                                                                    \
    X(void, glGetFramebufferAttachmentParameterivOES, (GLenum target, GLenum attachment, GLenum pname, GLint* params), \
      (target, attachment, pname, params))                                                                           \
    X(void, glGetFloatv, (GLenum pname, GLfloat* data), (pname, data))                                               \
    X(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data))                                               \
    X(void, glGetLightfv, (GLenum light, GLenum pname, GLfloat* params), (light, pname, params))                     \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog),                \
      (program, bufSize, length, infoLog))                                                                           \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), (program, pname, params))                 \
    X(void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params))     \
    X(void, glGetRenderbufferParameterivOES, (GLenum target, GLenum pname, GLint* params), (target, pname, params))  \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog),                  \
      (shader, bufSize, length, infoLog))                                                                            \
    X(void, glGetShaderSource, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source),                    \
      (shader, bufSize, length, source))                                                                             \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params))                    \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                                            \
    X(void, glGetTexEnvfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params))                  \
    X(void, glGetTexEnviv, (GLenum target, GLenum pname, GLint* params), (target, pname, params))                    \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name))                            \
    X(void, glHint, (GLenum target, GLenum mode), (target, mode))                                                    \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap))                                                                   \
    X(GLboolean, glIsTexture, (GLuint texture), (texture))                                                           \
    X(void, glLightModelf, (GLenum pname, GLfloat param), (pname, param))                                            \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params))                                  \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param))                            \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params))                  \
    X(void, glLinkProgram, (GLuint program), (program))                                                              \
    X(void, glLoadIdentity, (), ())                                                                                  \
    X(void, glLoadMatrixf, (const GLfloat* m), (m))                                                                  \
    X(void*, glMapBufferOES, (GLenum target, GLenum access), (target, access))                                       \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param))                           \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params))                 \
    X(void, glMatrixMode, (GLenum mode), (mode))                                                                     \
    X(void, glMultMatrixf, (const GLfloat* m), (m))                                                                  \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer))            \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                              \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                                       \
    X(void, glReadPixels,                                                                                            \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),                   \
      (x, y, width, height, format, type, pixels))                                                                   \
    X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),            \
      (target, internalformat, width, height))                                                                       \
    X(void, glRenderbufferStorageOES, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),         \
      (target, internalformat, width, height))                                                                       \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))                     \
    X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length),        \
      (shader, count, string, length))                                                                               \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                                 \
    X(void, glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask))      \
    X(void, glStencilMask, (GLuint mask), (mask))                                                                    \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                            \
    X(void, glStencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass),                          \
      (face, sfail, dpfail, dppass))                                                                                 \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                       \
      (size, type, stride, pointer))                                                                                 \
    X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))                         \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params))               \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))                           \
    X(void, glTexImage2D,                                                                                            \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,                \
       GLenum format, GLenum type, const void* pixels),                                                              \
      (target, level, internalformat, width, height, border, format, type, pixels))                                  \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))                   \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))                     \
    X(void, glTexSubImage2D,                                                                                         \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,       \
       GLenum type, const void* pixels),                                                                             \
      (target, level, xoffset, yoffset, width, height, format, type, pixels))                                        \
    X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))           \
    X(void, glUniform1i, (GLint location, GLint v0), (location, v0))                                                 \
    X(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value), (location, count, value))             \
    X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))           \
    X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))           \
    X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))           \
    X(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),          \
      (location, count, transpose, value))                                                                           \
    X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),          \
      (location, count, transpose, value))                                                                           \
    X(GLboolean, glUnmapBufferOES, (GLenum target), (target))                                                        \
    X(void, glUseProgram, (GLuint program), (program))                                                               \
    X(void, glVertexAttribPointer,                                                                                   \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),            \
      (index, size, type, normalized, stride, pointer))                                                              \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                         \
      (size, type, stride, pointer))                                                                                 \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// What an entry point the context lacks returns.
template <class T>
T GlesMissingResult()
{
    // For void the return is dropped at compile time and the function simply runs off its end.
    // Other types are value-initialised: 0 for GLuint and GLenum, a null pointer for glGetString
    // and glMapBufferOES. A missing glGetError therefore reads as GL_NO_ERROR, while a missing
    // glCheckFramebufferStatus gives 0, which is not GL_FRAMEBUFFER_COMPLETE.
    if constexpr (!std::is_void_v<T>)
        return T{};
}

// Holds no state, only one pure virtual per entry, so a class deriving straight from it must
// implement the whole list before it can be instantiated. Fixed-function names such as
// glMatrixMode sit beside shader names such as glUseProgram, and glBindFramebuffer and
// glBindFramebufferOES are separate entries. Nothing maps one family to the other: the caller has
// to pick the names its context supports.
class GlesApi
{
public:
    // Lets a direct table or a decorator be destroyed through a GlesApi pointer.
    virtual ~GlesApi() = default;

// In the list, params and args keep their own parentheses, so the commas inside don't split the
// macro arguments and the text can be placed straight after a name. X(void, glDepthFunc, (GLenum
// func), (func)) becomes `virtual void glDepthFunc(GLenum func) = 0;` here, where args goes
// unused.
#define VELTO_GLES_DECLARE(ret, name, params, args) virtual ret name params = 0;
    // A new entry point takes one added entry in the list: this expansion, the pointer, the lookup
    // in Load and both overrides pick it up. Inserting an entry can move the vtable slots of the
    // later ones, so everything that includes this header has to be rebuilt together.
    VELTO_GLES_FUNCTIONS(VELTO_GLES_DECLARE)
#undef VELTO_GLES_DECLARE
};

// Calls the entry points of the current context, looked up once by name.
class GlesApiDirect final : public GlesApi
{
public:
    // Just a common shape for the loader to return; Load casts it to the real type of each pointer
    // before anything calls it. The cast bypasses type checking, so the return type and parameters
    // in the list must match the GL prototype exactly: the compiler can't notice a mismatch with
    // the loaded function.
    typedef void (*Proc)();
    // A plain function pointer, so a lambda with captures can't be passed. Load calls it once for
    // each entry, so it must not be null itself, and a null it returns is taken to mean that the
    // name is unknown.
    typedef Proc (*ProcLoader)(const char* name);

    // Looks every entry point up. Names the loader does not know are listed
    // in `missing` (when given); calling one of them does nothing and returns
    // zero. Answers whether all were found.
    bool Load(ProcLoader loader, std::vector<std::string>* missing = nullptr);

// The pointer is tested on every call, which turns a call before Load, or to a name the context
// lacks, into a no-op instead of a jump through null. Out parameters are not written in that case:
// a missing glGetIntegerv leaves `data` as the caller had it, and a missing glGenTextures stores
// no names, so a caller that may get here should initialise them first. For void entries both
// returns hand back a void expression, which C++ allows, so one body serves every return type.
#define VELTO_GLES_DIRECT(ret, name, params, args)                                                                   \
    ret name params override                                                                                         \
    {                                                                                                                \
        if (!m_##name)                                                                                               \
            return GlesMissingResult<ret>();                                                                         \
        return m_##name args;                                                                                        \
    }
    // Because the class is final, a compiler can call these without virtual dispatch when the
    // static type is GlesApiDirect; through a GlesApi reference each call costs a virtual call and
    // then an indirect one.
    VELTO_GLES_FUNCTIONS(VELTO_GLES_DIRECT)
#undef VELTO_GLES_DIRECT

private:
// For glDepthFunc this gives `void(GL_APIENTRY* m_glDepthFunc)(GLenum func) = nullptr;`.
// GL_APIENTRY carries the platform's calling convention for GL and has to stay in the type, since
// Load casts to the decltype of this member. The null default is what sends calls made before Load
// down the missing path.
#define VELTO_GLES_POINTER(ret, name, params, args) ret(GL_APIENTRY* m_##name) params = nullptr;
    // The member names are made by pasting m_ onto the entry's name. Load and the overrides above
    // build the same names, so a change of prefix has to be made in all three generators at once.
    VELTO_GLES_FUNCTIONS(VELTO_GLES_POINTER)
#undef VELTO_GLES_POINTER
};

// One argument of a traced call.
struct GlesCallArg
{
    // Says which of i, f and p holds the value. Check it before reading, because From leaves the
    // other two at their zero defaults, and a zero there says nothing about the argument.
    enum Kind : uint8_t
    {
        // Covers each listed type that is neither a pointer nor floating point: GLenum,
        // GLbitfield, GLboolean, GLfixed, sizes and offsets as well as plain integers. An enum
        // arrives as its bare number, so GL_TRIANGLES reads as 4.
        kInt,
        kFloat,
        kPointer
    };
    // With these defaults, an argument that was never filled in reads as the integer 0.
    Kind kind = kInt;
    // Signed and 64 bits wide so that GLint and GLuint both keep their value: a GLint of -1 stays
    // -1, and a GLuint of 0xFFFFFFFF becomes 4294967295 rather than -1.
    int64_t i = 0;
    // Widening a GLfloat to double is exact, but the float's own rounding becomes visible: 0.5f
    // gives 0.5, while 0.1f gives about 0.10000000149. Compare against the float value, not the
    // decimal literal.
    double f = 0.0;
    // Only the address is kept; the data behind it is neither copied nor owned and may be gone
    // once the GL call has returned. It need not be an address at all: with a buffer bound,
    // glDrawElements and glVertexAttribPointer pass a byte offset here, so don't dereference it
    // without knowing the binding.
    const void* p = nullptr;

    // Chooses the kind from the static type alone. The argument is taken by value, so T is deduced
    // without a reference or top-level const and the traits see, for example, a plain GLenum. The
    // choice has to be made at compile time, because the cast in the pointer branch would not
    // compile for a number.
    template <class T>
    static GlesCallArg From(T value)
    {
        GlesCallArg arg;
        if constexpr (std::is_pointer_v<T>)
        {
            arg.kind = kPointer;
            // Any pointer to non-volatile data converts, including the `const GLchar* const*` of
            // glShaderSource, where the address of the string array is recorded and not the text.
            // A function pointer would not compile here, so an entry taking a callback would need
            // a branch of its own.
            arg.p = static_cast<const void*>(value);
        }
        else if constexpr (std::is_floating_point_v<T>)
        {
            arg.kind = kFloat;
            arg.f = value;
        }
        else
        {
            arg.kind = kInt;
            // GLfixed is an integer type, so the parameter of glFogx lands here as its raw 16.16
            // value: 1.0 shows up as 65536, not as a float.
            arg.i = int64_t(value);
        }
        return arg;
    }
};

// Passes every call on to another table after telling OnCall about it; a
// decorator derives from it and overrides OnCall (or single functions).
class GlesApiForwarder : public GlesApi
{
public:
    // Keeps a reference, so the inner table has to outlive the forwarder, which never deletes it.
    // Forwarders can be stacked: with two around a direct table, the outer OnCall runs first, then
    // the inner one, then the GL call.
    explicit GlesApiForwarder(GlesApi& inner) : m_Inner(inner) {}
    // Calls made through this reference are not reported to this object's OnCall. An OnCall that
    // has to issue GL calls itself, say glGetError, should go through here; calling the
    // forwarder's own function would enter OnCall again, and do so without end if it is
    // unconditional.
    GlesApi& GetInner() { return m_Inner; }

// `std::make_tuple args` becomes an ordinary call, so glDrawArrays(GL_TRIANGLES, 0, 36) traces the
// tuple (4, 0, 36) and then calls m_Inner.glDrawArrays(mode, first, count). Tracing comes first,
// so OnCall sees out parameters before they are filled and has no return value; a decorator that
// needs either must override that function. If OnCall throws, the call is not passed on.
#define VELTO_GLES_FORWARD(ret, name, params, args)                                                                  \
    ret name params override                                                                                         \
    {                                                                                                                \
        Trace(#name, std::make_tuple args);                                                                          \
        return m_Inner.name args;                                                                                    \
    }
    // An override of a single function decides whether the call is still traced: going on through
    // the GlesApiForwarder version reaches OnCall, while calling GetInner() directly leaves it
    // out.
    VELTO_GLES_FUNCTIONS(VELTO_GLES_FORWARD)
#undef VELTO_GLES_FORWARD

protected:
    // Runs on the calling thread, before the inner call. `name` points to a string literal and may
    // be stored as it is, but `args` lives only until Trace returns, so copy what is needed later.
    // It has one element per parameter in declared order and is empty for calls such as glFlush.
    // The call goes on with the original parameters, so OnCall can watch it but not change its
    // arguments.
    virtual void OnCall(const char* name, const std::vector<GlesCallArg>& args) = 0;

private:
    // The tuple lets one template serve every parameter list: T is deduced from the values, so
    // glClearColor brings four GLfloats and glFinish an empty pack.
    template <class... T>
    void Trace(const char* name, const std::tuple<T...>& args)
    {
        // Local to each call, not a reused member, so a traced call made from inside OnCall can't
        // overwrite the arguments the outer OnCall is still reading.
        std::vector<GlesCallArg> converted;
        // The count is known from the pack, so the vector needs at most one allocation for each
        // traced call, however many arguments there are.
        converted.reserve(sizeof...(T));
        // std::apply spreads the tuple over the lambda's parameters, and the comma fold appends
        // them strictly left to right, which keeps the declared order. For an empty pack the fold
        // does nothing and `converted` stays empty.
        std::apply([&](const T&... a) { (converted.push_back(GlesCallArg::From(a)), ...); }, args);
        // Dispatches to the derived class, so no traced call may be made on the object while
        // GlesApiForwarder's own constructor or destructor runs: OnCall is still pure virtual at
        // that point.
        OnCall(name, converted);
    }

    // Used afresh on each call, so if a wrapped GlesApiDirect is loaded again, the forwarder
    // reaches the new pointers at once. Being a reference, it is fixed at construction, which also
    // rules out assigning one forwarder to another.
    GlesApi& m_Inner;
};
// clang-format on
