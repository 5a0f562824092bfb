#pragma once
// A percentile of a histogram of darkness (16 levels) followed as the
// histogram changes a count at a time: the darkness at the share, and how
// many counts lie below it, moved only as far as the changes move them.
// The darkness is the first whose running sum passes the share's place
// (share times the total less one, rounded down), 15 where none does.
namespace machine::reader {

class RunningPercentile {
 public:
  // The histogram's count at `darkness` has changed by `change` (told after
  // every change, so that the counts below stay right).
  void counted(int darkness, int change) {
    below_ += darkness < value_ ? change : 0;   // no branch: noise's darkness falls either side at random
  }
  // The darkness at `share` of the histogram's `total` counts.
  int at(const int* histogram, int total, double share) {
    const int wanted = static_cast<int>(share * (total - 1));
    while (value_ < 15 && below_ + histogram[value_] <= wanted) below_ += histogram[value_++];
    while (value_ > 0 && below_ > wanted) below_ -= histogram[--value_];
    return value_;
  }

 private:
  int value_ = 0;
  int below_ = 0;   // the counts at darknesses below value_
};

}  // namespace machine::reader
