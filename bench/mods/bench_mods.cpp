// The mod file benchmark's own side (bench/mods/run.sh drives it):
//   generate <folder> <count>          mod jars of about 1 MB: a tenth carry nested jars, one in
//                                      twenty is broken; the loader families in the usual mix
//   generate-nested <file> <MiB> <stored|deflated>
//                                      a Fabric jar carrying one nested jar of about that size
//   parse <folder> <threads>           inspects every file of the folder, as the listing does
//   parse-file <file>                  inspects one file
// parse prints "<seconds> <files> <records> <failures>"; parse-file prints "<seconds> <peak
// resident KiB> <resident KiB before the parse>".
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_memory.hpp"
#include "content/mod_metadata/mod_file.hpp"
#include "support/jar_builder.hpp"

namespace {

namespace fs = std::filesystem;
using brask::testing::JarBuilder;
using brask::testing::ZipMethod;

using brask::bench::peak_kib;
using brask::bench::resident_kib;

// Class files compress to about half: bytes from a small alphabet with runs.
std::string class_bytes(std::mt19937_64& random, size_t size) {
  std::string out(size, '\0');
  // Each byte is one of the 16 letters 'a' to 'p', four bits of randomness per byte, which is what
  // lets this data compress to about half, as add_classes counts on.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + random() % 16);
  return out;
}

std::string random_bytes(std::mt19937_64& random, size_t size) {
  std::string out(size, '\0');
  // Only whole 8-byte words are filled; if size is not a multiple of 8, the last size % 8 bytes
  // stay zero. The callers pass 12000 and 256'000, both multiples of 8, so every byte there is
  // random.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

void add_classes(JarBuilder& jar, std::mt19937_64& random, const std::string& id, size_t bytes) {
  // Half of each class's size counts toward `bytes` because class_bytes data compresses to about
  // half, so `bytes` approximates the compressed share of the jar. Sizes average about 9000, so
  // 1'000'000 takes roughly 222 classes. With bytes 0 no class is added.
  for (size_t done = 0, n = 0; done < bytes; ++n) {
    // Class sizes range from 2000 to 15999 bytes.
    size_t size = 2000 + random() % 14000;
    jar.add(fmt::format("com/example/{}/C{}.class", id, n), class_bytes(random, size));
    done += size / 2;
  }
}

// A jar of the given family whose metadata names `nested` as its jars.
JarBuilder mod_jar(std::mt19937_64& random, int family, const std::string& id,
                   const std::vector<std::string>& nested, size_t class_bytes_total) {
  JarBuilder jar;
  std::string jars;
  // `jars` is a comma-separated list of quoted names, used only by the Quilt metadata. Fabric
  // builds its own list of {"file":...} objects below, Forge writes jarjar metadata, and families
  // 3 and up ignore `nested`.
  for (const auto& name : nested) {
    jars += fmt::format("{}\"{}\"", jars.empty() ? "" : ",", name);
  }
  // The icon is random bytes and so incompressible; it is added stored, adding about 12 KB to
  // every jar. It is drawn before the metadata, then the classes follow, so the order of random
  // draws is the same for every family.
  std::string icon = random_bytes(random, 12000);
  switch (family) {
    case 0: {
      std::string entries;
      for (const auto& name : nested) {
        entries += fmt::format("{}{{\"file\":\"{}\"}}", entries.empty() ? "" : ",", name);
      }
      // In these fmt strings `{{` and `}}` are literal braces, {0} is the id and {1} the list;
      // with no nested jars "jars":[] is written.
      jar.add("fabric.mod.json",
              fmt::format(R"({{"schemaVersion":1,"id":"{0}","version":"1.0.0","name":"Mod {0}",
"description":"A generated mod","authors":["Someone",{{"name":"Other"}}],"license":"MIT",
"icon":"assets/{0}/icon.png","depends":{{"minecraft":"~1.20.1","fabricloader":">=0.15"}},
"entrypoints":{{"main":["com.example.{0}.Main"]}},"mixins":["{0}.mixins.json"],"jars":[{1}]}})",
                          id, entries));
      break;
    }
    case 1: {
      // The version is written as the placeholder ${file.jarVersion} (`${{` gives `${`), and the
      // manifest written next carries Implementation-Version 1.0.0.
      jar.add("META-INF/mods.toml",
              fmt::format("modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\nlicense=\"MIT\"\n"
                          "[[mods]]\nmodId=\"{0}\"\nversion=\"${{file.jarVersion}}\"\n"
                          "displayName=\"Mod {0}\"\nauthors=\"Someone\"\nlogoFile=\"assets/{0}/"
                          "icon.png\"\ndescription='''\nA generated mod\n'''\n"
                          "[[dependencies.{0}]]\nmodId=\"forge\"\nmandatory=true\n"
                          "versionRange=\"[47,)\"\nordering=\"NONE\"\nside=\"BOTH\"\n",
                          id));
      jar.add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 1.0.0\r\n");
      // Jarjar metadata is written only when there are nested jars, and each element uses the
      // entry name as both artifact and path.
      if (!nested.empty()) {
        std::string listed;
        for (const auto& name : nested) {
          listed += fmt::format(
              "{}{{\"identifier\":{{\"group\":\"g\",\"artifact\":\"{}\"}},"
              "\"path\":\"{}\",\"isObfuscated\":false}}",
              listed.empty() ? "" : ",", name, name);
        }
        jar.add("META-INF/jarjar/metadata.json", "{\"jars\":[" + listed + "]}");
      }
      break;
    }
    case 2:
      jar.add("quilt.mod.json",
              fmt::format(R"({{"schema_version":1,"quilt_loader":{{"group":"com.example",
"id":"{0}","version":"1.0.0","metadata":{{"name":"Mod {0}","contributors":{{"Someone":"Owner"}},
"license":"MIT","icon":"assets/{0}/icon.png"}},"depends":["minecraft",{{"id":"quilt_loader",
"versions":">=0.19"}}],"jars":[{1}]}}}})",
                          id, jars));
      break;
    case 3:
      jar.add("mcmod.info",
              fmt::format(R"([{{"modid":"{0}","name":"Mod {0}","version":"1.0","mcversion":"1.7.10",
"authorList":["Someone"],"logoFile":"assets/{0}/icon.png"}}])",
                          id));
      break;
    default:
      jar.add("litemod.json",
              fmt::format(
                  R"({{"name":"{0}","mcversion":"1.12.2","revision":3,"author":"Someone"}})", id));
      break;
  }
  jar.add(fmt::format("assets/{}/icon.png", id), icon, ZipMethod::Stored);
  add_classes(jar, random, id, class_bytes_total);
  return jar;
}

int generate(const fs::path& folder, int count) {
  // A fixed seed makes every run write the same files for the same count.
  std::mt19937_64 random(20240601);
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    std::string id = fmt::format("mod{}", i);
    // Fabric, Forge, Quilt, old Forge and LiteLoader in about the usual shares.
    static constexpr int kFamilies[20] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                          1, 1, 1, 1, 2, 2, 2, 3, 3, 4};
    // Out of every 20 mods, 8 are Fabric, 6 Forge, 3 Quilt, 2 old Forge and 1 LiteLoader.
    int family = kFamilies[i % 20];
    std::vector<std::string> nested;
    // i % 10 == 5 means i % 20 is 5 or 15, which map to families 0 and 2. Every such mod therefore
    // passes the family test and gets three nested jars: one mod in ten.
    if (i % 10 == 5 && family <= 2) {
      for (int k = 0; k < 3; ++k) nested.push_back(fmt::format("META-INF/jars/lib{}-{}.jar", i, k));
    }
    // Mods with nested jars get 700'000 bytes of classes, and each of the three libraries adds
    // about 100'000, so both kinds stay near 1 MB.
    JarBuilder jar = mod_jar(random, family, id, nested, nested.empty() ? 1'000'000 : 700'000);
    for (const auto& name : nested) {
      // The library id is the entry name after its last '/', e.g. "lib5-0.jar" for i = 5, k = 0.
      std::string lib = name.substr(name.rfind('/') + 1);
      // Each nested jar is a Fabric jar with no nesting of its own, stored uncompressed inside the
      // outer one.
      jar.add(name, mod_jar(random, 0, lib, {}, 100'000).bytes(), ZipMethod::Stored);
    }
    std::string bytes = jar.bytes();
    fs::path file = folder / fmt::format("{}.jar", id);
    // One file in twenty (i % 20 == 7) is broken, the kind rotating with i / 20: i = 7 is cut in
    // half, i = 27 is replaced by text, and i = 47 is an archive whose fabric.mod.json is cut off.
    // The jar is built first either way, so the following mods draw the same random numbers as if
    // nothing were broken.
    if (i % 20 == 7) {
      // Broken in turn: cut short, no archive at all, or metadata that does not parse.
      switch ((i / 20) % 3) {
        case 0:
          bytes.resize(bytes.size() / 2);
          break;
        case 1:
          bytes = "this is not a jar\n";
          break;
        default:
          bytes = JarBuilder().add("fabric.mod.json", "{\"schemaVersion\":1,").bytes();
          break;
      }
    }
    // The temporary stream writes the raw bytes and is closed at the end of the statement.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }
  return 0;
}

int generate_nested(const fs::path& file, int mib, bool deflated) {
  std::mt19937_64 random(20240602);
  // With 0 class bytes add_classes adds nothing; the inner jar's bulk comes from the stored random
  // classes below.
  JarBuilder inner = mod_jar(random, 0, "inner", {}, 0);
  // Incompressible class data, so that the nested jar is its full size in memory as on disk.
  size_t total = static_cast<size_t>(mib) << 20;
  // 256'000-byte classes are added while done + 300'000 < total, which leaves room for the
  // metadata and icon. For 1 MiB (1'048'576), done = 0, 256'000 and 512'000 pass, but 768'000 +
  // 300'000 does not, so there are 3 classes.
  for (size_t done = 0, n = 0; done + 300'000 < total; done += 256'000, ++n) {
    inner.add(fmt::format("com/example/inner/C{}.class", n), random_bytes(random, 256'000),
              ZipMethod::Stored);
  }
  JarBuilder outer = mod_jar(random, 0, "outer", {"META-INF/jars/inner.jar"}, 100'000);
  // A stored inner jar lies in the outer file byte for byte, while a deflated one has to be
  // inflated before it can be read; its random content barely shrinks either way.
  outer.add("META-INF/jars/inner.jar", inner.bytes(),
            deflated ? ZipMethod::Deflated : ZipMethod::Stored);
  outer.write(file);
  return 0;
}

int parse(const fs::path& folder, int threads) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  // Each worker claims the next file index with an atomic increment, so each file is parsed once
  // whatever the thread count. With 0 threads nothing is parsed and the counts stay zero.
  std::atomic<size_t> next{0}, records{0}, failures{0};
  // The clock starts after the folder listing, so listing is not timed.
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < files.size();) {
        auto mods = brask::content::parse_mod_file(files[i]);
        // A parse can return several records for one file; a file whose parse returns no value,
        // such as the broken ones, counts as one failure.
        if (mods) {
          records += mods->size();
        } else {
          ++failures;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  // The time covers starting the threads, all parsing and the joins.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print("{:.4f} {} {} {}\n", seconds, files.size(), records.load(), failures.load());
  return 0;
}

int parse_file(const fs::path& file) {
  // This is read before the parse so it can be set against peak_kib, which is the process's
  // maximum since it started, the parse included.
  long before = resident_kib();
  auto start = std::chrono::steady_clock::now();
  auto mods = brask::content::parse_mod_file(file);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A generate-nested file should give two records, its own mod and the nested jar's; anything
  // else ends with exit code 1 and no timing.
  if (!mods || mods->size() != 2) {
    std::cerr << "bench: the nested jar was not read\n";
    return 1;
  }
  fmt::print("{:.4f} {} {}\n", seconds, peak_kib(), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The argument count must match exactly, otherwise usage is printed with exit code 2. std::stoi
  // throws on a non-numeric number, ending the program.
  if (args.size() == 3 && args[0] == "generate") return generate(args[1], std::stoi(args[2]));
  if (args.size() == 4 && args[0] == "generate-nested") {
    // Only the exact word "deflated" selects deflate; any other word means stored.
    return generate_nested(args[1], std::stoi(args[2]), args[3] == "deflated");
  }
  if (args.size() == 3 && args[0] == "parse") return parse(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "parse-file") return parse_file(args[1]);
  std::cerr << "usage: bench_mods generate <folder> <count> | generate-nested <file> <MiB> "
               "<stored|deflated> | "
               "parse <folder> <threads> | parse-file <file>\n";
  return 2;
}
