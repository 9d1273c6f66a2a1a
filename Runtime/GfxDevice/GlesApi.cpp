/*
 * Fills the pointers of GlesApiDirect by asking the caller's loader for each name in the shared
 * function list, and reports whether none came back null.
 */
#include "Runtime/GfxDevice/GlesApi.h"

bool GlesApiDirect::Load(ProcLoader loader, std::vector<std::string>* missing)
{
    bool all = true;
// A null result doesn't stop the lookups; it replaces any pointer from an earlier Load, and names
// are appended to `missing` without clearing it.
#define VELTO_GLES_LOAD(ret, name, params, args)                                                                       \
    m_##name = reinterpret_cast<decltype(m_##name)>(loader(#name));                                                    \
    if (!m_##name)                                                                                                     \
    {                                                                                                                  \
        all = false;                                                                                                   \
        if (missing)                                                                                                   \
            missing->push_back(#name);                                                                                 \
    }
    VELTO_GLES_FUNCTIONS(VELTO_GLES_LOAD)
#undef VELTO_GLES_LOAD
    return all;
}
