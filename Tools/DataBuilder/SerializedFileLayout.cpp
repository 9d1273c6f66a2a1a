/*
 * Turns a plain description of a serialized file into its bytes. PlaceObjects first gives each
 * object an aligned start, WriteMetadata then records those starts in the object table, and
 * ComposeSerializedFile joins header, metadata and object data, so the starts must be known before
 * the metadata is written. The metadata follows the byte order the layout asks for, while the
 * 32-bit header words are big-endian in both cases. Values from the layout are stored as given,
 * which is what lets a description claim sizes or starts that do not match the data.
 */
#include "Tools/DataBuilder/SerializedFileLayout.h"

#include <cstring>

namespace
{
size_t AlignUp4(size_t value)
{
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 becomes 8, while 0
    // and 8 stay as they are.
    return (value + 3) & ~size_t(3);
}

// Appends fields in the file's byte order.
class MetadataWriter
{
public:
    explicit MetadataWriter(bool bigEndian) : m_BigEndian(bigEndian) {}

    // The argument's type decides how many bytes are stored, so the casts at the calls are part of
    // the file format: int16_t takes two bytes, int32_t four.
    template <typename T>
    void Write(T value)
    {
        typedef std::make_unsigned_t<T> U;
        const U bits = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
        {
            // For a four-byte value the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16,
            // 24 in little-endian order.
            const size_t shift = m_BigEndian ? (sizeof(T) - 1 - i) * 8 : i * 8;
            m_Bytes.push_back(static_cast<uint8_t>(bits >> shift));
        }
    }
    // No length is stored; the NUL is the only mark of where a text ends.
    void WriteText(const std::string& text, bool terminate = true)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        if (terminate)
            m_Bytes.push_back(0);
    }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    bool m_BigEndian;
};

// Overwrites four bytes in place, so the buffer must already reach at least to at + 4.
void PutBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at + 0] = static_cast<uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

// Where each object's bytes go, relative to where byte starts count from.
std::vector<size_t> PlaceObjects(const SerializedFileLayout& layout, size_t firstStart, size_t& dataLength)
{
    std::vector<size_t> starts;
    // Objects of 5 and 3 bytes placed from 0 start at 0 and 8, and dataLength becomes 11. The
    // result is an end position: it includes firstStart, and nothing is padded after the last
    // object. An empty object gets the same start as the one after it.
    size_t position = firstStart;
    for (const SerializedFileLayout::Object& object : layout.objects)
    {
        position = AlignUp4(position);
        starts.push_back(position);
        position += object.bytes.size();
    }
    dataLength = position;
    return starts;
}

std::vector<uint8_t> WriteMetadata(const SerializedFileLayout& layout, const std::vector<size_t>& starts)
{
    const int32_t version = layout.version;
    MetadataWriter out(layout.endianness == 1);
    // Picks which text terminateLastText applies to: the trailing text from version 5 on, the path
    // of the last external before that.
    const bool lastTextIsTrailing = version >= 5;
    if (version >= 7)
        out.WriteText(layout.engineVersion);
    if (version >= 8)
        out.Write(layout.targetPlatform);
    out.Write(layout.typeTreeFlag);
    if (version >= 7)
        out.Write(layout.longPathIDs);
    out.Write(static_cast<int32_t>(layout.objects.size()));
    for (size_t i = 0; i < layout.objects.size(); ++i)
    {
        const SerializedFileLayout::Object& object = layout.objects[i];
        // Without long identifiers only the low 32 bits remain: 0x100000002 is stored as 2.
        if (version >= 7 && layout.longPathIDs)
            out.Write(static_cast<uint64_t>(object.pathID));
        else
            out.Write(static_cast<int32_t>(object.pathID));
        // An override changes only what the record claims; ComposeSerializedFile still copies the
        // bytes to starts[i].
        out.Write(object.byteStart ? *object.byteStart : static_cast<int32_t>(starts[i]));
        out.Write(object.byteSize ? *object.byteSize : static_cast<int32_t>(object.bytes.size()));
        out.Write(object.typeID);
        // The class identifier takes 16 bits here, the type identifier before it 32.
        out.Write(static_cast<int16_t>(object.classID));
        out.Write(object.isDestroyed);
    }
    out.Write(static_cast<int32_t>(layout.externals.size()));
    for (size_t i = 0; i < layout.externals.size(); ++i)
    {
        const FileIdentifier& external = layout.externals[i];
        if (version >= 6)
            out.WriteText(external.secondPathName);
        if (version >= 5)
        {
            for (uint32_t word : external.guid.data)
                out.Write(word);
            out.Write(external.type);
        }
        // In version 4 with two externals, only the one at index 1 counts as last. With no
        // externals before version 5, terminateLastText has no effect.
        const bool last = !lastTextIsTrailing && i + 1 == layout.externals.size();
        out.WriteText(external.pathName, !last || layout.terminateLastText);
    }
    if (lastTextIsTrailing)
        out.WriteText(layout.trailingText, layout.terminateLastText);
    // Bytes() returns a reference, so without the move the whole vector would be copied.
    return std::move(out.Bytes());
}
} // namespace

std::vector<uint8_t> ComposeSerializedFile(const SerializedFileLayout& layout)
{
    const size_t headerSize = SerializedFile::kHeaderSize;
    std::vector<uint8_t> file;
    if (layout.version == 9)
    {
        // The byte starts do not depend on where the data goes, so the metadata can be written first.
        size_t dataLength;
        const std::vector<size_t> starts = PlaceObjects(layout, 0, dataLength);
        const std::vector<uint8_t> metadata = WriteMetadata(layout, starts);
        // The 20-byte header and 50 bytes of metadata end at 70, so the data would start at 72.
        const size_t dataOffset = AlignUp4(headerSize + metadata.size());
        // Filling with zeros first supplies the padding after the metadata and between objects;
        // the copies below touch only real content.
        file.assign(dataOffset + dataLength, 0);
        std::memcpy(file.data() + headerSize, metadata.data(), metadata.size());
        for (size_t i = 0; i < layout.objects.size(); ++i)
            if (!layout.objects[i].bytes.empty())
                std::memcpy(file.data() + dataOffset + starts[i], layout.objects[i].bytes.data(),
                            layout.objects[i].bytes.size());
        // The padding before the data is not counted in the metadata size.
        PutBigEndian32(file, 0, static_cast<uint32_t>(metadata.size()));
        PutBigEndian32(file, 12, static_cast<uint32_t>(dataOffset));
        file[16] = layout.endianness;
    }
    else
    {
        size_t dataEnd;
        // Placing from the end of the header makes the starts, and dataEnd, offsets from the
        // beginning of the file.
        const std::vector<size_t> starts = PlaceObjects(layout, headerSize, dataEnd);
        const std::vector<uint8_t> metadata = WriteMetadata(layout, starts);
        file.assign(dataEnd + 1 + metadata.size(), 0);
        for (size_t i = 0; i < layout.objects.size(); ++i)
            if (!layout.objects[i].bytes.empty())
                std::memcpy(file.data() + starts[i], layout.objects[i].bytes.data(), layout.objects[i].bytes.size());
        file[dataEnd] = layout.endianness;
        if (!metadata.empty())
            std::memcpy(file.data() + dataEnd + 1, metadata.data(), metadata.size());
        // The extra one counts the endianness byte, so file size minus this value gives dataEnd,
        // where that byte lies.
        PutBigEndian32(file, 0, static_cast<uint32_t>(metadata.size() + 1));
    }
    // These two words are common to both arrangements and wait until the file has its final size.
    PutBigEndian32(file, 4, static_cast<uint32_t>(file.size()));
    PutBigEndian32(file, 8, static_cast<uint32_t>(layout.version));
    return file;
}
