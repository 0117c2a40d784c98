// The desktop's per-user credential store: one secret per entry name, for
// the current user. On Linux it is the Secret Service (GNOME Keyring,
// KWallet and others) on the session bus, through libsecret, under the
// schema kCredentialSchema with the attributes "application" = "tabulane"
// and "entry" = the entry's name:
//
//   secret-tool lookup application tabulane entry ai-api-key
//
// Secrets travel to the store over the session bus and are kept by it,
// never in a file of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::platform {

inline constexpr const char* kCredentialSchema = "app.tabulane.Credential";

enum class CredentialFailure {
  unavailable,  // no credential store on this desktop (none on the bus)
  refused,      // the store answered with an error (locked, dismissed, ...)
};

struct CredentialError {
  CredentialFailure failure = CredentialFailure::unavailable;
  std::string text;  // the store's own description
};

template <class T>
struct CredentialResult {
  std::optional<T> value;
  CredentialError error;
  bool ok() const { return value.has_value(); }
};

// The secret of `entry`, or none when the store holds none.
CredentialResult<std::optional<std::string>> read_credential(std::string_view entry);
// Stores `secret` as the entry's secret, replacing any earlier one.
CredentialResult<bool> store_credential(std::string_view entry, std::string_view label, std::string_view secret);
// Removes the entry; one that is not there counts as removed.
CredentialResult<bool> remove_credential(std::string_view entry);

}  // namespace tabulane::platform
