#pragma once

// The TLS side of the HTTPS listener: the certificate chain and private key from PEM text, TLS 1.2
// and 1.3 only, and the one application protocol served (http/1.1) offered by ALPN.

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace tavrin::server::tls {

struct TlsServerConfig {
  // Shared by the listener and every connection of it.
  std::shared_ptr<boost::asio::ssl::context> context;
};

// Every CERTIFICATE block of `chain_pem`, in order, forms the chain (leaf first); `key_pem` must
// hold exactly one private key as PKCS#8 ("PRIVATE KEY"), PKCS#1 ("RSA PRIVATE KEY") or SEC1 ("EC
// PRIVATE KEY"); other blocks are ignored, encrypted keys among them (no pass phrase is ever
// asked for). Fails with the reason.
Result<TlsServerConfig> tls_config_from_pem(std::string_view chain_pem, std::string_view key_pem);

// The same from two files; fails with "Failed to load TLS config from PEM files: {reason}".
Result<TlsServerConfig> load_tls_config(const std::filesystem::path& chain_file, const std::filesystem::path& key_file);

}  // namespace tavrin::server::tls
