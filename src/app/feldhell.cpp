// feldhell: a Feld Hell terminal on a small deterministic PC of its own.
#include <cstdio>
#include <exception>

#include "app/session.h"

int main(int argc, char** argv) {
  // A library the run opens when first needed (the FM synthesis, the output
  // resampler) can be missing from a broken install: one line and status 2,
  // as for any device that cannot be opened, rather than an abort.
  try {
    return app::run_feldhell(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "feldhell: %s\n", e.what());
    return 2;
  }
}
