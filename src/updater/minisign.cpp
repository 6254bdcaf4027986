/*
 * Parses minisign key and signature texts and checks a package against them with libsodium.
 * Parsing splits the text into lines, decodes the Base64 ones to an exact size and cuts the bytes
 * into algorithm mark, key id and key or signature. A caller runs init() first, feeds the file
 * through Prehash as it arrives, and hands the digest to verify(), which also needs the file's
 * bytes for a plain signature. Failures come back as error texts, not exceptions.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <vector>

namespace tavrin::updater::minisign {
namespace {

constexpr std::string_view TrustedCommentPrefix = "trusted comment: ";

// The lines of a small text file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. A final line end adds no empty line,
  // but blank lines in between are kept, so the parsers can rely on positions: "a\r\nb\n" gives a
  // and b.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Given an end pointer, libsodium stops at the first character that is not Base64 and still
// succeeds, so `end` is compared with the end of the text. The exact length check lets callers
// index the result freely: a public key needs 2 + 8 + 32 = 42 bytes, a signature 2 + 8 + 64 = 74.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t expected_size) {
  std::vector<std::uint8_t> bytes(expected_size + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != expected_size) {
    return Err{std::string("invalid Base64 text")};
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

Status init() {
  // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) return Err{std::string("Failed to initialise the signature library")};
  return {};
}

Result<PublicKey> parse_public_key(std::string_view key_file) {
  const auto lines = text_lines(key_file);
  if (lines.size() < 2) return Err{std::string("Invalid update public key: expected two lines")};
  auto bytes = decode_base64(lines[1], 2 + KeyIdSize + PublicKeySize);
  if (!bytes) return Err{"Invalid update public key: " + bytes.error()};
  // Bytes 0 and 1 are the algorithm mark, 2 to 9 the key id and 10 to 41 the key.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Err{std::string("Invalid update public key: unknown algorithm")};
  PublicKey key;
  std::copy_n(bytes->begin() + 2, KeyIdSize, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + KeyIdSize, PublicKeySize, key.key.begin());
  return key;
}

// Base64 is undone twice: here for the whole key file, then in parse_public_key() for its second
// line. The output buffer is large enough because four characters give at most three bytes.
Result<PublicKey> parse_public_key_base64(std::string_view base64_key_file) {
  std::string file(base64_key_file.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64_key_file.data(),
                        base64_key_file.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64_key_file.data() + base64_key_file.size()) {
    return Err{std::string("Invalid update public key: invalid Base64 text")};
  }
  file.resize(length);
  return parse_public_key(file);
}

Result<Signature> parse_signature(std::string_view signature_file) {
  const auto lines = text_lines(signature_file);
  if (lines.size() < 4 || !lines[2].starts_with(TrustedCommentPrefix)) {
    return Err{std::string("Invalid update signature: expected four lines")};
  }
  auto main_part = decode_base64(lines[1], 2 + KeyIdSize + SignatureSize);
  auto global = decode_base64(lines[3], SignatureSize);
  if (!main_part || !global) return Err{std::string("Invalid update signature: invalid Base64 text")};
  Signature signature;
  const auto& bytes = *main_part;
  // Only the case of the second letter differs: d means the file itself was signed, D its BLAKE2b
  // digest.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.algorithm = Algorithm::Plain;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.algorithm = Algorithm::Prehashed;
  } else {
    return Err{std::string("Invalid update signature: unknown algorithm")};
  }
  std::copy_n(bytes.begin() + 2, KeyIdSize, signature.key_id.begin());
  std::copy_n(bytes.begin() + 2 + KeyIdSize, SignatureSize, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(TrustedCommentPrefix.size()));
  std::copy_n(global->begin(), SignatureSize, signature.global_signature.begin());
  return signature;
}

Prehash::Prehash() { crypto_generichash_blake2b_init(&state_, nullptr, 0, PrehashSize); }

void Prehash::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
}

// Call it once, after the last update(); another file needs a new Prehash. The digest size must
// equal the one given at initialisation, as it is part of the BLAKE2b parameters.
std::array<std::uint8_t, PrehashSize> Prehash::finish() {
  std::array<std::uint8_t, PrehashSize> digest{};
  crypto_generichash_blake2b_final(&state_, digest.data(), digest.size());
  return digest;
}

Status verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, PrehashSize>& prehash,
              std::span<const std::uint8_t> whole_file) {
  // Compared first so that a package signed with another key gets its own message instead of a
  // plain mismatch.
  if (signature.key_id != key.key_id)
    return Err{std::string("Signature verification failed: the package was signed with another key")};
  const bool valid =
      signature.algorithm == Algorithm::Prehashed
          ? crypto_sign_verify_detached(signature.signature.data(), prehash.data(), prehash.size(), key.key.data()) == 0
          : crypto_sign_verify_detached(signature.signature.data(), whole_file.data(), whole_file.size(),
                                        key.key.data()) == 0;
  if (!valid) return Err{std::string("Signature verification failed: the package does not match its signature")};
  // The trusted comment is vouched for by a second signature over the first one and the comment.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment without its prefix, so a
  // 20-byte comment makes 84 bytes.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return Err{std::string("Signature verification failed: the trusted comment does not match its signature")};
  }
  return {};
}

}  // namespace tavrin::updater::minisign
