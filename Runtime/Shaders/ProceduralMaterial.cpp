/*
 * Carries the generator package, the tweakable inputs and the material's own fields through
 * whichever transfer function is passed in, one template serving both reading and writing. A
 * material transfers its inputs, and each input transfers its value and enum items in turn, so the
 * order of the calls is the order of the stored fields. Reading also adjusts some flag bits, so
 * flags written after a load can differ from those that were read.
 */
#include "Runtime/Shaders/ProceduralMaterial.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <type_traits>

VELTO_IMPLEMENT_CLASS(SubstanceArchive)
VELTO_IMPLEMENT_TRANSFER(SubstanceArchive)
VELTO_IMPLEMENT_CLASS(ProceduralMaterial)
VELTO_IMPLEMENT_TRANSFER(ProceduralMaterial)

template <class TransferFunction>
void SubstanceArchive::Transfer(TransferFunction& transfer)
{
    // Packages are large: the bytes may lie in the file's resource image.
    if constexpr (std::is_same_v<TransferFunction, BinaryReader>)
    {
        // A file being read may hold the bytes inline, so the image is selected only when present;
        // the writer selects it unconditionally. Either way this must precede the typeless
        // transfer.
        if (transfer.HasResourceImage(ResourceImage::kResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWriter>)
    {
        transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    transfer.TransferTypelessData("m_PackageData", m_PackageData);
    transfer.Align();
}

template <class TransferFunction>
void SubstanceValue::Transfer(TransferFunction& transfer)
{
    // The index is part of each field name: four separate floats are stored, not an array with a
    // length.
    transfer.Transfer(scalar[0], "scalar[0]");
    transfer.Transfer(scalar[1], "scalar[1]");
    transfer.Transfer(scalar[2], "scalar[2]");
    transfer.Transfer(scalar[3], "scalar[3]");
    transfer.Transfer(texture, "texture");
}

template <class TransferFunction>
void SubstanceEnumItem::Transfer(TransferFunction& transfer)
{
    TRANSFER(value);
    TRANSFER(text);
    transfer.Align();
}

template <class TransferFunction>
void SubstanceInput::Transfer(TransferFunction& transfer)
{
    TRANSFER(name);
    transfer.Align();
    TRANSFER(type);
    TRANSFER(value);
    TRANSFER(internalType);
    TRANSFER(internalIndex);
    TRANSFER(minimum);
    TRANSFER(maximum);
    TRANSFER(step);
    // On reading, stored flags 5 end up as 9: bit 3 is set and bit 2 cleared below.
    TRANSFER(flags);
    TRANSFER(alteredTexturesUID);
    TRANSFER(enumValues);
    // What was read is current as far as this platform can tell: nothing
    // will regenerate it.
    if constexpr (TransferFunction::kIsReading)
        flags = (flags | kFlagRead) & ~kFlagStale;
}

template <class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_SubstancePackage);
    TRANSFER(m_MaximumSize);
    TRANSFER(m_Textures);
    TRANSFER(m_Inputs);
    TRANSFER(m_Flags);
    TRANSFER(m_CacheSize);
    if constexpr (TransferFunction::kIsReading)
    {
        // Flags 4 become 5; without bit 2 they stay as read.
        if ((m_Flags & kFlagImpliesFirst) != 0)
            m_Flags |= kFlagFirst;
    }
}
