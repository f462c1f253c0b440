// The three conversions on POSIX, where the host's narrow encoding is UTF-8.
//
// Decoding is strict (RFC 3629): overlong forms, UTF-8-encoded surrogates, code
// points above U+10FFFF and truncated sequences are not decoded. Instead each byte
// that does not belong to a valid sequence becomes the lone unit U+DC00 + byte,
// and encoding turns U+DC80..U+DCFF back into that byte. Every byte string
// therefore decodes and re-encodes to itself, which keeps host names that are not
// UTF-8 intact from directory listing through pack and extract.
//
// A wide string may hold what no decoding produces: other unpaired surrogates,
// U+DC00..U+DC7F (ASCII bytes always decode as themselves), or values above
// U+10FFFF. Each such unit encodes as U+FFFD.
//
// The codec serves wide strings of either width: with a 16-bit wchar_t, code
// points above U+FFFF travel as surrogate pairs.
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zzd {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

constexpr char32_t kAsciiLimit = 0x80;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSurrogatePayloadMask = 0x3FF;

// An undecodable byte B travels as the unit kEscapeBase + B. Only bytes 0x80..0xFF
// are ever escaped, so the escape units are kEscapeFirst..kEscapeLast.
constexpr char32_t kEscapeBase = 0xDC00;
constexpr char32_t kEscapeFirst = kEscapeBase + 0x80;
constexpr char32_t kEscapeLast = kEscapeBase + 0xFF;

// Continuation bytes are 10xxxxxx and carry six bits each.
constexpr unsigned char kContinuationFirst = 0x80;
constexpr unsigned char kContinuationLast = 0xBF;
constexpr unsigned kContinuationBits = 6;
constexpr char32_t kContinuationMask = 0x3F;
constexpr unsigned char kContinuationTag = 0x80;

// Largest code point of each encoded length, and the tag of its lead byte.
constexpr char32_t kMaxTwoByte = 0x7FF;
constexpr char32_t kMaxThreeByte = 0xFFFF;
constexpr unsigned char kTwoByteTag = 0xC0;
constexpr unsigned char kThreeByteTag = 0xE0;
constexpr unsigned char kFourByteTag = 0xF0;

// Worst-case growth of encoding: one unit of UTF-32 becomes at most four bytes
// (and a UTF-16 unit at most three).
constexpr std::size_t kMaxBytesPerUnit = 4;

// Eight bytes tested at a time on the ASCII path.
constexpr std::size_t kAsciiBlock = sizeof(std::uint64_t);
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// How a lead byte begins a valid sequence: its total length, the bits it
// contributes, and the range allowed for the second byte (which is where overlong
// forms, surrogates and values above U+10FFFF are excluded).
struct LeadRule {
  unsigned length;  // 0: the byte cannot begin a sequence
  unsigned char payload_mask;
  unsigned char second_first;
  unsigned char second_last;
};

LeadRule RuleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x1F, kContinuationFirst, kContinuationLast};
  if (lead == 0xE0) return {3, 0x0F, 0xA0, kContinuationLast};
  if (lead == 0xED) return {3, 0x0F, kContinuationFirst, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x0F, kContinuationFirst, kContinuationLast};
  if (lead == 0xF0) return {4, 0x07, 0x90, kContinuationLast};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x07, kContinuationFirst, kContinuationLast};
  if (lead == 0xF4) return {4, 0x07, kContinuationFirst, 0x8F};
  return {0, 0, 0, 0};
}

// Decodes the sequence starting at bytes[0] (with `left` bytes available, at least
// one) into *code and returns its length, or returns 0 when it is not a valid
// sequence.
std::size_t DecodeSequence(const unsigned char* bytes, std::size_t left, char32_t* code) {
  const LeadRule rule = RuleFor(bytes[0]);
  if (rule.length == 0 || left < rule.length) return 0;
  if (bytes[1] < rule.second_first || bytes[1] > rule.second_last) return 0;
  char32_t value = bytes[0] & rule.payload_mask;
  for (unsigned i = 1; i < rule.length; ++i) {
    if (bytes[i] < kContinuationFirst || bytes[i] > kContinuationLast) return 0;
    value = (value << kContinuationBits) | (bytes[i] & kContinuationMask);
  }
  *code = value;
  return rule.length;
}

// Stores one code point at out and returns the number of units written.
std::size_t PutCodePoint(wchar_t* out, char32_t code) {
  if (kWideIsUtf16 && code >= kFirstSupplementary) {
    const char32_t offset = code - kFirstSupplementary;
    out[0] = static_cast<wchar_t>(kHighSurrogateFirst + (offset >> kSurrogateBits));
    out[1] = static_cast<wchar_t>(kLowSurrogateFirst + (offset & kSurrogatePayloadMask));
    return 2;
  }
  out[0] = static_cast<wchar_t>(code);
  return 1;
}

// Stores the UTF-8 form of a code point (at most U+10FFFF, not a surrogate) at out
// and returns its length.
std::size_t PutUtf8(char* out, char32_t code) {
  if (code < kAsciiLimit) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code <= kMaxTwoByte) {
    out[0] = static_cast<char>(kTwoByteTag | (code >> kContinuationBits));
    out[1] = static_cast<char>(kContinuationTag | (code & kContinuationMask));
    return 2;
  }
  if (code <= kMaxThreeByte) {
    out[0] = static_cast<char>(kThreeByteTag | (code >> (2 * kContinuationBits)));
    out[1] =
        static_cast<char>(kContinuationTag | ((code >> kContinuationBits) & kContinuationMask));
    out[2] = static_cast<char>(kContinuationTag | (code & kContinuationMask));
    return 3;
  }
  out[0] = static_cast<char>(kFourByteTag | (code >> (3 * kContinuationBits)));
  out[1] =
      static_cast<char>(kContinuationTag | ((code >> (2 * kContinuationBits)) & kContinuationMask));
  out[2] = static_cast<char>(kContinuationTag | ((code >> kContinuationBits) & kContinuationMask));
  out[3] = static_cast<char>(kContinuationTag | (code & kContinuationMask));
  return 4;
}

bool IsSurrogate(char32_t unit) { return unit >= kHighSurrogateFirst && unit <= kSurrogateLast; }
bool IsHighSurrogate(char32_t unit) {
  return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}
bool IsLowSurrogate(char32_t unit) { return unit >= kLowSurrogateFirst && unit <= kSurrogateLast; }

std::wstring DecodeUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // No sequence yields more units than it has bytes, so size units always suffice.
  std::wstring result(size, L'\0');
  wchar_t* out = result.data();
  std::size_t i = 0;
  while (i < size) {
    while (size - i >= kAsciiBlock) {
      std::uint64_t block;
      std::memcpy(&block, bytes + i, kAsciiBlock);
      if ((block & kHighBits) != 0) break;
      for (std::size_t k = 0; k < kAsciiBlock; ++k) *out++ = static_cast<wchar_t>(bytes[i + k]);
      i += kAsciiBlock;
    }
    if (i == size) break;
    if (bytes[i] < kAsciiLimit) {
      *out++ = static_cast<wchar_t>(bytes[i++]);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = DecodeSequence(bytes + i, size - i, &code);
    if (length == 0) {
      *out++ = static_cast<wchar_t>(kEscapeBase + bytes[i]);
      ++i;
    } else {
      out += PutCodePoint(out, code);
      i += length;
    }
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

}  // namespace

// The host's narrow encoding is UTF-8 here.
std::wstring AnsiToWide(const std::string& text) { return DecodeUtf8(text); }

std::wstring Utf8ToWide(const std::string& text) { return DecodeUtf8(text); }

std::string WideToUtf8(const std::wstring& text) {
  const std::size_t size = text.size();
  std::string result(size * kMaxBytesPerUnit, '\0');
  char* out = result.data();
  std::size_t i = 0;
  while (i < size) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (unit < kAsciiLimit) {
      *out++ = static_cast<char>(unit);
      ++i;
      continue;
    }
    char32_t code = unit;
    if (kWideIsUtf16 && IsHighSurrogate(unit) && i + 1 < size &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      code = kFirstSupplementary + ((unit - kHighSurrogateFirst) << kSurrogateBits) +
             (low - kLowSurrogateFirst);
      ++i;
    } else if (unit >= kEscapeFirst && unit <= kEscapeLast) {
      *out++ = static_cast<char>(unit - kEscapeBase);
      ++i;
      continue;
    } else if (IsSurrogate(unit) || unit > kMaxCodePoint) {
      code = kReplacement;
    }
    out += PutUtf8(out, code);
    ++i;
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

}  // namespace zzd
