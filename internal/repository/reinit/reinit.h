// The node's re-initialisation: back into the not-set-up state, optionally with the factory wipe
// of an upper node's business data. It spans the whole store, so it sits above the folders whose
// tables it changes and asks each for its statements: identity (the setup lock, the users),
// sessions, submissions and examplanning (the references to users they let go of) and upper (the
// wipe) and omranswer (the OMR review results). It owns the statement whose table no store
// folder writes yet (NL-query audit).
#pragma once

#include <string>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class SavepointTx;
}

namespace orvella::repository {

// Puts the node back into the not-set-up state, in one transaction under the setup lock (a
// failure leaves the database unchanged): detaches the references to users that would block or
// lose data (DetachUserReferences), deletes every user, sets setup_completed to "false". With
// `clear_business` the site name becomes empty and, in mode "upper" only, the synced tables and
// registered_schools are truncated (a table missing from an older schema is passed over). Role
// groups, the permission catalogue and every other setting are kept. Errors propagate with their
// step's prefix ("detach users (<statement>): ...", "truncate <table>: ...").
void ReinitSetup(Store& store, const std::string& mode, bool clear_business);

// Inside `tx`: nulls the user columns of session events, upload priority seats, exam tasks and
// task dispatches and OMR review results, then deletes every task dispatch and NL-query audit row.
// Each statement runs under its own savepoint; a missing table or column is passed over.
void DetachUserReferences(pg::SavepointTx& tx);

}  // namespace orvella::repository
