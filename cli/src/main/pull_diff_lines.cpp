#include "main/pull_diff_lines.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;

std::uint64_t load_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of `word` that are a line feed or a carriage return, as their
// high bits; the lowest set bit is exact.
std::uint64_t line_end_bytes(std::uint64_t word) {
  const std::uint64_t feeds = word ^ (kOnes * '\n');
  const std::uint64_t returns = word ^ (kOnes * '\r');
  return ((feeds - kOnes) & ~feeds & kHighs) | ((returns - kOnes) & ~returns & kHighs);
}

// Where the line that starts at `at` ends, past its line end.
std::size_t line_end(std::string_view text, std::size_t at) {
  const char* data = text.data();
  if constexpr (std::endian::native == std::endian::little) {
    while (at + sizeof(std::uint64_t) <= text.size()) {
      const std::uint64_t found = line_end_bytes(load_word(data + at));
      if (found != 0) {
        at += static_cast<std::size_t>(std::countr_zero(found)) / 8;
        break;
      }
      at += sizeof(std::uint64_t);
    }
  }
  while (at < text.size() && data[at] != '\n' && data[at] != '\r') ++at;
  if (at == text.size()) return at;
  if (data[at] == '\r' && at + 1 < text.size() && data[at + 1] == '\n') ++at;
  return at + 1;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

std::uint64_t line_hash(const char* data, std::size_t size) {
  std::uint64_t hash = mix(0, size);
  for (; size >= sizeof(std::uint64_t); data += 8, size -= 8) hash = mix(hash, load_word(data));
  if (size > 0) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, data, size);
    hash = mix(hash, tail);
  }
  hash *= kMultiplier;
  // The table's index takes the low bits, its tag the high ones.
  return hash ^ (hash >> 32);
}

// Gives equal lines equal numbers through an open-addressing table of
// (hash tag, number) slots, so that the diff compares integers and a line
// is read whole only when its hash matches another's.
class LineInterner {
 public:
  LineInterner() : slots_(1024, 0) {}

  void add(std::string_view text, DiffLines& lines, std::uint8_t side) {
    lines.text = text;
    // Generous, since untouched capacity costs nothing: few lines are
    // shorter than eight bytes.
    lines.starts.reserve(text.size() / 8 + 2);
    lines.ids.reserve(text.size() / 8 + 1);
    std::array<Pending, kBatch> batch;
    for (std::size_t at = 0; at < text.size();) {
      // Hashing a batch ahead lets the table's cache misses overlap.
      std::size_t count = 0;
      for (; count < kBatch && at < text.size(); ++count) {
        const std::size_t end = line_end(text, at);
        const std::uint64_t hash = line_hash(text.data() + at, end - at);
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
        batch[count] = Pending{at, end - at, hash};
        at = end;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = intern(text.data() + batch[i].start, batch[i].size, batch[i].hash);
        if ((sides_[id] & side) == 0) {
          sides_[id] |= side;
          if (sides_[id] == kBothSides) shared_ = true;
        }
        lines.starts.push_back(batch[i].start);
        lines.ids.push_back(id);
      }
    }
    lines.starts.push_back(text.size());
  }

  bool shared() const { return shared_; }

  static constexpr std::uint8_t kOld = 1;
  static constexpr std::uint8_t kNew = 2;

 private:
  static constexpr std::uint8_t kBothSides = kOld | kNew;
  static constexpr std::size_t kBatch = 16;

  struct Pending {
    std::size_t start;
    std::size_t size;
    std::uint64_t hash;
  };

  struct Distinct {
    const char* data;
    std::size_t size;
    std::uint64_t hash;
  };

  static std::uint64_t slot(std::uint64_t hash, std::uint32_t id) {
    return (hash & 0xFFFFFFFF00000000) | (static_cast<std::uint64_t>(id) + 1);
  }

  std::uint32_t intern(const char* data, std::size_t size, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t entry = slots_[i];
      if (entry == 0) break;
      if ((entry ^ hash) >> 32 != 0) continue;
      const auto id = static_cast<std::uint32_t>((entry & 0xFFFFFFFF) - 1);
      const Distinct& line = distinct_[id];
      if (line.size == size && std::memcmp(line.data, data, size) == 0) return id;
    }
    if (distinct_.size() >= 0xFFFFFFFE) fatal_internal_error("the line diff has too many lines");
    const auto id = static_cast<std::uint32_t>(distinct_.size());
    distinct_.push_back(Distinct{data, size, hash});
    sides_.push_back(0);
    if (2 * distinct_.size() > slots_.size()) {
      grow();
    } else {
      place(slot(hash, id), hash);
    }
    return id;
  }

  void place(std::uint64_t entry, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::uint32_t id = 0; id < distinct_.size(); ++id) {
      place(slot(distinct_[id].hash, id), distinct_[id].hash);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<Distinct> distinct_;
  std::vector<std::uint8_t> sides_;
  bool shared_ = false;
};

}  // namespace

InternedTexts intern_lines(std::string_view old_text, std::string_view new_text) {
  InternedTexts result;
  LineInterner interner;
  interner.add(old_text, result.old_lines, LineInterner::kOld);
  interner.add(new_text, result.new_lines, LineInterner::kNew);
  result.share_a_line = interner.shared();
  return result;
}

}  // namespace tarnhold
