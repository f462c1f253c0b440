// The command-line option scanner: GNU getopt_long behaviour, with all of its
// state in one object so that a process may scan any number of command lines.
//
// Behaviour, as glibc's getopt_long has it:
// - Short options come from a string such as "ab:c::" (':' after a letter: it takes
//   an argument, attached ("-bfoo") or as the next element ("-b foo"); "::": an
//   optional argument, attached only). Letters may be clustered ("-ab foo").
// - A leading '+' in the short-option string, or POSIXLY_CORRECT in the environment,
//   ends scanning at the first operand. A leading '-' reports each operand in place
//   as kOperand. Otherwise operands are stepped over and, as scanning goes on, moved
//   behind the options, so that when Next() returns kEnd the elements from
//   next_index() on are the operands in their original order.
// - After the optional '+' or '-', a leading ':' makes a missing argument report ':'
//   instead of '?'. The scanner itself never prints.
// - "--" ends the options; a lone "-" is an operand.
// - "--name" matches a long option exactly, or else as an unambiguous prefix. A prefix
//   of several entries is ambiguous ('?') unless all of them have the same argument
//   kind, flag and value as the first one, which then wins. "--name=value" and
//   "--name value" both give a required argument; "=value" on an option that takes
//   none is '?'.
#ifndef ZZD_PLATFORM_OPTION_SCANNER_H_
#define ZZD_PLATFORM_OPTION_SCANNER_H_

namespace zzd {

enum class OptionArgument : int {
  kNone = 0,
  kRequired = 1,
  kOptional = 2,
};

// One entry of a long-option table; a table ends with an entry whose name is null.
struct LongOption {
  const char* name;         // without the leading "--"
  OptionArgument argument;  // whether the option takes an argument
  int* flag;                // null: Next() returns value; else *flag = value, Next() returns 0
  int value;                // usually the equivalent short letter, or 0
};

class OptionScanner {
 public:
  static constexpr int kEnd = -1;     // no more options
  static constexpr int kOperand = 1;  // an operand, reported only with a leading '-'
  static constexpr int kUnknown = '?';
  static constexpr int kMissingArgument = ':';  // only with a leading ':'

  // REQUIRES: argv holds argc elements followed by a null; argv, the texts it
  // points to, short_options and long_options (which may be null) outlive the
  // scanner. The scanner reorders the elements of argv but never writes the texts.
  // POSIXLY_CORRECT is read here, once.
  OptionScanner(int argc, char** argv, const char* short_options, const LongOption* long_options);

  OptionScanner(const OptionScanner&) = delete;
  OptionScanner& operator=(const OptionScanner&) = delete;
  ~OptionScanner() = default;

  // Scans the next option: returns its letter or value, 0 for a long option with a
  // flag, kOperand, kUnknown, kMissingArgument, or kEnd (and kEnd again after that).
  int Next();

  // The argument of the option just returned (or the operand for kOperand); null
  // when it has none. Points into one of the argv texts.
  const char* argument() const { return argument_; }

  // Index in the long-option table of the option just returned; -1 unless the last
  // Next() matched a long option successfully.
  int option_index() const { return option_index_; }

  // Index of the next element of argv to scan (getopt's optind). Starts at 1; after
  // kEnd, the index of the first operand (argc when there is none).
  int next_index() const { return next_index_; }

  // After kUnknown or kMissingArgument: the offending short letter, or the value of
  // a long option given "=value" or lacking its argument, or 0 for an unrecognized
  // or ambiguous long option.
  int error_option() const { return error_option_; }

 private:
  enum class Ordering { kRequireOrder, kPermute, kReturnInOrder };

  bool IsOperand(int index) const;
  // Moves the operands skipped so far, [first_operand_, last_operand_), behind the
  // options scanned since, [last_operand_, next_index_).
  void MoveOperandsBehindOptions();
  int ScanLongOption();
  int ScanShortOption();

  const int argc_;
  char** const argv_;
  const char* short_options_;  // after the '+' or '-' prefix
  const LongOption* const long_options_;
  Ordering ordering_;
  bool report_missing_as_colon_;

  int next_index_ = 1;
  // The operands stepped over and not yet moved: [first_operand_, last_operand_).
  int first_operand_ = 1;
  int last_operand_ = 1;
  // Rest of the cluster of short options being scanned; null or empty between elements.
  const char* cluster_ = nullptr;

  const char* argument_ = nullptr;
  int option_index_ = -1;
  int error_option_ = 0;
};

}  // namespace zzd

#endif  // ZZD_PLATFORM_OPTION_SCANNER_H_
