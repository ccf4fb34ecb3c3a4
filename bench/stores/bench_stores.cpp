// The stores benchmark's own side (bench/stores/run.sh drives it):
//   nulls <folder> <count>   writes microsoft.json as a list of <count> nulls into
//   <folder>/accounts
//                            and times, in the same run, listing it as the launcher does and
//                            nlohmann's parse of the same bytes; prints "<ours s> <nlohmann s>"
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "account/account_files.hpp"
#include "shared/json.hpp"

namespace {

namespace fs = std::filesystem;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int nulls(const fs::path& folder, size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i ? ",null" : "null";
  text += "]";
  fs::create_directories(folder / "accounts");
  std::ofstream(folder / "accounts" / "microsoft.json", std::ios::binary) << text;

  brask::account::AccountFileLocks locks;
  brask::account::AccountFiles files(folder / "accounts", folder, locks);
  auto start = std::chrono::steady_clock::now();
  auto listed = files.load_microsoft_accounts();
  double ours = since(start);
  if (!listed || !listed->empty()) {
    std::cerr << "bench: the damaged file was not listed as empty\n";
    return 1;
  }
  start = std::chrono::steady_clock::now();
  auto parsed = brask::Json::parse(text);
  double reference = since(start);
  fmt::print("{:.4f} {:.4f}\n", ours, reference);
  return parsed.size() == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "nulls") return nulls(args[1], std::stoul(args[2]));
  std::cerr << "usage: bench_stores nulls <folder> <count>\n";
  return 2;
}
