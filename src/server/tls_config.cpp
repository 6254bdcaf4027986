/*
 * Turns PEM text into a server-side TLS context. Both texts go through the same PEM splitter;
 * certificates are then decoded in order, while the key text must yield one unencrypted key. Only
 * when all of that has decoded is a context made and filled: leaf, further chain certificates,
 * then the key, which is checked against the leaf. Each failure returns a reason, and the
 * file-based entry point puts its own prefix before it.
 */
#include "server/tls_config.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>
#include <boost/asio/ssl/context.hpp>

namespace tavrin::server::tls {
namespace {

namespace ssl = boost::asio::ssl;

// One deleter with an overload for each OpenSSL type, so that Owned<T> picks the matching free
// function at compile time.
struct OpenSslFree {
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// The only application protocol served, in ALPN's wire form.
constexpr std::array<unsigned char, 9> AlpnHttp11{8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

struct PemBlock {
  std::string name;
  bool encrypted = false;  // legacy PEM encryption headers (Proc-Type: 4,ENCRYPTED)
  std::vector<unsigned char> der;
};

// The text of OpenSSL's latest error, and its queue emptied.
std::string openssl_error(std::string_view fallback) {
  const auto code = ERR_peek_last_error();
  // OpenSSL's error queue belongs to the thread and outlives the call that failed. Left filled, it
  // could lend its text to a later, unrelated failure.
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// Splits the text into its PEM blocks, whatever their names, with the base64 already decoded.
// Reading stops at the first failure, be it the end of the text or a malformed block, and the
// blocks before it are returned. The BIO reads `text` in place, without a copy.
std::vector<PemBlock> pem_blocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  Owned<BIO> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return blocks;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    PemBlock block;
    block.name = name;
    // The header is an empty string for a block without PEM header lines, so the flag stays false
    // there.
    block.encrypted = std::string_view(header).find("ENCRYPTED") != std::string_view::npos;
    block.der.assign(data, data + length);
    // PEM_read_bio allocates these three anew for each block and leaves them to the caller; the
    // name and the bytes have been copied by now.
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    blocks.push_back(std::move(block));
  }
  ERR_clear_error();  // the end of the text reads as "no start line"
  return blocks;
}

// Expects a block that passed is_plain_key_block: any name other than the two tested here is
// decoded as an EC key. The result is null when the bytes do not parse. The d2i functions move the
// pointer they are given, hence the local `at`.
Owned<EVP_PKEY> decode_key(const PemBlock& block) {
  const unsigned char* at = block.der.data();
  const auto length = static_cast<long>(block.der.size());
  if (block.name == "PRIVATE KEY") {
    Owned<PKCS8_PRIV_KEY_INFO> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, length));
    if (!info) return nullptr;
    return Owned<EVP_PKEY>(EVP_PKCS82PKEY(info.get()));
  }
  const int type = block.name == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC;
  return Owned<EVP_PKEY>(d2i_PrivateKey(type, nullptr, &at, length));
}

// Two kinds of encrypted key drop out here: the legacy form keeps a plain name and is caught by
// its flag, while an "ENCRYPTED PRIVATE KEY" block matches none of the names.
bool is_plain_key_block(const PemBlock& block) {
  return !block.encrypted &&
         (block.name == "PRIVATE KEY" || block.name == "RSA PRIVATE KEY" || block.name == "EC PRIVATE KEY");
}

// Offers http/1.1 and nothing else: a client that asks only for other protocols (h2) is refused
// with the no_application_protocol alert instead of being told a protocol that is not served.
int select_alpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                unsigned int offered_length, void*) {
  unsigned char* chosen = nullptr;
  unsigned char chosen_length = 0;
  // An offer of h2 and http/1.1 selects http/1.1; an offer of h2 alone has no overlap and ends the
  // handshake. OpenSSL calls this only for clients that send ALPN, so one that sends none still
  // connects. The chosen pointer must outlive the callback, which the static array and the
  // client's own list both do.
  if (SSL_select_next_proto(&chosen, &chosen_length, AlpnHttp11.data(), AlpnHttp11.size(), offered, offered_length) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = chosen;
  *out_length = chosen_length;
  return SSL_TLSEXT_ERR_OK;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err{fmt::format("{}: {}", path.string(), std::generic_category().message(errno))};
  std::ostringstream text;
  // An empty file sets the fail state on `text`, not on `in`, so it comes back as an empty string
  // and is turned down later for holding no certificate or key.
  text << in.rdbuf();
  if (in.bad()) return Err{fmt::format("{}: read failed", path.string())};
  return text.str();
}

}  // namespace

Result<TlsServerConfig> tls_config_from_pem(std::string_view chain_pem, std::string_view key_pem) {
  std::vector<Owned<X509>> chain;
  for (const auto& block : pem_blocks(chain_pem)) {
    if (block.name != "CERTIFICATE") continue;
    const unsigned char* at = block.der.data();
    Owned<X509> certificate(d2i_X509(nullptr, &at, static_cast<long>(block.der.size())));
    if (!certificate) return Err{"invalid certificate: " + openssl_error("not a certificate")};
    chain.push_back(std::move(certificate));
  }
  if (chain.empty()) return Err{std::string("no certificate found")};

  std::vector<PemBlock> keys;
  for (auto& block : pem_blocks(key_pem)) {
    if (is_plain_key_block(block)) keys.push_back(std::move(block));
  }
  // No usable key and several keys get the same answer, so a file holding only an encrypted key
  // ends here too.
  if (keys.size() != 1) return Err{std::string("private key format not supported")};
  auto key = decode_key(keys.front());
  if (!key) return Err{"invalid private key: " + openssl_error("not a private key")};

  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_alpn_select_cb(native, select_alpn, nullptr);
  // The context takes its own reference to the leaf, so `chain` can still release its certificates
  // on return.
  if (SSL_CTX_use_certificate(native, chain.front().get()) != 1) {
    return Err{"certificate refused: " + openssl_error("unusable certificate")};
  }
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // The add1 form raises the reference count. The add0 form would take over the pointer, and the
    // certificate would then be freed twice.
    if (SSL_CTX_add1_chain_cert(native, chain[i].get()) != 1) {
      return Err{"chain certificate refused: " + openssl_error("unusable certificate")};
    }
  }
  // The check compares the key with the leaf set above, so the certificate has to be loaded first.
  if (SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
    return Err{"private key refused: " + openssl_error("does not match the certificate")};
  }
  return TlsServerConfig{std::move(context)};
}

Result<TlsServerConfig> load_tls_config(const std::filesystem::path& chain_file,
                                        const std::filesystem::path& key_file) {
  constexpr std::string_view Failure = "Failed to load TLS config from PEM files: {}";
  auto chain = read_file(chain_file);
  if (!chain) return Err{fmt::format(Failure, chain.error())};
  auto key = read_file(key_file);
  if (!key) return Err{fmt::format(Failure, key.error())};
  auto config = tls_config_from_pem(*chain, *key);
  if (!config) return Err{fmt::format(Failure, config.error())};
  return config;
}

}  // namespace tavrin::server::tls
