/*
 * Scans a command line one option per call. Between elements, Next() moves skipped operands behind
 * the options, deals with "--" and the end, and then hands the element to ScanLongOption or
 * ScanShortOption. cluster_ carries the place inside a group of short letters from one call to the
 * next, and next_index_ moves on once an element is used up. The reordering happens in the
 * caller's argv, so that array must stay untouched between calls.
 */
#include "platform/option_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zzd {

namespace {

constexpr char kRequireOrderPrefix = '+';
constexpr char kReturnInOrderPrefix = '-';
constexpr char kColonPrefix = ':';
constexpr char kTakesArgument = ':';
constexpr char kLongArgumentSeparator = '=';
constexpr char kNotAnOptionLetter = ';';
constexpr const char* kEndOfOptions = "--";
constexpr const char* kPosixlyCorrect = "POSIXLY_CORRECT";

}  // namespace

OptionScanner::OptionScanner(int argc, char** argv, const char* short_options,
                             const LongOption* long_options)
    : argc_(argc), argv_(argv), short_options_(short_options), long_options_(long_options) {
  // A prefix wins over the environment, which is consulted only when there is none.
  if (short_options_[0] == kReturnInOrderPrefix) {
    ordering_ = Ordering::kReturnInOrder;
    ++short_options_;
  } else if (short_options_[0] == kRequireOrderPrefix) {
    ordering_ = Ordering::kRequireOrder;
    ++short_options_;
  } else if (std::getenv(kPosixlyCorrect) != nullptr) {
    ordering_ = Ordering::kRequireOrder;
  } else {
    ordering_ = Ordering::kPermute;
  }
  // Tested after the prefix has been skipped, so "+:ab" counts as starting with ':'.
  report_missing_as_colon_ = short_options_[0] == kColonPrefix;
}

bool OptionScanner::IsOperand(int index) const {
  const char* element = argv_[index];
  return element[0] != '-' || element[1] == '\0';
}

void OptionScanner::MoveOperandsBehindOptions() {
  // Swaps two adjacent ranges and keeps the order within each: with operands [1,3) and options
  // [3,4), a b -x becomes -x a b, and the operand range becomes [2,4).
  std::rotate(argv_ + first_operand_, argv_ + last_operand_, argv_ + next_index_);
  first_operand_ += next_index_ - last_operand_;
  last_operand_ = next_index_;
}

int OptionScanner::Next() {
  argument_ = nullptr;
  option_index_ = -1;
  if (argc_ < 1) return kEnd;

  if (cluster_ == nullptr || *cluster_ == '\0') {
    // Between elements. The operands already stepped over never lie beyond the
    // next element.
    last_operand_ = std::min(last_operand_, next_index_);
    first_operand_ = std::min(first_operand_, next_index_);

    if (ordering_ == Ordering::kPermute) {
      if (first_operand_ != last_operand_ && last_operand_ != next_index_) {
        MoveOperandsBehindOptions();
      } else if (last_operand_ != next_index_) {
        // No operands are pending here, so the empty range moves up to where the next ones would
        // begin.
        first_operand_ = next_index_;
      }
      while (next_index_ < argc_ && IsOperand(next_index_)) ++next_index_;
      last_operand_ = next_index_;
    }

    if (next_index_ != argc_ && std::strcmp(argv_[next_index_], kEndOfOptions) == 0) {
      // Everything after "--" is an operand: treat it as stepped over with the rest.
      ++next_index_;
      if (first_operand_ != last_operand_ && last_operand_ != next_index_) {
        MoveOperandsBehindOptions();
      } else if (first_operand_ == last_operand_) {
        first_operand_ = next_index_;
      }
      last_operand_ = argc_;
      next_index_ = argc_;
    }

    if (next_index_ == argc_) {
      // Goes back to the first operand: the arguments a -- b have become -- a b, and next_index_
      // ends at 2.
      if (first_operand_ != last_operand_) next_index_ = first_operand_;
      return kEnd;
    }

    if (IsOperand(next_index_)) {
      if (ordering_ == Ordering::kRequireOrder) return kEnd;
      argument_ = argv_[next_index_++];
      return kOperand;
    }

    if (long_options_ != nullptr && argv_[next_index_][1] == '-') {
      cluster_ = argv_[next_index_] + 2;
      return ScanLongOption();
    }
    cluster_ = argv_[next_index_] + 1;
  }
  return ScanShortOption();
}

int OptionScanner::ScanLongOption() {
  const char* name = cluster_;
  const char* name_end = name;
  while (*name_end != '\0' && *name_end != kLongArgumentSeparator) ++name_end;
  const std::size_t name_length = static_cast<std::size_t>(name_end - name);

  const LongOption* found = nullptr;
  int found_index = -1;
  // Exact names are tried before prefixes, so "--in" picks an entry "in" even when "input" comes
  // earlier in the table.
  for (int i = 0; long_options_[i].name != nullptr; ++i) {
    if (std::strlen(long_options_[i].name) == name_length &&
        std::strncmp(long_options_[i].name, name, name_length) == 0) {
      found = &long_options_[i];
      found_index = i;
      break;
    }
  }

  if (found == nullptr) {
    bool ambiguous = false;
    for (int i = 0; long_options_[i].name != nullptr; ++i) {
      const LongOption& candidate = long_options_[i];
      if (std::strncmp(candidate.name, name, name_length) != 0) continue;
      if (found == nullptr) {
        found = &candidate;
        found_index = i;
      } else if (candidate.argument != found->argument || candidate.flag != found->flag ||
                 candidate.value != found->value) {
        ambiguous = true;
      }
    }
    if (ambiguous) {
      cluster_ = nullptr;
      ++next_index_;
      error_option_ = 0;
      return kUnknown;
    }
  }

  if (found == nullptr) {
    cluster_ = nullptr;
    ++next_index_;
    error_option_ = 0;
    return kUnknown;
  }

  // Advanced before the argument checks, so a rejected option is passed over too, and next_index_
  // already names the element a separate argument would come from.
  ++next_index_;
  cluster_ = nullptr;
  if (*name_end != '\0') {
    if (found->argument == OptionArgument::kNone) {
      error_option_ = found->value;
      return kUnknown;
    }
    // "--name=" gives an empty argument, not a null one.
    argument_ = name_end + 1;
  } else if (found->argument == OptionArgument::kRequired) {
    if (next_index_ >= argc_) {
      error_option_ = found->value;
      return report_missing_as_colon_ ? kMissingArgument : kUnknown;
    }
    argument_ = argv_[next_index_++];
  }

  option_index_ = found_index;
  if (found->flag != nullptr) {
    *found->flag = found->value;
    return 0;
  }
  return found->value;
}

int OptionScanner::ScanShortOption() {
  const char letter = *cluster_++;
  // letter is never NUL, which strchr would find at the string's end: a lone "-" is an operand,
  // and Next() leaves a used-up cluster before coming here.
  const char* entry = std::strchr(short_options_, letter);
  if (*cluster_ == '\0') ++next_index_;

  // ':' is only a marker in the option string, so finding it there does not make it an option.
  if (entry == nullptr || letter == kTakesArgument || letter == kNotAnOptionLetter) {
    error_option_ = static_cast<unsigned char>(letter);
    return kUnknown;
  }
  // Going through unsigned char keeps a letter above 127 from turning negative, where it could
  // equal kEnd.
  const int result = static_cast<unsigned char>(letter);
  if (entry[1] != kTakesArgument) return result;

  // entry[1] is ':' here, so entry[2] is at worst the terminating NUL.
  const bool optional = entry[2] == kTakesArgument;
  if (*cluster_ != '\0') {
    // The rest of the element is the argument.
    argument_ = cluster_;
    // Text was left after the letter, so the step above did not advance past this element.
    ++next_index_;
  } else if (!optional) {
    if (next_index_ == argc_) {
      error_option_ = result;
      cluster_ = nullptr;
      return report_missing_as_colon_ ? kMissingArgument : kUnknown;
    }
    argument_ = argv_[next_index_++];
  }
  // The argument has ended the cluster; without this its text would be scanned as more letters.
  cluster_ = nullptr;
  return result;
}

}  // namespace zzd
