#pragma once
// The on-screen keyboard's internal calls (KeyboardBindings.cpp).

#include <cstdint>

// Keyboard records that scripts' keyboards made and the main thread has not
// freed yet, those a finalizer gave up included.
int32_t GetScriptKeyboardRecordCount();
