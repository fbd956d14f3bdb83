// The marks of one kind over a run (transfers, console lines, servo widths, ...), in time
// order and in bounded memory: every one while there are few; past `exact` of them, the
// first and the last of each stretch of time, a stretch twice as long whenever there would
// be more than kStretches of them. The picture draws no more than that over its width
// anyway, and the first and last of a stretch keep a step line (a width, a colour) right
// at both its ends. The marks inside a window given before the run are all kept, so that a
// picture of that window is drawn as from every mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

template <class Mark>  // with a `uint64_t ns`
class Marks {
 public:
  static constexpr size_t kStretches = 1024;

  explicit Marks(size_t exact = 32768) : exact_(exact) {}

  // Marks from `from_ns` to `to_ns` (inclusive) are all kept; set before the first Add.
  void KeepWhole(uint64_t from_ns, uint64_t to_ns) {
    keep_from_ = from_ns;
    keep_to_ = to_ns;
  }

  // In time order.
  void Add(Mark mark) {
    ++total_;
    if (stretch_ns_ == 0) {
      kept_.push_back(std::move(mark));
      if (kept_.size() > exact_) StartThinning();
      return;
    }
    Append(kept_, std::move(mark));
    while (stretches_ > kStretches) Rethin(stretch_ns_ * 2);
  }

  using const_iterator = typename std::vector<Mark>::const_iterator;
  const_iterator begin() const { return kept_.begin(); }
  const_iterator end() const { return kept_.end(); }
  size_t size() const { return kept_.size(); }
  bool empty() const { return kept_.empty(); }
  const Mark& back() const { return kept_.back(); }
  const Mark& operator[](size_t i) const { return kept_[i]; }

  uint64_t total() const { return total_; }  // every mark added, kept or not
  bool thinned() const { return stretch_ns_ != 0; }
  uint64_t stretch_ns() const { return stretch_ns_; }  // 0 while every mark is kept

 private:
  bool Whole(uint64_t ns) const { return ns >= keep_from_ && ns <= keep_to_; }

  // A mark outside the window takes the place of the last one kept when the two before it
  // are of its stretch: the first of a stretch stays, the last moves on.
  void Append(std::vector<Mark>& into, Mark mark) {
    const size_t n = into.size();
    if (!Whole(mark.ns)) {
      const uint64_t stretch = mark.ns / stretch_ns_;
      auto same = [&](const Mark& kept) { return !Whole(kept.ns) && kept.ns / stretch_ns_ == stretch; };
      if (n >= 2 && same(into[n - 1]) && same(into[n - 2])) {
        into[n - 1] = std::move(mark);
        return;
      }
      if (n == 0 || !same(into[n - 1])) ++stretches_;
    }
    into.push_back(std::move(mark));
  }

  void Rethin(uint64_t stretch_ns) {
    stretch_ns_ = stretch_ns;
    stretches_ = 0;
    std::vector<Mark> thinned;
    for (Mark& mark : kept_) Append(thinned, std::move(mark));
    kept_ = std::move(thinned);
  }

  void StartThinning() {
    const uint64_t span = kept_.back().ns - kept_.front().ns;
    uint64_t stretch = 1;
    while (stretch < span / kStretches + 1) stretch *= 2;
    Rethin(stretch);
    while (stretches_ > kStretches) Rethin(stretch_ns_ * 2);
    kept_.shrink_to_fit();
  }

  size_t exact_;
  std::vector<Mark> kept_;
  uint64_t total_ = 0;
  uint64_t stretch_ns_ = 0;
  size_t stretches_ = 0;
  uint64_t keep_from_ = 1, keep_to_ = 0;  // none
};

}  // namespace sim
