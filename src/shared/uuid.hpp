#pragma once

#include <string>

namespace brask::shared {

// A version 4 UUID from the system's random source, hyphenated lower case (36 characters).
std::string random_uuid_v4();

}  // namespace brask::shared
