// The library tests' scratch folder and small file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "testing/scratch-dir.h"

using tesk_testing::ScratchDir;

inline void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

inline std::string read(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
