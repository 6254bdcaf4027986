#include "model/ids.h"

#include <uuid/uuid.h>

namespace tavrin::model {
namespace {

std::string random_uuid_text(bool hyphens) {
  uuid_t uuid;
  // libuuid reads the system's random source (getrandom) for random UUIDs.
  uuid_generate_random(uuid);
  constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) text += '-';
    text += Hex[uuid[i] >> 4];
    text += Hex[uuid[i] & 0x0f];
  }
  return text;
}

}  // namespace

std::string new_uuid() { return random_uuid_text(true); }
std::string new_job_id() { return "job-" + random_uuid_text(false); }

}  // namespace tavrin::model
