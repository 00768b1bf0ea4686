#pragma once

#include <QCoroTask>

#include "settings/app_settings.h"
#include "settings/legacy_signature_source.h"

namespace pelnor {

// Turns every non-blank legacy signature into a named signature chosen for its account, and
// clears the legacy text only once the settings store has taken the new signature and choice.
// Run again after a partial run, it reuses the signature it made (same name and text). Returns the
// number of accounts migrated; fails on the first failure (a failed settings write included).
// Both objects must outlive the task.
QCoro::Task<int> migrateAccountSignatures(AppSettings &settings, LegacySignatureSource &source);

// Runs the migration once per settings object: the first call starts it, every later call waits
// for that same run. Never fails (a failed run is tried again at the next start). Both objects
// must outlive the run.
QCoro::Task<void> ensureSignaturesMigrated(AppSettings &settings, LegacySignatureSource &source);

} // namespace pelnor
