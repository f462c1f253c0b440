#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_host.h"
#endif

#include "support/rng.h"

namespace zzd {
namespace {

using namespace std::string_literals;

// On POSIX the ANSI conversion is UTF-8 too, so every UTF-8 sample checks it.
#ifdef _WIN32
constexpr bool kAnsiIsUtf8 = false;
#else
constexpr bool kAnsiIsUtf8 = true;
#endif

// Each conversion direction both ways, so a table row checks decode and encode.
struct Sample {
  std::string utf8;
  std::wstring wide;
};

TEST(TextTest, EmptyTextConvertsToEmpty) {
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(TextTest, EmbeddedNulKeptWithTextAfterIt) {
  const std::string narrow = "a\0\xC3\xA9z\0"s;
  const std::wstring wide = L"a\0\u00E9z\0"s;
  EXPECT_EQ(Utf8ToWide(narrow), wide);
  if (kAnsiIsUtf8) {
    EXPECT_EQ(AnsiToWide(narrow), wide);
  }
  EXPECT_EQ(AnsiToWide("a\0z"s), L"a\0z"s);
  EXPECT_EQ(WideToUtf8(wide), narrow);
}

TEST(TextTest, ValidSequencesDecodeAndEncodeBack) {
  const std::vector<Sample> samples = {
      {"plain ascii", L"plain ascii"},
      {"\x7F", L"\x7F"},
      {"\xC2\x80", L"\u0080"},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"\xDF\xBF", L"\u07FF"},
      {"\xE0\xA0\x80", L"\u0800"},
      {"\xE2\x82\xAC", L"\u20AC"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"\xED\x9F\xBF", L"\uD7FF"},
      {"\xEE\x80\x80", L"\uE000"},
      {"\xEF\xBF\xBF", L"\uFFFF"},
      {"\xF0\x90\x80\x80", L"\U00010000"},
      {"\xF0\x9D\x84\x9E", L"\U0001D11E"},
      {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
  };
  for (const Sample& sample : samples) {
    EXPECT_EQ(Utf8ToWide(sample.utf8), sample.wide) << sample.utf8;
    if (kAnsiIsUtf8) {
      EXPECT_EQ(AnsiToWide(sample.utf8), sample.wide) << sample.utf8;
    }
    EXPECT_EQ(WideToUtf8(sample.wide), sample.utf8) << sample.utf8;
  }
}

#ifndef _WIN32
// POSIX only: bytes that are not UTF-8 travel as escapes and come back intact.

// Every byte outside a valid sequence becomes U+DC00 + byte, one unit per byte,
// and the valid text around it is decoded as usual.
TEST(TextTest, MalformedBytesBecomeOneEscapeEach) {
  const std::vector<Sample> samples = {
      {"\x80", L"\xDC80"},                                          // lone continuation
      {"\xBF\x80", L"\xDCBF\xDC80"},                                // continuations only
      {"\xC0\xAF", L"\xDCC0\xDCAF"},                                // overlong '/'
      {"\xC1\xBF", L"\xDCC1\xDCBF"},                                // overlong two-byte
      {"\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF"},                      // overlong three-byte
      {"\xE0\x9F\xBF", L"\xDCE0\xDC9F\xDCBF"},                      // overlong, just below
      {"\xF0\x8F\xBF\xBF", L"\xDCF0\xDC8F\xDCBF\xDCBF"},            // overlong four-byte
      {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},                      // encoded high surrogate
      {"\xED\xBF\xBF", L"\xDCED\xDCBF\xDCBF"},                      // encoded low surrogate
      {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},            // above U+10FFFF
      {"\xF5\x80\x80\x80", L"\xDCF5\xDC80\xDC80\xDC80"},            // lead beyond F4
      {"\xF8\x88\x80\x80\x80", L"\xDCF8\xDC88\xDC80\xDC80\xDC80"},  // five-byte form
      {"\xFE\xFF", L"\xDCFE\xDCFF"},
      {"\xC3", L"\xDCC3"},  // truncated at the end
      {"\xE2\x82", L"\xDCE2\xDC82"},
      {"\xF0\x9D\x84", L"\xDCF0\xDC9D\xDC84"},
      {"\xE2\x82"
       "A",
       L"\xDCE2\xDC82"
       L"A"},                             // cut short by ASCII
      {"\xC3\xC3\xA9", L"\xDCC3\u00E9"},  // a lead, then a valid pair
      {"a\xFFz", L"a\xDCFFz"},
  };
  for (const Sample& sample : samples) {
    EXPECT_EQ(Utf8ToWide(sample.utf8), sample.wide) << testing::PrintToString(sample.utf8);
    EXPECT_EQ(AnsiToWide(sample.utf8), sample.wide) << testing::PrintToString(sample.utf8);
    EXPECT_EQ(WideToUtf8(sample.wide), sample.utf8) << testing::PrintToString(sample.utf8);
  }
}

TEST(TextTest, EveryByteAndEveryBytePairRoundTrips) {
  for (int first = 0; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    ASSERT_EQ(WideToUtf8(Utf8ToWide(one)), one) << first;
    for (int second = 0; second < 256; ++second) {
      const std::string two = one + static_cast<char>(second);
      ASSERT_EQ(WideToUtf8(Utf8ToWide(two)), two) << first << " " << second;
    }
  }
}

TEST(TextTest, RandomByteStringsRoundTrip) {
  test_support::Rng rng(20240601);
  // Bytes drawn mostly from the lead and continuation ranges, where faults hide.
  const std::vector<std::uint8_t> alphabet = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                              0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                              0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(rng.Between(0, 24), '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(alphabet[rng.Between(0, alphabet.size() - 1)]);
    ASSERT_EQ(WideToUtf8(Utf8ToWide(bytes)), bytes) << testing::PrintToString(bytes);
  }
}

// The ASCII fast path works on blocks; a non-ASCII character at any offset, near
// any block boundary, must still decode.
#endif  // !_WIN32

TEST(TextTest, NonAsciiAtEveryOffsetOfLongText) {
  for (std::size_t offset = 0; offset < 40; ++offset) {
    const std::string narrow = std::string(offset, 'x') + "\xE2\x82\xAC" + std::string(21, 'y');
    const std::wstring wide = std::wstring(offset, L'x') + L"\u20AC" + std::wstring(21, L'y');
    ASSERT_EQ(Utf8ToWide(narrow), wide) << offset;
    ASSERT_EQ(WideToUtf8(wide), narrow) << offset;
  }
}

TEST(TextTest, PrecomposedAndDecomposedLettersStayAsTheyAre) {
  if (kAnsiIsUtf8) {
    EXPECT_EQ(AnsiToWide("caf\xC3\xA9"), L"caf\u00E9");
    EXPECT_EQ(AnsiToWide("cafe\xCC\x81"), L"cafe\u0301");
  }
  EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(WideToUtf8(L"caf\u00E9"), "caf\xC3\xA9");
  // A base letter with a combining accent is not composed either.
  EXPECT_EQ(Utf8ToWide("cafe\xCC\x81"), L"cafe\u0301");
  EXPECT_EQ(WideToUtf8(L"cafe\u0301"), "cafe\xCC\x81");
}

TEST(TextTest, UnitsNoDecodingProducesEncodeAsReplacement) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::vector<wchar_t> units = {
      static_cast<wchar_t>(0xD800),  // unpaired high surrogate
      static_cast<wchar_t>(0xDBFF),
      static_cast<wchar_t>(0xDC00),  // escape range below the bytes ever escaped
      static_cast<wchar_t>(0xDC7F),
      static_cast<wchar_t>(0xDFFF),  // low surrogate above the escape range
  };
  if (sizeof(wchar_t) == sizeof(char32_t)) {
    units.push_back(static_cast<wchar_t>(0x110000));  // beyond Unicode
    units.push_back(static_cast<wchar_t>(-1));
  }
  for (const wchar_t unit : units) {
    EXPECT_EQ(WideToUtf8(std::wstring(L"a") + unit + L"b"), "a" + replacement + "b")
        << static_cast<long>(unit);
  }
}

#ifdef _WIN32
// Windows only: the ANSI code page is the host's. The letter stays precomposed,
// and text of both code pages that the tests run under converts.
TEST(TextTest, AnsiCodePageTextConvertsWithoutDecomposing) {
  switch (::GetACP()) {
    case 1252:
      EXPECT_EQ(AnsiToWide("caf\xE9 \x80"), L"caf\u00E9 \u20AC");
      break;
    case 936:
      EXPECT_EQ(AnsiToWide("\xD6\xD0\xCE\xC4 caf\xA8\xA6"), L"\u4E2D\u6587 caf\u00E9");
      break;
    default:
      GTEST_SKIP() << "ANSI code page " << ::GetACP() << " has no sample here";
  }
}

// Windows only: the host substitutes U+FFFD for what is not UTF-8, and for a lone
// surrogate on the way back; nothing is cut off around it.
TEST(TextTest, MalformedTextConvertsToTheReplacementCharacter) {
  EXPECT_EQ(Utf8ToWide("a\xFFz"), L"a\uFFFDz");
  EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\uFFFD");
  EXPECT_EQ(WideToUtf8(std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"z"), "a\xEF\xBF\xBDz");
}
#else
// POSIX only: a wchar_t holds a code point there, so a pair is two lone units.
TEST(TextTest, SurrogatePairInWideTextIsNotJoined) {
  // With one code point per unit, a pair is two unpaired surrogates.
  const std::wstring pair = {static_cast<wchar_t>(0xD834), static_cast<wchar_t>(0xDD1E)};
  EXPECT_EQ(WideToUtf8(pair), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
#endif

}  // namespace
}  // namespace zzd
