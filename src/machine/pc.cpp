/*
 * A whole machine is put together around one core: the constructor builds the devices and attaches
 * them to the port bus, the connect and add methods plug in lines, sound, keys and observers, and
 * run executes the program with this machine current on its thread. The outside parts are mostly
 * driven by callbacks registered with the core, so what those point to has to live as long as the
 * core may call them.
 */
#include "machine/pc.h"

#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/radio/clock_estimator.h"

namespace machine {

// The card's input as a finite input of the core: a recording that can be
// over, and one that broke part-way, which ends the run once what came
// before the break has been heard. (The signal itself listens to the halts.)
class Pc::CardInputActivity : public FiniteInput {
 public:
  CardInputActivity(Core& core, CardInputSignal& input) : core_(core), input_(&input) {}
  void set_input(CardInputSignal& input) { input_ = &input; }
  // The error is acted on only once the input is consumed, so the sound before the break is still
  // heard.
  bool input_over(int64_t now_cycles) override {
    const bool over = input_->consumed_by(now_cycles);
    if (over) end_if_broken();
    return over;
  }
  int64_t over_not_before(int64_t now_cycles) override { return input_->unconsumed_until(now_cycles); }
  // Now and then, while keys are still to come (input_over is not asked then).
  void look_for_a_break() {
    if (!input_->input_error().empty() && input_->consumed_by(core_.now_cycles())) end_if_broken();
  }

 private:
  void end_if_broken() {
    // The ending() check keeps a run that is already ending from being terminated a second time.
    if (!input_->input_error().empty() && !core_.ending())
      core_.terminate(EndReason::input_error, 2, "feldhell: " + input_->input_error());
  }
  Core& core_;
  CardInputSignal* input_;
};

constinit thread_local Pc* Pc::current_ = nullptr;
// The previous machine is remembered so that scopes can nest; current_ is thread_local, so each
// thread has its own.
Pc::Scope::Scope(Pc& pc) : core_scope_(pc.core_), previous_(current_) { current_ = &pc; }
Pc::Scope::~Scope() { current_ = previous_; }

// Members are initialised in the order the class declares them, not the order written here: core_
// has to precede whatever takes its timeline, and pic_ has to precede pit_. Settings are read from
// config_, since the parameter has been moved from.
Pc::Pc(PcConfig config)
    : config_(std::move(config)),
      core_(config_.pacing, config_.stop_at_cycles),
      pic_(core_.timeline()),
      pit_(core_.timeline(), InterruptLine(pic_, 0)),
      bios_(core_, config_.bios_start_ticks),
      keyboard_(core_.timeline()),
      console_(core_, display_, keyboard_, config_.echo_console_to_stdout),
      graphics_(core_, display_),
      exit_list_(core_),
      memory_(config_.conventional_memory_bytes),
      files_(config_.dos_directory) {
  core_.set_interrupt_controller(pic_);
  if (config_.followers == PcConfig::Followers::watcher) core_.set_pacing_batch(Core::watched_pacing_batch_cycles);
  if (config_.followers == PcConfig::Followers::viewer) core_.set_pacing_batch(Core::viewed_pacing_batch_cycles);
  if (config_.followers == PcConfig::Followers::nobody) core_.set_pacing_batch(Core::unwatched_pacing_batch_cycles);
  core_.set_termination_handler([this] { exit_list_.run_routines(); });
  core_.add_timed_device(keyboard_);
  core_.add_periodic_request(pit_.irq0_requests());
  core_.add_finite_input(keyboard_);
  PortBus& bus = core_.bus();
  bus.attach(Pit::counter0_port, Pit::command_port, &pit_);
  bus.attach(Pit::speaker_gate_port, Pit::speaker_gate_port, &pit_);
  pic_.attach_to(bus);
  for (Uart8250* uart : {&com1_, &com2_}) bus.attach(uart->base_port(), uart->last_port(), uart);
  // Without a base address there is no card, and the audio connect methods then do nothing.
  if (config_.sb_base) {
    sb16_ = std::make_unique<Sb16>(*config_.sb_base);
    sb16_->attach_to(bus);
  }
  if (config_.opl_present) {
    opl_ = std::make_unique<Opl2>();
    opl_->attach_to(bus);
  }
}

// This body runs before any member is destroyed, so the lines in serial_lines_ still exist here.
Pc::~Pc() {
  // The ports stop driving their lines before the lines close (and drop RTS).
  com1_.set_line(nullptr, core_.now_cycles());
  com2_.set_line(nullptr, core_.now_cycles());
}

void Pc::connect_serial_line(int com_number, std::unique_ptr<SerialLine> line) {
  // Any number other than 2 takes the first slot.
  const size_t slot = com_number == 2 ? 1 : 0;
  // The port gets the new line before the assignment below destroys the old one, so it is never
  // left with a dead pointer; get() must also come before the move empties line.
  com(com_number).set_line(line.get(), core_.now_cycles());
  serial_lines_[slot] = std::move(line);
}

void Pc::connect_audio_source(std::unique_ptr<AudioSource> source) {
  // Only the first source is used; a later one, or one given to a machine without a card, is
  // destroyed on return.
  if (!sb16_ || card_input_) return;
  card_input_ = std::make_unique<AnalogInput>(sb16_->mixer(), config_.input_jack, std::move(source),
                                              config_.input_clock_trim, clock_estimator_factory());
  connect_card_input(*card_input_);
}

void Pc::connect_card_input(CardInputSignal& signal) {
  if (!sb16_) return;
  // The replaced signal must stop hearing the halts, or it would go on following them beside the
  // new one.
  if (CardInputSignal* previous = sb16_->input()) core_.remove_halt_listener(*previous);
  sb16_->set_input(&signal);
  core_.add_halt_listener(signal);
  // The finite input and the host service are registered once; a later signal is only swapped into
  // the existing activity, which keeps the pointer captured below valid.
  if (card_input_activity_) {
    card_input_activity_->set_input(signal);
    return;
  }
  card_input_activity_ = std::make_unique<CardInputActivity>(core_, signal);
  core_.add_finite_input(*card_input_activity_);
  CardInputActivity* activity = card_input_activity_.get();
  core_.add_host_service([activity] { activity->look_for_a_break(); });
}

void Pc::connect_audio_sink(std::unique_ptr<AudioSink> sink) {
  if (!sb16_ || card_output_) return;
  // The OPL pointer is null when the machine was configured without one.
  card_output_ = std::make_unique<AnalogOutput>(*sb16_, opl_.get(), std::move(sink));
  AnalogOutput* output = card_output_.get();
  core_.add_end_of_run_hook([output](int64_t t) { output->finish(t); });
  core_.add_host_service([this, output] { output->pacing_point(core_.now_cycles()); });
}

void Pc::add_key_source(std::unique_ptr<KeySource> source) {
  owned_key_sources_.push_back(std::move(source));
  // The vector owns the source through a pointer, so the reference stays good when the vector
  // grows.
  add_key_source(*owned_key_sources_.back());
}

void Pc::add_key_source(KeySource& source) {
  keyboard_.add_source(source);
  serve_front_ends();
}

void Pc::add_screen_observer(ScreenObserver& observer) {
  // The observer is not owned and must outlive the run, as it is called during it and once more at
  // its end.
  screen_observers_.push_back(&observer);
  serve_front_ends();
}

// One host service serves every key source that polls and every screen observer.
void Pc::serve_front_ends() {
  // A second registration would give every observer each frame twice.
  if (front_end_service_added_) return;
  front_end_service_added_ = true;
  // The list is read at each call, so observers added later are served as well.
  core_.add_host_service([this] {
    for (ScreenObserver* observer : screen_observers_) observer->frame(display_, core_.now_cycles());
  });
}

Pc::RunResult Pc::run(const std::function<int()>& program_entry) {
  Scope scope(*this);
  // A program that simply returns leaves through exit_program with its result as the code. The
  // lambda returns nothing itself and so relies on that call not coming back.
  const RunResult result = core_.run([&]() -> int { exit_list_.exit_program(program_entry()); });
  // Done before the observers' last call, so that they see the display as the console left it.
  console_.text_screen_left();
  for (ScreenObserver* observer : screen_observers_) observer->run_ended(display_, core_.now_cycles());
  return result;
}

}  // namespace machine
