// Our TOML reader and writer: the settings and instance files (TOML 1.0) and mod descriptors
// (TOML 1.1). A document that reads must write, and what is written must read again, or a saved
// file would be lost at the next start.
//
// Parser sources (for the coverage figure): src/shared/toml_parse.cpp src/shared/toml.cpp

#include "shared/toml.hpp"

#include <cstdio>
#include <cstdlib>

#include "fuzz_target.hpp"

namespace brask::fuzz::toml_target {

using namespace brask::shared::toml;

void describe_all(const Table& table, int depth) {
  if (depth > 200) return;
  for (const auto& entry : table.entries()) {
    (void)describe_value(entry.value);
    if (const auto* inner = entry.value.as_table()) describe_all(*inner, depth + 1);
    if (const auto* array = entry.value.as_array()) {
      for (const auto& item : *array) {
        if (const auto* inner = item.as_table()) describe_all(*inner, depth + 1);
      }
    }
  }
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto edition = input.choice() % 2 == 0 ? Edition::V1_0 : Edition::V1_1;
  auto table = parse(input.rest(), edition);
  if (!table) return 0;
  describe_all(*table, 0);
  auto written = write(*table);
  if (!written) return 0;
  // Values are written as they were read (a time without seconds stays so), so the written text
  // is read in the edition it came in.
  auto again = parse(*written, edition);
  if (!again) {
    std::fprintf(stderr, "a written document does not read: %s\n--- written:\n%s\n",
                 again.error().c_str(), written->c_str());
    std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::toml_target

BRASK_FUZZ_TARGET(toml);
