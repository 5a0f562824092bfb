#include "app/demo_signal.h"
#include "app/session.h"

namespace app {

bool connect_demo_input(Session& session, std::string& error) {
  session.pc->connect_audio_source(demo_audio_source(make_demo_signal()));
  return true;
}

}  // namespace app
