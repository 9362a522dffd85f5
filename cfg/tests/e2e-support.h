// Running fuwari_cfg in a fresh directory and looking at what it left there.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/run.h"

namespace fuwari_test {

struct Outcome {
  tesk_testing::RunResult result;
  std::set<std::string> files;  // every name in the directory afterwards
};

inline std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

inline Outcome runCfg(const tesk_testing::ScratchDir &dir, const std::vector<std::string> &args,
                      const std::string &input = std::string()) {
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  opts.stdin_text = input;
  opts.timeout_seconds = 30;
  Outcome o;
  o.result = tesk_testing::run(tesk_testing::bin("fuwari_cfg"), args, opts);
  o.files = filesIn(dir.path());
  return o;
}

inline const std::set<std::string> &generated() {
  static const std::set<std::string> names{"fuwari_cfg.c", "fuwari_id.h", "fuwari_kern.cfg"};
  return names;
}

}  // namespace fuwari_test
