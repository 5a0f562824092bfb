// Built into the radio-control module (hamlib_module.h): the library itself.
#include "machine/frontends/hamlib_radio.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "machine/frontends/cat_ptt_guard.h"
#include "machine/frontends/hamlib_module.h"

namespace machine {

namespace {

// A rigctld on this machine or the network answers at once or not at all;
// its own connection to the radio has the radio's timeouts and retries.
constexpr const char* rigctld_timeout_ms = "1500";
// With no retries, a call to a rigctld that stays silent costs one timeout of 1500 ms, not
// several.
constexpr const char* rigctld_retries = "0";

// The library's words for an error, without the line end it gives them.
std::string library_error(int code) {
  // rigerror2 gives the bare text of the code; rigerror would add the library's recent debug
  // messages to it.
  const char* text = rigerror2(code);
  std::string words = text ? text : "error " + std::to_string(code);
  while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
  return words;
}

// Looks the setting up by name and passes its value as text. On failure error names the setting,
// the value and the library's reason, so open_here can hand it on as it stands.
bool set_conf(RIG* rig, const char* name, const std::string& value, std::string& error) {
  const int code = rig_set_conf(rig, rig_token_lookup(rig, name), value.c_str());
  if (code == RIG_OK) return true;
  error = std::string("cannot set the radio's ") + name + " to " + value + ": " + library_error(code);
  return false;
}

// The radio open_here opens.
class OpenHamlibRadio final : public HamlibRadio {
 public:
  // Takes over the rig from rig_init, opened or not: the destructor closes and frees it.
  OpenHamlibRadio(RIG* rig, RigAddress address);
  ~OpenHamlibRadio() override;

  bool set_ptt(bool on, std::string& error) override;
  bool read_dial(Dial& dial, std::string& error) override;
  bool set_frequency(double hz, std::string& error) override;
  std::string model() const override { return model_; }
  std::string describe() const override { return address_.describe(); }
  pid_t guard_pid() const override { return guard_ ? guard_->pid() : -1; }

  RIG* rig_ = nullptr;
  RigAddress address_;
  std::string model_;
  // Null when the radio was opened without keys_ptt; set_ptt then just sends the command, and
  // guard_pid gives -1.
  std::unique_ptr<CatPttGuard> guard_;
};

}  // namespace

void show_hamlib_messages_here(bool verbose) { rig_set_debug(verbose ? RIG_DEBUG_WARN : RIG_DEBUG_NONE); }

std::unique_ptr<HamlibRadio> HamlibRadio::open_here(const RigAddress& address, bool keys_ptt, std::string& error) {
  std::unique_ptr<CatPttGuard> guard;
  // Forked before rig_init, so the child inherits no handle of the library. On a later failure the
  // local guard's destructor tells it of a clean end and waits for it.
  if (keys_ptt && !(guard = CatPttGuard::start(address, error))) return nullptr;
  const bool rigctld = address.kind == RigAddress::Kind::rigctld;
  const rig_model_t model = rigctld ? RIG_MODEL_NETRIGCTL : static_cast<rig_model_t>(address.model);
  RIG* rig = rig_init(model);
  if (!rig) {
    error = "the radio library has no model " + std::to_string(address.model) + " (feldhell --list-rigs lists them)";
    return nullptr;
  }
  // From here the radio owns rig, so each early return below closes and frees it. Being declared
  // after guard, it is destroyed first, and the guard ends last.
  auto radio = std::make_unique<OpenHamlibRadio>(rig, address);
  // An IPv6 address has colons of its own and needs brackets to part it from the port: host ::1
  // with port 4532 becomes [::1]:4532.
  const std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  const std::string path = rigctld ? host + ":" + std::to_string(address.port) : address.device;
  // The settings go in between rig_init and rig_open, which uses them to make the connection.
  if (!set_conf(rig, "rig_pathname", path, error)) return nullptr;
  if (rigctld && (!set_conf(rig, "timeout", rigctld_timeout_ms, error) || !set_conf(rig, "retry", rigctld_retries, error)))
    return nullptr;
  // Without a baud the library's own speed for the model stands.
  if (address.baud && !set_conf(rig, "serial_speed", std::to_string(*address.baud), error)) return nullptr;
  if (const int code = rig_open(rig); code != RIG_OK) {
    error = "the radio (" + address.describe() + ") does not answer: " + library_error(code);
    return nullptr;
  }
  // Handed over only once the radio is open; until then nothing has been keyed, and the guard ends
  // as unkeyed.
  radio->guard_ = std::move(guard);
  return radio;
}

OpenHamlibRadio::OpenHamlibRadio(RIG* rig, RigAddress address) : rig_(rig), address_(std::move(address)) {
  const rig_caps* caps = rig_->caps;
  // A rigctld is named as such, since the library's model is then its network client and not the
  // radio behind it.
  model_ = address_.kind == RigAddress::Kind::rigctld ? "rigctld" : std::string(caps->mfg_name) + " " + caps->model_name;
}

OpenHamlibRadio::~OpenHamlibRadio() {
  rig_close(rig_);   // harmless on a radio that was never opened
  rig_cleanup(rig_);
  // If the last unkeying failed, this makes the guard unkey over a connection of its own, which
  // the closed rig no longer stands in the way of.
  guard_.reset();    // after the last word to the radio
}

bool OpenHamlibRadio::set_ptt(bool on, std::string& error) {
  // The guard hears of a keying before it is asked, of an unkeying once it is done.
  if (on && guard_) guard_->keying(true);
  const int code = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  // The guard's state is not taken back on an error. After a failed keying the command may still
  // have reached the radio, and after a failed unkeying it may still be keyed; in both cases the
  // guard goes on counting it as keyed until an unkeying succeeds.
  if (code != RIG_OK) {
    error = std::string("cannot ") + (on ? "key" : "unkey") + " it: " + library_error(code);
    return false;
  }
  if (!on && guard_) guard_->keying(false);
  return true;
}

// Two queries, frequency then mode; dial is written only after both succeed, so a failure leaves
// the caller's last values whole.
bool OpenHamlibRadio::read_dial(Dial& dial, std::string& error) {
  freq_t hz = 0;
  if (const int code = rig_get_freq(rig_, RIG_VFO_CURR, &hz); code != RIG_OK) {
    error = "cannot read its frequency: " + library_error(code);
    return false;
  }
  rmode_t mode = RIG_MODE_NONE;
  pbwidth_t width = 0;
  if (const int code = rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width); code != RIG_OK) {
    error = "cannot read its mode: " + library_error(code);
    return false;
  }
  dial.frequency_hz = hz;
  const char* name = rig_strrmode(mode);
  dial.mode = name ? name : "";
  return true;
}

bool OpenHamlibRadio::set_frequency(double hz, std::string& error) {
  if (const int code = rig_set_freq(rig_, RIG_VFO_CURR, hz); code != RIG_OK) {
    error = "cannot set its frequency: " + library_error(code);
    return false;
  }
  return true;
}

std::string hamlib_model_list_here() {
  struct Model {
    rig_model_t number;
    std::string line;
  };
  std::vector<Model> models;
  rig_load_all_backends();
  // The callback goes to a C function, so it can capture nothing: the vector reaches it through
  // the data pointer.
  rig_list_foreach(
      [](const rig_caps* caps, rig_ptr_t data) {
        char line[200];
        // The widths here match the heading below: 6 for the number, 20 for the maker and 28 for
        // the model. A change to one needs the other.
        std::snprintf(line, sizeof line, "%6u  %-20s %-28s %s\n", static_cast<unsigned>(caps->rig_model),
                      caps->mfg_name, caps->model_name, rig_strstatus(caps->status));
        static_cast<std::vector<Model>*>(data)->push_back({caps->rig_model, line});
        return 1;   // go on
      },
      &models);
  // The order by number comes from this sort and does not rest on the order of the library's walk.
  std::sort(models.begin(), models.end(), [](const Model& a, const Model& b) { return a.number < b.number; });
  std::string text = "number  maker                model                        driver\n";
  for (const Model& m : models) text += m.line;
  return text;
}

}  // namespace machine
