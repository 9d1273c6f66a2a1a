#pragma once
// Meta flags: the unsigned word passed with every transferred field. A field's
// flags are ORed with those of every field enclosing it: the type tree stores
// the accumulated word on each node, and the reference pass hands it to its
// functor together with each object reference.

#include <cstdint>

typedef uint32_t TransferMetaFlags;

enum : TransferMetaFlags
{
    kNoTransferFlags = 0,
    // Set on every m_FileID and m_PathID (and on strings' "Array" nodes).
    kHideInEditorFlag = 0x1,
    // Cloning leaves the reference as it is.
    kCloneKeepsReferenceFlag = 0x2,
    // Cloning clears the reference when the cloning functor's own flag 4 is set.
    kCloneClearsReferenceFlag = 0x4,
    // The collecting functor follows the reference.
    kStrongReferenceFlag = 0x40,
    // Cloning clears the reference when its target is not cloned with it.
    kCloneClearsOutsideReferenceFlag = 0x80,
    // Vector, quaternion and colour nodes (and so their components).
    kVectorRecordFlag = 0x2000,
    // The stream is aligned to 4 bytes after this node's data.
    kAlignBytesFlag = 0x4000,
    // Some node below this one carries kAlignBytesFlag.
    kAnyChildUsesAlignBytesFlag = 0x8000,
};

// Flags of the reader and writer passes (not meta flags).
enum : int32_t
{
    // References are stored as (m_FileID, m_PathID) of a serialized file
    // instead of (instance identifier, 0).
    kSerializeFileReferences = 1,
    // The read runs on the loading thread (or for its loading paths): object
    // references it resolves go through the object lock and may load their
    // object on that thread, never through the main thread's lookups.
    kReadOnLoadingThread = 1 << 23,
    // A reader without the managed runtime (a tool describing a file): a
    // script behaviour keeps its engine part only, and its script's fields
    // are passed over unread (no class can say their layout).
    kReadWithoutScriptFields = 1 << 25,
};
