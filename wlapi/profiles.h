// The profile store inside the API library: the internal procedures other
// exports share with the profile exports.
#pragma once

namespace wlapi {

/// Runs the profile store's loading procedure (OS detection, adapter lookup,
/// names, current number, driver identity). False, with nothing loaded, when
/// the OS kind is unknown. Writes "Registry path <...>" to the log.
bool LoadProfileStore();

}  // namespace wlapi
