#pragma once
// Raising managed exceptions from internal-call bodies. None of these returns:
// the runtime unwinds straight into the calling script WITHOUT running the
// destructors of native frames. Call them as the body's last action, after
// every local with a destructor is gone (release strings first, or raise from
// a scope that holds none).
//
// The message is formatted into a 5120-byte buffer: longer text is cut at
// 5119 characters.

[[noreturn]] void RaiseNullExceptionObject();
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseSystemException(const char* className, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void RaiseNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// VeltoEngine.VeltoException from the engine assembly.
[[noreturn]] void RaiseVeltoException(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int kRaiseMessageBufferSize = 5120;
