// The model search's oracle, as README's bounds table reads: each frame's
// checks and the end's, a function for each row (and the log's budgets), in
// the order they run. Each row's checks are in a file of their own.
#include "Tests/Network/ServerModelRun.h"

namespace server_model
{
// ---- The oracle, frame by frame

void Model::FrameChecks()
{
    for (auto& [link, record] : m_Links)
    {
        if (record.closedAt >= 0 || record.joinedAt < 0)
            continue;
        ModelTransport::Figures figures;
        if (record.leftAt >= 0)
        {
            // Its player left: the server may still hand it messages, its
            // window held to what ENet lets out as the server reads it.
            if (m_Transport.GetFigures(link, figures))
                NoteLetOut(record, figures);
            continue;
        }
        if (!m_Transport.GetFigures(link, figures))
        {
            // Gone from the server: nothing more waits for it there.
            record.pending.clear();
            continue;
        }
        for (const uint32_t each : {figures.roundTripTime, figures.leastRoundTripMs})
            if (each > 0 && (record.measuredPathRoundTrip < 0 || each / 1000.0 < record.measuredPathRoundTrip))
                record.measuredPathRoundTrip = each / 1000.0;
        WindowFrameChecks(record, figures);
        LinkQueueChecks(record);
        ReaderFrameChecks(link, record);
    }
    ReassemblyChecks();
    IncomingFrameChecks();
}

// ---- The oracle at the end

void Model::FinalChecks()
{
    DeliveryChecks();
    ReplayChecks();
    QueuedChecks();
    WindowBacklogChecks();
    SparseCallChecks();
    CreditChecks();
    LogBudgetChecks();
    CloseLineChecks();
    IncomingCloseChecks();
    if (m_Failure.empty())
        GiveWayChecks();
}
} // namespace server_model
