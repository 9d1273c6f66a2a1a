/*
 * Keeps delayed calls in a multimap ordered by due time and runs the due ones in passes.
 * ScheduleCall builds a record and inserts it, Update walks from the front up to the current time,
 * and the cancel functions take records out by target. Since callbacks and clean-ups may change
 * the queue during a pass, Update registers its positions as cursors, which Erase, Extract and
 * ClearAll correct. The pass counter is stamped into new records so that a pass can skip those
 * bearing its own number. Delayed destruction is an ordinary queued call built on the same path.
 */
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/DelayedCallClock.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

VELTO_IMPLEMENT_CLASS(DelayedCallManager)
VELTO_IMPLEMENT_TRANSFER(DelayedCallManager)

template <class TransferFunction>
void DelayedCallManager::Transfer(TransferFunction& /*transfer*/)
{
}

namespace
{
InstalledInterface<DelayedCallClock> gClock;

double CurrentTime()
{
    return gClock.Get().GetCurTime();
}

int32_t CurrentFrame()
{
    return gClock.Get().GetFrameCount();
}

// A due time that is not a number would break the queue's order (it compares
// equal to everything); such a call is due never instead.
float SanitizeDueTime(float time)
{
    return std::isnan(time) ? std::numeric_limits<float>::infinity() : time;
}
} // namespace

void SetDelayedCallClock(DelayedCallClock* clock)
{
    gClock.Install(clock);
}

DelayedCallClock& GetDelayedCallClock()
{
    return gClock.Get();
}

// Pushes the cursor on the front of the manager's list and keeps the old head in `outer`, so the
// two cursors of one pass and those of nested passes form a stack.
DelayedCallManager::Cursor::Cursor(DelayedCallManager& manager, Queue::iterator at)
    : owner(manager), position(at), outer(manager.m_Cursors)
{
    manager.m_Cursors = this;
}

DelayedCallManager::Cursor::~Cursor()
{
    // Cursors live on the stack of nested walks, so they leave in reverse order.
    owner.m_Cursors = outer;
}

DelayedCallManager::DelayedCallManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

DelayedCallManager::~DelayedCallManager()
{
    ClearAll();
}

DelayedCallManager* DelayedCallManager::Get()
{
    return GetManagerOfClassOrNull<DelayedCallManager>(kDelayedCallManager);
}

DelayedCallManager* GetDelayedCallManager()
{
    return DelayedCallManager::Get();
}

void DelayedCallManager::RunCleanup(const Record& record)
{
    if (record.cleanup && record.userData)
        record.cleanup(record.userData);
}

void DelayedCallManager::Insert(const Record& record)
{
    // A multimap inserts after the elements with an equal key.
    m_Queue.insert(Queue::value_type(record.time, record));
}

// Must run while the node is still in the queue, because stepping on needs its links. Several
// cursors can name the same node, so the whole list is checked.
void DelayedCallManager::StepCursorsPast(Queue::iterator it)
{
    for (Cursor* cursor = m_Cursors; cursor; cursor = cursor->outer)
    {
        if (cursor->position == it)
        {
            ++cursor->position;
            cursor->moved = true;
        }
    }
}

void DelayedCallManager::Erase(Queue::iterator it)
{
    StepCursorsPast(it);
    m_Queue.erase(it);
}

DelayedCallManager::Queue::node_type DelayedCallManager::Extract(Queue::iterator it)
{
    StepCursorsPast(it);
    return m_Queue.extract(it);
}

void DelayedCallManager::ScheduleCall(DelayedCall* callback, int32_t targetInstanceID, float delay, void* userData,
                                      float repeatRate, CleanupUserData* cleanup, int32_t mode)
{
    Record record;
    record.shift = 0.0f;
    if (delay == 0.0f)
    {
        // Example: made at time 10 with delay 0 and repeat rate 2, the call is due at 9 with shift
        // 1, and its first repetition at 9 + 1 + 2 = 12.
        delay = -1.0f;
        record.shift = 1.0f;
    }
    record.time = SanitizeDueTime(static_cast<float>(CurrentTime() + static_cast<double>(delay)));
    record.earliestFrame = (mode & kWaitForNextFrame) ? CurrentFrame() + 1 : -1;
    record.repeatRate = repeatRate;
    record.repeat = repeatRate != 0.0f;
    record.userData = userData;
    record.call = callback;
    record.cleanup = cleanup;
    record.target = targetInstanceID;
    record.mode = mode;
    // Update raises the counter on entry, so a call queued by a callback gets the number of the
    // latest pass begun, and that pass skips it.
    record.stamp = m_PassCounter;
    Insert(record);
}

template <class Matches>
void DelayedCallManager::CancelMatching(int32_t targetInstanceID, Matches matches)
{
    // The records move, node and all, to a local queue first, and their
    // clean-ups run once the walk is over: a clean-up may queue or cancel calls.
    Queue removed;
    for (Queue::iterator it = m_Queue.begin(); it != m_Queue.end();)
    {
        // Steps on before the extraction, which unlinks the node `current` names; iterators to the
        // other nodes stay valid.
        const Queue::iterator current = it++;
        const Record& record = current->second;
        // Appending at the end keeps the due-time order of the walk, so the clean-ups below run in
        // that order too.
        if (record.target == targetInstanceID && matches(record))
            removed.insert(removed.end(), Extract(current));
    }
    for (const Queue::value_type& entry : removed)
        RunCleanup(entry.second);
}

void DelayedCallManager::CancelCallsForObject(int32_t targetInstanceID)
{
    CancelMatching(targetInstanceID, [](const Record&) { return true; });
}

void DelayedCallManager::CancelCall(int32_t targetInstanceID, DelayedCall* a, DelayedCall* b)
{
    CancelMatching(targetInstanceID, [a, b](const Record& record) { return record.call == a || record.call == b; });
}

void DelayedCallManager::CancelCalls(int32_t targetInstanceID, DelayedCall* callback, ShouldCancelCall* shouldCancel,
                                     void* extra)
{
    CancelMatching(targetInstanceID, [callback, shouldCancel, extra](const Record& record) {
        return record.call == callback && (!shouldCancel || shouldCancel(record.userData, extra));
    });
}

void DelayedCallManager::ClearAll()
{
    Queue removed;
    // The queue is empty before the first clean-up runs: a call that a clean-up adds goes into the
    // fresh queue and stays there, and a nested ClearAll cannot run this batch a second time.
    removed.swap(m_Queue);
    // The cursors' nodes now belong to `removed` and die with it. Set to the end, they make a pass
    // under way stop after its current record.
    for (Cursor* cursor = m_Cursors; cursor; cursor = cursor->outer)
    {
        cursor->position = m_Queue.end();
        cursor->moved = true;
    }
    for (const Queue::value_type& entry : removed)
        RunCleanup(entry.second);
}

bool DelayedCallManager::HasCall(int32_t targetInstanceID, DelayedCall* callback) const
{
    for (const Queue::value_type& entry : m_Queue)
    {
        if (entry.second.target == targetInstanceID && entry.second.call == callback)
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int32_t runMask)
{
    // Time and frame are read once, so the whole pass works with the same limits even if a
    // callback changes the clock.
    const float now = static_cast<float>(CurrentTime());
    const int32_t frame = CurrentFrame();
    const int32_t pass = ++m_PassCounter;

    // `next` is the remembered next position; `current` notices when the
    // record under way is removed while its target is resolved (resolving may
    // load the object, and loading runs code).
    Cursor next(*this, m_Queue.begin());
    while (next.position != m_Queue.end() && next.position->first <= now)
    {
        // Both cursors start on the same record and `next` then moves ahead, so the record under
        // way can be erased without losing the place.
        Cursor current(*this, next.position);
        ++next.position;
        next.moved = false;

        const Record& record = current.position->second;
        // Skipped records stay queued for a later pass. A call queued in frame 7 with the
        // frame-wait bit has earliestFrame 8 and is passed over until the count reaches 8.
        if ((record.mode & runMask) == 0 || record.stamp == pass || frame < record.earliestFrame)
            continue;

        Object* target = PPtr<Object>(record.target).Get();
        // `record` refers into the queue and dangles once its node is removed, so this test must
        // come before any further use of it.
        if (current.moved)
            continue;
        // The copy outlives the node, which is erased below before the call or its clean-up is
        // made.
        const Record call = record;
        if (!target)
        {
            Erase(current.position);
            RunCleanup(call);
            continue;
        }
        if (!call.repeat)
        {
            // Erased before the callback, so a callback that cancels its own target's calls does
            // not release this call's user data while using it. The clean-up follows once,
            // afterwards.
            Erase(current.position);
            call.call(target, call.userData);
            RunCleanup(call);
            continue;
        }

        Record again = call;
        // Counts from the old due time and not from `now`, so a pass that comes late does not
        // shift the rhythm: 12 is followed by 14 even when the pass ran at 12.3.
        again.time = SanitizeDueTime(call.time + call.shift + call.repeatRate);
        again.shift = 0.0f;
        if (call.mode & kWaitForNextFrame)
            again.earliestFrame = frame + 1;
        // A due time that did not move (the rate is lost in the float's
        // precision) would rerun the call for ever in this pass: it waits for the next one.
        if (!(again.time > call.time))
            again.stamp = pass;
        // The repetition is queued before the callback runs, so the callback can end its own
        // repeating by cancelling. Its clean-up then runs inside that cancel, and the callback
        // must be done with its user data by then.
        Insert(again);
        Erase(current.position);
        call.call(target, call.userData);
    }
}

// ---- Delayed destruction

namespace
{
InstalledInterface<DelayedObjectDestroyer> gDelayedObjectDestroyer(&GetDefaultDelayedObjectDestroyer);

void DestroyDelayedCallback(Object* target, void* /*userData*/)
{
    // Looked up when the call runs, not when it is queued, so a destroyer installed in between is
    // the one used.
    GetDelayedObjectDestroyer().DestroyObjectChecked(target);
}
} // namespace

void SetDelayedObjectDestroyer(DelayedObjectDestroyer* destroyer)
{
    gDelayedObjectDestroyer.Install(destroyer);
}

DelayedObjectDestroyer& GetDelayedObjectDestroyer()
{
    return gDelayedObjectDestroyer.Get();
}

void DestroyObjectDelayed(Object* object, float delay)
{
    DelayedCallManager* manager = DelayedCallManager::Get();
    if (!manager)
        return;
    // Passes the identifier and not the pointer: if the object is gone before the delay ends,
    // Update finds no target and drops the call.
    manager->ScheduleCall(&DestroyDelayedCallback, object ? object->GetInstanceID() : 0, delay, nullptr, 0.0f, nullptr,
                          DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate);
}
