// The exclusion patterns of the pack task: ECMAScript regular expressions, each
// matched against a whole relative path, evaluated by RE2 in time linear in the
// path and with bounded stack, whatever the pattern.
//
// A pattern is read with the ECMAScript grammar as std::regex reads it (bytes,
// case-sensitive, the classic locale's character classes) and rewritten into
// RE2's syntax with the same meaning: every literal byte as an escape, '.' as
// "any byte but a line feed or a carriage return", \s with the vertical tab that
// RE2's own \s lacks, and so on. What a linear-time engine cannot evaluate
// (backreferences, lookahead) and the few forms whose meaning std::regex bends
// (\u escapes, \c escapes, collating elements and equivalence classes in
// brackets, repeat counts over 1000) are refused with a reason, as is every
// pattern that std::regex would refuse.
#ifndef ZZD_TOOLS_ZOZAZUDADE_EXCLUDE_PATTERNS_H_
#define ZZD_TOOLS_ZOZAZUDADE_EXCLUDE_PATTERNS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace zzd {

// Rewrites an ECMAScript pattern into an RE2 pattern of the same meaning, to be
// compiled with RE2's Latin-1 encoding (one byte, one character). False, with the
// reason in *reason, for a pattern that is refused.
bool TranslateEcmaScriptPattern(std::string_view pattern, std::string* translated,
                                std::string* reason);

// A set of compiled patterns; a path is excluded when any of them matches it whole.
class ExcludePatterns {
 public:
  ExcludePatterns();
  ~ExcludePatterns();
  ExcludePatterns(const ExcludePatterns&) = delete;
  ExcludePatterns& operator=(const ExcludePatterns&) = delete;

  // Compiles and adds one pattern. False, with the reason in *reason and the set
  // unchanged, when it is refused.
  bool Add(std::string_view pattern, std::string* reason);

  bool empty() const { return patterns_.empty(); }

  // Whether any pattern matches the whole of path (bytes, as the walk forms it).
  bool Matches(std::string_view path) const;

 private:
  std::vector<std::unique_ptr<re2::RE2>> patterns_;
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_EXCLUDE_PATTERNS_H_
