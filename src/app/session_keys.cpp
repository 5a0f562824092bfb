#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/session.h"
#include "machine/frontends/key_script.h"

namespace app {

bool connect_keys(Session& session, std::string& error) {
  const std::string& path = session.options.keys_file;
  if (path.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec)) {   // a directory opens, then reads as nothing
    error = "cannot read the key script " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto events = machine::parse_key_script(text.str(), path, error);
  if (!events) return false;
  auto script = std::make_unique<machine::KeyScript>(std::move(*events));
  const machine::DisplayAdapter* display = &session.pc->display();
  bool* failed = &session.script_failed;
  script->set_snapshot_handler([display, failed](const std::string& file) {
    std::string why;
    if (!write_snapshot(*display, file, why)) {
      std::fprintf(stderr, "feldhell: %s\n", why.c_str());
      *failed = true;
    }
  });
  session.pc->add_key_source(std::move(script));
  return true;
}

}  // namespace app
