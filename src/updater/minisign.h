// Checking a package against a minisign signature.
//
// The public key is given as the base64 form of a minisign public-key file
// (its comment line and its key line), the signature as the base64 form of
// the whole signature file (untrusted comment, signature line, trusted
// comment, global signature). Both texts must decode to UTF-8. Accepted are
// the legacy algorithm "Ed" (the signature covers the bytes themselves) and
// the prehashed "ED" (it covers their BLAKE2b-512 hash); the key ids must be
// equal; the global signature must cover the signature bytes followed by the
// trusted comment. Failures:
//   the base64 texts of base64.h;
//   "The public key {} could not be decoded as base64 ..." / "The signature {}
//       could not be decoded as base64 ..." for text that is not UTF-8;
//   "Invalid encoding in minisign data" for a malformed file;
//   "This signature algorithm is not supported by this implementation";
//   "The signature was created with a different key than the one provided";
//   "The signature verification failed".
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::updater {

inline constexpr const char* kInvalidEncodingText = "Invalid encoding in minisign data";
inline constexpr const char* kUnsupportedAlgorithmText = "This signature algorithm is not supported by this implementation";
inline constexpr const char* kOtherKeyText = "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationFailedText = "The signature verification failed";

// Returns the trusted comment on success.
Result<std::string> verify_minisign(std::string_view body, std::string_view pubkey_base64,
                                    std::string_view signature_base64);

}  // namespace tabulane::updater
