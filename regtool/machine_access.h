// What the commands read and write on the machine: the adapter and version
// tests, the profiles as the utility sees them, and the storing of an
// encoded key text. All paths are below HKEY_LOCAL_MACHINE.
#pragma once

#include <string>
#include <string_view>

namespace regtool {

/// The adapter test: true when an adapter of the identifier list is
/// installed; *adapterKey becomes the adapter parameter key.
bool AdapterTest(std::string* adapterKey);

/// The version test: DriverMajor reads as 7 and DriverMinor as 44 from the
/// adapter parameter key (a missing value fails).
bool DriverVersionTest(const std::string& adapterKey);

/// A profile exists for the utility when the ConfigName value of its key can
/// be read (an empty name counts). n outside 1..99 never exists.
bool ProfileExists(int n);
/// The lowest-numbered existing profile, 0 when none exists.
int LowestExistingProfile();
/// The lowest-numbered profile whose ConfigName equals name exactly, 0 when
/// none does.
int ProfileNamed(std::string_view name);

/// Reads ConfigType (the current profile number) from the adapter parameter
/// key; 0 when it cannot be read, -1 when it names no profile number.
int CurrentProfileNumber(const std::string& adapterKey);

/// Stores the encoded text for profile n: for n in 1..99 the profile must
/// exist and gets Encryption = text; the adapter parameter key gets it too
/// when n is 0 or the current profile. All writes are one transaction;
/// false (and nothing written) when the profile is missing or a write fails.
bool StoreEncodedText(const char* text, int n, const std::string& adapterKey);

/// Writes Encryption = text into the root key of the profile store (the K
/// command without an installed adapter); false when the write fails.
bool StoreRootEncodedText(const char* text);

}  // namespace regtool
