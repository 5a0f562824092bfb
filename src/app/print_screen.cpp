/*
 * Picks an unused name for a screen snapshot and saves the display under it. The stem comes first
 * and is then passed to the save with the same folder; choosing it reserves nothing on disk.
 */
#include "app/print_screen.h"

#include <filesystem>

#include "app/output_files.h"
#include "app/session.h"

namespace app {

namespace {
namespace fs = std::filesystem;

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : (fs::path(folder) / name).string();
}

bool exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so one that points nowhere still counts as taken. Any error
  // counts as free, which lets the search for a stem end.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}
}  // namespace

std::string print_screen_stem(std::time_t when, const std::string& folder) {
  std::tm local{};
  localtime_r(&when, &local);
  char base[40];
  std::strftime(base, sizeof base, "feldhell-%Y%m%d-%H%M%S", &local);
  std::string stem = base;
  // Two presses within a second, or a file left from before, keep their own names.
  for (int n = 2; exists(in_folder(folder, stem + ".png")) || exists(in_folder(folder, stem + "-tape.png")); ++n)
    stem = std::string(base) + "-" + std::to_string(n);
  return stem;
}

std::string save_print_screen_snapshot(const machine::DisplayAdapter& display, const std::string& folder,
                                       const std::string& stem, std::string& error) {
  const std::string path = in_folder(folder, stem + ".png");
  // The display is written only after the path passes the check; either failure leaves its reason
  // in error.
  if (!check_output_path(path, "snapshot", error) || !write_snapshot(display, path, error)) return {};
  return path;
}

}  // namespace app
