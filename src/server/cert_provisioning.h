#pragma once

// The bridge certificate: a cached pair used while it is fresh (7 days), else a new pair fetched
// from the maker's certificate service and stored, else a cached pair of any age; then the TLS
// configuration of the HTTPS listener built from the two files.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/host_facts.h"
#include "platform/http_fetch.h"
#include "server/tls_config.h"

namespace tavrin::server::tls {

// Where the certificate is asked for, read when provisioning runs.
struct CertSource {
  std::string url;
  std::optional<std::string> bridge_key;  // sent as `x-bridge-key`; no header without one
};

// TAVRIN_BRIDGE_CERT_URL / TAVRIN_BRIDGE_KEY when set, UTF-8 and not blank (then used as they
// stand, blanks included); otherwise the build's defaults, the key trimmed; an empty key is none.
CertSource cert_source(const platform::HostFacts& host, std::string_view default_url = {},
                       std::string_view default_key = {});
// The same over the build's own defaults.
CertSource configured_cert_source(const platform::HostFacts& host);

// The service's answer: both PEM texts; other members are ignored.
struct CertResponse {
  std::string cert;
  std::string key;
};
Result<CertResponse> read_cert_response(std::string_view body);

// "403 Forbidden"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string status_text(long status);

// Runs every step but starting the listener: the failure is the text of the disabled warning.
// Logs the fetched line and the refresh warning itself. Blocks (file system and network).
Result<TlsServerConfig> provision_tls_config(const platform::HostFacts& host, const platform::HttpFetch& fetch,
                                             const CertSource& source, std::stop_token stop = {});

}  // namespace tavrin::server::tls
