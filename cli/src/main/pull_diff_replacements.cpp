/*
 * Turns a line diff into one where a removal and an insertion of the same change become a single
 * replacement. One pass holds pending changes in two slots; an equal run, a replacement or the end
 * of input flushes them, which keeps the output in text order.
 */
#include "main/pull_diff_replacements.hpp"

#include <optional>

namespace tarnhold {
namespace {

class ReplacementMerger {
 public:
  void add(const DiffOp& op) {
    switch (op.kind) {
      case DiffKind::equal:
        flush_changes();
        if (!result_.empty() && result_.back().kind == DiffKind::equal) {
          result_.back().old_len += op.old_len;
          result_.back().new_len += op.new_len;
        } else {
          result_.push_back(op);
        }
        return;
      case DiffKind::remove:
        extend(removed_, op);
        return;
      case DiffKind::insert:
        extend(inserted_, op);
        return;
      case DiffKind::replace:
        flush_changes();
        result_.push_back(op);
        return;
    }
  }

  std::vector<DiffOp> finish() {
    flush_changes();
    return std::move(result_);
  }

 private:
  static void extend(std::optional<DiffOp>& pending, const DiffOp& op) {
    if (!pending) {
      pending = op;
      return;
    }
    // The first start stays valid: an insertion in between takes no old lines, so the removals
    // around it are contiguous.
    pending->old_len += op.old_len;
    pending->new_len += op.new_len;
  }

  void flush_changes() {
    if (removed_ && inserted_) {
      result_.push_back(DiffOp{DiffKind::replace, removed_->old_start, removed_->old_len,
                               inserted_->new_start, inserted_->new_len});
    } else if (removed_) {
      result_.push_back(*removed_);
    } else if (inserted_) {
      result_.push_back(*inserted_);
    }
    removed_.reset();
    inserted_.reset();
  }

  std::vector<DiffOp> result_;
  std::optional<DiffOp> removed_;
  std::optional<DiffOp> inserted_;
};

}  // namespace

std::vector<DiffOp> merge_replacements(const std::vector<DiffOp>& ops) {
  ReplacementMerger merger;
  for (const DiffOp& op : ops) merger.add(op);
  return merger.finish();
}

}  // namespace tarnhold
