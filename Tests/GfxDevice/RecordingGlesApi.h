#pragma once
// A GL function table decorator that records every call (name and
// arguments) before passing it on.

#include "Runtime/GfxDevice/GlesApi.h"

#include <string>
#include <vector>

class RecordingGlesApi final : public GlesApiForwarder
{
public:
    struct Call
    {
        std::string name;
        std::vector<GlesCallArg> args;
    };

    explicit RecordingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}

    std::vector<Call> calls;

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Call& call : calls)
            names.push_back(call.name);
        return names;
    }

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>& args) override { calls.push_back({name, args}); }
};
