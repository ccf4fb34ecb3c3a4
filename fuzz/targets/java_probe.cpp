// What a Java installation says about itself: the `release` file of its folder and what the
// runtime prints when asked for its settings (standard output and error together, decoded
// lossily), merged as the scan merges them into the record the interface lists, which must
// always write as JSON.
//
// Parser sources (for the coverage figure): src/java_runtime/parser.cpp
//   src/java_runtime/records.cpp

#include <string>

#include "fuzz_target.hpp"
#include "java_runtime/parser.hpp"
#include "java_runtime/records.hpp"
#include "shared/utf8.hpp"

namespace brask::fuzz::java_probe_target {

using namespace brask::java_runtime;

// The record the scan makes of what the two sources said.
void describe(const ProbeInfo& info) {
  if (!info.version) return;
  auto major = info.major ? info.major : parse_java_major_version(*info.version);
  if (!major) return;
  JavaRuntime runtime;
  runtime.path = "/usr/bin/java";
  runtime.java_home = info.java_home;
  runtime.major_version = *major;
  runtime.version = *info.version;
  runtime.vendor = vendor_from_text(info.vendor);
  runtime.arch = arch_from_text(info.arch);
  // Everything read is UTF-8, so the interface's record always writes.
  (void)to_json(runtime).dump();
}

// The input: the `release` file and the probe's output separated by a line "--" (the file is
// read only when it is UTF-8, as the scan does).
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto release_text = input.next("\n--\n");
  auto output = input.rest();
  ProbeInfo release;
  if (brask::shared::is_valid_utf8(release_text)) release = parse_release_file(release_text);
  auto probed = parse_probe_output(brask::shared::utf8_lossy(output));
  describe(probed ? merge_probe_info(release, *probed) : release);
  return 0;
}

}  // namespace brask::fuzz::java_probe_target

BRASK_FUZZ_TARGET(java_probe);
