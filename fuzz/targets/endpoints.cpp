// endpoints.json of the data root: service addresses by name and a certificate file to trust.
//
// Parser sources (for the coverage figure): src/http/endpoints.cpp

#include "http/endpoints.hpp"

#include "fuzz_target.hpp"
#include "key_folder.hpp"

namespace brask::fuzz::endpoints_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  // A folder that exists, so a relative "ca_file" is looked up somewhere real.
  auto file = brask::fuzz::key_folder() / brask::http::kEndpointsFileName;
  auto endpoints = brask::http::parse_endpoints(brask::fuzz::as_text(data, size), file);
  if (endpoints) (void)endpoints->endpoint("update", "https://127.0.0.1:1");
  return 0;
}

}  // namespace brask::fuzz::endpoints_target

BRASK_FUZZ_TARGET(endpoints);
