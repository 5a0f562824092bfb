/*
 * Reads the key script early, hands it to the board later, and wraps key sources for the timing
 * log. Between the first two steps the parsed script waits in session.key_script, where its
 * snapshot paths can be checked.
 */
#include "app/messages.h"
#include "app/session.h"
#include "machine/frontends/timing_log.h"
#include "machine/frontends/key_script.h"
#include "machine/frontends/key_script_parser.h"

namespace app {

bool read_key_script(Session& session, std::string& error) {
  const std::string& path = session.options.keys_file;
  if (path.empty()) return true;
  auto parsed = machine::read_key_script_file(path, error);
  if (!parsed) return false;
  session.key_script = std::make_unique<machine::ParsedKeyScript>(std::move(*parsed));
  return true;
}

bool connect_keys(Session& session, std::string& error) {
  if (!session.key_script) return true;
  // Moves the script's contents out, so snapshot_paths must have been read before this point.
  auto script = std::make_unique<machine::KeyScript>(std::move(*session.key_script));
  session.key_script.reset();
  const machine::DisplayAdapter* display = &session.pc->display();
  bool* failed = &session.script_failed;
  // A snapshot that fails is reported and flagged, and the script carries on.
  script->set_snapshot_handler([display, failed](const std::string& file) {
    std::string why;
    if (!write_snapshot(*display, file, why)) {
      say(why);
      *failed = true;
    }
  });
  session.pc->add_key_source(std::move(script));
  return true;
}

machine::KeySource& observe_key_source(Session& session, machine::KeySource& source) {
  if (!session.timing) return source;
  // The wrapper is given the source by reference, and the session keeps the wrapper alive for the
  // board.
  session.logged_keys = std::make_unique<machine::LoggedKeySource>(source, session.timing);
  return *session.logged_keys;
}

}  // namespace app
