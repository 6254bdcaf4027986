#pragma once

#include <string>

namespace tavrin::model {

// A random version-4 UUID in its hyphenated lower-case form (36 characters).
std::string new_uuid();

// "job-" followed by the 32 lower-case hex digits of a random version-4 UUID (36 characters).
std::string new_job_id();

}  // namespace tavrin::model
