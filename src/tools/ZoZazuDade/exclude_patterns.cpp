#include "tools/ZoZazuDade/exclude_patterns.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include "tools/ZoZazuDade/messages.h"

namespace zzd {

namespace {

// The largest repeat count accepted: RE2's own limit.
constexpr int kMaxRepeatCount = 1000;

// Reads one ECMAScript pattern from left to right and writes its RE2 form. Every
// literal byte is written as \xHH, so that no byte means to RE2 what it would
// not mean to ECMAScript; every group is written as a non-capturing one.
class Translator {
 public:
  explicit Translator(std::string_view pattern) : pattern_(pattern) {}

  bool Run(std::string* out, std::string* reason) {
    std::string body;
    if (!Disjunction(&body)) {
      *reason = std::move(reason_);
      return false;
    }
    if (!AtEnd()) {
      // Only a ')' without its '(' ends a disjunction early.
      *reason = kPatternUnmatchedParen;
      return false;
    }
    *out = std::move(body);
    return true;
  }

 private:
  // A character class of an escape: \d, \s, \w and their negations, as the
  // classic locale has them.
  struct ClassEscape {
    const char* name;  // RE2's POSIX class name
    bool negated;
  };

  bool AtEnd() const { return at_ == pattern_.size(); }
  char Peek() const { return pattern_[at_]; }

  bool Fail(const char* reason) {
    if (reason_.empty()) reason_ = reason;
    return false;
  }

  // For the readers that answer 1, 0 or -1.
  int Refuse(const char* reason) {
    Fail(reason);
    return -1;
  }

  static void AppendByte(std::string* out, unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out->append(text);
  }

  static bool ClassOfEscape(char c, ClassEscape* found) {
    switch (c) {
      case 'd':
      case 'D':
        *found = {"digit", c == 'D'};
        return true;
      case 's':
      case 'S':
        *found = {"space", c == 'S'};
        return true;
      case 'w':
      case 'W':
        *found = {"word", c == 'W'};
        return true;
      default:
        return false;
    }
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The byte of an escape that stands for one byte (after the backslash, at
  // at_); in_bracket: \b is a backspace there. Returns 1 with *byte set, 0 when
  // the escape is no single byte (left unread), -1 when it is refused.
  int EscapedByte(bool in_bracket, unsigned char* byte) {
    const char c = Peek();
    switch (c) {
      case '0':
        *byte = 0;
        break;
      case 'b':
        if (!in_bracket) return 0;
        *byte = '\b';
        break;
      case 'f':
        *byte = '\f';
        break;
      case 'n':
        *byte = '\n';
        break;
      case 'r':
        *byte = '\r';
        break;
      case 't':
        *byte = '\t';
        break;
      case 'v':
        *byte = '\v';
        break;
      case 'x': {
        if (at_ + 2 >= pattern_.size()) return Refuse(kPatternHexEscapeNeedsTwoDigits);
        const int high = HexValue(pattern_[at_ + 1]);
        const int low = HexValue(pattern_[at_ + 2]);
        if (high < 0 || low < 0) return Refuse(kPatternHexEscapeNeedsTwoDigits);
        *byte = static_cast<unsigned char>(high * 16 + low);
        at_ += 3;
        return 1;
      }
      case 'u':
        return Refuse(kPatternNoUnicodeEscapes);
      case 'c':
        return Refuse(kPatternNoControlEscapes);
      default:
        if (c >= '1' && c <= '9') return Refuse(kPatternNoBackreferences);
        if (c == 'B') return 0;
        {
          ClassEscape unused;
          if (ClassOfEscape(c, &unused)) return 0;
        }
        // Any other escaped byte stands for itself.
        *byte = static_cast<unsigned char>(c);
        break;
    }
    ++at_;
    return 1;
  }

  bool Disjunction(std::string* out) {
    if (++depth_ > static_cast<int>(pattern_.size()) + 1) return Fail(kPatternNestedTooDeeply);
    if (!Alternative(out)) return false;
    while (!AtEnd() && Peek() == '|') {
      ++at_;
      out->push_back('|');
      if (!Alternative(out)) return false;
    }
    --depth_;
    return true;
  }

  bool Alternative(std::string* out) {
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
      if (!Term(out)) return false;
    }
    return true;
  }

  bool Term(std::string* out) {
    const char c = Peek();
    // Assertions take no quantifier.
    if (c == '^' || c == '$') {
      ++at_;
      out->push_back(c);
      return NoQuantifierAfterAssertion();
    }
    if (c == '\\' && at_ + 1 < pattern_.size() &&
        (pattern_[at_ + 1] == 'b' || pattern_[at_ + 1] == 'B')) {
      out->append(pattern_.substr(at_, 2));
      at_ += 2;
      return NoQuantifierAfterAssertion();
    }
    if (pattern_.substr(at_, 3) == "(?=" || pattern_.substr(at_, 3) == "(?!") {
      return Fail(kPatternNoLookahead);
    }
    std::string atom;
    if (!Atom(&atom)) return false;
    // Quantifiers may follow one another; each after the first applies to what
    // the ones before made, which RE2 writes as a group.
    bool quantified = false;
    std::string quantifier;
    while (!AtEnd()) {
      quantifier.clear();
      const int read = Quantifier(&quantifier);
      if (read < 0) return false;
      if (read == 0) break;
      if (quantified) atom.insert(0, "(?:").push_back(')');
      atom += quantifier;
      quantified = true;
    }
    out->append(atom);
    return true;
  }

  bool NoQuantifierAfterAssertion() {
    if (AtEnd()) return true;
    const char c = Peek();
    if (c == '*' || c == '+' || c == '?' || c == '{') return Fail(kPatternNothingToRepeat);
    return true;
  }

  // Reads a decimal count; false when there is none. Counts past the limit are
  // kept just above it.
  bool Count(int* count) {
    if (AtEnd() || Peek() < '0' || Peek() > '9') return false;
    int value = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      value = value * 10 + (Peek() - '0');
      if (value > kMaxRepeatCount) value = kMaxRepeatCount + 1;
      ++at_;
    }
    *count = value;
    return true;
  }

  // 1: a quantifier was read into *out; 0: none here; -1: refused.
  int Quantifier(std::string* out) {
    const char c = Peek();
    if (c == '*' || c == '+' || c == '?') {
      ++at_;
      out->push_back(c);
    } else if (c == '{') {
      ++at_;
      int low = 0;
      if (!Count(&low)) return Refuse(kPatternBadRepeatCount);
      int high = low;
      bool open = false;
      if (!AtEnd() && Peek() == ',') {
        ++at_;
        open = !Count(&high);
      }
      if (AtEnd() || Peek() != '}') return Refuse(kPatternBadRepeatCount);
      ++at_;
      if (low > kMaxRepeatCount || high > kMaxRepeatCount) {
        return Refuse(kPatternRepeatCountOver1000);
      }
      if (!open && high < low) return Refuse(kPatternBadRepeatCount);
      *out += "{" + std::to_string(low);
      if (open) {
        *out += ",";
      } else if (high != low) {
        *out += "," + std::to_string(high);
      }
      *out += "}";
    } else {
      return 0;
    }
    // A '?' right after a quantifier makes it lazy, which a whole-path match
    // does not notice; RE2 reads it the same way.
    if (!AtEnd() && Peek() == '?') {
      ++at_;
      out->push_back('?');
    }
    return 1;
  }

  bool Atom(std::string* out) {
    const char c = Peek();
    switch (c) {
      case '*':
      case '+':
      case '?':
      case '{':
        return Fail(kPatternNothingToRepeat);
      case '.':
        ++at_;
        out->append("[^\\x0A\\x0D]");
        return true;
      case '(': {
        ++at_;
        if (!AtEnd() && Peek() == '?') {
          if (at_ + 1 < pattern_.size() && pattern_[at_ + 1] == ':') {
            at_ += 2;
          } else {
            return Fail(kPatternBadGroup);
          }
        }
        out->append("(?:");
        if (!Disjunction(out)) return false;
        if (AtEnd() || Peek() != ')') return Fail(kPatternMissingParen);
        ++at_;
        out->push_back(')');
        return true;
      }
      case '[':
        ++at_;
        return Bracket(out);
      case '\\': {
        ++at_;
        if (AtEnd()) return Fail(kPatternTrailingBackslash);
        unsigned char byte = 0;
        const int read = EscapedByte(false, &byte);
        if (read < 0) return false;
        if (read == 1) {
          AppendByte(out, byte);
          return true;
        }
        ClassEscape found;
        if (ClassOfEscape(Peek(), &found)) {
          ++at_;
          *out += found.negated ? "[^[:" : "[[:";
          *out += found.name;
          *out += ":]]";
          return true;
        }
        return Fail(kPatternBadEscape);
      }
      default:
        // ']' and '}' on their own are plain bytes, as everything else here.
        ++at_;
        AppendByte(out, static_cast<unsigned char>(c));
        return true;
    }
  }

  // What the item before a '-' in a bracket was, for the rules of ranges.
  enum class LastItem { kNone, kByte, kClass };

  // A bracket expression, from after its '['. std::regex compares the ends of a
  // range as (signed) chars: a range from below 0x80 to 0x80 or above is refused
  // there, and one from 0x80 or above down to below 0x80 wraps round.
  bool Bracket(std::string* out) {
    bool negated = false;
    if (!AtEnd() && Peek() == '^') {
      negated = true;
      ++at_;
    }
    std::string items;
    LastItem last = LastItem::kNone;
    unsigned char last_byte = 0;
    auto flush_byte = [&] {
      if (last == LastItem::kByte) AppendByte(&items, last_byte);
    };
    for (;;) {
      if (AtEnd()) return Fail(kPatternMissingBracket);
      const char c = Peek();
      if (c == ']') {
        ++at_;
        break;
      }
      if (c == '-') {
        ++at_;
        if (AtEnd()) return Fail(kPatternMissingBracket);
        if (Peek() == ']') {
          flush_byte();
          AppendByte(&items, '-');
          ++at_;
          last = LastItem::kNone;
          break;
        }
        if (last == LastItem::kClass) return Fail(kPatternBadRange);
        if (last == LastItem::kNone) {
          last = LastItem::kByte;
          last_byte = '-';
          continue;
        }
        // A range from last_byte to the byte that follows.
        unsigned char high = 0;
        if (Peek() == '[' && at_ + 1 < pattern_.size() &&
            (pattern_[at_ + 1] == ':' || pattern_[at_ + 1] == '.' || pattern_[at_ + 1] == '=')) {
          // std::regex reads a class there, which cannot end a range.
          return Fail(kPatternBadRange);
        }
        if (Peek() == '-') {
          high = '-';
          ++at_;
        } else {
          const int read = BracketByte(&high);
          if (read < 0) return false;
          if (read == 0) return Fail(kPatternBadRange);
        }
        const auto low_signed = static_cast<std::int8_t>(last_byte);
        const auto high_signed = static_cast<std::int8_t>(high);
        if (low_signed > high_signed) return Fail(kPatternBadRange);
        if (last_byte >= 0x80 && high < 0x80) {
          AppendRange(&items, last_byte, 0xFF);
          AppendRange(&items, 0x00, high);
        } else {
          AppendRange(&items, last_byte, high);
        }
        last = LastItem::kNone;
        continue;
      }
      if (c == '[' && at_ + 1 < pattern_.size() &&
          (pattern_[at_ + 1] == ':' || pattern_[at_ + 1] == '.' || pattern_[at_ + 1] == '=')) {
        if (pattern_[at_ + 1] != ':') return Fail(kPatternNoCollatingElements);
        const std::size_t end = pattern_.find(":]", at_ + 2);
        if (end == std::string_view::npos) return Fail(kPatternMissingClassEnd);
        const std::string_view name = pattern_.substr(at_ + 2, end - at_ - 2);
        if (!IsClassName(name)) return Fail(kPatternUnknownClass);
        flush_byte();
        items += "[:";
        items += name;
        items += ":]";
        at_ = end + 2;
        last = LastItem::kClass;
        continue;
      }
      if (c == '\\' && at_ + 1 < pattern_.size()) {
        ClassEscape found;
        if (ClassOfEscape(pattern_[at_ + 1], &found)) {
          at_ += 2;
          flush_byte();
          items += found.negated ? "[:^" : "[:";
          items += found.name;
          items += ":]";
          last = LastItem::kClass;
          continue;
        }
      }
      unsigned char byte = 0;
      const int read = BracketByte(&byte);
      if (read < 0) return false;
      if (read == 0) return Fail(kPatternBadEscapeInBrackets);
      flush_byte();
      last = LastItem::kByte;
      last_byte = byte;
    }
    flush_byte();
    if (items.empty()) {
      // [] matches nothing, [^] any byte.
      out->append(negated ? "[\\x00-\\xFF]" : "[^\\x00-\\xFF]");
      return true;
    }
    *out += negated ? "[^" : "[";
    *out += items;
    *out += "]";
    return true;
  }

  // One byte in a bracket, plain or escaped. 1: read; 0: an escape that is no
  // byte (left unread); -1: refused.
  int BracketByte(unsigned char* byte) {
    if (Peek() != '\\') {
      *byte = static_cast<unsigned char>(Peek());
      ++at_;
      return 1;
    }
    if (at_ + 1 >= pattern_.size()) return Refuse(kPatternMissingBracket);
    ++at_;
    const int read = EscapedByte(true, byte);
    if (read == 0) --at_;
    return read;
  }

  static void AppendRange(std::string* out, unsigned char low, unsigned char high) {
    AppendByte(out, low);
    out->push_back('-');
    AppendByte(out, high);
  }

  static bool IsClassName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl",
                                                  "digit", "graph", "lower", "print",
                                                  "punct", "space", "upper", "xdigit"};
    for (std::string_view known : kNames) {
      if (name == known) return true;
    }
    return false;
  }

  std::string_view pattern_;
  std::size_t at_ = 0;
  int depth_ = 0;
  std::string reason_;
};

}  // namespace

bool TranslateEcmaScriptPattern(std::string_view pattern, std::string* translated,
                                std::string* reason) {
  return Translator(pattern).Run(translated, reason);
}

ExcludePatterns::ExcludePatterns() = default;
ExcludePatterns::~ExcludePatterns() = default;

bool ExcludePatterns::Add(std::string_view pattern, std::string* reason) {
  std::string translated;
  if (!TranslateEcmaScriptPattern(pattern, &translated, reason)) return false;
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_case_sensitive(true);
  auto compiled = std::make_unique<RE2>(translated, options);
  if (!compiled->ok()) {
    *reason = compiled->error();
    return false;
  }
  patterns_.push_back(std::move(compiled));
  return true;
}

bool ExcludePatterns::Matches(std::string_view path) const {
  for (const auto& pattern : patterns_) {
    if (RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *pattern)) return true;
  }
  return false;
}

}  // namespace zzd
