#pragma once
// The default font of the text benchmarks: DejaVu Sans baked as the built-in
// "Arial.ttf" is, made once in a program on the engine's classes.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/FontBake.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// `registerClasses` registers the layer's own classes before the engine's;
// only the first call's runs. Ends the program with status 1 when the font
// cannot be baked.
inline Font& BakedDefaultFont(void (*registerClasses)())
{
    static Font* font = [registerClasses] {
        registerClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        BakedFont baked;
        std::string error;
        if (!BakeFont(GetDefaultFontFile(), kDefaultFontPixelSize, GetDefaultFontCodes(), &baked, &error))
        {
            std::fprintf(stderr, "the default font could not be baked: %s\n", error.c_str());
            std::exit(1);
        }
        auto* made = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
        made->ResetToDefaults();
        ApplyBakedFont(baked, *made);
        made->AfterLoad(kAfterLoadFromFile);
        return made;
    }();
    return *font;
}
