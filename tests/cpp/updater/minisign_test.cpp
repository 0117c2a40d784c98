// Signature checks against keys and signatures made here with libsodium.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/base64.h"
#include "updater/update_test_support.h"

namespace tabulane::updater {
namespace {

using testing::MinisignKey;

TEST(Base64, DecodesCanonicalTextAndNamesEachFault) {
  EXPECT_EQ(*base64_decode("aGVsbG8="), "hello");
  EXPECT_EQ(*base64_decode(base64_encode(std::string("\0\xff\x10", 3))), std::string("\0\xff\x10", 3));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"aGVs*G8=", "Invalid symbol 42, offset 4."},
      {"aGVsbG8", "Invalid padding"},
      {"aGVsbG8==", "Invalid padding"},
      {"aGVsb", "Invalid input length: 5"},
      {"aGVsbG9=", "Invalid last symbol 57, offset 6."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Minisign, BothAlgorithmsVerifyAndReturnTheTrustedComment) {
  MinisignKey key;
  const std::string body = std::string("\x7f" "ELF package bytes\0\1\2", 22);
  for (const char* alg : {"ED", "Ed"}) {
    auto r = verify_minisign(body, key.pubkey_base64(), key.sign_base64(body, alg, "timestamp:1\tfile:t"));
    ASSERT_TRUE(r.ok()) << alg << ": " << r.error();
    EXPECT_EQ(*r, "timestamp:1\tfile:t");
  }
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
  MinisignKey key, other, same_id;
  same_id.copy_key_id_from(key);
  const std::string body = "package";
  std::string flipped = body;
  flipped[3] ^= 0x01;
  // A trusted comment changed after signing: the global signature fails.
  std::string sig_file = *base64_decode(key.sign_base64(body));
  std::string tampered = sig_file;
  tampered[tampered.find("1700000000") + 9] = '1';
  struct Case {
    const char* name;
    std::string body, signature;
    const char* error;
  } cases[] = {
      {"flipped byte", flipped, key.sign_base64(body), kVerificationFailedText},
      {"flipped byte, legacy", flipped, key.sign_base64(body, "Ed"), kVerificationFailedText},
      {"other key", body, other.sign_base64(body), kOtherKeyText},
      {"other key, same id", body, same_id.sign_base64(body), kVerificationFailedText},
      {"trusted comment changed", body, base64_encode(tampered), kVerificationFailedText},
      {"unknown algorithm", body, key.sign_base64(body, "EX"), kUnsupportedAlgorithmText},
      {"not a signature file", body, base64_encode("just text\n"), kInvalidEncodingText},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(c.body, key.pubkey_base64(), c.signature);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Minisign, BadBase64AndNonUtf8TextAreNamed) {
  MinisignKey key;
  auto bad = verify_minisign("x", key.pubkey_base64(), "not base64!");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid symbol 32, offset 3.");
  const std::string not_utf8 = base64_encode("\xff\xfe signature");
  auto text = verify_minisign("x", key.pubkey_base64(), not_utf8);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find(not_utf8), std::string::npos) << text.error();
  EXPECT_NE(text.error().find("could not be decoded as base64"), std::string::npos) << text.error();
  EXPECT_NE(text.error().find("signature file"), std::string::npos) << text.error();
}

}  // namespace
}  // namespace tabulane::updater
