// Internal operations of the scan exports: the access point's name through a
// link test. Both trace themselves like exports but are not exported.
#pragma once

namespace wlapi {

/// Asks access point Num (1 .. APs.len of the last scan) for its name: sends
/// the link test and polls the mailbox every 500 ms for up to 8 seconds,
/// copying each answer's name into name (room for 33 bytes); a later answer
/// replaces an earlier one. Connects and disconnects around itself when the
/// library is not connected. WL_SUCCESS when an answer came,
/// WL_DATA_NOT_AVAILABLE when none did (name untouched), WL_NOT_CONNECTED
/// when the connect or the send failed.
int WLAPNameGet(char* name, unsigned Num);

/// Sends the link-test message to the BSSID of entry Num, from the adapter's
/// own MAC address. The send's result.
int LinkTest(unsigned Num);

}  // namespace wlapi
