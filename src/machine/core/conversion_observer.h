#pragma once
// Hears the conversions of a card's input whose clock is trimmed by an
// estimate, and makes that estimate from them. The card knows nothing of
// what the signal is; the board gives it the estimator the run asks for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace machine {

class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // One conversion: its machine time, its position in the working stream
  // (1/pit_input_hz of a working sample) and the converted value. Returns
  // true when it brought a new estimate.
  virtual bool add(int64_t t_cycles, int64_t position, float value) = 0;
  // The latest estimate of the input clock's error, once there is one.
  virtual std::optional<double> ppm() const = 0;
};

// Makes the observer for an input whose positions count at rate_hz.
using ConversionObserverFactory = std::function<std::unique_ptr<ConversionObserver>(int rate_hz)>;

}  // namespace machine
