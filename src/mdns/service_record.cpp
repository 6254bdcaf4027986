/*
 * Builds the record that the announcer checks and registers with the mDNS daemon. Names are taken
 * as given, so the caller sanitises them first.
 */
#include "mdns/service_record.h"

#include "base/version.h"

namespace tavrin::mdns {

std::map<std::string, std::string> build_txt_properties(const std::string& instance_name) {
  // The map sorts by key, so iteration starts at "endpoints", not "txtversion".
  return {
      {"txtversion", "1"},
      {"name", instance_name},
      {"version", std::string(base::AppVersion)},
      {"endpoints", "/ping,/api/status,/api/printers,/print,/api/queue"},
      {"vendor", "Tavrin"},
      {"model", "TavrinPrint Assistant"},
      {"protocol", "http"},
  };
}

platform::MdnsService build_service_record(const std::string& instance_name, const std::string& host_name,
                                           std::uint16_t port) {
  platform::MdnsService record;
  record.service_type = std::string(ServiceType);
  record.instance_name = instance_name;
  record.host_name = host_name;
  record.port = port;
  // The TXT "name" thus equals the announced instance name.
  record.txt = build_txt_properties(instance_name);
  return record;
}

}  // namespace tavrin::mdns
