/*
 * Obtains the certificate chain and private key for the HTTPS listener and turns them into a TLS
 * configuration. provision_tls_config looks at the two cached files and decides whether a download
 * is needed; download fetches a new pair, checks it and stores it, and tells its caller through
 * DownloadFailure at which stage it gave up. The configuration is built from the stored files, not
 * from the downloaded text, so a cached pair and a new one take the same last step. Choosing the
 * settings, reading the answer and wording a status are separate functions that need no network.
 */
#include "server/cert_provisioning.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/text.h"
#include "model/strict_json.h"
#include "server/cert_cache.h"
#include "server/cert_defaults.h"

namespace tavrin::server::tls {
namespace {

namespace fs = std::filesystem;

const base::NamedLogger tls_log{"app_lib::server::tls"};

constexpr std::chrono::milliseconds FetchTimeout{10'000};
// A certificate chain and its key are a few kilobytes; nothing near this is a real answer.
constexpr std::size_t MaxAnswerBytes = std::size_t{1} << 20;
constexpr mode_t ChainFileMode = 0644;
// Read and write for the owner alone, because this file holds the private key; the chain is public
// and may be read by everyone.
constexpr mode_t KeyFileMode = 0600;

struct Reason {
  long code;
  std::string_view phrase;
};

// The reason phrases of the registered status codes.
constexpr auto Reasons = std::to_array<Reason>({
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
});

// A setting from the environment: set, UTF-8 and not blank.
std::optional<std::string> usable_variable(const platform::HostFacts& host, std::string_view name) {
  auto value = host.environment(name);
  // The trimmed text only decides: " abc " is returned with its blanks, while "  " counts as unset
  // and lets the caller fall back to its default.
  if (!value || base::trim_unicode_whitespace(*value).empty()) return std::nullopt;
  return value;
}

// A failure of fetching or storing a new pair; only a failed fetch leaves the cached pair usable.
struct DownloadFailure {
  std::string message;
  bool while_saving = false;
};

// Checks the answer from the outside in: transport, status, body, JSON, PEM markers. Nothing is
// written before all of them have passed, so a bad answer leaves the cached files as they were.
// `failure` is filled only when the result is an error.
Status download(const platform::HttpFetch& fetch, const CertSource& source, const fs::path& chain_file,
                const fs::path& key_file, std::stop_token stop, DownloadFailure& failure) {
  const auto fail = [&failure](std::string message, bool while_saving = false) -> Status {
    failure = {std::move(message), while_saving};
    // Read back from `failure`, because the parameter has just been moved from.
    return Err{failure.message};
  };
  platform::HttpGetRequest request{source.url, {}, FetchTimeout, MaxAnswerBytes, std::move(stop)};
  if (source.bridge_key) request.headers.emplace_back("x-bridge-key", *source.bridge_key);

  // An empty URL is turned into a failed fetch instead of an error of its own, so it takes the
  // same route as an unreachable service and an older cached pair can still be used.
  Result<platform::HttpGetResponse, platform::HttpFetchError> answer =
      source.url.empty() ? Result<platform::HttpGetResponse, platform::HttpFetchError>(Err{platform::HttpFetchError{
                               platform::HttpFetchError::Stage::Send,
                               "no certificate service is configured (TAVRIN_BRIDGE_CERT_URL)"}})
                         : fetch.get(request);
  if (!answer) {
    const auto& error = answer.error();
    if (error.stage == platform::HttpFetchError::Stage::Build) {
      return fail(fmt::format("Failed to build HTTP client: {}", error.message));
    }
    return fail(fmt::format("Failed to fetch bridge cert from {}: {}", source.url, error.message));
  }
  // A redirect that reaches this point is a failure too: 301 ends in "returned HTTP 301 Moved
  // Permanently".
  if (answer->status < 200 || answer->status > 299) {
    return fail(fmt::format("Bridge cert endpoint {} returned HTTP {}", source.url, status_text(answer->status)));
  }
  // Looked at only after the status, so a 503 whose body also broke off is reported as a 503 and
  // not as invalid JSON.
  if (answer->body_error) return fail(fmt::format("Invalid bridge cert JSON: {}", *answer->body_error));
  auto pair = read_cert_response(answer->body);
  if (!pair) return fail(fmt::format("Invalid bridge cert JSON: {}", pair.error()));
  // A text search, not a parse: it keeps well-formed JSON with the wrong content from replacing
  // the stored pair. The shorter "PRIVATE KEY" also matches markers that name a key type, such as
  // "BEGIN RSA PRIVATE KEY".
  if (pair->cert.find("BEGIN CERTIFICATE") == std::string::npos || pair->key.find("PRIVATE KEY") == std::string::npos) {
    return fail("Bridge cert payload missing PEM markers");
  }
  if (auto saved = write_file_atomically(chain_file, pair->cert, ChainFileMode); !saved) {
    return fail(fmt::format("Failed to save fullchain.pem: {}", saved.error()), true);
  }
  if (auto saved = write_file_atomically(key_file, pair->key, KeyFileMode); !saved) {
    return fail(fmt::format("Failed to save privkey.pem: {}", saved.error()), true);
  }
  tls_log->info("Fetched and cached the bridge domain's wildcard TLS certificate");
  return {};
}

}  // namespace

CertSource cert_source(const platform::HostFacts& host, std::string_view default_url, std::string_view default_key) {
  CertSource source;
  // URL and key are chosen independently, so a URL from the environment can be combined with the
  // default key, and the other way round.
  source.url = usable_variable(host, "TAVRIN_BRIDGE_CERT_URL").value_or(std::string(default_url));
  if (auto key = usable_variable(host, "TAVRIN_BRIDGE_KEY")) {
    source.bridge_key = std::move(key);
  } else if (const auto trimmed = base::trim_unicode_whitespace(default_key); !trimmed.empty()) {
    source.bridge_key = std::string(trimmed);
  }
  return source;
}

CertSource configured_cert_source(const platform::HostFacts& host) {
  return cert_source(host, DefaultCertUrl, DefaultBridgeKey);
}

Result<CertResponse> read_cert_response(std::string_view body) {
  auto parsed = model::parse_strict_json(body);
  if (!parsed) return Err{parsed.error()};
  if (!parsed->is_object()) return Err{model::invalid_type(*parsed, "struct CertResponse")};
  CertResponse response;
  // The readers put the texts into `response` while read_record runs, so it has to exist before
  // them, and it is returned only when the whole read succeeded.
  const std::array<model::FieldReader, 2> fields{{
      {"cert", "", true, model::text_into(response.cert)},
      {"key", "", true, model::text_into(response.key)},
  }};
  if (auto read = model::read_record(*parsed, fields, "CertResponse", fields.size()); !read) {
    return Err{read.error()};
  }
  return response;
}

std::string status_text(long status) {
  for (const auto& reason : Reasons) {
    if (reason.code == status) return fmt::format("{} {}", status, reason.phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

Result<TlsServerConfig> provision_tls_config(const platform::HostFacts& host, const platform::HttpFetch& fetch,
                                             const CertSource& source, std::stop_token stop) {
  auto folder = prepare_cert_dir(host);
  if (!folder) return Err{folder.error()};
  const auto chain_file = *folder / ChainFileName;
  const auto key_file = *folder / KeyFileName;

  // Both files must be there. A chain without its key counts as no cache, which forces a download
  // and makes a failure of it final.
  const bool cached = has_metadata(chain_file) && has_metadata(key_file);
  if (!cached || !file_is_fresh(chain_file)) {
    DownloadFailure failure;
    if (auto downloaded = download(fetch, source, chain_file, key_file, std::move(stop), failure); !downloaded) {
      // With a cached pair ten days old and the service down, the fetch fails, `cached` is true
      // and `while_saving` false, so the old pair is loaded after a warning. Without a cached pair
      // there is nothing to fall back on, and after a failed save the files may no longer be the
      // old pair, so both cases return the error.
      if (!cached || failure.while_saving) return Err{failure.message};
      tls_log->warn("Could not refresh bridge TLS cert ({}); using cached cert", failure.message);
    }
  }
  return load_tls_config(chain_file, key_file);
}

}  // namespace tavrin::server::tls
