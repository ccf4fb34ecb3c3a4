// brask_embed_tool: stores files in the program at build time (see cmake/embed.cmake).
//
// brask_embed_tool <out.cpp> <namespace> <function> <base> [--compress]
// <file-or-folder>...
//
// Writes <out.cpp>, which defines `std::span<const brask::shell::EmbeddedFile>
// <namespace>::<function>()`, and <out.cpp>.bin with the stored bytes of every file one after
// another; the source includes the blob with the assembler's .incbin, so the compiler never parses
// the bytes. Folders are walked whole; each file's path is its path below <base> with a leading
// "/". With --compress, a file is stored as gzip when that saves at least a tenth of it. Outputs
// are rewritten only when their content changes.
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Stored {
  std::string path;
  std::size_t offset;
  std::size_t length;
  bool compressed;
  std::size_t size;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && read_file(path) == content) return true;
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  fs::rename(temp, path, ec);
  return !ec;
}

std::string gzip(const std::string& plain) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  std::string out(libdeflate_gzip_compress_bound(compressor, plain.size()), '\0');
  std::size_t length =
      libdeflate_gzip_compress(compressor, plain.data(), plain.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  out.resize(length);
  return out;
}

// FNV-1a: only tells one blob from another, for the compiler cache.
std::uint64_t digest(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<fs::path> files_of(const std::vector<fs::path>& inputs) {
  std::vector<fs::path> files;
  for (const auto& input : inputs) {
    if (fs::is_directory(input)) {
      for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(input);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s <out.cpp> <namespace> <function> <base> [--compress] <path>...\n",
                 argv[0]);
    return 2;
  }
  fs::path out_cpp = argv[1];
  std::string ns = argv[2];
  std::string function = argv[3];
  fs::path base = fs::absolute(argv[4]).lexically_normal();
  bool compress = false;
  std::vector<fs::path> inputs;
  for (int i = 5; i < argc; ++i) {
    if (std::string(argv[i]) == "--compress") {
      compress = true;
    } else {
      inputs.push_back(fs::absolute(argv[i]).lexically_normal());
    }
  }

  std::string blob;
  std::vector<Stored> stored;
  for (const auto& file : files_of(inputs)) {
    std::string plain = read_file(file);
    std::string packed = compress ? gzip(plain) : std::string();
    bool use_packed = compress && packed.size() * 10 <= plain.size() * 9;
    const std::string& bytes = use_packed ? packed : plain;
    stored.push_back({"/" + file.lexically_relative(base).generic_string(), blob.size(),
                      bytes.size(), use_packed, plain.size()});
    blob += bytes;
  }

  fs::path out_blob = out_cpp;
  out_blob += ".bin";
  std::string symbol = "brask_embedded_" + ns + "_" + function;
  for (auto at = symbol.find("::"); at != std::string::npos; at = symbol.find("::")) {
    symbol.replace(at, 2, "_");
  }

  std::ostringstream cpp;
  cpp << "// Written by brask_embed_tool at build time; do not edit.\n"
      << "#include <span>\n\n#include \"shell/embedded.hpp\"\n\n"
      << "extern \"C\" const char " << symbol << "[];\n"
      << "__asm__(\".pushsection .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl " << symbol << "\\n\"\n"
      << "        \".hidden " << symbol << "\\n\"\n"
      << "        \"" << symbol << ":\\n\"\n"
      << "        \".incbin \\\"\" " << quoted(fs::absolute(out_blob).string()) << " \"\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".popsection\\n\");\n\n"
      << "namespace {\n\n"
      << "// Changes with the blob, so that a compiler cache never serves an object built with an\n"
      << "// older one.\n"
      << "[[maybe_unused]] constexpr char kBlobDigest[] = \"" << std::hex << digest(blob)
      << std::dec << "\";\n\n"
      << "const brask::shell::EmbeddedFile kFiles[] = {\n";
  for (const auto& file : stored) {
    cpp << "    {" << quoted(file.path) << ", {" << symbol << " + " << file.offset << ", "
        << file.length << "}, " << (file.compressed ? "true" : "false") << ", " << file.size
        << "},\n";
  }
  if (stored.empty()) cpp << "    {\"\", {}, false, 0},\n";
  cpp << "};\n\n}  // namespace\n\nnamespace " << ns << " {\n\n"
      << "std::span<const brask::shell::EmbeddedFile> " << function << "() {\n"
      << "  return std::span(kFiles, " << stored.size() << ");\n}\n\n"
      << "}  // namespace " << ns << "\n";

  if (!write_if_changed(out_blob, blob) || !write_if_changed(out_cpp, cpp.str())) {
    std::fprintf(stderr, "brask_embed_tool: cannot write %s\n", out_cpp.c_str());
    return 1;
  }
  return 0;
}
