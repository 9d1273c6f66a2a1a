/*
 * Maps pairs of file index and path identifier to instance identifiers and back, through two
 * ordered maps that are written and erased together. One file at a time can instead have a
 * preallocated range, whose identifiers are worked out by arithmetic and never entered in the
 * maps. Both lookup directions try that range first, while the removal and listing methods look at
 * the maps alone.
 */
#include "Runtime/Serialize/Remapper.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Validation.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr uint32_t kRemapperBubbleSize = 16384;

#if defined(VELTO_VALIDATE)
// Both maps are written together, one entry each way per file object.
[[noreturn]] void FailInverse(const char* what, int32_t instanceID, const SerializedObjectIdentifier& object)
{
    FailValidation("remapper maps are exact inverses",
                   FormatString("identifier %d and file %d path %d: %s", instanceID, object.serializedFileIndex,
                                object.localIdentifierInFile, what));
}
#endif

uint32_t RemapperBlockSize()
{
    // Both maps draw from one pool, so a block must fit the larger of the two node types; nodes
    // that did not fit would go to the heap.
    return std::max(PoolNodeBlockSize<std::pair<const SerializedObjectIdentifier, int32_t>>(),
                    PoolNodeBlockSize<std::pair<const int32_t, SerializedObjectIdentifier>>());
}
} // namespace

// The allocators keep the raw pool pointer, so the pool must exist before either map and outlive
// both. Members are built in declaration order, whatever the order written here.
Remapper::Remapper()
    : m_Pool(new MemoryPool(true, "Remapper pool", RemapperBlockSize(), kRemapperBubbleSize)),
      m_SerializedObjectToInstanceID(std::less<SerializedObjectIdentifier>(),
                                     PoolNodeAllocator<FileToIDValue>(m_Pool.get())),
      m_InstanceIDToSerializedObject(std::less<int32_t>(), PoolNodeAllocator<IDToFileValue>(m_Pool.get()))
{
}

int32_t Remapper::GetOrCreateInstanceID(int32_t fileIndex, int32_t pathID)
{
    if (m_PreallocatedFileIndex != -1 && fileIndex == m_PreallocatedFileIndex)
    {
        // Negative path identifiers would land below the range, on identifiers
        // already in use; the batch gave them none.
        if (pathID < 0)
            return 0;
        // With a first identifier of 10002, path 3 gives 10002 + 2 * 3 = 10008. The sum is 64-bit
        // because doubling a large path identifier overflows 32 bits; a result past the last
        // identifier gives 0.
        const int64_t id = int64_t(m_PreallocatedFirst) + 2 * int64_t(pathID);
        return id <= m_PreallocatedLast ? static_cast<int32_t>(id) : 0;
    }
    SerializedObjectIdentifier key;
    key.serializedFileIndex = fileIndex;
    key.localIdentifierInFile = pathID;
    // When the key is missing, this position also serves as the insertion hint below, which saves
    // a second search.
    auto found = m_SerializedObjectToInstanceID.lower_bound(key);
    if (found != m_SerializedObjectToInstanceID.end() && !(key < found->first))
        return found->second;
    // Tested before adding, since signed overflow is undefined; the last identifier that can be
    // handed out is 2147483647.
    ErrorReturnIf(m_HighestInstanceID > std::numeric_limits<int32_t>::max() - 2,
                  "No instance identifiers left for file objects", 0);
    m_HighestInstanceID += 2;
    m_SerializedObjectToInstanceID.emplace_hint(found, key, m_HighestInstanceID);
    [[maybe_unused]] const auto added = m_InstanceIDToSerializedObject.emplace(m_HighestInstanceID, key);
#if defined(VELTO_VALIDATE)
    // The counter only grows, so a new identifier names nothing yet.
    if (!added.second)
        FailInverse("the new identifier already names another file object", m_HighestInstanceID, key);
#endif
    return m_HighestInstanceID;
}

bool Remapper::InstanceIDToFileObject(int32_t instanceID, int32_t& fileIndex, int32_t& pathID) const
{
    if (IsInPreallocatedRange(instanceID))
    {
        fileIndex = m_PreallocatedFileIndex;
        pathID = (instanceID - m_PreallocatedFirst) / 2;
        return true;
    }
    auto found = m_InstanceIDToSerializedObject.find(instanceID);
    if (found == m_InstanceIDToSerializedObject.end())
    {
        // The outputs are set on failure too, so callers never read stale values.
        fileIndex = -1;
        pathID = 0;
        return false;
    }
    fileIndex = found->second.serializedFileIndex;
    pathID = found->second.localIdentifierInFile;
    return true;
}

void Remapper::RemoveInstanceID(int32_t instanceID)
{
    auto found = m_InstanceIDToSerializedObject.find(instanceID);
    if (found == m_InstanceIDToSerializedObject.end())
        return;
    // Looked up before anything is erased, because the key lives in the entry that goes last. The
    // counter is not lowered, so the same file object later gets a new identifier.
    const auto back = m_SerializedObjectToInstanceID.find(found->second);
#if defined(VELTO_VALIDATE)
    if (back == m_SerializedObjectToInstanceID.end() || back->second != instanceID)
        FailInverse("the file object does not map back to the identifier", instanceID, found->second);
#endif
    if (back != m_SerializedObjectToInstanceID.end())
        m_SerializedObjectToInstanceID.erase(back);
    m_InstanceIDToSerializedObject.erase(found);
}

// Appends to the caller's vector without clearing it. The two bounds span every path identifier,
// negative ones included.
void Remapper::RemoveFile(int32_t fileIndex, std::vector<int32_t>& removed)
{
    SerializedObjectIdentifier low{fileIndex, std::numeric_limits<int32_t>::min()};
    SerializedObjectIdentifier high{fileIndex, std::numeric_limits<int32_t>::max()};
    auto begin = m_SerializedObjectToInstanceID.lower_bound(low);
    auto end = m_SerializedObjectToInstanceID.upper_bound(high);
    for (auto i = begin; i != end; ++i)
    {
        if (i->first.serializedFileIndex != fileIndex)
            ErrorString("i->first.serializedFileIndex != serializedFileIndex");
        const auto forward = m_InstanceIDToSerializedObject.find(i->second);
#if defined(VELTO_VALIDATE)
        if (forward == m_InstanceIDToSerializedObject.end() || forward->second < i->first || i->first < forward->second)
            FailInverse("the identifier does not map back to the file object", i->second, i->first);
#endif
        if (forward != m_InstanceIDToSerializedObject.end())
            m_InstanceIDToSerializedObject.erase(forward);
        removed.push_back(i->second);
    }
    // Erased only after the loop, which still walks these entries.
    m_SerializedObjectToInstanceID.erase(begin, end);
}

void Remapper::GetLoadedInstanceIDsOfFile(int32_t fileIndex, std::set<int32_t>& out) const
{
    SerializedObjectIdentifier low{fileIndex, std::numeric_limits<int32_t>::min()};
    // Held for the whole walk, as the lookup below takes no lock itself.
    ObjectRegistryLocker locker;
    for (auto i = m_SerializedObjectToInstanceID.lower_bound(low);
         i != m_SerializedObjectToInstanceID.end() && i->first.serializedFileIndex == fileIndex; ++i)
    {
        if (Object::FindByInstanceIDUnlocked(i->second))
            out.insert(i->second);
    }
}

// The first identifier stands for path 0 and the last is inclusive. A file index of -1 makes new
// lookups use the maps again.
void Remapper::SetPreallocatedRange(int32_t first, int32_t last, int32_t fileIndex)
{
    m_PreallocatedFirst = first;
    m_PreallocatedLast = last;
    m_PreallocatedFileIndex = fileIndex;
}
