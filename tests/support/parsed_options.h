#pragma once
// The command line parsed as the executable parses it, for tests of options.
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"

namespace test_support {

struct Parsed {
  std::optional<app::Options> options;
  std::string error;
};

// args without the program's name.
inline Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "feldhell");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  p.options = app::parse_options(static_cast<int>(args.size()), argv.data(), p.error);
  return p;
}

}  // namespace test_support
