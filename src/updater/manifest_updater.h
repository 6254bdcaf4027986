#pragma once

// The updater facility on Linux: a JSON manifest names the newest package for this platform with
// its minisign signature; the package is the program file itself, downloaded beside the running
// program, verified, and renamed over it.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/http_client.h"
#include "updater/update_facility.h"

namespace tavrin::updater {

struct UpdaterSettings {
  // "https://<host>/updates/print-assistant/{{target}}-{{arch}}/latest.json"; empty when the
  // program was built without an update host.
  std::string endpoint_template;
  std::string public_key_base64;  // Base64 of the minisign public key file
  std::string running_version;
  std::string target = "linux";
  std::string arch;                      // "x86_64", "aarch64"
  std::filesystem::path install_target;  // the program file that an update replaces
};

// The architecture this program was built for, as manifests name it.
std::string build_arch();

// The manifest's address for the settings' target and architecture.
std::string manifest_url(const UpdaterSettings& settings);

// `http` must outlive the facility and every package it hands out.
std::unique_ptr<UpdateFacility> make_manifest_update_facility(platform::HttpClient& http, UpdaterSettings settings);

}  // namespace tavrin::updater
