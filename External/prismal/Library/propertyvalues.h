#pragma once
// Render-state operands that are either literals or bound to a shader
// property. The parser writes them into the parse tree; passes and texture
// stages evaluate them against a property sheet every time they are applied.
// The type belongs to the shader language (it includes only core headers);
// the evaluation reads property sheets, so it is defined with them, in the
// shaders library (properties.cpp).

#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace Prismal
{
class PropertySheet;

struct FloatValue
{
    float value = 0.0f;
    // Not valid (-1): the value is a literal.
    FastPropertyName property;

    // The literal, or the property as PropertySheet::GetFloat finds it (a
    // null sheet reads the global sheet).
    float Evaluate(const PropertySheet* sheet) const;
};

struct VectorValue
{
    FloatValue x, y, z, w;
    // When valid, the whole value comes from this property and the
    // components are ignored.
    FastPropertyName property;

    Vector4f Evaluate(const PropertySheet* sheet) const;
};
} // namespace Prismal
