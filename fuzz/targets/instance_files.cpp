// The files of an instance folder: instance.toml (written by us, by older launchers or by
// hand), its JSON form from the interface, and the last line of the startup script that tells
// when the instance was last played. instance.toml that reads must write, and read back the
// same.
//
// Parser sources (for the coverage figure): src/instance/records.cpp src/instance/last_played.cpp

#include <cstdio>
#include <cstdlib>

#include "fuzz_target.hpp"
#include "instance/last_played.hpp"
#include "instance/records.hpp"
#include "shared/json.hpp"

namespace brask::fuzz::instance_files_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice() % 3;
  auto text = input.rest();
  if (choice == 1) {
    auto json = brask::Json::parse(text, nullptr, false);
    if (!json.is_discarded()) {
      (void)brask::instance::instance_config_from_json(json);
      (void)brask::instance::deserialize_instance_json(json);
    }
    return 0;
  }
  if (choice == 2) {
    (void)brask::instance::parse_last_played_line(text);
    return 0;
  }
  auto config = brask::instance::read_instance_config(text);
  if (!config) return 0;
  auto written = brask::instance::write_instance_config(*config);
  if (!written) return 0;
  auto again = brask::instance::read_instance_config(*written);
  if (!again || *again != *config) {
    std::fprintf(stderr, "instance.toml does not read back as written:\n%s\n", written->c_str());
    std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::instance_files_target

BRASK_FUZZ_TARGET(instance_files);
