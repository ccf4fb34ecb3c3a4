// The catalogue benchmark's own side (bench/catalogues/run.sh drives it):
//   list <mods folder> <cache folder> <data root>   lists the mods as the launcher does, with the
//                                                    catalogues that <data root>/endpoints.json
//                                                    names; prints "<seconds> <mods> <identified>"
//   hash <mods folder>                               the listing's SHA-512 pass over the folder's
//                                                    files; prints "<seconds> <files>"
#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "content/mod_listing.hpp"
#include "http/endpoints.hpp"

namespace {

namespace fs = std::filesystem;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int list(const fs::path& mods, const fs::path& cache, const fs::path& data_root) {
  brask::http::set_endpoints_file(data_root / brask::http::kEndpointsFileName);
  auto start = std::chrono::steady_clock::now();
  auto listed = brask::content::resolve_instance_mods(
      mods, cache, brask::content::CatalogueAccess::from_settings());
  double seconds = since(start);
  size_t identified = 0;
  for (const auto& mod : listed) identified += mod.source.has_value();
  fmt::print("{:.4f} {} {}\n", seconds, listed.size(), identified);
  return 0;
}

int hash(const fs::path& mods) {
  auto files = brask::content::collect_regular_files(mods);
  auto start = std::chrono::steady_clock::now();
  auto digests = brask::content::hash_files(files);
  double seconds = since(start);
  for (const auto& digest : digests) {
    if (!digest) {
      std::cerr << "bench: a file could not be hashed\n";
      return 1;
    }
  }
  fmt::print("{:.4f} {}\n", seconds, files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "list") return list(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "hash") return hash(args[1]);
  std::cerr << "usage: bench_catalogues list <mods> <cache> <data root> | hash <mods>\n";
  return 2;
}
