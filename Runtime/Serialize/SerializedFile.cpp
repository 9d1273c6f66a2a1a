/*
 * Opens a serialized asset file from disk or from memory blocks, then serves objects out of it. An
 * open method installs a cache, Init resets the per-file state, ReadHeader checks the header and
 * loads the metadata area, and ParseMetadata fills the object table and external references.
 * Lookups bisect that table, so parsing and MarkObjectDestroyed both keep it strictly ascending by
 * path identifier. ReadObject turns an entry into a byte range of the cache and lets the object
 * read itself through a cursor over that range. The kept reader's cursor works on the cache, so it
 * is released before the cache is replaced or deleted.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/SwappedBinaryReader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// ReadHeader sets m_IsSwapped when the endianness byte is 1, which means "other than this machine"
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "endianness 0 is read as the native byte order");
// The option reaches the readers as their flag.
static_assert(int32_t(kSerializedFileWithoutScriptFields) == kReadWithoutScriptFields);

namespace
{
template <typename T>
T ByteSwap(T value)
{
    if constexpr (sizeof(T) == 1)
        return value;
    else
    {
        // The work is done unsigned so that shifting a negative value right brings in zeros, not
        // copies of the sign bit.
        typedef std::make_unsigned_t<T> U;
        U bits = static_cast<U>(value);
        U swapped = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
        {
            // Takes the lowest byte of the source and pushes it in from the right: 0x11223344
            // gives 0x44, 0x4433, 0x443322 and finally 0x44332211.
            swapped = static_cast<U>((swapped << 8) | (bits & 0xFFu));
            bits = static_cast<U>(bits >> 8);
        }
        return static_cast<T>(swapped);
    }
}

// The header is big-endian whatever the endianness byte says, so it is assembled by shifts and
// never goes through ByteSwap. Bytes 00 00 01 2C give 300. Each byte is widened to unsigned first,
// so a top byte of 0x80 or more does not overflow a signed shift.
int32_t ReadBigEndian32(const uint8_t* bytes)
{
    return static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
                                uint32_t(bytes[3]));
}

// Walks the metadata in place. Fixed-width fields that would run past the end
// fail the parse; a text ends at its NUL or at the end of the metadata.
class MetadataCursor
{
public:
    MetadataCursor(const uint8_t* begin, size_t size, bool swap) : m_Cursor(begin), m_End(begin + size), m_Swap(swap) {}

    template <typename T>
    bool Read(T& value)
    {
        // A field that does not fit leaves both the value and the cursor untouched.
        if (sizeof(T) > BytesLeft())
            return false;
        // Texts of any length come before the numbers, so a field can start at any address; memcpy
        // avoids an unaligned access.
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        if (m_Swap)
            value = ByteSwap(value);
        return true;
    }

    // Cannot fail: with no bytes left the text becomes empty, and without a NUL it takes
    // everything up to the end. A caller notices a cut-off text only when the next fixed-width
    // read fails.
    void ReadText(std::string& text)
    {
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(m_Cursor, 0, BytesLeft()));
        const uint8_t* textEnd = nul ? nul : m_End;
        text.assign(reinterpret_cast<const char*>(m_Cursor), static_cast<size_t>(textEnd - m_Cursor));
        m_Cursor = nul ? nul + 1 : m_End;
    }

    // A fixed-width field of a record that CountFits has found room for.
    template <typename T>
    T ReadFitting()
    {
        T value;
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        return m_Swap ? ByteSwap(value) : value;
    }

    size_t BytesLeft() const { return static_cast<size_t>(m_End - m_Cursor); }
    const uint8_t* Position() const { return m_Cursor; }
    // Steps over bytes CountFits has found room for.
    void Skip(size_t count) { m_Cursor += count; }

    // True when `count` records of `recordSize` bytes (texts counted by their
    // NUL) can be in what is left. The last text may lack its NUL, so one byte
    // of slack is allowed for records that hold text.
    bool CountFits(int32_t count, size_t recordSize, bool hasText) const
    {
        if (count < 0)
            return false;
        // Example with 22-byte records holding text: 43 bytes left give 44 / 22 = 2, so two
        // records pass although the last NUL is absent. Dividing the room, instead of multiplying
        // the count, keeps a huge count from overflowing the test.
        const size_t room = BytesLeft() + (hasText ? 1 : 0);
        return static_cast<size_t>(count) <= room / recordSize;
    }

private:
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Swap;
};

// The object table, record by record, with the byte order and the record
// width fixed per call so the loop does no per-field tests. False when a
// record is refused (see ParseMetadata).
template <bool kSwap, bool kLongPathIDs>
bool ReadObjectTable(const uint8_t* records, int32_t count, int64_t dataStart, int64_t dataEnd,
                     SerializedFile::ObjectTable& table)
{
    // Both widths share a 16-byte tail (start, size, type, class, destroyed flag); only the
    // identifier in front differs, 8 or 4 bytes.
    constexpr size_t kRecordSize = kLongPathIDs ? 24 : 20;
    // The second argument only supplies the type to read; its value is overwritten. Records may be
    // unaligned, hence the memcpy.
    const auto field = [](const uint8_t* at, auto value) {
        std::memcpy(&value, at, sizeof(value));
        return kSwap ? ByteSwap(value) : value;
    };
    table.resize(static_cast<size_t>(count));
    SerializedFile::ObjectInfo* info = table.data();
    for (int32_t i = 0; i < count; ++i, ++info, records += kRecordSize)
    {
        // Only the low 32 bits of a long path identifier name the object.
        const int32_t pathID = kLongPathIDs ? static_cast<int32_t>(static_cast<uint32_t>(field(records, uint64_t(0))))
                                            : field(records, int32_t(0));
        const uint8_t* rest = records + (kLongPathIDs ? 8 : 4);
        // Summed in 64 bits, so the range tests that follow see the true value even when it
        // exceeds 32 bits. With a data start of 4096, a stored start of 100 and a size of 50, the
        // object covers 4196 up to 4246, and 4246 must not exceed dataEnd.
        const int64_t start = int64_t(field(rest, int32_t(0))) + dataStart;
        const int32_t byteSize = field(rest + 4, int32_t(0));
        if (start < 0 || byteSize < 0 || start > std::numeric_limits<int32_t>::max() ||
            start + byteSize > std::numeric_limits<int32_t>::max() || start + byteSize > dataEnd)
            return false;
        // Lookups bisect the table as stored, so it must ascend strictly.
        if (i > 0 && pathID <= info[-1].pathID)
            return false;
        info->pathID = pathID;
        info->byteStart = static_cast<int32_t>(start);
        info->byteSize = byteSize;
        info->typeID = field(rest + 8, int32_t(0));
        info->classID = field(rest + 12, int16_t(0));
        info->isDestroyed = field(rest + 14, uint16_t(0));
    }
    return true;
}

const char* const kTypeTreeMessage =
    "Serialized file contains typetree's but the target can't use them. Will ignore typetrees.";
} // namespace

SerializedFile::SerializedFile() = default;

SerializedFile::~SerializedFile()
{
    // The images are not released: arrays read from them borrow their bytes.
    ReleaseKeptReader();
    // The kept reader is a member and outlives this statement, so its cursor has to let go of the
    // cache beforehand.
    m_Cache.reset();
    m_Objects.clear();
    m_Externals.clear();
}

bool SerializedFile::OpenFromFile(const std::string& path, const ResourceImageGroup& images, size_t cacheBlockSize,
                                  size_t cachedBlockCount, uint32_t options)
{
    // The kept cursor may still hold a block of the cache that the next line deletes.
    ReleaseKeptReader();
    m_Cache.reset(new FileCacherRead(path, cacheBlockSize, cachedBlockCount));
    m_ResourceImages = images;
    m_BaseOffset = 0;
    return Init(options);
}

bool SerializedFile::OpenFromMemory(uint8_t** blocks, size_t size, size_t baseOffset, uint32_t options)
{
    m_OpenedFromMemory = true;
    m_BaseOffset = baseOffset;
    ReleaseKeptReader();
    m_Cache.reset(new MemoryCacherReadBlocks(blocks, size));
    // Drops images left from an earlier open; a file in memory is given none.
    m_ResourceImages = ResourceImageGroup();
    return Init(options);
}

bool SerializedFile::Init(uint32_t options)
{
    m_WriteFormatVersion = kWriteFormatVersion;
    m_EngineVersion = kEngineVersion;
    m_FileEngineVersion.clear();
    m_TrailingText.clear();
    m_Objects.clear();
    m_Externals.clear();
    m_FileFormatVersion = 0;
    m_IsSwapped = false;
    m_TargetPlatform = -1;
    m_Options = options | kSerializedFileOpenedOption;
    return ReadHeader();
}

bool SerializedFile::ReadHeader()
{
    CacheBase& cache = *m_Cache;
    const size_t cacheSize = cache.GetSize();
    // The offset is compared first, so the subtraction cannot wrap around. Passing this also
    // guarantees that all 20 header bytes can be read.
    if (m_BaseOffset > cacheSize || cacheSize - m_BaseOffset < kHeaderSize)
        return false;

    uint8_t header[kHeaderSize];
    ReadFileCache(cache, header, m_BaseOffset, kHeaderSize);
    const int32_t metadataSize = ReadBigEndian32(header + 0);
    const int32_t fileSize = ReadBigEndian32(header + 4);
    const int32_t version = ReadBigEndian32(header + 8);
    const int32_t dataOffset = ReadBigEndian32(header + 12);

    // Other negative sizes are refused further down, by the range checks of each layout.
    if (metadataSize == -1)
        return false;
    // Unsigned, so negative versions are refused too.
    if (version == 1 || static_cast<uint32_t>(version) > static_cast<uint32_t>(kHighestFormatVersion))
        return false;
    // The header says how long the file is; it must be exactly what the cache holds from the base offset.
    if (static_cast<int64_t>(fileSize) + static_cast<int64_t>(m_BaseOffset) != static_cast<int64_t>(cacheSize))
        return false;

    // The metadata (with the endianness byte in front of it for versions
    // before 9) is read with one read through the cache and parsed in place.
    size_t areaStart;
    size_t areaLength;
    // Bytes of the area in front of the metadata proper: 1 where the endianness byte leads it,
    // otherwise 0.
    size_t metadataSkip;
    // Added to each stored byte start; together with dataEnd it bounds where objects may lie.
    int64_t dataStart;
    int64_t dataEnd;
    if (version == 9)
    {
        // The size check above has already made fileSize at least kHeaderSize, so it is positive
        // here. A negative data offset becomes a huge unsigned number and is refused by the same
        // comparison.
        if (static_cast<uint32_t>(dataOffset) > static_cast<uint32_t>(fileSize))
            return false;
        // The metadata must lie inside the file.
        if (metadataSize < 0 || static_cast<int64_t>(kHeaderSize) + metadataSize > fileSize)
            return false;
        areaStart = kHeaderSize;
        areaLength = static_cast<size_t>(metadataSize);
        metadataSkip = 0;
        dataStart = dataOffset;
        dataEnd = fileSize;
    }
    else
    {
        // The area must hold at least the endianness byte: area[0] is read below, and the length
        // passed to the parser is one less than the area's.
        if (metadataSize == 0)
            return false;
        // Compared unsigned: a negative start or one past the file is refused.
        const int64_t start = static_cast<int64_t>(fileSize) - metadataSize;
        if (start < 0 || start > fileSize)
            return false;
        // With a file of 1000 bytes and a metadata size of 200, the endianness byte is at 800, the
        // metadata fills 801 to 999, and no object may reach past 800.
        areaStart = static_cast<size_t>(start);
        areaLength = static_cast<size_t>(metadataSize);
        metadataSkip = 1;
        dataStart = 0;
        dataEnd = start;
    }

    // Version 9 allows a metadata size of 0. The buffer still gets one byte, and the parse then
    // fails at its first fixed-width field.
    std::unique_ptr<uint8_t[]> area(new uint8_t[std::max<size_t>(areaLength, 1)]);
    {
        // One read through a cursor: whole blocks of a large table go from the
        // file straight into the buffer instead of block by block through the cache.
        BlockCacheReader cursor;
        // Cache positions count from the start of the cache, so the base offset is added to the
        // position within the file.
        cursor.Init(cache, m_BaseOffset + areaStart, areaLength);
        cursor.Read(area.get(), areaLength);
        cursor.End();
    }
    const uint8_t endianness = version == 9 ? header[16] : area[0];
    if (endianness > 1)
        return false;
    m_IsSwapped = endianness == 1;
    m_FileFormatVersion = version;
    // The area is freed on return, so the parser must copy whatever it keeps and may not store
    // pointers into it.
    return ParseMetadata(area.get() + metadataSkip, areaLength - metadataSkip, version, dataStart, dataEnd);
}

// Fields are consumed strictly in file order, each behind its version test. A wrong test would
// shift everything after it, since nothing in the stream marks where a field begins. On failure,
// members read so far may keep their values.
bool SerializedFile::ParseMetadata(const uint8_t* metadata, size_t size, int32_t version, int64_t dataStart,
                                   int64_t dataEnd)
{
    MetadataCursor cursor(metadata, size, m_IsSwapped);

    if (version >= 7)
        cursor.ReadText(m_FileEngineVersion);

    if (version >= 8)
    {
        if (!cursor.Read(m_TargetPlatform))
            return false;
        ErrorReturnIf(m_TargetPlatform != kTargetPlatform,
                      FormatString("The file can not be loaded because it was created for another build target that "
                                   "is not compatible with this platform.\nPlease make sure to build asset bundles "
                                   "using the build target platform that it is used by.\nFile's Build target is: %d\n",
                                   m_TargetPlatform),
                      false);
    }

    int32_t typeTreeFlag;
    if (!cursor.Read(typeTreeFlag))
        return false;
    // A set flag is only reported and the parse goes on. It also switches off the engine version
    // test further down.
    if (typeTreeFlag != 0)
        ErrorString(kTypeTreeMessage);

    // Stays 0 before version 7, which selects the 20-byte records.
    int32_t longPathIDs = 0;
    if (version >= 7 && !cursor.Read(longPathIDs))
        return false;

    int32_t objectCount;
    if (!cursor.Read(objectCount))
        return false;
    // With 100 bytes left, five records of 20 bytes fit, but five of 24 do not, as 100 / 24 is 4.
    const size_t recordSize = longPathIDs ? 24 : 20;
    if (!cursor.CountFits(objectCount, recordSize, false))
        return false;
    // CountFits found room for every record, so their fields are read unchecked.
    const uint8_t* records = cursor.Position();
    // Moves on to the external references now, because the table reader works from its own
    // pointer. CountFits has bounded the product, so it cannot overflow.
    cursor.Skip(static_cast<size_t>(objectCount) * recordSize);
    const bool tableRead =
        m_IsSwapped
            ? (longPathIDs ? ReadObjectTable<true, true>(records, objectCount, dataStart, dataEnd, m_Objects)
                           : ReadObjectTable<true, false>(records, objectCount, dataStart, dataEnd, m_Objects))
            : (longPathIDs ? ReadObjectTable<false, true>(records, objectCount, dataStart, dataEnd, m_Objects)
                           : ReadObjectTable<false, false>(records, objectCount, dataStart, dataEnd, m_Objects));
    if (!tableRead)
    {
        // The table was already resized to the full count, so a refusal leaves default entries at
        // its end that would break the ascending order.
        m_Objects.clear();
        return false;
    }

    // Files before version 7 carry no engine text, so theirs is empty and never matches: one that
    // holds objects passes only with the type-tree flag set or as the built-in resources. A file
    // without objects is not tested.
    if (!m_Objects.empty() && typeTreeFlag == 0 && !(m_Options & kSerializedFileBuiltinResources) &&
        m_FileEngineVersion != kEngineVersion)
    {
        ErrorString(FormatString("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual "
                                 "version: %s.",
                                 m_Cache->GetPathName().c_str(), kEngineVersion, m_FileEngineVersion.c_str()));
        return false;
    }

    int32_t externalCount;
    if (!cursor.Read(externalCount))
        return false;
    // Smallest possible record: one byte for each text's NUL, 16 for the GUID and 4 for the type.
    // That makes 22 bytes from version 6, 21 for version 5 and 1 before that.
    size_t externalRecordSize = 1;
    if (version >= 6)
        externalRecordSize = 2 + 16 + 4;
    else if (version == 5)
        externalRecordSize = 1 + 16 + 4;
    if (!cursor.CountFits(externalCount, externalRecordSize, true))
        return false;
    // The count was checked against the bytes left, so a corrupt one cannot ask for more records
    // than the metadata could hold.
    m_Externals.resize(static_cast<size_t>(externalCount));
    for (FileIdentifier& external : m_Externals)
    {
        // The second path comes first in the record and the path name last, after the GUID and
        // type.
        if (version >= 6)
            cursor.ReadText(external.secondPathName);
        if (version >= 5)
        {
            for (uint32_t& word : external.guid.data)
                if (!cursor.Read(word))
                    return false;
            if (!cursor.Read(external.type))
                return false;
        }
        cursor.ReadText(external.pathName);
    }

    // Optional in effect: metadata that ends here yields an empty text, not a failure.
    if (version >= 5)
        cursor.ReadText(m_TrailingText);
    return true;
}

SerializedFile::ObjectTable::const_iterator SerializedFile::LowerBound(int32_t pathID) const
{
    // Gives the first entry not below the identifier, which is also where a missing one belongs.
    // For entries 2, 5 and 9, looking for 6 gives the position of 9, and looking for 10 gives the
    // end.
    return std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
                            [](const ObjectInfo& info, int32_t id) { return info.pathID < id; });
}

const SerializedFile::ObjectInfo* SerializedFile::FindObject(int32_t pathID) const
{
    const auto found = LowerBound(pathID);
    return found != m_Objects.end() && found->pathID == pathID ? &*found : nullptr;
}

const SerializedFile::ObjectInfo* SerializedFile::FindObject(int32_t pathID, size_t& tableHint) const
{
    // The identifier at the hint is compared, so a stale hint costs a bisection but never yields
    // the wrong entry. For entries 2, 5 and 9 with hint 1, asking for 5 returns it and leaves 2,
    // where 9 is then found at once.
    if (tableHint < m_Objects.size() && m_Objects[tableHint].pathID == pathID)
        return &m_Objects[tableHint++];
    const auto found = LowerBound(pathID);
    tableHint = static_cast<size_t>(found - m_Objects.begin());
    if (found == m_Objects.end() || found->pathID != pathID)
        return nullptr;
    ++tableHint;
    return &*found;
}

bool SerializedFile::HasObject(int32_t pathID) const
{
    const ObjectInfo* info = FindObject(pathID);
    return info && !info->isDestroyed;
}

int32_t SerializedFile::GetClassIDOfObject(int32_t pathID) const
{
    // Destroyed entries are answered too. One that MarkObjectDestroyed inserted has class 0, not
    // -1.
    const ObjectInfo* info = FindObject(pathID);
    return info ? info->classID : -1;
}

void SerializedFile::GetAllPathIDs(std::vector<int32_t>& out) const
{
    for (const ObjectInfo& info : m_Objects)
    {
        if (info.isDestroyed)
            continue;
        const ClassRecord* record = Object::FindClassRecord(info.classID);
        if (record && record->factory)
            out.push_back(info.pathID);
    }
}

bool SerializedFile::MarkObjectDestroyed(int32_t pathID)
{
    // Set even when the entry was already destroyed.
    m_IsModified = true;
    const auto found = LowerBound(pathID);
    if (found != m_Objects.end() && found->pathID == pathID)
    {
        // LowerBound returns a const iterator, so the entry is reached again by index to be
        // written. Its byte range and class stay as they were.
        m_Objects[static_cast<size_t>(found - m_Objects.begin())].isDestroyed = 1;
        return true;
    }
    ObjectInfo info;
    info.pathID = pathID;
    info.isDestroyed = 1;
    // Inserting at the lower bound keeps the order that bisection relies on. It shifts later
    // entries and may reallocate the table, so pointers from FindObject do not survive it.
    m_Objects.insert(found, info);
    return false;
}

void SerializedFile::ReadObject(int32_t pathID, int32_t instanceID, int32_t creationMode, bool isPersistent,
                                Object*& object)
{
    ReadObject(FindObject(pathID), instanceID, creationMode, isPersistent, object);
}

void SerializedFile::ReadObject(int32_t pathID, int32_t instanceID, int32_t creationMode, bool isPersistent,
                                Object*& object, size_t& tableHint)
{
    ReadObject(FindObject(pathID, tableHint), instanceID, creationMode, isPersistent, object);
}

// The entry is not kept past the read: a read step may destroy another file
// object, which can insert into the table.
void SerializedFile::ReadObject(const ObjectInfo* info, int32_t instanceID, int32_t creationMode, bool isPersistent,
                                Object*& object)
{
    if (!info || info->isDestroyed)
        return;
    const int32_t classID = info->classID;
    const int32_t byteSize = info->byteSize;
    // byteStart counts from the file's base, while the cursor needs a position in the cache.
    const size_t start = m_BaseOffset + static_cast<size_t>(info->byteStart);
    const size_t size = static_cast<size_t>(byteSize);

    if (!object)
    {
        object = Object::CreateByClassID(classID, instanceID, &GetObjectAllocator(), creationMode);
        ErrorReturnIf(!object, FormatString("Could not produce class with ID %i", int(classID)));
    }
    object->SetPersistent(isPersistent);

    // The script component's binding asks the same question by thread; both
    // must resolve references the loading thread's way there.
    const bool loadingThread = creationMode == kCreateObjectFromLoadingThread || !CurrentThreadIsMainThread();
    // The file options go into the reader's flags as they are, which is why the script-field
    // option must have the same bit as the reader's flag. An option added later must not collide
    // with a reader flag of another meaning.
    const int32_t flags =
        static_cast<int32_t>(m_Options | kSerializeFileReferences) | (loadingThread ? kReadOnLoadingThread : 0);
    size_t end;
    if (!m_IsSwapped && !m_KeptReaderInUse)
    {
        if (!m_KeptReader)
            m_KeptReader.reset(new BinaryReader());
        // Raised before the object reads its fields: if that loads another object of this file,
        // the nested call sees it and takes the branch with its own reader, leaving this cursor
        // where it is.
        m_KeptReaderInUse = true;
        BinaryReader& reader = *m_KeptReader;
        // The kept reader still carries the previous object's settings, so each one is set again
        // before the read. Any further per-object state in the reader needs the same treatment
        // here.
        reader.SetFlags(flags);
        reader.SetPreallocatedReferences(m_PreallocatedFirst, m_PreallocatedLast);
        reader.SetActiveResourceImage(BinaryReader::kNoResourceImage);
        reader.SetResourceImages(m_ResourceImages);
        reader.SetObjectBeingRead(object);
        reader.GetCacheReader().Restart(*m_Cache, start, size);
        object->VirtualReadFields(reader);
        end = reader.GetCacheReader().Finish();
        // Keeps the reader from pointing at this object once its read is over.
        reader.SetObjectBeingRead(nullptr);
        m_KeptReaderInUse = false;
    }
    else if (!m_IsSwapped)
    {
        // Used for a read nested in another one. The reader lives only for this call, so its
        // cursor is set up with Init and closed with End.
        BinaryReader reader(flags);
        reader.SetPreallocatedReferences(m_PreallocatedFirst, m_PreallocatedLast);
        reader.GetCacheReader().Init(*m_Cache, start, size);
        reader.SetResourceImages(m_ResourceImages);
        reader.SetObjectBeingRead(object);
        object->VirtualReadFields(reader);
        end = reader.GetCacheReader().End();
    }
    else
    {
        SwappedBinaryReader reader(flags);
        reader.GetCacheReader().Init(*m_Cache, start, size);
        object->VirtualReadFieldsSwapped(reader);
        end = reader.GetCacheReader().End();
    }
    // A cursor that ended before its start counts as nothing read, since the unsigned subtraction
    // would otherwise wrap. From 4196 to 4246 gives 50.
    const size_t bytesRead = end > start ? end - start : 0;
    const bool scriptFieldsSkipped =
        (m_Options & kSerializedFileWithoutScriptFields) && object->GetClassID() == CLASS_MonoBehaviour;
    // A mismatch is only reported; the object stays as the read left it and is still handed to the
    // caller.
    if (bytesRead != size && !scriptFieldsSkipped)
        ReportByteCountMismatch(*object, bytesRead, byteSize);

    if (m_Options & kSerializedFileBuiltinResources)
        object->SetObjectFlags(Object::kObjectFlagsMask >> Object::kObjectFlagsShift);
}

void SerializedFile::ReleaseKeptReader()
{
    // Only the cursor lets go; the reader itself stays for the next ReadObject, which restarts it
    // on the current cache. There is none until the first read in native byte order.
    if (m_KeptReader)
        m_KeptReader->GetCacheReader().Release();
}

void SerializedFile::ReportByteCountMismatch(const Object& object, size_t bytesRead, int32_t byteSize) const
{
    // Narrowed to int because the messages format it with %d.
    const int read = static_cast<int>(bytesRead);
    if (object.GetClassID() == CLASS_MonoBehaviour)
        ErrorStringObject(FormatString("A script behaviour has a different serialization layout when loading. (Read %d "
                                       "bytes but expected %d bytes)\nDid you #ifdef VELTO_EDITOR a section of your "
                                       "serialized properties in any of your scripts?",
                                       read, byteSize),
                          object.GetInstanceID());
    else
        ErrorStringObject(FormatString("Mismatched serialization in the builtin class '%s'. (Read %d bytes but "
                                       "expected %d bytes)",
                                       Object::ClassNameOf(&object).c_str(), read, byteSize),
                          object.GetInstanceID());
}
