#include "updater/minisign.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "common/text_format.h"
#include "common/utf8.h"
#include "updater/base64.h"

namespace tabulane::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The base64 text of a setting or a manifest, decoded to the file's text.
Result<std::string> decode_file_text(std::string_view base64, const char* what) {
  RESULT_ASSIGN_OR_RETURN(std::string text, base64_decode(base64));
  if (!common::is_valid_utf8(text))
    return fail(format_template(
        "{} `{}` could not be decoded as base64 text; it must be the content of the {} file made when the update "
        "was packaged",
        {what, base64, std::string_view(what) == "The public key" ? "public key" : "signature"}));
  return text;
}

struct PublicKey {
  std::string algorithm;
  std::string key_id;
  std::string key;
};

struct Signature {
  std::string algorithm;
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

Result<PublicKey> read_public_key(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() < 2) return fail(kInvalidEncodingText);
  auto bin = base64_decode(lines[1]);
  if (!bin.ok() || bin->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return fail(kInvalidEncodingText);
  return PublicKey{bin->substr(0, 2), bin->substr(2, 8), bin->substr(10)};
}

Result<Signature> read_signature(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() < 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return fail(kInvalidEncodingText);
  auto bin = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!bin.ok() || bin->size() != 2 + 8 + crypto_sign_BYTES || !global.ok() || global->size() != crypto_sign_BYTES)
    return fail(kInvalidEncodingText);
  Signature s;
  s.algorithm = bin->substr(0, 2);
  s.key_id = bin->substr(2, 8);
  s.signature = bin->substr(10);
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  s.global_signature = std::move(global).value();
  return s;
}

bool ed25519_ok(std::string_view sig, std::string_view message, std::string_view key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view body, std::string_view pubkey_base64,
                                    std::string_view signature_base64) {
  ensure_sodium();
  RESULT_ASSIGN_OR_RETURN(std::string key_file, decode_file_text(pubkey_base64, "The public key"));
  RESULT_ASSIGN_OR_RETURN(std::string sig_file, decode_file_text(signature_base64, "The signature"));
  RESULT_ASSIGN_OR_RETURN(PublicKey key, read_public_key(key_file));
  RESULT_ASSIGN_OR_RETURN(Signature sig, read_signature(sig_file));
  if (key.algorithm != "Ed" || (sig.algorithm != "Ed" && sig.algorithm != "ED")) return fail(kUnsupportedAlgorithmText);
  if (sig.key_id != key.key_id) return fail(kOtherKeyText);

  bool signed_ok;
  if (sig.algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(body.data()), body.size(), nullptr, 0);
    signed_ok = ed25519_ok(sig.signature, std::string_view(reinterpret_cast<char*>(hash), sizeof hash), key.key);
  } else {
    signed_ok = ed25519_ok(sig.signature, body, key.key);
  }
  if (!signed_ok) return fail(kVerificationFailedText);
  const std::string global_message = sig.signature + sig.trusted_comment;
  if (!ed25519_ok(sig.global_signature, global_message, key.key)) return fail(kVerificationFailedText);
  return sig.trusted_comment;
}

}  // namespace tabulane::updater
