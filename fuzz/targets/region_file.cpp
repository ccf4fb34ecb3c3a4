// Region files as the world map reads them: a chunk's location entry, its header and its
// payload in each compression (gzip, zlib, stored, LZ4 blocks in the launcher's framing), then
// the chunk document decoded.
//
// Parser sources (for the coverage figure): src/worldmap/region.cpp src/worldmap/decompress.cpp

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"
#include "worldmap/region.hpp"

namespace brask::fuzz::region_file_target {

// The input: a byte, then the region file r.0.0.mca. With the byte odd, the rest is not the
// whole file but chunk (0, 0)'s location entry (four bytes) and what follows the header, which
// lets small inputs reach the chunk header and payload. The byte's other bits name one more
// chunk to read.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  using namespace brask::worldmap;
  constexpr std::size_t kHeaderBytes = 8192;
  static const auto folder = brask::fuzz::scratch_folder() / "region";
  static const bool made = std::filesystem::create_directories(folder);
  (void)made;

  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice();
  auto rest = input.rest();
  std::string bytes;
  if (choice & 1) {
    bytes.assign(kHeaderBytes, '\0');
    bytes.replace(0, std::min<std::size_t>(4, rest.size()), rest.substr(0, 4));
    if (rest.size() > 4) bytes.append(rest.substr(4));
  } else {
    bytes.assign(rest);
  }
  {
    std::ofstream file(folder / region_file_name(0, 0), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  int other = (choice >> 1) & 31;
  for (auto [cx, cz] : {std::pair{0, 0}, std::pair{other, 31 - other}}) {
    (void)load_chunk(folder, cx, cz, 2586);
  }
  return 0;
}

}  // namespace brask::fuzz::region_file_target

BRASK_FUZZ_TARGET(region_file);
