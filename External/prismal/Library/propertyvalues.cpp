/*
 * Resolves operands against a sheet on each call: a valid property goes through the sheet lookup,
 * otherwise the literal or the four separately evaluated components are used.
 */
#include "External/prismal/Library/propertyvalues.h"

#include "External/prismal/Library/properties.h"

namespace Prismal
{
float FloatValue::Evaluate(const PropertySheet* sheet) const
{
    return property.IsValid() ? LookupFloat(sheet, property) : value;
}

Vector4f VectorValue::Evaluate(const PropertySheet* sheet) const
{
    if (property.IsValid())
        return LookupVector(sheet, property);
    return Vector4f(x.Evaluate(sheet), y.Evaluate(sheet), z.Evaluate(sheet), w.Evaluate(sheet));
}
} // namespace Prismal
