// The reference for the large-reply rows: nlohmann's accept() on a reply's bytes, as a whole
// process that reads them from a file. Exit 0 when the bytes are one JSON text, 1 when not.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::accept(bytes) ? 0 : 1;
}
