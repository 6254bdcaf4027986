/*
 * Checks the reading of keys and signatures and the verification of a package, using files made by
 * minisign. One path serves the accepting and refusing tests: check parses the key, then the
 * signature, hashes the package and verifies, returning the first error. Accepted cases cover both
 * signature forms; refused ones change a single input at a time, so each refusal traces back to
 * that input.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace tavrin::updater::minisign {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_UPDATER_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::array<std::uint8_t, PrehashSize> prehash_of(const std::vector<std::uint8_t>& file) {
  Prehash prehash;
  // In two pieces, as a download delivers them.
  const auto half = file.size() / 2;
  // The first piece takes the smaller half: 5 bytes split into 2 and 3, and an empty file gives
  // two empty updates.
  prehash.update(std::span(file).first(half));
  prehash.update(std::span(file).subspan(half));
  return prehash.finish();
}

Status check(const std::string& key_file, const std::string& signature_file, const std::vector<std::uint8_t>& package) {
  auto key = parse_public_key(key_file);
  if (!key) return Err{key.error()};
  auto signature = parse_signature(signature_file);
  if (!signature) return Err{signature.error()};
  // Both the hash and the bytes are passed because a prehashed signature covers the hash while a
  // legacy one covers the file itself.
  return verify(*key, *signature, prehash_of(package), package);
}

class MinisignTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running when initialisation failed.
  void SetUp() override { ASSERT_TRUE(init().has_value()); }
  const std::string key_ = fixture("update.pub");
  const std::vector<std::uint8_t> package_ = bytes_of(fixture("package.bin"));
};

TEST_F(MinisignTest, AcceptsSignaturesMadeByMinisign) {
  for (const auto* name : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    const auto verified = check(key_, fixture(name), package_);
    EXPECT_TRUE(verified.has_value()) << name << ": " << (verified ? "" : verified.error());
  }
}

TEST_F(MinisignTest, ReadsTheKeyFromItsBase64Form) {
  const std::string base64 =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzg0MTcwQzlCMEQxOUZCOQpSV1M1bjlHd3lYQkJlSlBneE5xM1l5QWZTLzZT"
      "aG5mMkFYcTFzWlZFb3d2YTNUc2pHbU5EeE5KaQo=";
  const auto from_base64 = parse_public_key_base64(base64);
  const auto from_file = parse_public_key(key_);
  ASSERT_TRUE(from_base64.has_value() && from_file.has_value());
  // The Base64 form wraps the whole key file, so both readings must agree on key and id.
  EXPECT_EQ(from_base64->key, from_file->key);
  EXPECT_EQ(from_base64->key_id, from_file->key_id);
  EXPECT_FALSE(parse_public_key_base64("not base64!").has_value());
}

TEST_F(MinisignTest, RefusesEveryTamperedPart) {
  const auto signature = fixture("package.bin.minisig");
  auto flipped_package = package_;
  flipped_package[10] ^= 0x01U;
  auto edited_comment = signature;
  // Both texts are 13 characters, so just the comment's wording changes. If the text were absent,
  // find would return npos and replace would throw instead of leaving a genuine signature in the
  // table.
  edited_comment.replace(edited_comment.find("package 0.2.0"), 13, "package 9.9.9");
  auto unknown_algorithm = signature;
  // "RUS" starts the Base64 of "ED"; "RXS" decodes to other algorithm bytes.
  unknown_algorithm.replace(unknown_algorithm.find("RUS"), 3, "RXS");

  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    std::vector<std::uint8_t> package;
  };
  const Case cases[] = {
      {"a flipped byte in the package", key_, signature, flipped_package},
      {"a flipped byte, legacy signature", key_, fixture("package.bin.legacy.minisig"), flipped_package},
      {"another key", fixture("other.pub"), signature, package_},
      {"an edited trusted comment", key_, edited_comment, package_},
      {"a truncated signature", key_, signature.substr(0, signature.size() / 2), package_},
      {"an unknown algorithm", key_, unknown_algorithm, package_},
      {"an empty signature", key_, "", package_},
  };
  for (const auto& c : cases) {
    // Just the refusal is checked, not its text, since a row may fail in parsing or in
    // verification.
    EXPECT_FALSE(check(c.key, c.signature, c.package).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::updater::minisign
