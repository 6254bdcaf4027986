#pragma once

// Certificates for the TLS tests, made at run time with the openssl command line (never
// committed): a root, an intermediate signed by it, and two leaves for "bridge.test" and
// 127.0.0.1 signed by the intermediate, one with an EC key in PKCS#8 form, one with an RSA key in
// PKCS#1 form; the same EC key also in SEC1 form and encrypted (PKCS#8 with a pass phrase).

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavrin::testing {

struct TestPki {
  std::filesystem::path root_pem;
  std::string ec_chain;  // leaf + intermediate
  std::string ec_key_pkcs8;
  std::string ec_key_sec1;
  std::string ec_key_encrypted;
  std::string rsa_chain;
  std::string rsa_key_pkcs1;
  std::string root_key;  // another key, for a pair that does not match
};

// Made once per test process; the files stay until it ends.
const TestPki& test_pki();

// Runs the openssl program with these arguments (no shell); its exit code.
int run_openssl(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

std::string read_text_file(const std::filesystem::path& path);

}  // namespace tavrin::testing
