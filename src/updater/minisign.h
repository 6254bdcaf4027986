#pragma once

// Minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash) as the update packages carry
// them. Only the parts the signer vouches for are read: untrusted comments are never parsed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/result.h"

namespace tavrin::updater::minisign {

inline constexpr std::size_t KeyIdSize = 8;
inline constexpr std::size_t PublicKeySize = 32;
inline constexpr std::size_t SignatureSize = 64;
inline constexpr std::size_t PrehashSize = 64;

struct PublicKey {
  std::array<std::uint8_t, KeyIdSize> key_id{};
  std::array<std::uint8_t, PublicKeySize> key{};
};

enum class Algorithm { Plain, Prehashed };

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  std::array<std::uint8_t, KeyIdSize> key_id{};
  std::array<std::uint8_t, SignatureSize> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, SignatureSize> global_signature{};
};

// Must run once before anything else here (libsodium's initialisation); safe to call again.
Status init();

// The public key from the text of its key file (two lines; the first is a comment).
Result<PublicKey> parse_public_key(std::string_view key_file);
// The public key from the Base64 text of its key file, as the program's configuration holds it.
Result<PublicKey> parse_public_key_base64(std::string_view base64_key_file);
// A signature file's four lines.
Result<Signature> parse_signature(std::string_view signature_file);

// Incremental BLAKE2b-512 of a file, for prehashed signatures checked while downloading.
class Prehash {
 public:
  Prehash();
  void update(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, PrehashSize> finish();

 private:
  crypto_generichash_blake2b_state state_{};
};

// Checks a signature of a file given as its prehash and, for plain signatures, as its bytes.
Status verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, PrehashSize>& prehash,
              std::span<const std::uint8_t> whole_file);

}  // namespace tavrin::updater::minisign
